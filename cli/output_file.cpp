// Output files written through a temporary file and a rename.
#include "cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace graypak {

namespace {

OutputResult failed(OutputFault fault, int err) { return {fault, std::strerror(err)}; }

// Devices and some file systems cannot sync; that is no reason to fail.
bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Writes the contents through a stream on `fd`, then flushes, optionally
// syncs, and closes it, keeping the first failure. `fd` is closed in any case.
OutputResult fill_stream(int fd, const Writer& write, bool sync) {
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    return failed(OutputFault::write, err);
  }
  OutputResult r;
  const auto fail = [&r](int err) {
    if (r.fault == OutputFault::none) {
      r = failed(OutputFault::write, err);
    }
  };
  if (!write(f, r.reason)) {
    r.fault = OutputFault::write;
  }
  if (r.fault == OutputFault::none && std::fflush(f) != 0) {
    fail(errno);
  }
  if (sync && r.fault == OutputFault::none && !synced(fileno(f))) {
    fail(errno);
  }
  if (std::fclose(f) != 0) {
    fail(errno);
  }
  return r;
}

// Writes `bytes` to `fd` with plain writes, optionally syncs, and closes it.
OutputResult fill_bytes(int fd, std::span<const uint8_t> bytes, bool sync) {
  OutputResult r;
  for (std::size_t done = 0; done < bytes.size() && r.fault == OutputFault::none;) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) {
      r = failed(OutputFault::write, errno);
    }
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  if (sync && r.fault == OutputFault::none && !synced(fd)) {
    r = failed(OutputFault::write, errno);
  }
  if (close(fd) != 0 && r.fault == OutputFault::none) {
    r = failed(OutputFault::write, errno);
  }
  return r;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The directory part of a path, "." when it has none.
std::string dir_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a chain of symbolic links at `path` ends, whether or not anything is
// there; `path` itself when it is no link. False with errno set when a link
// cannot be read or the chain is too long.
bool link_end(std::string& path) {
  struct stat st {};
  for (int hops = 0; lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    std::string next(PATH_MAX, '\0');
    const ssize_t n = hops == 40 ? -1 : readlink(path.c_str(), next.data(), next.size());
    if (hops == 40) {
      errno = ELOOP;
    }
    if (n < 0 || static_cast<std::size_t>(n) == next.size()) {
      errno = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    next.resize(static_cast<std::size_t>(n));
    if (!next.starts_with('/')) {
      next.insert(0, dir_of(path) + '/');
    }
    path = next;
  }
  return true;
}

// Puts the output in place; fill(fd) writes the contents to an open file and
// closes it.
template <class Fill>
OutputResult place_output(const std::string& path, const struct stat& input, OutputRules rules,
                          Fill fill) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
    return {OutputFault::is_input, ""};
  }
  if (exists && S_ISDIR(st.st_mode)) {
    return failed(OutputFault::open, EISDIR);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe: there is nothing to replace, so it is written as it is.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd < 0 ? failed(OutputFault::open, errno) : fill(fd);
  }
  if (exists && rules.keep_read_only && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return failed(OutputFault::open, errno);
  }
  std::string target = path;
  if (!link_end(target)) {
    return failed(OutputFault::open, errno);
  }
  // A dot in front hides the temporary file from listings; the name is cut
  // short so that a target name near the system's limit still has room.
  const std::size_t slash = target.find_last_of('/');
  const std::string leaf = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
  std::string tmp = dir_of(target) + "/." + leaf + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return failed(OutputFault::open, errno);
  }
  OutputResult r;
  if (fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode()) != 0) {
    r = failed(OutputFault::write, errno);
    close(fd);
  } else {
    r = fill(fd);
  }
  if (r.fault == OutputFault::none && rename(tmp.c_str(), target.c_str()) != 0) {
    r = failed(OutputFault::write, errno);
  }
  if (r.fault != OutputFault::none) {
    unlink(tmp.c_str());
  }
  return r;
}

}  // namespace

OutputResult write_output(const std::string& path, const struct stat& input, const Writer& write,
                          OutputRules rules) {
  return place_output(path, input, rules,
                      [&](int fd) { return fill_stream(fd, write, rules.sync); });
}

OutputResult write_output(const std::string& path, const struct stat& input,
                          std::span<const uint8_t> bytes, OutputRules rules) {
  return place_output(path, input, rules,
                      [&](int fd) { return fill_bytes(fd, bytes, rules.sync); });
}

bool write_bytes(std::FILE* f, std::span<const uint8_t> bytes, std::string& error) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool write_text(std::FILE* f, std::string_view text, std::string& error) {
  return write_bytes(f, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

bool write_to(const Outputs& o, const std::string& path, const std::string& name,
              const struct stat& input, const Writer& writer) {
  const int program_length = static_cast<int>(o.program.size());
  std::string reason;
  if (path == "-") {
    if (!writer(o.out, reason) || std::fflush(o.out) != 0 || std::ferror(o.out) != 0) {
      std::fprintf(o.err, "%.*s: %s: cannot write to standard output%s%s\n", program_length,
                   o.program.data(), name.c_str(), reason.empty() ? "" : ": ", reason.c_str());
      return false;
    }
    return true;
  }
  const OutputResult r = write_output(path, input, writer, o.rules);
  if (r.fault != OutputFault::none) {
    const std::string why = r.fault == OutputFault::is_input ? std::string(o.is_input) : r.reason;
    std::fprintf(o.err, "%.*s: %s: cannot write %s: %s\n", program_length, o.program.data(),
                 name.c_str(), path.c_str(), why.c_str());
    return false;
  }
  return true;
}

}  // namespace graypak
