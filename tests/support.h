// Helpers for the tests: bitmaps built in memory, a scratch directory, and an
// in-process run of the converter that returns its report.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/codec/decode.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"

namespace testing_support {

inline void put16(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// A 24-bit BMP file: headers for `width` x `height` followed by `pixels`
// (bottom row first, BGR) starting at `data_offset`. The information header
// is 40 bytes, or data_offset - 14 bytes when that is larger (as V4/V5 headers
// are); `bits` goes into the bits-per-pixel field.
inline std::vector<uint8_t> make_bmp(uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& pixels, uint16_t bits = 24,
                                     uint32_t data_offset = 54) {
  std::vector<uint8_t> f(data_offset + pixels.size(), 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(data_offset + pixels.size()));
  put32(f, 10, data_offset);
  put32(f, 14, data_offset > 54 ? data_offset - 14 : 40);
  put32(f, 18, width);
  put32(f, 22, height);
  put16(f, 26, 1);
  put16(f, 28, bits);
  std::copy(pixels.begin(), pixels.end(), f.begin() + data_offset);
  return f;
}

// The pixel bytes of a width x height picture with every pixel set to `gray`.
// The packed image of a .lui file, empty when it does not decode: what a
// converter packed, to compare with the packing of the pixel stages.
inline std::vector<uint8_t> decoded_packed(std::span<const uint8_t> lui) {
  const graypak::LuiDecode d = graypak::decode_lui(lui);
  std::vector<uint8_t> packed(d.image.levels.size() / 4);
  graypak::frameconv(d.image.levels, packed, d.image.width, d.image.height);
  return packed;
}

inline std::vector<uint8_t> flat_pixels(std::size_t width, std::size_t height, uint8_t gray) {
  return std::vector<uint8_t>(3 * width * height, gray);
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory under the system's temp directory, removed afterwards.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "graypak-test-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

struct RunResult {
  int status;
  std::string report;
};

// Runs the converter in-process with these arguments (the program's path is
// added in front) and returns its exit status and report.
inline RunResult run_graypak(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"graypak"};
  for (const auto& a : args) {
    argv.push_back(a.c_str());
  }
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  const int status = graypak::run(argv, out);
  std::fclose(out);
  std::string report(buf, len);
  std::free(buf);
  return {status, report};
}

// What a tool's run printed and returned.
struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

// Runs a tool in-process, main(argv, out, err), with these arguments (the
// program's name is added in front), its standard output and error caught.
template <class Main>
ToolResult run_tool(const char* name, const std::vector<std::string>& args, Main main) {
  std::vector<const char*> argv{name};
  for (const auto& a : args) {
    argv.push_back(a.c_str());
  }
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  std::size_t out_len = 0;
  std::size_t err_len = 0;
  std::FILE* out = open_memstream(&out_buf, &out_len);
  std::FILE* err = open_memstream(&err_buf, &err_len);
  const int status = main(std::span<const char* const>(argv), out, err);
  std::fclose(out);
  std::fclose(err);
  ToolResult r{status, std::string(out_buf, out_len), std::string(err_buf, err_len)};
  std::free(out_buf);
  std::free(err_buf);
  return r;
}

// A program's command line as a person would type it, for a test's trace.
inline std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) {
    line += " " + a;
  }
  return line;
}

// The names of the entries of a directory.
inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// `s` with every `from` replaced by `to`.
inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The report's lines after the banner and the hyphen rule, joined by '\n'.
inline std::string body(const std::string& report) {
  const auto first = report.find('\n');
  const auto second = report.find('\n', first + 1);
  return report.substr(second + 1);
}

}  // namespace testing_support
