// Writing an output file so that no one ever finds it half-written: through a
// temporary file beside it, renamed over it once complete. Shared by the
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
// fails. Errors of the stream itself show when it is flushed and closed.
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
  bool sync = false;            // fsync the file before it is renamed into place
  bool keep_read_only = false;  // refuse to replace an existing file we may not write
};

// Writes `path`. A temporary file in the target's directory is renamed over
// the target once complete, so a failure leaves no partial file and the old
// target, if any, as it was; an existing target's permission bits are kept,
// a new file gets 0666 less the umask. A symbolic link at `path` is followed
// (even a dangling one), so the file it leads to is replaced and the link
// kept. An existing target that is not a regular file (a device, a pipe) is
// written in place. A path that leads to `input` is refused before anything
// is created.
OutputResult write_output(const std::string& path, const struct stat& input, const Writer& write,
                          OutputRules rules = {});

// The same for contents already in memory, written with plain writes: no
// stream, no buffer.
OutputResult write_output(const std::string& path, const struct stat& input,
                          std::span<const uint8_t> bytes, OutputRules rules = {});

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
