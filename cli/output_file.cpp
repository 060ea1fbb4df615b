// Output files written unnamed and linked into place, or through a named
// temporary file and a rename; and the table of named temporary files in
// flight, which a signal that ends the program removes.
#include "cli/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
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

}  // namespace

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

namespace {

// ---------------------------------------------------------------------------
// Named temporary files in flight, for the signal handler.
//
// A fixed table, since the handler may call nothing that allocates. A slot
// is taken (free -> busy) by the thread about to create, rename or remove a
// name, with the caught signals held back in that thread; its name is then
// held (the file exists and stays until the thread takes it back), or freed.
// The handler claims held slots (held -> claimed) and removes their names;
// a busy slot is another thread in the middle of a system call or two, which
// it waits for. So a name is never created after the handler has looked, nor
// changed while it reads it. The handler calls only poll, unlink, sigaction
// and raise, all safe in a signal handler, and lock-free atomics.

enum SlotState : int { kFree, kBusy, kHeld, kClaimed };

struct TempSlot {
  std::atomic<int> state{kFree};
  char name[PATH_MAX] = {};
};

constexpr std::size_t kTempSlots = 16;
TempSlot temp_slots[kTempSlots];

constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporaries_and_end(int sig) {
  const int saved_errno = errno;
  for (TempSlot& t : temp_slots) {
    // A thread busy with a name is a system call or two from done; it is
    // given up to a second.
    for (int waited = 0; t.state.load() == kBusy && waited < 1000; ++waited) {
      poll(nullptr, 0, 1);  // a millisecond
    }
    int held = kHeld;
    if (t.state.compare_exchange_strong(held, kClaimed)) {
      unlink(t.name);
    }
  }
  // Ended as the signal ends the program, which sees the same exit status.
  struct sigaction end {};
  end.sa_handler = SIG_DFL;
  sigemptyset(&end.sa_mask);
  sigaction(sig, &end, nullptr);
  raise(sig);
  errno = saved_errno;
}

// The caught signals held back in the calling thread for its lifetime, so
// that the handler never runs on it between a name's creation and its slot's
// update.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t caught;
    sigemptyset(&caught);
    for (const int sig : kCaughtSignals) {
      sigaddset(&caught, sig);
    }
    pthread_sigmask(SIG_BLOCK, &caught, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

// Takes a slot for `name`, busy; -1 when the table is full or the name too
// long, and then a signal leaves that file behind.
int take_slot(const std::string& name) {
  if (name.size() >= PATH_MAX) {
    return -1;
  }
  for (std::size_t i = 0; i < kTempSlots; ++i) {
    int free = kFree;
    if (temp_slots[i].state.compare_exchange_strong(free, kBusy)) {
      std::memcpy(temp_slots[i].name, name.c_str(), name.size() + 1);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Sets a taken slot's state (held, busy or free) unless the handler has
// claimed it: the program is then ending.
void set_slot(int slot, SlotState to) {
  if (slot >= 0) {
    int from = temp_slots[slot].state.load();
    while (from != kClaimed && !temp_slots[slot].state.compare_exchange_weak(from, to)) {
    }
  }
}

// A hidden name beside `target` for its temporary file: a dot, the target's
// name cut short so that one near the system's limit still has room, and
// random letters.
std::string temporary_name(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string leaf = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
  std::string name = dir_of(target) + "/." + leaf + ".";
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    random = (static_cast<uint64_t>(now) ^ static_cast<uint64_t>(getpid()) << 32) +
             0x9E3779B97F4A7C15 * ++counter;
  }
  for (int i = 0; i < 6; ++i, random /= kLetters.size()) {
    name += kLetters[random % kLetters.size()];
  }
  return name;
}

// ---------------------------------------------------------------------------
// The two ways into place

// Links the open unnamed file `fd` to `name`; 0, or the error. Through
// /proc/self/fd, which any user may do; else with AT_EMPTY_PATH, which
// older kernels allow only to privileged users.
int link_unnamed(int fd, const std::string& name) {
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  const int err = errno;
  if (err != ENOENT || access("/proc/self/fd", X_OK) == 0) {
    return err;
  }
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Set once the system is found unable to link unnamed files, so that the
// later outputs go the named way at once.
std::atomic<bool> unnamed_links_refused{false};

// Whether a failure of link_unnamed means the system cannot link unnamed
// files at all (no /proc, and AT_EMPTY_PATH refused), rather than a fault of
// this write.
bool cannot_link_unnamed(int err) {
  const bool refused =
      (err == ENOENT || err == EPERM || err == EINVAL) && access("/proc/self/fd", X_OK) != 0;
  if (refused) {
    unnamed_links_refused = true;
  }
  return refused;
}

// Gives the complete unnamed file `fd` the name `target`: straight when no
// target exists, else through a hidden name renamed over it at once.
// `unsupported` is set when the system cannot link unnamed files.
OutputResult link_into_place(int fd, const std::string& target, bool exists, bool& unsupported) {
  if (!exists) {
    const int err = link_unnamed(fd, target);
    if (err == 0) {
      return {};
    }
    if (err != EEXIST) {  // else it has appeared since: it is replaced
      unsupported = cannot_link_unnamed(err);
      return failed(OutputFault::write, err);
    }
  }
  const SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tmp = temporary_name(target);
    const int slot = take_slot(tmp);
    int err = link_unnamed(fd, tmp);
    if (err == 0 && rename(tmp.c_str(), target.c_str()) != 0) {
      err = errno;
      unlink(tmp.c_str());
    }
    set_slot(slot, kFree);
    if (err != EEXIST) {
      unsupported = err != 0 && cannot_link_unnamed(err);
      return err == 0 ? OutputResult{} : failed(OutputFault::write, err);
    }
  }
  return failed(OutputFault::write, EEXIST);
}

// Writes the target as an unnamed file in its directory, then links it into
// place. `unsupported`, with nothing left behind, when the file system has no
// unnamed files or the system cannot link them.
template <class Fill>
OutputResult place_unnamed(const std::string& target, bool exists, mode_t mode, Fill fill,
                           bool& unsupported) {
  const int fd = open(dir_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // EISDIR: a kernel that knows no O_TMPFILE opens the directory instead.
    unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return failed(OutputFault::open, errno);
  }
  // The contents go through a copy of the descriptor, which fill closes,
  // checking that too; this one stays open to link the file.
  OutputResult r;
  const int copy = fchmod(fd, mode) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (copy < 0) {
    r = failed(OutputFault::write, errno);
  } else {
    r = fill(copy);
  }
  if (r.fault == OutputFault::none) {
    r = link_into_place(fd, target, exists, unsupported);
  }
  close(fd);
  return r;
}

// Writes the target through a named temporary file beside it, renamed over
// it once complete. The name is in the signal handler's table from before
// the file exists to after it is gone.
template <class Fill>
OutputResult place_named(const std::string& target, mode_t mode, Fill fill) {
  std::string tmp;
  int slot = -1;
  int fd = -1;
  {
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      tmp = temporary_name(target);
      slot = take_slot(tmp);
      fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      const int err = errno;
      set_slot(slot, fd < 0 ? kFree : kHeld);
      if (fd < 0 && err != EEXIST) {
        return failed(OutputFault::open, err);
      }
    }
  }
  if (fd < 0) {
    return failed(OutputFault::open, EEXIST);
  }
  OutputResult r;
  if (fchmod(fd, mode) != 0) {
    r = failed(OutputFault::write, errno);
    close(fd);
  } else {
    r = fill(fd);
  }
  const SignalsHeld held;
  set_slot(slot, kBusy);
  if (r.fault == OutputFault::none && rename(tmp.c_str(), target.c_str()) != 0) {
    r = failed(OutputFault::write, errno);
  }
  if (r.fault != OutputFault::none) {
    unlink(tmp.c_str());
  }
  set_slot(slot, kFree);
  return r;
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
  const mode_t mode = exists ? st.st_mode & 07777 : new_file_mode();
  if (!rules.named_temporary && !unnamed_links_refused) {
    bool unsupported = false;
    OutputResult r = place_unnamed(target, exists, mode, fill, unsupported);
    if (!unsupported) {
      return r;
    }
  }
  return place_named(target, mode, fill);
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

void remove_temporaries_on_signals() {
  struct sigaction handler {};
  handler.sa_handler = remove_temporaries_and_end;
  sigemptyset(&handler.sa_mask);
  for (const int sig : kCaughtSignals) {
    sigaddset(&handler.sa_mask, sig);
  }
  for (const int sig : kCaughtSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(sig, &handler, nullptr);
    }
  }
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
