// The sequence's CSV file: the tolerant line reader, the line format, and the load
// and save operations with their file dialogs and messages.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plugin/Texts.h"
#include "sequence/Sequence.h"

namespace {

constexpr int TextBufferSize = 1024;
constexpr int NameBufferSize = 260;
constexpr char FilterPair[] = "CSVFile (*.csv)\0*.csv\0";  // the literal adds the last NUL
constexpr char DefaultSuffix[] = "_Qrnsequence.csv";
constexpr char TempSuffix[] = ".tmp";

int32_t DialogBusy = 0;

struct OperationBuffers {
  char Text[TextBufferSize];
  char Name[NameBufferSize];
};
OperationBuffers LoadBuffers;
OperationBuffers SaveBuffers;
char LineBuffer[LineBufferSize];
char TempName[NameBufferSize + sizeof TempSuffix];

// The edited video's path without its extension, plus the suffix; empty when there
// is no path or the result would not fit the dialog's name buffer.
void BuildDefaultName(const char* path, char* out) {
  out[0] = '\0';
  if (path == nullptr) return;
  const size_t length = strnlen(path, TextBufferSize);
  if (length >= TextBufferSize) return;
  std::memcpy(out, path, length + 1);
  PathRemoveExtensionA(out);
  const size_t stem = std::strlen(out);
  if (stem + sizeof DefaultSuffix > NameBufferSize) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out + stem, DefaultSuffix, sizeof DefaultSuffix);
}

// CommonStart's answer when the user chose a file; otherwise it answers with the
// operation's result: 1 while a dialog is already open, 0 for a refusal or a cancel.
constexpr int32_t FileChosen = -1;

// The gates and the file dialog both operations share.
int32_t CommonStart(FilterTable* table, EditHandle edit, OperationBuffers& buffers, bool saving) {
  if (DialogBusy != 0) return 1;
  if (table == nullptr || edit == nullptr) return 0;
  const HostServices* services = table->Services;
  if (services == nullptr) return 0;
  if (services->IsEditing(edit) == 0) return 0;
  if (services->IsSaving(edit) != 0) return 0;
  if (SequenceStorage == nullptr) return 0;
  SourceFileInfo info;
  std::memset(&info, 0, sizeof info);
  services->GetFileInfo(edit, &info);
  BuildDefaultName(info.Path, buffers.Text);
  DialogBusy = 1;
  std::memset(buffers.Name, 0, sizeof buffers.Name);
  const AskFileNameFn ask = saving ? services->AskSaveFileName : services->AskLoadFileName;
  const int32_t chosen = ask(buffers.Name, FilterPair, buffers.Text);
  DialogBusy = 0;
  buffers.Name[NameBufferSize - 1] = '\0';
  return chosen == 1 ? FileChosen : 0;
}

// Shows one of the file messages with the chosen path, owned by the settings window.
void ShowFileMessage(const FilterTable* table, OperationBuffers& buffers, const char* format) {
  wsprintfA(buffers.Text, format, buffers.Name);
  MessageBoxA(table->Window, buffers.Text, Texts::MessageCaption, 0);
}

void AppendText(char* out, const char* text) {
  while (*out != '\0') ++out;
  while (*text != '\0') *out++ = *text++;
  *out = '\0';
}

// A chosen file that exists must be writable in place: a rename could replace a file
// that an open for writing would refuse (read-only, in use, a folder). Only a name
// that does not exist yet is free to take.
bool MayReplace(const char* path) {
  errno = 0;
  FILE* writable = StreamOpen(path, "r+b");
  if (writable == nullptr) return errno == ENOENT;
  StreamClose(writable);
  return true;
}

// Writes the table into the temporary file; false when any write or the close failed.
bool WriteTable(FILE* file) {
  bool good = true;
  char line[128];
  for (int32_t i = 0; good && i < RecordCount; ++i) {
    const int length = FormatSequenceLine(SequenceStorage[i], line, sizeof line);
    good = StreamWrite(file, line, static_cast<size_t>(length)) == 1;
  }
  const bool closed = StreamClose(file) == 1;
  return good && closed;
}

// Writes a signed decimal number right-aligned in a column of at least `width`
// characters, as "%*d" does; returns the position after it.
char* PutNumber(char* out, int32_t value, int width) {
  char digits[12];
  int n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

// "%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d" and CR LF, without the C library's printf.
int FormatSequenceLine(const SequenceRecord& r, char* out, int size) {
  constexpr int Widths[SequenceFields] = {6, 4, 4, 3, 3, 3, 3, 2};
  const int32_t fields[SequenceFields] = {r.Frame,  r.StartX, r.StartY, r.Width,
                                          r.Height, r.ApexX,  r.ApexY,  r.Spherical};
  char line[SequenceFields * 13 + 3];
  char* p = line;
  for (int i = 0; i < SequenceFields; ++i) {
    if (i > 0) {
      *p++ = ',';
      *p++ = ' ';
    }
    p = PutNumber(p, fields[i], Widths[i]);
  }
  *p++ = '\r';
  *p++ = '\n';
  int length = static_cast<int>(p - line);
  if (length > size - 1) length = size - 1;
  if (length < 0) return 0;
  std::memcpy(out, line, static_cast<size_t>(length));
  out[length] = '\0';
  return length;
}

int32_t LoadSequence(FilterTable* table, EditHandle edit) {
  const int32_t start = CommonStart(table, edit, LoadBuffers, false);
  if (start != FileChosen) return start;
  FILE* file = StreamOpen(LoadBuffers.Name, "r");
  if (file == nullptr) {
    ShowFileMessage(table, LoadBuffers, Texts::LoadOpenFailed);
    return 0;
  }
  RecordCount = 0;
  int read = 0;
  while (RecordCount < SequenceCapacity &&
         (read = StreamGets(LineBuffer, LineBufferSize, file)) == 1) {
    int32_t numbers[SequenceFields];
    if (ParseSequenceLine(LineBuffer, numbers) != SequenceFields) continue;
    SequenceRecord& record = SequenceStorage[RecordCount];
    std::memcpy(&record, numbers, sizeof record);
    ++RecordCount;
  }
  StreamClose(file);
  if (RecordCount < SequenceCapacity && read == -1) {
    ShowFileMessage(table, LoadBuffers, Texts::LoadReadFailed);
    return 0;
  }
  return 1;
}

int32_t SaveSequence(FilterTable* table, EditHandle edit) {
  const int32_t start = CommonStart(table, edit, SaveBuffers, true);
  if (start != FileChosen) return start;
  const char* name = SaveBuffers.Name;
  std::memcpy(TempName, name, std::strlen(name) + 1);
  AppendText(TempName, TempSuffix);
  FILE* file = MayReplace(name) ? StreamOpen(TempName, "wb") : nullptr;
  if (file == nullptr) {
    ShowFileMessage(table, SaveBuffers, Texts::SaveOpenFailed);
    return 0;
  }
  if (!WriteTable(file)) {
    StreamRemove(TempName);
    ShowFileMessage(table, SaveBuffers, Texts::SaveWriteFailed);
    return 0;
  }
  if (!MoveFileExA(TempName, name, MOVEFILE_REPLACE_EXISTING)) {
    StreamRemove(TempName);
    ShowFileMessage(table, SaveBuffers, Texts::SaveOpenFailed);
    return 0;
  }
  return 1;
}
