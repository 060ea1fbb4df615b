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

}  // namespace graypak
