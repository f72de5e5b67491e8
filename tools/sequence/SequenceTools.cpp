// The sequence tools' logic; see SequenceTools.h.
#include "tools/sequence/SequenceTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "sequence/NumberParser.h"

namespace tools {

namespace {

constexpr int64_t FrameMax = std::numeric_limits<int32_t>::max();
constexpr size_t PieceBytes = 511;  // the module's line buffer, less its NUL
constexpr char CtrlZ = 0x1A;
constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";

std::string Num(int64_t value) { return std::to_string(value); }

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  });
}

// One interpolated trackbar value between keys valued `from` and `to`, at fraction
// `t` (0 < t < 1) of the way, eased, rounded to nearest and kept in the range.
int64_t Between(int32_t from, int32_t to, double t, Ease ease, int32_t min, int32_t max) {
  const double e = ease == Ease::Smooth ? t * t * (3.0 - 2.0 * t) : t;
  const double span = static_cast<double>(static_cast<int64_t>(to) - from);
  const double value = static_cast<double>(from) + span * e;
  int64_t rounded = static_cast<int64_t>(std::floor(value + 0.5));
  rounded = std::clamp<int64_t>(rounded, min, max);
  return std::clamp<int64_t>(rounded, std::min(from, to), std::max(from, to));
}

constexpr int32_t SequenceRecord::*TrackFields[TrackCount] = {
    &SequenceRecord::StartX, &SequenceRecord::StartY, &SequenceRecord::Width,
    &SequenceRecord::Height, &SequenceRecord::ApexX,  &SequenceRecord::ApexY};

// The steps between two keys, after the first key's own step; each value moves only
// towards the second key's value.
void AppendBetween(const Key& from, const Key& to, const TrackRanges& ranges, int64_t every,
                   Ease ease, std::vector<SequenceRecord>& out) {
  int32_t a[TrackCount];
  int32_t b[TrackCount];
  TrackValuesOf(from.Settings, a);
  TrackValuesOf(to.Settings, b);
  int64_t previous[TrackCount];
  std::copy(a, a + TrackCount, previous);
  const int64_t gap = static_cast<int64_t>(to.Frame) - from.Frame;
  for (int64_t offset = every; offset < gap; offset += every) {
    SequenceRecord step = from.Settings;
    step.Frame = static_cast<int32_t>(from.Frame + offset);
    const double t = static_cast<double>(offset) / static_cast<double>(gap);
    for (int i = 0; i < TrackCount; ++i) {
      int64_t v = Between(a[i], b[i], t, ease, ranges.Min[i], ranges.Max[i]);
      v = b[i] >= a[i] ? std::max(v, previous[i]) : std::min(v, previous[i]);
      previous[i] = v;
      step.*TrackFields[i] = static_cast<int32_t>(v);
    }
    out.push_back(step);
    if (offset > gap - every) break;  // the next offset would pass the key (and int64)
  }
}

// The position of the step followed at `frame`: the last in the table at or before it.
std::optional<size_t> FollowedIndexAt(const std::vector<SequenceRecord>& steps, int64_t frame) {
  std::optional<size_t> found;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Frame <= frame) found = i;
  }
  return found;
}

}  // namespace

TrackRanges RangesOf(const FilterTable& table) {
  TrackRanges r;
  for (int i = 0; i < TrackCount; ++i) {
    r.Min[i] = table.TrackMinima[i];
    r.Max[i] = table.TrackMaxima[i];
  }
  return r;
}

void TrackValuesOf(const SequenceRecord& s, int32_t values[TrackCount]) {
  for (int i = 0; i < TrackCount; ++i) values[i] = s.*TrackFields[i];
}

bool SameSettings(const SequenceRecord& a, const SequenceRecord& b) {
  return a.StartX == b.StartX && a.StartY == b.StartY && a.Width == b.Width &&
         a.Height == b.Height && a.ApexX == b.ApexX && a.ApexY == b.ApexY &&
         a.Spherical == b.Spherical;
}

const SequenceRecord* FollowedAt(const std::vector<SequenceRecord>& steps, int64_t frame) {
  const std::optional<size_t> i = FollowedIndexAt(steps, frame);
  return i ? &steps[*i] : nullptr;
}

