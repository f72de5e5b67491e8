// Options and their messages; see Options.h.
#include "tools/Options.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tools/Messages.h"

namespace tools {

namespace {

// The value of a decimal integer text (optional sign, then digits), or false when it is
// none or lies beyond what int64 holds.
bool ParseDecimal(const std::string& text, int64_t& value) {
  size_t at = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Stops "", "+" and "-", which hold no digit; the next line may then read text[0].
  if (at == text.size()) return false;
  const bool negative = text[0] == '-';
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    if (magnitude > (uint64_t{1} << 62)) return false;  // far beyond any option's range
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (magnitude > (uint64_t{1} << 62)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A sign at most, then digits only: an integer, though perhaps too long for int64.
bool LooksNumeric(const std::string& text) {
  const size_t digits = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // "+12" passes; "12a", "1.5" and a lone sign do not.
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

std::string Join(const std::vector<std::string>& words, const std::string& between) {
  std::string joined;
  // Nothing goes before the first word; the test is on the text joined so far, so empty words at
  // the front bring no separator with them.
  for (const std::string& word : words) joined += (joined.empty() ? "" : between) + word;
  return joined;
}

}  // namespace

CLI::Validator Integer(int64_t minimum, int64_t maximum) {
  const std::string range = std::to_string(minimum) + " to " + std::to_string(maximum);
  // The bounds and the range text are captured by value, because CLI11 keeps the validator and
  // runs it during parse, long after this function has returned.
  return CLI::Validator(
      [minimum, maximum, range](std::string& text) -> std::string {
        int64_t value = 0;
        if (!ParseDecimal(text, value)) {
          // Only digits, yet no int64: a number far outside the range.
          if (LooksNumeric(text)) return text + " is outside " + range;
          // Reached by text such as 1.5, 0x10 or an empty value.
          return text + " is not an integer";
        }
        if (value < minimum || value > maximum) return text + " is outside " + range;
        // The text is CLI11's own copy of the argument, changed in place: "+010" becomes "10"
        // before it is converted.
        text = std::to_string(value);
        return std::string();
      },
      "");
}

CLI::Validator Real(double minimum, double maximum) {
  const std::string range = Printed("%g to %g", minimum, maximum);
  return CLI::Validator(
      [minimum, maximum, range](std::string& text) -> std::string {
        const size_t digits = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        const std::string body = text.substr(digits);
        const size_t point = body.find('.');
        // Plain means digits and points only, with at least one digit and at most one point: ".5"
        // and "5." pass, "." and "1.2.3" do not. This also keeps out 1e3, 0x10, inf and nan, which
        // strtod would accept.
        const bool plain = body.find_first_not_of("0123456789.") == std::string::npos &&
                           body.find_first_of("0123456789") != std::string::npos &&
                           (point == std::string::npos || body.find('.', point + 1) == body.npos);
        if (!plain) return text + " is not a number";
        const double value = std::strtod(text.c_str(), nullptr);
        // Written as a negated "within" so that a value that compares false with everything would
        // be refused too.
        if (!(value >= minimum && value <= maximum)) return text + " is outside " + range;
        return std::string();
      },
      "");
}

CLI::Validator OneOf(std::vector<std::string> choices) {
  return CLI::Validator(
      [choices](std::string& text) -> std::string {
        for (const std::string& choice : choices) {
          // The comparison is exact, so "On" is refused with "'On' is not one of on, off".
          if (text == choice) return std::string();
        }
        return "'" + text + "' is not one of " + Join(choices, ", ");
      },
      "");
}

std::string RangeText(const host::Control& c) {
  return std::to_string(c.Offered.Minimum) + " to " + std::to_string(c.Offered.Maximum);
}

CLI::Option* AddTrackbarOption(CLI::App& command, const host::Control& c, int32_t& value,
                               const std::string& help) {
  // The range is copied from c.Offered now; a range offered after this call does not reach the
  // check. When the option is not given, value keeps what it held.
  return command.add_option(std::string("--") + c.Option, value, help)
      ->transform(Integer(c.Offered.Minimum, c.Offered.Maximum))
      ->type_name("INT");
}

// The choice arrives as the text on or off, not as a bool, and value is left alone when the option
// is not given.
CLI::Option* AddSwitchOption(CLI::App& command, const host::Control& c, std::string& value,
                             const std::string& help) {
  return command.add_option(std::string("--") + c.Option, value, help)
      ->check(OneOf({"on", "off"}))
      ->type_name("on|off");
}

void CollectExtras(CLI::App& app) {
  app.allow_extras();
  // With a filter get_subcommands returns the commands defined; without one it returns those
  // parsed, and before parsing that list is empty.
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    CollectExtras(*command);
  }
}

// The argument false leaves out what commands further down collected, so RefuseExtras can go
// through them level by level.
std::vector<std::string> Extras(const CLI::App& command) { return command.remaining(false); }

void RefuseExtras(const CLI::App& app) {
  const std::vector<std::string> extras = Extras(app);
  if (!extras.empty()) {
    const std::string& first = extras.front();
    // A lone - stands for a standard stream, so it is called an argument and not an option.
    const bool option = first.size() > 1 && first[0] == '-';
    throw std::runtime_error((option ? "unknown option " : "unexpected argument ") + first);
  }
  // Without a filter only the parsed commands are visited. The parent's extras are checked first,
  // so they are the ones named when both levels have some.
  for (const CLI::App* command : app.get_subcommands()) RefuseExtras(*command);
}

void RefuseUnknownCommand(const CLI::App& command, const std::string& word) {
  // Nothing to refuse when no word was given, when it means standard input, or when one of the
  // command's own commands was parsed.
  if (word.empty() || word == "-" || !command.get_subcommands().empty()) return;
  std::error_code error;
  // The error_code form does not throw; a path that cannot be looked up counts as not there.
  if (std::filesystem::exists(word, error)) return;
  const bool commandLike =
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
  // A missing "old.csv" on its own is more likely a file than a command and is left to the code
  // that opens it. "twen" alone, or "old.csv" with another argument after it, goes on to the
  // message below.
  if (Extras(command).empty() && !commandLike) return;
  std::vector<std::string> names;
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  throw std::runtime_error("unknown " + command.get_name() + " command '" + word + "' (" +
                           Join(names, ", ") + "), and no file " + word);
}

std::string ParseErrorText(const CLI::ParseError& error) {
  const std::string text = error.what();
  const size_t colon = text.find(": ");
  // CLI11 puts the option's name before the first ": ".
  const std::string name = colon == std::string::npos ? text : text.substr(0, colon);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      text == "A subcommand is required") {
    return "a command is needed (see tolvane --help)";
  }
  // These tests lean on CLI11's English wording; if that changes, the text falls through as it is.
  // "--width: At Most 1 required but received 2" becomes "--width is given more than once".
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (text.find(": At Most ") != std::string::npos) return name + " is given more than once";
    if (text.find(" missing") != std::string::npos) return name + " needs a value";
  }
  return text;
}

std::pair<int64_t, int64_t> FrameRange(const std::string& text, int64_t lowest) {
  const std::string numbers =
      lowest == 0 ? "two frame numbers from 0 on" : std::string("two frame numbers");
  // The search starts at 1, so ":5" counts as having no colon and gets the shorter message.
  const size_t colon = text.find(':', 1);
  auto number = [&](const std::string& s) {
    size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(s, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // used must reach the end of the part, which refuses "5x", and the second part "2:3" of
    // "1:2:3". An empty part has used equal to its size and needs its own test. After an exception
    // used is 0, so text with no number or one too long for long long is refused here as well.
    if (s.empty() || used != s.size() || v < lowest || v > INT32_MAX) {
      FailUsage("--frames wants FIRST:LAST, " + numbers + ", got '" + text + "'");
    }
    return static_cast<int64_t>(v);
  };
  if (colon == std::string::npos) {
    FailUsage("--frames wants FIRST:LAST, got '" + text + "'");
  }
  const int64_t from = number(text.substr(0, colon));
  const int64_t to = number(text.substr(colon + 1));
  // Equal numbers pass: 7:7 is the single frame 7.
  if (to < from) {
    FailUsage("--frames " + text + ": the last frame comes before the first");
  }
  return {from, to};
}

}  // namespace tools
