/*
 * Gives tests scratch files named after the running test, in a folder taken from the environment,
 * and moves their contents as raw bytes without line-end translation.
 */
#include "tests/support/Fixture.h"

#include <sys/stat.h>

#include <cstdlib>

namespace support {

// The first variable that is set and not empty wins. mkdir fails when the folder already exists,
// and that is ignored.
std::string ScratchFolder() {
  const char* folder = std::getenv("TOLVANE_TEST_TMP");
  if (folder == nullptr || *folder == '\0') folder = std::getenv("TEMP");
  if (folder == nullptr || *folder == '\0') folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
#if defined(_WIN32)
  mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0777);
#endif
  return path;
}

std::string ScratchPath(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("test");
  // Parameterized tests have slashes in their names, which would otherwise point into a subfolder.
  for (char& c : prefix) {
    if (c == '/' || c == '\\') c = '_';
  }
#if defined(_WIN32)
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  return ScratchFolder() + separator + prefix + "." + name;
}

// A file that cannot be opened reads as empty; FileExists tells the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Also true for a folder.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace support
