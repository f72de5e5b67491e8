// The module's working memory: the two scratch bands of the renderer and the storage
// of the keyed-in sequence, taken all or nothing by FilterInit and given back by
// FilterExit. Everything here is module-wide.
#pragma once

#include <cstdint>

#include "plugin/host_abi/HostAbi.h"

inline constexpr int32_t BandRows = 256;
inline constexpr int32_t BandRowBytes = 8192;
inline constexpr int32_t BandPixels = BandRowBytes / 3;  // 2730 whole pixels a row
inline constexpr uint32_t BandBytes = BandRows * BandRowBytes;
inline constexpr int32_t SequenceCapacity = 10000;

// One keyed-in step; the same field order holds in memory and in the CSV file.
struct SequenceRecord {
  int32_t Frame;
  int32_t StartX;
  int32_t StartY;
  int32_t Width;
  int32_t Height;
  int32_t ApexX;
  int32_t ApexY;
  int32_t Spherical;
};
static_assert(sizeof(SequenceRecord) == 32);
inline constexpr uint32_t SequenceBytes = SequenceCapacity * sizeof(SequenceRecord);

extern uint8_t* SourceBand;
extern uint8_t* TargetBand;

// The bytes of a band that may be other than zero: bytes [0, Bytes) of rows
// [RowFirst, RowEnd); every other byte of the band is zero. A band is zero when taken, so
// its extent starts empty, and it is emptied whenever the band is taken or given back.
struct BandExtent {
  int32_t RowFirst;
  int32_t RowEnd;
  int32_t Bytes;
};
inline constexpr BandExtent EmptyExtent{0, 0, 0};
extern BandExtent SourceWritten;
extern BandExtent TargetWritten;
extern SequenceRecord* SequenceStorage;
extern int32_t RecordCount;

// Allocates whatever block is missing; on any failure leaves none of them.
void AllocateWorkingMemory();
// Releases every block that exists; the record count goes with the storage.
void ReleaseWorkingMemory();

extern "C" FilterTable* TV_CDECL GetFilterTable(void);
int32_t TV_CDECL FilterInit(FilterTable* table);
int32_t TV_CDECL FilterExit(FilterTable* table);
