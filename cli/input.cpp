// Inputs read whole, with plain reads: a regular file into a buffer of its
// size, a pipe or a device in blocks joined at its end; and the most bytes an
// input may have, from its size or as it comes.
#include "cli/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace graypak {

namespace {

// What a pipe or a device gave, in blocks that grow to 1 MiB, so that it is
// held once whatever its length: a buffer doubled as it fills holds three
// times what it had at the moment it grows, and the allocator may keep all
// of that.
struct Blocks {
  std::vector<std::vector<uint8_t>> blocks;  // the last one filled as far as it is read
  std::size_t size = 0;
};

// Reads `fd` to its end, or `limit` bytes, into `b`; 0 or the system's error.
int read_blocks(int fd, std::size_t limit, Blocks& b) {
  constexpr std::size_t kFirst = std::size_t{64} << 10;
  constexpr std::size_t kMost = std::size_t{1} << 20;
  std::size_t used = 0;  // of the last block
  int err = 0;
  while (b.size < limit) {
    if (b.blocks.empty() || used == b.blocks.back().size()) {
      const std::size_t next =
          b.blocks.empty() ? kFirst : std::min(2 * b.blocks.back().size(), kMost);
      b.blocks.emplace_back(std::min(next, limit - b.size));
      used = 0;
    }
    std::vector<uint8_t>& last = b.blocks.back();
    const ssize_t n = read(fd, last.data() + used, last.size() - used);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    used += static_cast<std::size_t>(n);
    b.size += static_cast<std::size_t>(n);
  }
  if (!b.blocks.empty()) {
    b.blocks.back().resize(used);
  }
  return err;
}

// The blocks as one buffer, each given back once copied.
void join(Blocks& b, std::vector<uint8_t>& bytes) {
  bytes.resize(b.size);
  auto at = bytes.begin();
  for (std::vector<uint8_t>& block : b.blocks) {
    at = std::copy(block.begin(), block.end(), at);
    std::vector<uint8_t>().swap(block);
  }
}

// A regular file read straight into a buffer of its size, one byte more to
// meet its end (doubled should the file have grown since); 0 or the
// system's error.
int read_regular(int fd, const struct stat& st, std::size_t limit, std::vector<uint8_t>& bytes) {
  bytes.resize(std::min(static_cast<std::size_t>(st.st_size) + 1, limit));
  std::size_t got = 0;
  int err = 0;
  while (got < limit) {
    if (got == bytes.size()) {
      bytes.resize(std::min(2 * bytes.size(), limit));
    }
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return err;
}

// The file's device, inode and kind into `st`; 0, or the system's error,
// or EISDIR for a directory.
int examine(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) {
    return errno;
  }
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

}  // namespace

bool read_open_file(int fd, std::size_t limit, std::vector<uint8_t>& bytes, struct stat& st,
                    std::string& error) {
  bytes.clear();
  int err = examine(fd, st);
  if (err == 0 && S_ISREG(st.st_mode)) {
    err = read_regular(fd, st, limit, bytes);
  } else if (err == 0) {
    Blocks b;
    err = read_blocks(fd, limit, b);
    join(b, bytes);
  }
  if (err != 0) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

bool read_input(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes,
                struct stat& st, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = read_open_file(fd, limit, bytes, st, error);
  close(fd);
  return ok;
}

WholeRead read_whole_open_file(int fd, std::size_t max, std::vector<uint8_t>& bytes,
                               struct stat& st, std::string& error) {
  bytes.clear();
  const std::size_t limit = max == kWholeFile ? max : max + 1;
  int err = examine(fd, st);
  bool too_large = false;
  if (err == 0 && S_ISREG(st.st_mode)) {
    too_large = static_cast<uint64_t>(st.st_size) > max;
    err = too_large ? 0 : read_regular(fd, st, limit, bytes);
    too_large = too_large || bytes.size() > max;  // it has grown since
  } else if (err == 0) {
    // Only what comes within the limit is ever joined.
    Blocks b;
    err = read_blocks(fd, limit, b);
    too_large = b.size > max;
    if (!too_large) {
      join(b, bytes);
    }
  }
  if (err != 0) {
    error = std::strerror(err);
    return WholeRead::failed;
  }
  if (too_large) {
    std::vector<uint8_t>().swap(bytes);
    return WholeRead::too_large;
  }
  return WholeRead::ok;
}

WholeRead read_whole_input(const std::string& path, std::size_t max, std::vector<uint8_t>& bytes,
                           struct stat& st, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return WholeRead::failed;
  }
  const WholeRead r = read_whole_open_file(fd, max, bytes, st, error);
  close(fd);
  return r;
}

}  // namespace graypak
