// Integer options as CLI11 sees them through the tool's check: plain decimal only (never
// octal or hexadecimal, as CLI11 alone would read "010" and "0x10"), the range named,
// and texts that are no integer named as such.
#include "tools/Options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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

// The value --x takes from `text` through a check, or the error's message.
std::string ParseChecked(const std::string& text, const CLI::Validator& check) {
  CLI::App app;
  std::string x = "unset";
  app.add_option("--x", x)->check(check);
  try {
    std::vector<std::string> words = {text, "--x"};
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return x;
}

// Plain decimal numbers within the range, both ends included; nothing CLI11 or strtod
// would read beside them (exponents, hexadecimal, "nan", a second point).
TEST(RealOption, PlainDecimalInRangeOnly) {
  const struct {
    const char* Text;
    const char* Result;
  } cases[] = {
      {"0.5", "0.5"},
      {"0", "0"},
      {"1", "1"},
      {"+0.25", "+0.25"},
      {".5", ".5"},
      {"1.", "1."},
      {"-0.1", "--x: -0.1 is outside 0 to 1"},
      {"1.5", "--x: 1.5 is outside 0 to 1"},
      {"1.2.3", "--x: 1.2.3 is not a number"},
      {"1e-1", "--x: 1e-1 is not a number"},
      {"0x1", "--x: 0x1 is not a number"},
      {"nan", "--x: nan is not a number"},
      {".", "--x: . is not a number"},
      {"", "--x:  is not a number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseChecked(c.Text, tools::Real(0.0, 1.0)), c.Result) << '"' << c.Text << '"';
  }
}

TEST(SwitchOption, OnlyTheWordsThemselves) {
  const struct {
    const char* Text;
    const char* Result;
  } cases[] = {
      {"on", "on"},
      {"off", "off"},
      {"onx", "--x: 'onx' is not one of on, off"},
      {"o", "--x: 'o' is not one of on, off"},
      {"ON", "--x: 'ON' is not one of on, off"},
      {"", "--x: '' is not one of on, off"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseChecked(c.Text, tools::OneOf({"on", "off"})), c.Result) << '"' << c.Text << '"';
  }
}

// FIRST:LAST, both within the frames a module numbers, the last not before the first.
TEST(FramesOption, TwoFrameNumbersInOrder) {
  const struct {
    const char* Text;
    int64_t Lowest;
    int64_t From, To;  // -1, -1: refused
  } cases[] = {
      {"3:7", 0, 3, 7},
      {"5:5", 0, 5, 5},
      {"0:2147483647", 0, 0, 2147483647},
      {"-9:9", INT32_MIN, -9, 9},
      {"7:3", 0, -1, -1},
      {"3", 0, -1, -1},
      {"-1:3", 0, -1, -1},
      {"0:2147483648", 0, -1, -1},
      {"a:3", 0, -1, -1},
      {":3", 0, -1, -1},
      {"3:", 0, -1, -1},
      {"3:4x", 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.From < 0 && c.To < 0) {
      EXPECT_THROW(tools::FrameRange(c.Text, c.Lowest), std::runtime_error);
    } else {
      const auto range = tools::FrameRange(c.Text, c.Lowest);
      EXPECT_EQ(range.first, c.From);
      EXPECT_EQ(range.second, c.To);
    }
  }
}

}  // namespace