// Sweeps the frames upwards, keeping the latest table position among the steps reached.
std::vector<Key> KeysOf(const std::vector<SequenceRecord>& steps) {
  std::vector<size_t> order(steps.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return steps[a].Frame < steps[b].Frame; });
  std::vector<Key> keys;
  size_t latest = 0;
  for (size_t n = 0; n < order.size();) {
    const int32_t frame = steps[order[n]].Frame;
    for (; n < order.size() && steps[order[n]].Frame == frame; ++n) {
      latest = std::max(latest, order[n]);
    }
    if (keys.empty() || !SameSettings(keys.back().Settings, steps[latest])) {
      keys.push_back({frame, steps[latest]});
    }
  }
  return keys;
}

TooManySteps::TooManySteps(int64_t needed, int64_t fits)
    : std::runtime_error("the tween needs " + Num(needed) +
                         " steps, more than the module's table holds (10000); --every " +
                         Num(fits) + " fits"),
      Needed(needed),
      Fits(fits) {}

int64_t TweenStepCount(const std::vector<Key>& keys, int64_t every) {
  if (keys.empty()) return 0;
  int64_t count = 1;
  for (size_t k = 1; k < keys.size(); ++k) {
    const int64_t gap = static_cast<int64_t>(keys[k].Frame) - keys[k - 1].Frame;
    count += (gap - 1) / every + 1;
  }
  return count;
}

int64_t SmallestEveryThatFits(const std::vector<Key>& keys, int64_t limit) {
  int64_t low = 1;
  int64_t high = 1;
  for (size_t k = 1; k < keys.size(); ++k) {
    high = std::max<int64_t>(high, static_cast<int64_t>(keys[k].Frame) - keys[k - 1].Frame);
  }
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (TweenStepCount(keys, middle) <= limit) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::vector<SequenceRecord> Tween(const std::vector<SequenceRecord>& steps,
                                  const TrackRanges& ranges, int64_t every, Ease ease) {
  if (every < 1) throw std::invalid_argument("--every must be at least 1");
  const std::vector<Key> keys = KeysOf(steps);
  const int64_t needed = TweenStepCount(keys, every);
  if (needed > SequenceCapacity) {
    throw TooManySteps(needed, SmallestEveryThatFits(keys, SequenceCapacity));
  }
  std::vector<SequenceRecord> out;
  out.reserve(static_cast<size_t>(needed));
  for (size_t k = 0; k < keys.size(); ++k) {
    SequenceRecord step = keys[k].Settings;
    step.Frame = keys[k].Frame;
    out.push_back(step);
    if (k + 1 < keys.size()) AppendBetween(keys[k], keys[k + 1], ranges, every, ease, out);
  }
  return out;
}

std::vector<SequenceRecord> Shift(const std::vector<SequenceRecord>& steps, int64_t by,
                                  size_t* droppedPastEnd) {
  if (by < -ShiftLimit || by > ShiftLimit) {
    throw std::invalid_argument("--by must lie between -" + Num(ShiftLimit) + " and " +
                                Num(ShiftLimit));
  }
  const std::optional<size_t> atZero = FollowedIndexAt(steps, -by);
  std::vector<SequenceRecord> out;
  size_t pastEnd = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int64_t frame = static_cast<int64_t>(steps[i].Frame) + by;
    SequenceRecord step = steps[i];
    if (atZero && i == *atZero) {
      step.Frame = 0;
    } else if (frame < 0) {
      continue;
    } else if (frame > FrameMax) {
      ++pastEnd;
      continue;
    } else {
      step.Frame = static_cast<int32_t>(frame);
    }
    out.push_back(step);
  }
  if (droppedPastEnd != nullptr) *droppedPastEnd = pastEnd;
  return out;
}

// Sets the part numbers of the pieces of one line, from `first` to the end.
void NumberParts(std::vector<LinePiece>& pieces, size_t first) {
  const int parts = static_cast<int>(pieces.size() - first);
  for (int p = 0; p < parts; ++p) {
    pieces[first + static_cast<size_t>(p)].Part = p + 1;
    pieces[first + static_cast<size_t>(p)].Parts = parts;
  }
}

// Lines holding more than blanks.
int64_t FilledLines(const std::string& text) {
  int64_t count = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    count += IsBlank(text.substr(at, end - at)) ? 0 : 1;
    at = end + 1;
  }
  return count;
}

