// Writing an output file so that no one ever finds it half-written: through a
// temporary file beside it, given the output's name once complete; and no
// temporary file left behind by a program stopped on the way. Shared by the
// command-line programs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace graypak {

// Writes the contents to a stream; false with the reason in `error` when it
// fails. Errors of the stream itself show when it is flushed and closed. It
// may be called a second time, on a fresh stream, on a system found unable
// to link the first file into place.
using Writer = std::function<bool(std::FILE*, std::string& error)>;

// Why an output was not written.
enum class OutputFault : uint8_t {
  none,
  is_input,  // the path leads to the input file (same device and inode)
  open,      // the file could not be created: missing or read-only directory, a
             // directory or a read-only file at the path, ...
  write,     // writing, flushing, syncing, closing or renaming failed
};

struct OutputResult {
  OutputFault fault = OutputFault::none;
  std::string reason;  // the system's reason, for open and write faults
};

struct OutputRules {
  bool sync = false;            // fsync the file before it is given its name
  bool keep_read_only = false;  // refuse to replace an existing file we may not write
  // Write through a named temporary file even where the file system offers
  // unnamed ones; the way taken where it does not.
  bool named_temporary = false;
};

// Writes `path`. The file is written unnamed in the target's directory
// (O_TMPFILE) and linked to its name once complete: straight to the target's
// name when there is no target, else to a hidden temporary name renamed over
// the target at once. Where the file system has no unnamed files, a hidden
// temporary file is written and renamed. Either way a failure leaves no
// partial file and the old target, if any, as it was; a program killed
// outright leaves at most a hidden temporary file that was being renamed
// over an old target, and one stopped by SIGINT, SIGTERM or SIGHUP none
// (see remove_temporaries_on_signals). An existing target's permission bits
// are kept, a new file gets 0666 less the umask. A symbolic link at `path`
// is followed (even a dangling one), so the file it leads to is replaced and
// the link kept. An existing target that is not a regular file (a device, a
// pipe) is written in place. A path that leads to `input` is refused before
// anything is created.
OutputResult write_output(const std::string& path, const struct stat& input, const Writer& write,
                          OutputRules rules = {});

// The same for contents already in memory, written with plain writes: no
// stream, no buffer.
OutputResult write_output(const std::string& path, const struct stat& input,
                          std::span<const uint8_t> bytes, OutputRules rules = {});

// The file that writing `path` replaces or creates: where a chain of
// symbolic links at `path` ends, whether or not anything is there; `path`
// itself when it is no link. False with errno set when a link cannot be read
// or the chain is too long.
bool link_end(std::string& path);

// Makes SIGINT, SIGTERM and SIGHUP remove the named temporary files being
// written or renamed, then end the program as they would have (a signal
// that is ignored stays ignored). For a program's main, before it writes.
void remove_temporaries_on_signals();

// Writers of what is already in memory.
bool write_bytes(std::FILE* f, std::span<const uint8_t> bytes, std::string& error);
bool write_text(std::FILE* f, std::string_view text, std::string& error);

// How a program writes its outputs and says when one fails.
struct Outputs {
  std::string_view program;   // the program, first in every message
  std::FILE* out;             // what the path "-" writes
  std::FILE* err;             // where the messages go
  std::string_view is_input;  // the reason given for a path that leads to the input
  OutputRules rules;
};

// Writes `path` through `writer` as write_output does, "-" being `o.out`
// (flushed); false after a message on `o.err` that names `name`, what the
// output was made from: "PROGRAM: NAME: cannot write PATH: REASON".
bool write_to(const Outputs& o, const std::string& path, const std::string& name,
              const struct stat& input, const Writer& writer);

}  // namespace graypak
