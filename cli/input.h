// Reading an input whole, from its name or from an open file such as
// standard input. Shared by the command-line programs.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace graypak {

// No limit on what read_input reads.
constexpr std::size_t kWholeFile = SIZE_MAX;

// Reads the open file `fd` to its end, or its first `limit` bytes, into
// `bytes`, and its device and inode into `st` (so that no output is written
// over it). A directory is refused. False with the system's reason in
// `error`. `fd` stays open.
bool read_open_file(int fd, std::size_t limit, std::vector<uint8_t>& bytes, struct stat& st,
                    std::string& error);

// The same for the file at `path`, opened and closed here.
bool read_input(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes,
                struct stat& st, std::string& error);

// How reading a whole input ended.
enum class WholeRead : uint8_t {
  ok,
  failed,     // the system's reason is in `error`
  too_large,  // more than the most bytes allowed; nothing is kept
};

// Reads the open file `fd` whole into `bytes`, and its device and inode into
// `st`, refusing a file of more than `max` bytes: a regular file from its
// size, before anything is read; anything else (a pipe, a device) as soon as
// max + 1 bytes have come, so that reading never runs on without end.
WholeRead read_whole_open_file(int fd, std::size_t max, std::vector<uint8_t>& bytes,
                               struct stat& st, std::string& error);

// The same for the file at `path`, opened and closed here.
WholeRead read_whole_input(const std::string& path, std::size_t max, std::vector<uint8_t>& bytes,
                           struct stat& st, std::string& error);

}  // namespace graypak