ModuleReading SplitAsModuleReads(const std::string& bytes) {
  ModuleReading reading;
  int64_t line = 1;
  std::string piece;
  size_t lineStart = 0;  // index into Pieces of the current line's first part
  auto finish = [&](bool lineEnds) {
    reading.Pieces.push_back({line, 0, 0, piece});
    piece.clear();
    if (!lineEnds) return;
    NumberParts(reading.Pieces, lineStart);
    lineStart = reading.Pieces.size();
    ++line;
  };
  for (size_t at = 0; at < bytes.size(); ++at) {
    char c = bytes[at];
    if (c == CtrlZ) {
      reading.StoppedAtCtrlZ = !IsBlank(bytes.substr(at + 1));
      reading.CtrlZLine = line;
      reading.LinesAfterCtrlZ = reading.StoppedAtCtrlZ ? FilledLines(bytes.substr(at + 1)) : 0;
      break;
    }
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      c = '\n';
      ++at;
    }
    piece.push_back(c);
    if (c == '\n') {
      finish(true);
    } else if (piece.size() == PieceBytes) {
      finish(false);
    }
  }
  if (!piece.empty()) finish(true);
  // A long last line without a line break whose last part was exactly full.
  if (lineStart < reading.Pieces.size()) NumberParts(reading.Pieces, lineStart);
  return reading;
}

FileReading ReadAsModule(const std::string& bytes) {
  FileReading file;
  file.Reading = SplitAsModuleReads(bytes);
  const std::vector<LinePiece>& pieces = file.Reading.Pieces;
  size_t n = 0;
  for (; n < pieces.size() && file.Steps.size() < SequenceCapacity; ++n) {
    int32_t v[SequenceFields];
    if (ParseSequenceLine(pieces[n].Text.c_str(), v) != SequenceFields) continue;
    file.Steps.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    file.StepLines.push_back(pieces[n].Line);
  }
  file.PiecesRead = n;
  int64_t counted = 0;  // the last line counted
  for (; n < pieces.size(); ++n) {
    if (IsBlank(pieces[n].Text) || pieces[n].Line == counted) continue;
    if (file.UnreadLines++ == 0) file.FirstUnreadLine = pieces[n].Line;
    counted = pieces[n].Line;
  }
  return file;
}

std::string ControlNames::Label(int control) const {
  return control < static_cast<int>(Labels.size()) ? Labels[static_cast<size_t>(control)] : "";
}

std::string ControlNames::Option(int control) const {
  if (control < static_cast<int>(Options.size())) return Options[static_cast<size_t>(control)];
  return control == TrackCount ? "spherical" : "";
}

namespace {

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
  uint32_t sign = 1;
  size_t begin = 0;
  bool inNumber = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (c == '-') sign = 0xFFFFFFFFu;
    if (IsDigit(c)) {
      if (!inNumber) begin = i;
      inNumber = true;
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
    if (!token.Numbers.empty()) tokens.push_back(token);
    i = end;
  }
  return tokens;
}

// "-12" or "+12" or "12": one sign at most, then only digits.
bool IsPlainInteger(const std::string& word) {
  const size_t digits = word[0] == '-' || word[0] == '+' ? 1 : 0;
  return word.size() > digits && std::all_of(word.begin() + static_cast<std::ptrdiff_t>(digits),
                                             word.end(), [](char c) { return IsDigit(c); });
}

bool LooksDecimal(const std::string& word) {
  const size_t point = word.find('.');
  return point != std::string::npos && point > 0 && IsDigit(word[point - 1]) &&
         point + 1 < word.size() && IsDigit(word[point + 1]);
}

// The value a person reads in a plain integer; nothing when it does not fit in int64.
std::optional<int64_t> IntendedValue(const std::string& word) {
  const bool negative = word[0] == '-';
  const size_t first = word[0] == '-' || word[0] == '+' ? 1 : 0;
  uint64_t value = 0;
  for (size_t i = first; i < word.size(); ++i) {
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
      read.push_back(Num(numbers[n].Value) +
                     (n < SequenceFields ? "" : " (past the eighth number)"));
    }
    if (!IsPlainInteger(word)) {
      problems.push_back(Quoted(word) + (LooksDecimal(word) ? " is not an integer; it" : "") +
                         " is read as " + ListOf(read) +
                         (read.size() > 1 ? " (every byte but a digit ends a number)" : ""));
      continue;
    }
    const size_t n = token.Numbers.front();
    const std::optional<int64_t> intended = IntendedValue(word);
    if (n >= SequenceFields || (intended && *intended == numbers[n].Value)) continue;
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
    if (text[i] == '\r' && !IsBlank(text.substr(i + 1))) ++count;
  }
  return count;
}

