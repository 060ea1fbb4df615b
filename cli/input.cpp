// Inputs read whole, with plain reads: no stream, no second copy; and the
// most bytes an input may have, from its size or as it comes.
#include "cli/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace graypak {

bool read_open_file(int fd, std::size_t limit, std::vector<uint8_t>& bytes, struct stat& st,
                    std::string& error) {
  int err = fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode)) {
    err = EISDIR;
  }
  // A regular file is read straight into a buffer of its size, one byte more
  // to meet its end; a pipe grows one as it comes.
  const std::size_t start =
      err == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  bytes.resize(std::min(start, limit));
  std::size_t got = 0;
  while (err == 0 && got < limit) {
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
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max) {
    return WholeRead::too_large;
  }
  if (!read_open_file(fd, max == kWholeFile ? max : max + 1, bytes, st, error)) {
    return WholeRead::failed;
  }
  if (bytes.size() > max) {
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
