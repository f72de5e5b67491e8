// The check of a sequence file's lines and the warnings about what the module does not
// read; see SequenceTools.h.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "sequence/NumberParser.h"
#include "tools/sequence/SequenceText.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {

using namespace sequence_text;

namespace {

// Finds where the module's reading of a sequence file differs from what a person sees in it.
// CheckSequence has ReadAsModule split the bytes into line pieces and steps, passes the pieces
// that were read to PieceFinding, then adds findings on unread lines, values out of range and
// hidden steps, and sorts them by line. PieceFinding sets two views of a text side by side: the
// digit runs the parser takes (NumbersOf) and the words a person takes for numbers (NumberTokens);
// NumberProblems words the differences. UnreadWarnings makes a shorter summary from the same kind
// of file reading, and the functions share no state beyond their arguments.
std::string Plural(int64_t count, const std::string& one, const std::string& many) {
  return Num(count) + " " + (count == 1 ? one : many);
}

// A value outside its trackbar's range, found in the table.
struct OutOfRange {
  size_t Step;
  int Track;
  int32_t Value;
};
std::vector<OutOfRange> ValuesOutOfRange(const std::vector<SequenceRecord>& steps,
                                         const TrackRanges& ranges) {
  std::vector<OutOfRange> found;
  for (size_t i = 0; i < steps.size(); ++i) {
    int32_t values[TrackCount];
    TrackValuesOf(steps[i], values);
    for (int t = 0; t < TrackCount; ++t) {
      // Both ends of the range are allowed values. The results stand in step order and then track
      // order, which lets UnreadWarnings name the front one as the first.
      if (values[t] < ranges.Min[t] || values[t] > ranges.Max[t])
        found.push_back({i, t, values[t]});
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> UnreadWarnings(const FileReading& file, const TrackRanges& ranges,
                                        const ControlNames& names) {
  std::vector<std::string> warnings;
  if (file.UnreadLines > 0) {
    warnings.push_back(Plural(file.UnreadLines, "line", "lines") + " after the 10000th step " +
                       (file.UnreadLines == 1 ? "is" : "are") +
                       " not read (the module's table is full), the first on line " +
                       Num(file.FirstUnreadLine));
  }
  if (file.Reading.StoppedAtCtrlZ) {
    const int64_t lines = file.Reading.LinesAfterCtrlZ;
    warnings.push_back(Plural(lines, "line", "lines") + (lines == 1 ? " is" : " are") +
                       " not read after the Ctrl-Z byte (0x1A) on line " +
                       Num(file.Reading.CtrlZLine) + ", which ends a file read in text mode");
  }
  const std::vector<OutOfRange> outside = ValuesOutOfRange(file.Steps, ranges);
  if (!outside.empty()) {
    const OutOfRange& first = outside.front();
    // Step is an index from 0 into both Steps and StepLines, which run in parallel; the message
    // counts steps from 1.
    const SequenceRecord& step = file.Steps[first.Step];
    warnings.push_back(Plural(static_cast<int64_t>(outside.size()), "value", "values") +
                       " outside the trackbar ranges, the first on line " +
                       Num(file.StepLines[first.Step]) + " (step " +
                       Num(static_cast<int64_t>(first.Step) + 1) + ", frame " + Num(step.Frame) +
                       ": " + names.Option(first.Track) + " " + Num(first.Value) + ", range " +
                       Num(ranges.Min[first.Track]) + " to " + Num(ranges.Max[first.Track]) + ")");
  }
  return warnings;
}

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes a person reads as part of one word or number: digits, letters, the point, the
// signs, the underscore and every byte of a double-byte or UTF-8 character.
bool IsWordByte(unsigned char c) {
  // The parameter is unsigned because std::isalpha is undefined for a negative char, which bytes
  // from 0x80 up would be where char is signed.
  return IsDigit(c) || std::isalpha(c) != 0 || c == '.' || c == '-' || c == '+' || c == '_' ||
         c >= 0x80;
}

// One number as the module's parser finds it: a run of digits, and its value.
struct ParsedNumber {
  size_t Begin, End;
  int64_t Value;  // in 32 bits, as the parser keeps it
};

// The parser's walk (sequence/NumberParser.h) without its stop after the eighth number,
// keeping where each number stands.
std::vector<ParsedNumber> NumbersOf(const std::string& text) {
  std::vector<ParsedNumber> numbers;
  uint32_t value = 0;
  // The sign is a factor modulo 2^32, so negating cannot overflow a signed type: 12 times
  // 0xFFFFFFFF, cast to int32_t, is -12.
  uint32_t sign = 1;
  size_t begin = 0;
  bool inNumber = false;
  // The extra turn at text.size() sees a 0 byte, which closes a number that runs up to the end of
  // the text.
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    // A minus counts wherever it stands, until a number is closed: "- 5" gives -5. It is looked at
    // before the number is closed, so "5-3" gives -5 and 3. Moving this test below the digit
    // branch would change that reading.
    if (c == '-') sign = 0xFFFFFFFFu;
    if (IsDigit(c)) {
      if (!inNumber) begin = i;
      inNumber = true;
      // Unsigned arithmetic wraps at 32 bits: 4294967297 ends as 1.
      value = value * 10u + (c - '0');
    } else if (inNumber) {
      numbers.push_back({begin, i, static_cast<int32_t>(value * sign)});
      value = 0;
      sign = 1;
      inNumber = false;
    }
  }
  return numbers;
}

// A run of word bytes that holds a digit: what a person takes for a number.
struct Token {
  size_t Begin, End;
  std::vector<size_t> Numbers;  // the parser's numbers inside it
};

// Both lists run from left to right and digits are word bytes, so a digit run lies whole inside
// one token, and one cursor over the numbers is enough. "12.5,-3" gives the token "12.5" with
// numbers 0 and 1, and "-3" with number 2.
std::vector<Token> NumberTokens(const std::string& text, const std::vector<ParsedNumber>& numbers) {
  std::vector<Token> tokens;
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (!IsWordByte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]))) ++end;
    Token token{i, end, {}};
    for (; n < numbers.size() && numbers[n].Begin < end; ++n) token.Numbers.push_back(n);
    // A word without a digit, such as a heading or a lone sign, is no number to a person and is
    // dropped.
    if (!token.Numbers.empty()) tokens.push_back(token);
    i = end;
  }
  return tokens;
}

