// luimake's batch: the pictures converted on several threads at once, each
// result handed on in the order given, and the progress bar of a long batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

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

// Reads and converts `files` ("-" is `stdin_bytes`, already read) on `jobs`
// threads, and hands each result, in the order given, to `take` on the
// calling thread, which may move from it.
void convert_all(std::span<const std::string> files, std::span<const uint8_t> stdin_bytes,
                 const Settings& settings, int jobs,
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
