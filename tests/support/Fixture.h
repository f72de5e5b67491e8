// The usual test set-up: a fresh host around the module's table, with the working
// memory taken, and a scratch folder for files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/standin/Host.h"
#include "tests/support/TestPlatform.h"

namespace support {

// The folder for the test's files: TOLVANE_TEST_TMP, else the system's temporary folder.
std::string ScratchFolder();
// A path in the scratch folder, unique to the running test.
std::string ScratchPath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    table = host::LoadModule();
    ASSERT_NE(table, nullptr);
    editor = std::make_unique<host::Host>(table);
    ASSERT_EQ(editor->Init(), 1);
  }
  void TearDown() override {
    if (editor) editor->Exit();
  }

  FilterTable* table = nullptr;
  std::unique_ptr<host::Host> editor;
};

}  // namespace support
