// The registration record as the host reads it, before it fills anything.
#include <cstring>

#include "Cp932Expected.h"
#include "tests/support/Fixture.h"

namespace {

// Gives a byte view of the record, so that its tail can be checked without naming the fields in
// it.
const uint8_t* Bytes(const FilterTable* table) { return reinterpret_cast<const uint8_t*>(table); }

// The callbacks are copied out of the first table before the second call, so the
// comparison is with what the first call gave, not with the same memory read twice.
TEST(Registration, SameAddressOnEveryCall) {
  FilterTable* first = host::LoadModule();
  // Stops the test before the null pointer would be read through.
  ASSERT_NE(first, nullptr);
  const FilterProcFn proc = first->Proc;
  const FilterInitFn init = first->Init;
  const FilterExitFn exit = first->Exit;
  const FilterWndProcFn wndProc = first->WndProc;
  ASSERT_NE(proc, nullptr);
  ASSERT_NE(init, nullptr);
  ASSERT_NE(exit, nullptr);
  ASSERT_NE(wndProc, nullptr);
  FilterTable* second = host::LoadModule();
  EXPECT_EQ(second, first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Proc, proc);
  EXPECT_EQ(second->Init, init);
  EXPECT_EQ(second->Exit, exit);
  EXPECT_EQ(second->WndProc, wndProc);
}

TEST(Registration, HeaderFieldsAndCounts) {
  const FilterTable* t = host::LoadModule();
  EXPECT_EQ(t->Flags, 0x40040000u);
  EXPECT_EQ(t->Reserved04, 0);
  EXPECT_EQ(t->Reserved08, 0);
  // Wrapped in a string to compare the text; two char pointers would compare addresses.
  EXPECT_EQ(std::string(t->Name), cp932::FilterName);
  EXPECT_EQ(t->TrackCount, 6);
  EXPECT_EQ(t->CheckCount, 4);
  EXPECT_NE(t->Proc, nullptr);
  EXPECT_NE(t->Init, nullptr);
  EXPECT_NE(t->Exit, nullptr);
  EXPECT_NE(t->WndProc, nullptr);
  EXPECT_EQ(t->Reserved3C, nullptr);
  // The value arrays, services, window and instance are still null at this point; code that runs
  // before the host has set them must not read through them.
  EXPECT_EQ(t->TrackValues, nullptr);
  EXPECT_EQ(t->CheckValues, nullptr);
  EXPECT_EQ(t->Services, nullptr);
  EXPECT_EQ(t->Window, nullptr);
  EXPECT_EQ(t->Instance, nullptr);
  EXPECT_EQ(t->Reserved4C, 0);
  EXPECT_EQ(t->Reserved50, 0);
  EXPECT_EQ(t->Reserved54, 0);
  EXPECT_EQ(t->Reserved58, nullptr);
  EXPECT_EQ(t->Reserved5C, nullptr);
  // Runs from Reserved6C to the end of the structure, so padding after the last field has to be
  // zero too.
  for (size_t i = offsetof(FilterTable, Reserved6C); i < sizeof(FilterTable); ++i) {
    EXPECT_EQ(Bytes(t)[i], 0) << "byte " << i;
  }
}

TEST(Registration, Trackbars) {
  const FilterTable* t = host::LoadModule();
  const std::string labels[6] = {cp932::TrackStartX, cp932::TrackStartY, cp932::TrackWidth,
                                 cp932::TrackHeight, cp932::TrackApexX,  cp932::TrackApexY};
  // The arrays here run in parallel by trackbar index: start x and y, width, height, apex x and y.
  // Reordering one without the others would pair a label with the wrong limits.
  const int32_t defaults[6] = {0, 0, 200, 120, 0, 0};
  const int32_t minima[6] = {0, 0, 40, 30, -90, -90};
  const int32_t maxima[6] = {1279, 719, 600, 250, 90, 90};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::string(t->TrackLabels[i]), labels[i]) << i;
    EXPECT_EQ(t->TrackDefaults[i], defaults[i]) << i;
    EXPECT_EQ(t->TrackMinima[i], minima[i]) << i;
    EXPECT_EQ(t->TrackMaxima[i], maxima[i]) << i;
  }
}

TEST(Registration, Checkboxes) {
  const FilterTable* t = host::LoadModule();
  const std::string labels[4] = {cp932::CheckRangeCheck, cp932::CheckSpherical,
                                 cp932::CheckAutoMotion, cp932::CheckFollowSequence};
  // Range check and spherical start ticked, the other two clear, in the order of the labels above.
  const int32_t defaults[4] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(t->CheckLabels[i]), labels[i]) << i;
    EXPECT_EQ(t->CheckDefaults[i], defaults[i]) << i;
  }
}

}  // namespace