std::string StepText(const int32_t v[SequenceFields], const ControlNames& names) {
  std::string text = "frame " + Num(v[0]);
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
  const std::string text = piece.Text.substr(0, std::strlen(piece.Text.c_str()));
  if (IsBlank(text) && IsBlank(piece.Text)) return std::nullopt;
  const std::vector<ParsedNumber> numbers = NumbersOf(text);
  int32_t v[SequenceFields];
  const int count = ParseSequenceLine(piece.Text.c_str(), v);
  for (int i = 0; i < count; ++i) {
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
  if (before != nullptr && !before->Text.empty() && IsDigit(before->Text.back()) && !text.empty() &&
      IsDigit(text.front())) {
    problems.push_back("a number cut at the part's start is read as two numbers");
  }
  NumberProblems(text, numbers, problems);
  if (numbers.size() > SequenceFields) {
    std::vector<std::string> extra;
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
  const bool onlySkipped = problems.size() == 1 && count < SequenceFields;
  if (count == SequenceFields) finding += "; the module reads " + StepText(v, names);
  if (!onlySkipped && count < SequenceFields && count > 0) finding += "; no step is read";
  return finding;
}

}  // namespace

bool StartsWithByteOrderMark(const std::string& bytes) {
  return bytes.rfind(ByteOrderMark, 0) == 0;
}

bool LooksLikeUtf16(const std::string& bytes) {
  if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) return true;
  const size_t end = std::min(bytes.find('\n'), bytes.size());
  if (end < 4) return false;
  for (size_t side = 0; side < 2; ++side) {
    bool nuls = true;
    for (size_t i = side; i + 1 < end && nuls; i += 2)
      nuls = bytes[i] == '\0' && bytes[i + 1] != '\0';
    if (nuls) return true;
  }
  return false;
}

std::string Utf16Advice(const std::string& name) {
  return name +
         " is UTF-16 text, which the module does not read (it reads bytes, and the NUL "
         "beside each character ends every line, so no step is read); save it as "
         "UTF-8 or ANSI text, or convert it: iconv -f UTF-16 -t UTF-8";
}

namespace {

// The findings on the lines the module reads, in file order.
std::vector<CheckFinding> LineFindings(const std::string& bytes, const FileReading& file,
                                       const ControlNames& names) {
  std::vector<CheckFinding> found;
  if (LooksLikeUtf16(bytes)) {
    found.push_back({1, "line 1: " + Utf16Advice("the file")});
    return found;
  }
  const bool mark = StartsWithByteOrderMark(bytes);
  for (size_t n = 0; n < file.PiecesRead; ++n) {
    LinePiece piece = file.Reading.Pieces[n];
    // The mark is no word of the line: what follows it reads as it reads.
    if (n == 0 && mark) piece.Text.replace(0, std::strlen(ByteOrderMark), "   ");
    const LinePiece* before = piece.Part > 1 ? &file.Reading.Pieces[n - 1] : nullptr;
    if (const std::optional<std::string> f = PieceFinding(piece, before, names)) {
      found.push_back({piece.Line, *f});
    }
  }
  return found;
}

}  // namespace

std::vector<int64_t> LinesReadOtherwise(const std::string& bytes, const ControlNames& names) {
  std::vector<int64_t> lines;
  for (const CheckFinding& f : LineFindings(bytes, ReadAsModule(bytes), names)) {
    if (lines.empty() || lines.back() != f.Line) lines.push_back(f.Line);
  }
  return lines;
}

CheckResult CheckSequence(const std::string& bytes, const TrackRanges& ranges,
                          const ControlNames& names) {
  CheckResult result;
  const FileReading file = ReadAsModule(bytes);
  const ModuleReading& reading = file.Reading;
  result.Steps = file.Steps;
  result.StepLines = file.StepLines;
  std::vector<CheckFinding> found = LineFindings(bytes, file, names);
  if (file.UnreadLines > 0) {
    found.push_back({file.FirstUnreadLine,
                     "line " + Num(file.FirstUnreadLine) +
                         ": not read: the module's table is full at 10000 steps" +
                         (file.UnreadLines > 1
                              ? "; " + Num(file.UnreadLines) + " lines from here on are not read"
                              : "")});
  }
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
  std::vector<size_t> stack;
  for (size_t i = steps.size(); i-- > 0;) {
    while (!stack.empty() && steps[stack.back()].Frame > steps[i].Frame) stack.pop_back();
    if (!stack.empty()) hider[i] = stack.back();
    stack.push_back(i);
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (hider[i] == steps.size()) continue;
    const size_t j = hider[i];
    found.push_back({result.StepLines[i], "line " + Num(result.StepLines[i]) + ": " + stepName(i) +
                                              " is never followed: " + stepName(j) + " on line " +
                                              Num(result.StepLines[j]) +
                                              " stands later and starts at or before it"});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.Line < b.Line; });
  result.Findings = std::move(found);
  return result;
}

}  // namespace tools
