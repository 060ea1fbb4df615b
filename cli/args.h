// Small pieces of argument parsing shared by the command-line programs.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graypak {

// The exit status of a usage error, for which nothing is written.
constexpr int kUsageError = 2;

// Says what is wrong with the command line and where to read how it goes:
// "PROGRAM: MESSAGE" and "Try 'PROGRAM --help' for more information." on
// `err`. Returns kUsageError.
inline int usage_error(std::FILE* err, std::string_view program, const std::string& message) {
  const int n = static_cast<int>(program.size());
  std::fprintf(err, "%.*s: %s\nTry '%.*s --help' for more information.\n", n, program.data(),
               message.c_str(), n, program.data());
  return kUsageError;
}

// How args[i] stands to an option that takes a value.
enum class OptionValue : unsigned char { absent, given, missing };

// Whether args[i] is the option `name` with its value, written "NAME VALUE"
// or "NAME=VALUE". When it is, `value` is set and i moves onto the last
// argument used; `missing` means NAME came last with nothing after it.
inline OptionValue option_value(std::span<const char* const> args, std::size_t& i,
                                std::string_view name, std::string_view& value) {
  const std::string_view a = args[i];
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return OptionValue::given;
  }
  if (a != name) {
    return OptionValue::absent;
  }
  if (i + 1 == args.size()) {
    return OptionValue::missing;
  }
  value = args[++i];
  return OptionValue::given;
}

// `text` as a whole decimal number from lo to hi.
inline bool parse_int(std::string_view text, int lo, int hi, int& out) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) {
    return false;
  }
  out = n;
  return true;
}

// Splits the arguments after the program's path into files and options:
// anything not starting with '-' (and '-' alone, standard input or output)
// is a file, and so is everything after "--". Each option goes to
// take_option(args, i), which may move i past a value and returns -1 to go
// on or an exit status to stop at once. Returns -1 with `files` filled, or
// that status.
template <class TakeOption>
int scan_args(std::span<const char* const> args, std::vector<std::string>& files,
              TakeOption take_option) {
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      files.emplace_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (const int status = take_option(args, i); status >= 0) {
      return status;
    }
  }
  return -1;
}

}  // namespace graypak
