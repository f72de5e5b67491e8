// How the module reads a sequence file's text, line by line; see SequenceTools.h.
#include <algorithm>
#include <string>

#include "sequence/NumberParser.h"
#include "tools/sequence/SequenceText.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {

using namespace sequence_text;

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

}  // namespace tools
