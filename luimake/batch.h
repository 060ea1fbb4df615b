// luimake's batch: the pictures converted on several threads at once, each
// result handed on in the order given, and the progress bar of a long batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "luimake/convert.h"

namespace graypak {

// One picture's result.
struct Result {
  bool ok = false;
  std::string error;  // why it failed, for a person
  Converted converted;
};

// How many pictures to convert at once: `asked` (-j), else one per core;
// never more than there are pictures.
int job_count(std::size_t pictures, int asked);

// Reads the picture file `path` ("-": the open file `fd`, standard input)
// whole into `bytes`, refusing one of more than `max_bytes`. False with a
// reason for a person: the system's, or "more than 256 MiB (raise it with
// --max-bytes)".
bool read_picture(const std::string& path, int fd, std::size_t max_bytes,
                  std::vector<uint8_t>& bytes, std::string& error);

// What a batch reads: the files given, "-" being standard input, read
// beforehand (its bytes, or why it could not be read), and the most bytes a
// file may have.
struct Inputs {
  std::span<const std::string> files;
  std::span<const uint8_t> stdin_bytes;
  std::string stdin_error;
  std::size_t max_bytes = 0;
};

// Reads and converts the files on `jobs` threads, and hands each result, in
// the order given, to `take` on the calling thread, which may move from it.
// A picture that runs out of memory fails as "out of memory"; the others go
// on.
void convert_all(const Inputs& inputs, const Settings& settings, int jobs,
                 const std::function<void(std::size_t, Result&)>& take);

// The progress bar of a batch, drawn on the last line of a terminal.
struct Progress {
  std::FILE* err;
  bool shown;  // several pictures, not --quiet, and `err` is a terminal
  std::size_t total;

  // Takes the bar away, so that a message is printed on a clean line.
  void clear() const;
  void draw(std::size_t done) const;
};

}  // namespace graypak
