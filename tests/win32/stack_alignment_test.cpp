// The editor may call the module with a stack aligned to 4 bytes only, as the 32-bit
// Windows convention allows, while the warp's SSE2 code keeps 16-byte values on the
// stack. Every callback must realign for itself.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/Fixture.h"

namespace {

// Calls a two-argument cdecl callback with the stack pointer `Skew` bytes below a
// 16-byte boundary at the call, instead of on it.
template <int Skew>
int32_t CallSkewed(FilterProcFn callback, FilterTable* table, FrameProcInfo* frame) {
  int32_t result;
  asm volatile(
      "movl %%esp, %%ebx\n\t"
      "andl $-16, %%esp\n\t"
      "subl %[skew], %%esp\n\t"
      "subl $8, %%esp\n\t"
      "pushl %[frame]\n\t"
      "pushl %[table]\n\t"
      "call *%[callback]\n\t"
      "movl %%ebx, %%esp\n\t"
      : "=a"(result)
      : [callback] "r"(callback), [table] "r"(table), [frame] "r"(frame), [skew] "i"(Skew)
      : "ebx", "ecx", "edx", "memory", "cc");
  return result;
}

host::Frame PatternFrame() {
  host::Frame frame(700, 300);
  frame.Fill([](int32_t x, int32_t y) {
    return PixelYC{static_cast<int16_t>((x * 7 + y * 13) % 4096),
                   static_cast<int16_t>((x % 64) * 32 - 1024),
                   static_cast<int16_t>((y % 64) * 32 - 1024)};
  });
  return frame;
}

class StackAlignment : public support::ModuleTest {
 protected:
  // Warps the largest rectangle with shifted centres, called with the given skew.
  template <int Skew>
  std::vector<PixelYC> Render() {
    editor->Check[CheckRangeCheck] = 0;
    editor->Check[CheckSpherical] = 1;
    const int32_t values[TrackCount] = {20, 10, 600, 250, 37, -53};
    std::memcpy(editor->Track, values, sizeof values);
    host::Frame frame = PatternFrame();
    FrameProcInfo info = editor->InfoFor(frame);
    EXPECT_EQ(CallSkewed<Skew>(editor->Live.Proc, &editor->Live, &info), 1);
    EXPECT_TRUE(host::GuardsIntact(frame));
    return frame.Storage();
  }
};

TEST_F(StackAlignment, WarpRendersAlikeOnAnyFourByteAlignment) {
  const std::vector<PixelYC> aligned = Render<0>();
  const std::vector<PixelYC> skews[3] = {Render<4>(), Render<8>(), Render<12>()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(4 * (i + 1));
    ASSERT_EQ(skews[i].size(), aligned.size());
    EXPECT_EQ(std::memcmp(skews[i].data(), aligned.data(), aligned.size() * sizeof(PixelYC)), 0);
  }
  // The warp did change the frame, so the comparison above means something.
  const host::Frame untouched = PatternFrame();
  EXPECT_NE(
      std::memcmp(untouched.Storage().data(), aligned.data(), aligned.size() * sizeof(PixelYC)), 0);
}

}  // namespace
