// The batch: a pool of workers that read and convert, and the calling thread
// that takes the results in order, so messages and outputs come in the order
// the pictures were given, whatever finishes first. A picture that is too
// large or runs out of memory fails alone.
#include "luimake/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/input.h"

namespace graypak {

int job_count(std::size_t pictures, int asked) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::min<std::size_t>(pictures, asked > 0 ? asked : cores));
}

bool read_picture(const std::string& path, int fd, std::size_t max_bytes,
                  std::vector<uint8_t>& bytes, std::string& error) {
  struct stat st {};
  const WholeRead r = path == "-" ? read_whole_open_file(fd, max_bytes, bytes, st, error)
                                  : read_whole_input(path, max_bytes, bytes, st, error);
  if (r == WholeRead::too_large) {
    error = "more than " + memory_amount(static_cast<int64_t>(max_bytes)) +
            " (raise it with --max-bytes)";
  }
  return r == WholeRead::ok;
}

namespace {

// Reads and converts one picture; false with the reason in r.error.
bool convert_one(const Inputs& inputs, std::size_t i, const Settings& settings, Result& r) {
  if (inputs.files[i] == "-") {
    r.error = inputs.stdin_error;
    return r.error.empty() && convert_picture(inputs.stdin_bytes, settings, r.converted, r.error);
  }
  std::vector<uint8_t> bytes;
  return read_picture(inputs.files[i], -1, inputs.max_bytes, bytes, r.error) &&
         convert_picture(bytes, settings, r.converted, r.error);
}

}  // namespace

void convert_all(const Inputs& inputs, const Settings& settings, int jobs,
                 const std::function<void(std::size_t, Result&)>& take) {
  const std::size_t n = inputs.files.size();
  std::vector<std::optional<Result>> results(n);
  std::mutex m;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < n;) {
      Result r;
      // Memory that runs out fails this picture alone, whatever step it
      // was in; what it held is given back as the step unwinds.
      try {
        r.ok = convert_one(inputs, i, settings, r);
      } catch (const std::bad_alloc&) {
        r = Result{false, "out of memory", {}};
      }
      const std::lock_guard lock(m);
      results[i] = std::move(r);
      ready.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(jobs));
  for (int t = 0; t < jobs; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those started do the work
    }
  }
  if (threads.empty()) {
    work();
  }
  for (std::size_t i = 0; i < n; ++i) {
    Result r;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [&] { return results[i].has_value(); });
      r = std::move(*results[i]);
    }
    take(i, r);
  }
  for (std::thread& t : threads) {
    t.join();
  }
}

void Progress::clear() const {
  if (shown) {
    std::fputs("\r\033[K", err);
  }
}

void Progress::draw(std::size_t done) const {
  if (!shown) {
    return;
  }
  constexpr std::size_t kWidth = 40;
  const std::size_t filled = done * kWidth / total;
  std::fprintf(err, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), done, total);
  std::fflush(err);
}

}  // namespace graypak
