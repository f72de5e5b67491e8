// The shipped editor's file dialogs (host/Editor.h): the answer a host gives is taken by
// one dialog, which it counts, a later one is cancelled, and a path is cut to the
// module's 260-byte buffer.
#include "host/Editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char Filter[] = "CSV\0*.csv\0";

struct Dialog {
  int32_t Result;
  std::string Chosen;
};

Dialog Ask(host::Editor& editor, bool load) {
  char buffer[260];
  std::memset(buffer, 'x', sizeof buffer);
  const auto ask = load ? editor.Services.AskLoadFileName : editor.Services.AskSaveFileName;
  const int32_t result = ask(buffer, Filter, "default");
  return {result, result != 0 ? std::string(buffer) : std::string()};
}

TEST(Editor, AnAnswerIsTakenByOneDialog) {
  host::Editor editor(host::LoadModule());
  const struct {
    const char* Name;
    bool Load;
  } cases[] = {{"load", true}, {"save", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int opened = editor.DialogsOpened(c.Load);
    const int other = editor.DialogsOpened(!c.Load);
    editor.AnswerNextDialog("steps.csv");
    EXPECT_TRUE(editor.DialogAnswerPending());
    const Dialog first = Ask(editor, c.Load);
    EXPECT_EQ(first.Result, 1);
    EXPECT_EQ(first.Chosen, "steps.csv");
    EXPECT_FALSE(editor.DialogAnswerPending());
    const Dialog second = Ask(editor, c.Load);
    EXPECT_EQ(second.Result, 0) << "a second dialog took the answer again";
    EXPECT_EQ(editor.DialogsOpened(c.Load), opened + 2);
    EXPECT_EQ(editor.DialogsOpened(!c.Load), other);
  }
}

TEST(Editor, AWithdrawnAnswerCancelsTheDialog) {
  host::Editor editor(host::LoadModule());
  editor.AnswerNextDialog("steps.csv");
  editor.AnswerNextDialog(std::nullopt);
  EXPECT_EQ(Ask(editor, true).Result, 0);
}

TEST(Editor, APathIsCutToTheDialogsBuffer) {
  host::Editor editor(host::LoadModule());
  const struct {
    size_t Length;
    size_t Kept;
  } cases[] = {{0, 0}, {259, 259}, {260, 259}, {1000, 259}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Length);
    editor.AnswerNextDialog(std::string(c.Length, 'a'));
    const Dialog dialog = Ask(editor, false);
    EXPECT_EQ(dialog.Result, 1);
    EXPECT_EQ(dialog.Chosen, std::string(c.Kept, 'a'));
  }
}

// The answers a shipped host gives: the filter is on, no version text (the settings
// window's second layout), the editor's own fields for the rest.
TEST(Editor, TheServicesAnswerTheEditorsFields) {
  host::Editor editor(host::LoadModule());
  editor.Editing = 0;
  editor.Saving = 1;
  editor.CurrentFrame = 42;
  editor.VideoPath = "clip.avi";
  const HostServices& s = editor.Services;
  EXPECT_EQ(s.IsEditing(editor.Edit()), 0);
  EXPECT_EQ(s.IsSaving(editor.Edit()), 1);
  EXPECT_EQ(s.GetCurrentFrame(editor.Edit()), 42);
  EXPECT_EQ(s.IsFilterActive(&editor.Live), 1);
  SourceFileInfo file{};
  EXPECT_EQ(s.GetFileInfo(editor.Edit(), &file), 1);
  ASSERT_NE(file.Path, nullptr);
  EXPECT_STREQ(file.Path, "clip.avi");
  editor.VideoPath.reset();
  EXPECT_EQ(s.GetFileInfo(editor.Edit(), &file), 1);
  EXPECT_EQ(file.Path, nullptr);
  HostInfo info{};
  EXPECT_EQ(s.GetHostInfo(editor.Edit(), &info), 1);
  EXPECT_EQ(info.Version, nullptr);
}

}  // namespace
