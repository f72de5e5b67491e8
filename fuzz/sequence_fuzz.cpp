// Any bytes as a sequence file, loaded through LoadSequence with the host's dialog
// answering its name, and as a line for the number parser. The records loaded must be
// the ones a model of the file's reading rules gives (text mode, lines of at most 511
// bytes, the first eight numbers of a line, at most 10000 records); saving them must
// write the file's line format, and loading that back must give the same table.
//
// The files live in the stand-in's memory; one input in a hundred (by a hash of its
// bytes) goes through real files instead. One in 1024 of the inputs that start with 'R'
// is repeated, so that the file holds a little more than the 10000 records the table
// takes (or, without a record, a few copies of the rest; the second byte picks how
// many extra copies follow); such a file is only loaded, since it takes as long as
// hundreds of others and saving 10000 records is no other path than saving ten.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/standin/Host.h"
#include "platform/standin/Standin.h"
#include "plugin/WorkingMemory.h"
#include "sequence/Sequence.h"

namespace {

constexpr char MemoryFolder[] = "/memory/";
constexpr size_t RepeatedBytesLimit = size_t{512} << 10;  // 10000 records of 16 bytes fit thrice

host::Host& Editor() {
  static host::Host* editor = [] {
    auto* made = new host::Host(host::LoadModule());
    made->RecordCalls = false;
    if (made->Init() != 1) __builtin_trap();
    Standin::UseMemoryFiles(MemoryFolder);
    return made;
  }();
  return *editor;
}

void Check(bool good) {
  if (!good) __builtin_trap();
}

using Fields = std::vector<int32_t>;  // eight numbers a record

// The models and checks below are no code under test: their branches would only add
// noise to the coverage that guides the fuzzer, and time.
#define NOT_GUIDING __attribute__((no_sanitize("coverage")))

// The number parser's rules: a digit run is a number, wrapped to 32 bits; a minus sign
// anywhere before a number's end makes it negative, and the sign resets after each
// number; the text ends at a NUL; at most eight numbers.
NOT_GUIDING int ModelNumbers(const char* text, size_t size, int32_t* out) {
  int count = 0;
  uint32_t value = 0;
  bool digits = false;
  bool minus = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i <= size && count < SequenceFields; ++i) {
    const unsigned char c = i < size ? bytes[i] : 0;
    if (c == '-') minus = true;
    if (c >= '0' && c <= '9') {
      value = value * 10u + static_cast<uint32_t>(c - '0');
      digits = true;
      continue;
    }
    if (digits) {
      out[count++] = static_cast<int32_t>(minus ? 0u - value : value);
      value = 0;
      digits = false;
      minus = false;
    }
    if (c == 0) break;
  }
  return count;
}

// The reader's rules: in text mode a Ctrl-Z ends the file and CR LF reads as LF; a line
// arrives in parts of at most 511 bytes, each parsed alone; a part with eight numbers
// is a record; reading stops at the table's 10000th record.
NOT_GUIDING Fields ModelRecords(const std::string& file) {
  const char* from = file.data();
  const char* const fileEnd = from + file.size();
  std::vector<char> text(file.size());
  char* to = text.data();
  for (; from < fileEnd && *from != '\x1A'; ++from) {
    if (*from == '\r' && from + 1 < fileEnd && from[1] == '\n') continue;
    *to++ = *from;
  }
  const char* const end = to;
  Fields records;
  constexpr ptrdiff_t PartLimit = LineBufferSize - 1;
  int32_t numbers[SequenceFields];
  for (const char* part = text.data(); part < end;) {
    const char* stop = part + PartLimit < end ? part + PartLimit : end;
    const char* feed = static_cast<const char*>(std::memchr(part, '\n', stop - part));
    const char* next = feed != nullptr ? feed + 1 : stop;  // the line feed belongs to it
    if (ModelNumbers(part, static_cast<size_t>(next - part), numbers) == SequenceFields) {
      records.insert(records.end(), numbers, numbers + SequenceFields);
      if (records.size() == size_t{SequenceCapacity} * SequenceFields) break;
    }
    part = next;
  }
  return records;
}

// The file a table saves to: one line per record in fixed columns, CR LF ends.
NOT_GUIDING std::string ModelSaved(const Fields& records) {
  std::string saved;
  char line[160];
  for (size_t i = 0; i < records.size(); i += SequenceFields) {
    const int32_t* r = &records[i];
    const int n = std::snprintf(line, sizeof line, "%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d\r\n",
                                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    saved.append(line, static_cast<size_t>(n));
  }
  return saved;
}

// Builds the repeated file of an 'R' input.
NOT_GUIDING std::string Repeated(const std::string& unit, uint8_t extra) {
  const size_t perUnit = ModelRecords(unit).size() / SequenceFields;
  size_t times = perUnit == 0 ? 2 + extra % 4 : size_t{SequenceCapacity} / perUnit + 1 + extra % 3;
  if (unit.size() * times > RepeatedBytesLimit) times = RepeatedBytesLimit / unit.size();
  std::string file;
  file.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) file += unit;
  return file;
}

NOT_GUIDING uint32_t Hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void PutDiskFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Check(std::fclose(file) == 0);
}

std::string DiskFile(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  Check(file != nullptr);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// Loads `path` through the load button's path; the table must be `expected`.
void LoadAndCompare(host::Host& editor, const std::string& path, const Fields& expected) {
  editor.LoadAnswers.push_back(path);
  Check(LoadSequence(&editor.Live, editor.Edit()) == 1);
  Check(RecordCount >= 0 && RecordCount <= SequenceCapacity);
  Check(static_cast<size_t>(RecordCount) * SequenceFields == expected.size());
  Check(expected.empty() ||
        std::memcmp(SequenceStorage, expected.data(), expected.size() * sizeof(int32_t)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static_assert(sizeof(SequenceRecord) == SequenceFields * sizeof(int32_t));
  // The parser alone: the bytes up to the first NUL, as the line buffer shows them.
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t numbers[SequenceFields];
  int32_t modelled[SequenceFields];
  const int found = ParseSequenceLine(text.c_str(), numbers);
  Check(found == ModelNumbers(text.data(), size, modelled));
  Check(std::memcmp(numbers, modelled, sizeof(int32_t) * static_cast<size_t>(found)) == 0);

  const uint32_t hash = Hash(data, size);
  const bool repeated = size >= 2 && data[0] == 'R' && hash % 1024 == 0;
  const std::string file = repeated ? Repeated(text.substr(2), data[1]) : text;
  const Fields expected = ModelRecords(file);

  host::Host& editor = Editor();
  const bool onDisk = hash % 100 == 0;
  const std::string folder =
      onDisk ? "/tmp/sequence_fuzz." + std::to_string(getpid()) + "." : MemoryFolder;
  const std::string input = folder + "input.csv";
  const std::string copy = folder + "copy.csv";
  if (onDisk) {
    PutDiskFile(input, file);
  } else {
    Standin::MemoryFiles()[input] = file;
  }
  LoadAndCompare(editor, input, expected);

  if (!repeated) {
    editor.SaveAnswers.push_back(copy);
    Check(SaveSequence(&editor.Live, editor.Edit()) == 1);
    Check((onDisk ? DiskFile(copy) : Standin::MemoryFiles()[copy]) == ModelSaved(expected));
    LoadAndCompare(editor, copy, expected);
  }
  Check(Standin::Recorded().MessageBoxes.empty());

  if (onDisk) {
    std::remove(input.c_str());
    std::remove(copy.c_str());
  }
  Standin::MemoryFiles().clear();
  editor.DialogDefaults.clear();
  editor.DialogFilters.clear();
  return 0;
}
