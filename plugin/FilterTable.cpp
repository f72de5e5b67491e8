// The plug-in boundary: the registration record the host reads through
// GetFilterTable, and the init and exit callbacks that own the working memory.
#include "plugin/Texts.h"
#include "plugin/WorkingMemory.h"
#include "render/Render.h"
#include "ui/FilterWnd.h"

// Owns the two bands and the sequence storage, and hands out the record that ties the module's
// callbacks together. FilterInit takes the blocks and FilterExit gives them back. A band's pointer
// and its written extent are reset together, as are the storage pointer and RecordCount, so no
// extent or count outlives its block.
uint8_t* SourceBand = nullptr;
uint8_t* TargetBand = nullptr;
BandExtent SourceWritten = EmptyExtent;
BandExtent TargetWritten = EmptyExtent;
SequenceRecord* SequenceStorage = nullptr;
int32_t RecordCount = 0;

namespace {

void* TakeBlock(uint32_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE); }

// Size 0 is what MEM_RELEASE calls for: the whole block goes at once.
void GiveBlock(void* block) { VirtualFree(block, 0, MEM_RELEASE); }

// A band as it is taken: zeroed pages, so nothing written yet.
uint8_t* TakeBand(BandExtent* written) {
  *written = EmptyExtent;
  // Asks for 256 * 8192 = 2,097,152 bytes. The extent is emptied beforehand, so it is right even
  // when this returns null.
  return static_cast<uint8_t*>(TakeBlock(BandBytes));
}

void GiveBand(uint8_t** band, BandExtent* written) {
  GiveBlock(*band);
  *band = nullptr;
  *written = EmptyExtent;
}

}  // namespace

void AllocateWorkingMemory() {
  // A block is taken only while its pointer is null, so a repeated call keeps the existing blocks
  // and their contents.
  if (SourceBand == nullptr) SourceBand = TakeBand(&SourceWritten);
  if (SourceBand == nullptr) return;
  if (TargetBand == nullptr) TargetBand = TakeBand(&TargetWritten);
  if (TargetBand == nullptr) {
    GiveBand(&SourceBand, &SourceWritten);
    return;
  }
  if (SequenceStorage == nullptr) {
    SequenceStorage = static_cast<SequenceRecord*>(TakeBlock(SequenceBytes));
    RecordCount = 0;
  }
  if (SequenceStorage == nullptr) {
    GiveBand(&SourceBand, &SourceWritten);
    GiveBand(&TargetBand, &TargetWritten);
  }
}

void ReleaseWorkingMemory() {
  // The null tests allow a call after a failed allocation, or a second call in a row.
  if (SourceBand != nullptr) GiveBand(&SourceBand, &SourceWritten);
  if (TargetBand != nullptr) GiveBand(&TargetBand, &TargetWritten);
  if (SequenceStorage != nullptr) {
    GiveBlock(SequenceStorage);
    SequenceStorage = nullptr;
    RecordCount = 0;
  }
}

int32_t TV_CDECL FilterInit(FilterTable*) {
  AllocateWorkingMemory();
  // The result is 1 even when no memory could be taken; the null pointers are what show that.
  return 1;
}

int32_t TV_CDECL FilterExit(FilterTable*) {
  ReleaseWorkingMemory();
  return 1;
}

namespace {

const char* const TrackLabels[TrackCount] = {Texts::TrackStartX, Texts::TrackStartY,
                                             Texts::TrackWidth,  Texts::TrackHeight,
                                             Texts::TrackApexX,  Texts::TrackApexY};
// The four track arrays are matched by position, so a reorder or insertion has to be made in each.
// Entry 2, the width, starts at 200 within 40 to 600.
const int32_t TrackDefaults[TrackCount] = {0, 0, 200, 120, 0, 0};
const int32_t TrackMinima[TrackCount] = {0, 0, 40, 30, -90, -90};
const int32_t TrackMaxima[TrackCount] = {1279, 719, 600, 250, 90, 90};

const char* const CheckLabels[CheckCount] = {Texts::CheckRangeCheck, Texts::CheckSpherical,
                                             Texts::CheckAutoMotion, Texts::CheckFollowSequence};
// Matched to CheckLabels by position: the first two boxes start on, the last two off.
const int32_t CheckDefaults[CheckCount] = {1, 1, 0, 0};

// Not const, because GetFilterTable gives out a writable pointer to it. The designated
// initialisers have to follow the order in which FilterTable declares its fields.
FilterTable Registration = {
    .Flags = 0x40040000,
    .Reserved04 = 0,
    .Reserved08 = 0,
    .Name = Texts::FilterName,
    .TrackCount = TrackCount,
    .TrackLabels = TrackLabels,
    .TrackDefaults = TrackDefaults,
    .TrackMinima = TrackMinima,
    .TrackMaxima = TrackMaxima,
    .CheckCount = CheckCount,
    .CheckLabels = CheckLabels,
    .CheckDefaults = CheckDefaults,
    .Proc = FilterProc,
    .Init = FilterInit,
    .Exit = FilterExit,
    .Reserved3C = nullptr,
    .WndProc = FilterWndProc,
    .TrackValues = nullptr,
    .CheckValues = nullptr,
    .Reserved4C = 0,
    .Reserved50 = 0,
    .Reserved54 = 0,
    .Reserved58 = nullptr,
    .Reserved5C = nullptr,
    .Services = nullptr,
    .Window = nullptr,
    .Instance = nullptr,
    .Reserved6C = {},
};

}  // namespace

extern "C" FilterTable* TV_CDECL GetFilterTable(void) { return &Registration; }

#if defined(_WIN32)
// The runtime's start-up runs around this; the module has nothing to do here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
