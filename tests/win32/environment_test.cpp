// The Windows test environment itself: the users' code page, and message boxes that
// the test platform reads and closes instead of blocking the test.
#include <gtest/gtest.h>

#include <string>

#include "Cp932Expected.h"
#include "tests/support/TestPlatform.h"

namespace {

// The other tests with Japanese text rest on this, so a failure here explains theirs.
TEST(Win32Environment, AnsiCodePageIsJapanese) { EXPECT_EQ(GetACP(), 932u); }

// Japanese text survives a window title round trip only under code page 932.
TEST(Win32Environment, WindowTextKeepsCodePage932Bytes) {
  HWND window = support::MakeSettingsWindow(cp932::TitleStep0.c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(support::WindowText(window), cp932::TitleStep0);
  support::DestroySettingsWindow(window);
}

// Supplies the window that owns the message boxes, so that a recorded owner can be told from the
// null owner of a box shown without one.
class MessageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = support::MakeSettingsWindow("owner");
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override { support::DestroySettingsWindow(owner); }
  HWND owner = nullptr;
};

TEST_F(MessageCaptureTest, RecordsTextCaptionOwnerAndType) {
  support::MessageCapture capture;
  const std::string text = cp932::VideoKanjiSo;
  // The call returns only because the platform's timer fires inside the box's modal loop and ends
  // it with the default button, here OK.
  EXPECT_EQ(MessageBoxA(owner, text.c_str(), cp932::MessageCaption.c_str(), 0), IDOK);
  const auto shown = capture.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, text);
  EXPECT_EQ(shown[0].Caption, cp932::MessageCaption);
  EXPECT_EQ(shown[0].Owner, owner);
  EXPECT_EQ(shown[0].Type, 0u);
}

TEST_F(MessageCaptureTest, KeepsOrderAndTakesEachBoxOnce) {
  support::MessageCapture capture;
  MessageBoxA(owner, "first", "one", MB_OK);
  MessageBoxA(nullptr, "second", "two", MB_OK);
  auto shown = capture.Take();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, "first");
  EXPECT_EQ(shown[0].Owner, owner);
  EXPECT_EQ(shown[1].Text, "second");
  EXPECT_EQ(shown[1].Owner, nullptr);
  // Take moves the capture's start past what it returned, so a second call with no new box gives
  // nothing.
  EXPECT_TRUE(capture.Take().empty());
  MessageBoxA(owner, "third", "three", MB_OK);
  shown = capture.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "third");
}

// The type is read back from the box itself: its buttons, icon and default button.
TEST_F(MessageCaptureTest, TellsTypesApart) {
  const unsigned types[] = {MB_OKCANCEL, MB_YESNO | MB_ICONEXCLAMATION,
                            MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2,
                            MB_RETRYCANCEL | MB_ICONHAND, MB_OK | MB_ICONASTERISK};
  for (unsigned type : types) {
    // A new capture starts at the current end of the list, so each round sees only its own box.
    support::MessageCapture capture;
    MessageBoxA(owner, "text", "caption", type);
    const auto shown = capture.Take();
    ASSERT_EQ(shown.size(), 1u) << std::hex << type;
    // For the third type, the default is No, at index 1 of Yes, No, Cancel, which adds 1 *
    // MB_DEFBUTTON2. Together with the buttons (3) and the question icon (0x20) that gives 0x123.
    EXPECT_EQ(shown[0].Type, type) << std::hex << type;
  }
}

// The parent has a caption and borders, so its client origin differs from its window corner;
// positions left in screen coordinates or measured from that corner would not match.
TEST(Win32Children, ListsChildrenInCreationOrderWithClientGeometry) {
  HWND parent = support::MakeSettingsWindow("parent");
  ASSERT_NE(parent, nullptr);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  const struct {
    const char* Text;
    int X, Y, W, H;
    unsigned Id;
  } made[] = {{"a", 5, 7, 60, 20, 0xA06F}, {"b", 100, 40, 30, 25, 0xA070}, {"c", 0, 0, 1, 1, 3}};
  for (const auto& m : made) {
    // For a child window the menu argument carries the control id, which Children reads back with
    // GetDlgCtrlID.
    ASSERT_NE(
        CreateWindowExA(0, "BUTTON", m.Text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, m.X, m.Y, m.W,
                        m.H, parent, reinterpret_cast<HMENU>(UINT_PTR{m.Id}), instance, nullptr),
        nullptr);
  }
  const auto children = support::Children(parent);
  ASSERT_EQ(children.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(children[i].Text, made[i].Text);
    // The class is asked for as BUTTON, but the system reports the name as it was registered, so
    // case is ignored.
    EXPECT_STRCASEEQ(children[i].ClassName.c_str(), "Button");
    // The mask keeps the child and visible bits and the button type in the low four bits; style
    // bits the system adds do not matter.
    EXPECT_EQ(children[i].Style & (WS_CHILD | WS_VISIBLE | 0xF),
              unsigned{WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON});
    EXPECT_EQ(children[i].X, made[i].X);
    EXPECT_EQ(children[i].Y, made[i].Y);
    EXPECT_EQ(children[i].Width, made[i].W);
    EXPECT_EQ(children[i].Height, made[i].H);
    EXPECT_EQ(children[i].Id, made[i].Id);
    EXPECT_EQ(children[i].Instance, instance);
  }
  support::DestroySettingsWindow(parent);
}

}  // namespace
