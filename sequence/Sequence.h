// The keyed-in sequence: recording and undoing steps, and its CSV file.
#pragma once

#include <cstdint>

#include "plugin/WorkingMemory.h"
#include "sequence/NumberParser.h"

int32_t RecordStep(FilterTable* table, EditHandle edit);
int32_t UndoStep(FilterTable* table, EditHandle edit);
int32_t LoadSequence(FilterTable* table, EditHandle edit);
int32_t SaveSequence(FilterTable* table, EditHandle edit);

inline constexpr int LineBufferSize = 512;

// Formats one record as a line of the file, CR LF included; returns its length.
int FormatSequenceLine(const SequenceRecord& record, char* out, int size);
