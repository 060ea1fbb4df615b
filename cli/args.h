// Small pieces of argument parsing shared by the command-line programs.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/grays.h"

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

// `text` as a panel's four grays, "G0,G1,G2,G3": whole numbers from 0 to 255,
// lightest first, each darker than the one before. Empty on success, or what
// is wrong for a usage error of `option` (the quantizers can aim only at
// grays that fall, core/grays.h says why).
inline std::string parse_levels(std::string_view option, std::string_view text, LevelGrays& out) {
  LevelGrays g{};
  std::string_view rest = text;
  bool numbers = true;
  for (std::size_t i = 0; i < g.size() && numbers; ++i) {
    const std::size_t comma = rest.find(',');
    const bool last = i + 1 == g.size();
    int v = 0;
    numbers = (last ? comma == std::string_view::npos : comma != std::string_view::npos) &&
              parse_int(rest.substr(0, comma), 0, 255, v);
    g[i] = static_cast<uint8_t>(v);
    rest = last ? std::string_view() : rest.substr(comma + 1);
  }
  const std::string given = ", not '" + std::string(text) + "'";
  if (!numbers) {
    return std::string(option) +
           " must be four grays from 0 to 255, G0,G1,G2,G3: what the panel shows for levels 0 to "
           "3" +
           given;
  }
  if (!falling(g)) {
    return std::string(option) +
           " must fall from level 0 to level 3, each gray darker than the one before" + given;
  }
  out = g;
  return "";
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
