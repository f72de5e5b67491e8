// Recording and undoing keyed-in steps.
#include <cstring>

#include "sequence/Sequence.h"

namespace {

// The gates both editing operations pass, in this order.
bool MayEdit(FilterTable* table, EditHandle edit) {
  if (table == nullptr || edit == nullptr) return false;
  const HostServices* services = table->Services;
  if (services == nullptr) return false;
  if (services->IsEditing(edit) == 0) return false;
  if (services->IsSaving(edit) == 1) return false;
  return services->IsFilterActive(table) == 1;
}

}  // namespace

// Appends the live settings at the current frame, unless they repeat the last step.
int32_t RecordStep(FilterTable* table, EditHandle edit) {
  if (!MayEdit(table, edit)) return 0;
  if (SequenceStorage == nullptr) return 0;
  if (RecordCount > SequenceCapacity - 1) return 0;
  if (table->TrackValues == nullptr || table->CheckValues == nullptr) return 0;
  const int32_t* track = table->TrackValues;
  SequenceRecord& next = SequenceStorage[RecordCount];
  next.Frame = table->Services->GetCurrentFrame(edit);
  next.StartX = track[TrackStartX];
  next.StartY = track[TrackStartY];
  next.Width = track[TrackWidth];
  next.Height = track[TrackHeight];
  next.ApexX = track[TrackApexX];
  next.ApexY = track[TrackApexY];
  next.Spherical = table->CheckValues[CheckSpherical];
  if (RecordCount == 0) {
    RecordCount = 1;
  } else if (std::memcmp(&next, &SequenceStorage[RecordCount - 1], sizeof next) != 0) {
    ++RecordCount;
  }
  return 1;
}

int32_t UndoStep(FilterTable* table, EditHandle edit) {
  if (!MayEdit(table, edit)) return 0;
  if (RecordCount <= 0) return 0;
  --RecordCount;
  return 1;
}
