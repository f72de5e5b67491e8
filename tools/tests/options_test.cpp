// Integer options as CLI11 sees them through the tool's check: plain decimal only (never
// octal or hexadecimal, as CLI11 alone would read "010" and "0x10"), the range named,
// and texts that are no integer named as such.
#include "tools/Options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The value --n takes from `text`, or the error's message.
std::string Parse(const std::string& text, int64_t minimum = -100, int64_t maximum = 100) {
  CLI::App app;
  int32_t n = -999;
  app.add_option("--n", n)->transform(tools::Integer(minimum, maximum));
  try {
    std::vector<std::string> words = {text, "--n"};  // CLI11 takes the words reversed
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return std::to_string(n);
}

TEST(IntegerOption, DecimalInRangeOnly) {
  const struct {
    const char* Text;
    const char* Result;
  } cases[] = {
      {"7", "7"},
      {"+7", "7"},
      {"-100", "-100"},
      {"010", "10"},
      {"-0", "0"},
      {"100", "100"},
      {"101", "--n: 101 is outside -100 to 100"},
      {"-101", "--n: -101 is outside -100 to 100"},
      {"99999999999999999999999", "--n: 99999999999999999999999 is outside -100 to 100"},
      {"1.5", "--n: 1.5 is not an integer"},
      {"0x10", "--n: 0x10 is not an integer"},
      {"1e2", "--n: 1e2 is not an integer"},
      {"abc", "--n: abc is not an integer"},
      {"-", "--n: - is not an integer"},
      {"", "--n:  is not an integer"},
      {"5 ", "--n: 5  is not an integer"},
      {"--5", "--n: --5 is not an integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text), c.Result) << '"' << c.Text << '"';
}

}  // namespace