// "-12" or "+12" or "12": one sign at most, then only digits.
bool IsPlainInteger(const std::string& word) {
  const size_t digits = word[0] == '-' || word[0] == '+' ? 1 : 0;
  // The size test refuses a lone sign, for which all_of over no characters would be true.
  return word.size() > digits && std::all_of(word.begin() + static_cast<std::ptrdiff_t>(digits),
                                             word.end(), [](char c) { return IsDigit(c); });
}

bool LooksDecimal(const std::string& word) {
  const size_t point = word.find('.');
  // Needs a digit on both sides of the first point, so "1.5" passes but ".5" and "5." do not. The
  // answer changes the wording of a problem, not whether there is one.
  return point != std::string::npos && point > 0 && IsDigit(word[point - 1]) &&
         point + 1 < word.size() && IsDigit(word[point + 1]);
}

// The value a person reads in a plain integer; nothing when it does not fit in int64.
std::optional<int64_t> IntendedValue(const std::string& word) {
  // Expects a word that passed IsPlainInteger; the characters after the sign are taken as digits
  // unchecked.
  const bool negative = word[0] == '-';
  const size_t first = word[0] == '-' || word[0] == '+' ? 1 : 0;
  uint64_t value = 0;
  for (size_t i = first; i < word.size(); ++i) {
    // Tested before the multiplication, so the value stays within a few units of 2^62 and neither
    // the cast nor the negation can overflow. The caller takes nothing as a number that wraps,
    // which holds for values this large.
    if (value > (uint64_t{1} << 62) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(word[i] - '0');
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

std::string ListOf(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return out;
}

// What the module makes of each number a person sees on one piece of a line.
void NumberProblems(const std::string& text, const std::vector<ParsedNumber>& numbers,
                    std::vector<std::string>& problems) {
  for (const Token& token : NumberTokens(text, numbers)) {
    const std::string word = text.substr(token.Begin, token.End - token.Begin);
    std::vector<std::string> read;
    for (size_t n : token.Numbers) {
      // The index n counts along the whole text from 0, so 8 and up are numbers the parser does
      // not reach.
      read.push_back(Num(numbers[n].Value) +
                     (n < SequenceFields ? "" : " (past the eighth number)"));
    }
    if (!IsPlainInteger(word)) {
      // For "12.5" this gives: "12.5" is not an integer; it is read as 12 and 5, with the reason
      // added because there is more than one number.
      problems.push_back(Quoted(word) + (LooksDecimal(word) ? " is not an integer; it" : "") +
                         " is read as " + ListOf(read) +
                         (read.size() > 1 ? " (every byte but a digit ends a number)" : ""));
      continue;
    }
    // A plain integer is a single digit run, so its token holds exactly one number.
    const size_t n = token.Numbers.front();
    const std::optional<int64_t> intended = IntendedValue(word);
    // Plain integers past the eighth number are left to PieceFinding, which lists them together.
    if (n >= SequenceFields || (intended && *intended == numbers[n].Value)) continue;
    // Within 32 bits the digits cannot have wrapped, so a stray minus is the remaining cause: in
    // "- 5" the word "5" is read as -5. For 4294967297, read as 1, the wrap is named instead.
    const bool wraps = !intended || *intended < INT32_MIN || *intended > INT32_MAX;
    problems.push_back(word + " is read as " + Num(numbers[n].Value) +
                       (wraps ? " (numbers wrap at 32 bits)"
                              : " (a \"-\" before it on the line makes it negative)"));
  }
}

// Lone CRs, which the module does not take for line ends, with text after them.
int JoiningCrs(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR with nothing but blanks after it, as in a CR LF line end, joins nothing and is not
    // counted. "a", CR, "b", CR, "c" counts 2, reported as 3 lines read as one.
    if (text[i] == '\r' && !IsBlank(text.substr(i + 1))) ++count;
  }
  return count;
}

std::string StepText(const int32_t v[SequenceFields], const ControlNames& names) {
  std::string text = "frame " + Num(v[0]);
  // The loop includes TrackCount, the on/off setting after the tracks; values are shifted by one
  // because v[0] is the frame.
  for (int c = 0; c <= TrackCount; ++c) text += ", " + names.Option(c) + " " + Num(v[c + 1]);
  return text + (v[SequenceFields - 1] != 0 ? " (on)" : " (off)");
}

std::string PlaceOf(const LinePiece& piece) {
  std::string place = "line " + Num(piece.Line);
  if (piece.Parts > 1) {
    place += " (part " + Num(piece.Part) + " of " + Num(piece.Parts) +
             "; the module reads at most 511 bytes at a time)";
  }
  return place;
}

// The finding for one piece of a line, if the module reads it otherwise than it reads.
std::optional<std::string> PieceFinding(const LinePiece& piece, const LinePiece* before,
                                        const ControlNames& names) {
  // Cuts the piece at its first NUL, where the parser's C string ends. The whole piece is still
  // needed below to tell whether something follows the NUL.
  const std::string text = piece.Text.substr(0, std::strlen(piece.Text.c_str()));
  // Both tests are needed: a piece that is blank up to a NUL but has text behind it must still be
  // reported.
  if (IsBlank(text) && IsBlank(piece.Text)) return std::nullopt;
  const std::vector<ParsedNumber> numbers = NumbersOf(text);
  int32_t v[SequenceFields];
  const int count = ParseSequenceLine(piece.Text.c_str(), v);
  for (int i = 0; i < count; ++i) {
    // The parser's own result decides; the walk adds the positions it does not give. Comparing
    // them turns a change made to one and not the other into an error, where it would otherwise
    // yield wrong findings.
    if (numbers[static_cast<size_t>(i)].Value != v[i]) {
      throw std::logic_error("the check's walk disagrees with the module's number parser");
    }
  }
  std::vector<std::string> problems;
  if (count < SequenceFields) {
    problems.push_back(
        "skipped: " + (count == 0 ? std::string("no number") : Plural(count, "number", "numbers")) +
        ", a step needs 8");
  }
  if (const int crs = JoiningCrs(text); crs > 0) {
    problems.push_back(Plural(crs, "CR", "CRs") + " without LF " + (crs == 1 ? "does" : "do") +
                       " not end a line for the module, which reads " + Num(crs + 1) +
                       " lines as one");
  }
  if (text.size() < piece.Text.size() && !IsBlank(piece.Text.substr(text.size() + 1))) {
    problems.push_back("a NUL byte ends what the module reads of the line");
  }
  // The parts of a long line are parsed apart, so digits on both sides of the cut split a number:
  // 1234 cut in the middle is read as 12 and 34.
  if (before != nullptr && !before->Text.empty() && IsDigit(before->Text.back()) && !text.empty() &&
      IsDigit(text.front())) {
    problems.push_back("a number cut at the part's start is read as two numbers");
  }
  NumberProblems(text, numbers, problems);
  if (numbers.size() > SequenceFields) {
    std::vector<std::string> extra;
    // At most three of the extra numbers are quoted as written; from the 12th number on, "more"
    // stands for the rest.
    for (size_t n = SequenceFields; n < numbers.size() && extra.size() < 3; ++n) {
      extra.push_back(text.substr(numbers[n].Begin, numbers[n].End - numbers[n].Begin));
    }
    if (numbers.size() > SequenceFields + 3) extra.push_back("more");
    problems.push_back(Num(static_cast<int64_t>(numbers.size())) +
                       " numbers: the module reads the first 8, not " + ListOf(extra));
  }
  if (count == SequenceFields && v[SequenceFields - 1] != 0 && v[SequenceFields - 1] != 1) {
    problems.push_back("\"" + names.Label(TrackCount) + "\" (--" + names.Option(TrackCount) +
                       ") is " + Num(v[SequenceFields - 1]) +
                       ", which the module takes for on (it takes any value but 0 for on)");
  }
  if (problems.empty()) return std::nullopt;
  std::string finding = PlaceOf(piece) + ": ";
  for (size_t i = 0; i < problems.size(); ++i) finding += (i == 0 ? "" : "; ") + problems[i];
  // A lone "skipped" already says that the piece gives no step; the closing remark is for pieces
  // with further problems, where that could be missed.
  const bool onlySkipped = problems.size() == 1 && count < SequenceFields;
  if (count == SequenceFields) finding += "; the module reads " + StepText(v, names);
  if (!onlySkipped && count < SequenceFields && count > 0) finding += "; no step is read";
  return finding;
}

}  // namespace

CheckResult CheckSequence(const std::string& bytes, const TrackRanges& ranges,
                          const ControlNames& names) {
  CheckResult result;
  const FileReading file = ReadAsModule(bytes);
  const ModuleReading& reading = file.Reading;
  result.Steps = file.Steps;
  result.StepLines = file.StepLines;
  std::vector<CheckFinding> found;
  // Stops at PiecesRead, since pieces after the table is full have no effect on the steps; the
  // finding on unread lines covers them.
  for (size_t n = 0; n < file.PiecesRead; ++n) {
    const LinePiece& piece = reading.Pieces[n];
    // For the first part of a line the piece before belongs to another line, so a digit at its end
    // says nothing about a cut number.
    const LinePiece* before = piece.Part > 1 ? &reading.Pieces[n - 1] : nullptr;
    if (const std::optional<std::string> f = PieceFinding(piece, before, names)) {
      found.push_back({piece.Line, *f});
    }
  }
  if (file.UnreadLines > 0) {
    found.push_back({file.FirstUnreadLine,
                     "line " + Num(file.FirstUnreadLine) +
                         ": not read: the module's table is full at 10000 steps" +
                         (file.UnreadLines > 1
                              ? "; " + Num(file.UnreadLines) + " lines from here on are not read"
                              : "")});
  }
  // If the table filled up first, reading ended before the Ctrl-Z, and naming it as the place
  // where the module stops would be wrong.
  if (reading.StoppedAtCtrlZ && file.PiecesRead == reading.Pieces.size()) {
    found.push_back({reading.CtrlZLine, "line " + Num(reading.CtrlZLine) +
                                            ": the module stops reading at a Ctrl-Z byte "
                                            "(0x1A); what follows is not read (" +
                                            Plural(reading.LinesAfterCtrlZ, "line", "lines") +
                                            ")"});
  }

  const std::vector<SequenceRecord>& steps = result.Steps;
  auto stepName = [&](size_t i) {
    return "step " + Num(static_cast<int64_t>(i) + 1) + " (frame " + Num(steps[i].Frame) + ")";
  };
  for (const OutOfRange& o : ValuesOutOfRange(steps, ranges)) {
    const int64_t line = result.StepLines[o.Step];
    found.push_back({line, "line " + Num(line) + ": " + stepName(o.Step) + ": \"" +
                               names.Label(o.Track) + "\" (--" + names.Option(o.Track) + ") " +
                               Num(o.Value) + " is outside the trackbar's range " +
                               Num(ranges.Min[o.Track]) + " to " + Num(ranges.Max[o.Track])});
  }
  // A step is never followed when a later one starts at or before it: from its frame on,
  // that one qualifies too and stands later. The nearest such later step is named.
  std::vector<size_t> hider(steps.size(), steps.size());
  // Holds indexes of later steps, the nearest on top, with frames that do not increase from top to
  // bottom.
  std::vector<size_t> stack;
  // Goes backwards, so the stack holds later steps. Those starting after step i are popped: they
  // do not hide it, and for earlier steps i is nearer and qualifies whenever they would. The top
  // is then the nearest later step starting at or before i. With frames 0, 20, 10, 30, the step at
  // 20 is hidden by the one at 10, and the others have no hider.
  for (size_t i = steps.size(); i-- > 0;) {
    while (!stack.empty() && steps[stack.back()].Frame > steps[i].Frame) stack.pop_back();
    if (!stack.empty()) hider[i] = stack.back();
    stack.push_back(i);
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    // The value steps.size() is no valid index and marks a step without a hider.
    if (hider[i] == steps.size()) continue;
    const size_t j = hider[i];
    found.push_back({result.StepLines[i], "line " + Num(result.StepLines[i]) + ": " + stepName(i) +
                                              " is never followed: " + stepName(j) + " on line " +
                                              Num(result.StepLines[j]) +
                                              " stands later and starts at or before it"});
  }
  // The sort must be stable: findings on one line keep the order they were added in, with the
  // reading of the text first, then ranges, then hidden steps.
  std::stable_sort(found.begin(), found.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.Line < b.Line; });
  result.Findings = std::move(found);
  return result;
}

}  // namespace tools
