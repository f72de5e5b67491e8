// Any bytes as a sequence file, loaded through LoadSequence with the host's dialog
// answering its name, and as a line for the number parser. Whatever loads must
// stay within the table, and saving it and loading it back must give the same table.
//
// An input that starts with 'R' is repeated: the second byte picks how often (in
// hundreds) the rest is written, so small inputs reach the 10000-record limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/Host.h"
#include "plugin/WorkingMemory.h"
#include "sequence/Sequence.h"

namespace {

host::Host& Editor() {
  static host::Host* editor = [] {
    auto* made = new host::Host(host::LoadModule());
    made->Init();
    return made;
  }();
  return *editor;
}

std::string ScratchName(const char* what) {
  return "/tmp/sequence_fuzz." + std::to_string(getpid()) + "." + what + ".csv";
}

void Check(bool good) {
  if (!good) __builtin_trap();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, size_t times) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  for (size_t i = 0; i < times; ++i) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

int32_t Load(host::Host& editor, const std::string& path) {
  editor.LoadAnswers.push_back(path);
  return LoadSequence(&editor.Live, editor.Edit());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser alone: the bytes up to the first NUL, as the line buffer shows them.
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t numbers[SequenceFields];
  const int found = ParseSequenceLine(text.c_str(), numbers);
  Check(found >= 0 && found <= SequenceFields);

  size_t times = 1;
  if (size >= 2 && data[0] == 'R') {
    times = (static_cast<size_t>(data[1]) + 1) * 100;
    data += 2;
    size -= 2;
  }
  size_t digits = 0;
  for (size_t i = 0; i < size; ++i) digits += data[i] >= '0' && data[i] <= '9';

  host::Host& editor = Editor();
  const std::string input = ScratchName("input");
  WriteFile(input, data, size, times);
  Check(Load(editor, input) == 1);
  // Every record takes eight numbers of at least one digit each.
  Check(RecordCount >= 0 && RecordCount <= SequenceCapacity);
  Check(static_cast<size_t>(RecordCount) * SequenceFields <= digits * times);

  const std::vector<SequenceRecord> loaded(SequenceStorage, SequenceStorage + RecordCount);
  const std::string copy = ScratchName("copy");
  editor.SaveAnswers.push_back(copy);
  Check(SaveSequence(&editor.Live, editor.Edit()) == 1);
  Check(Load(editor, copy) == 1);
  Check(RecordCount == static_cast<int32_t>(loaded.size()));
  Check(loaded.empty() ||
        std::memcmp(loaded.data(), SequenceStorage, loaded.size() * sizeof(SequenceRecord)) == 0);

  std::remove(input.c_str());
  std::remove(copy.c_str());
  editor.Calls.clear();
  editor.DialogDefaults.clear();
  editor.DialogFilters.clear();
  return 0;
}
