// The batch: a pool of workers that read and convert, and the calling thread
// that takes the results in order, so messages and outputs come in the order
// the pictures were given, whatever finishes first.
#include "luimake/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/input.h"

namespace graypak {

int job_count(std::size_t pictures, int asked) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::min<std::size_t>(pictures, asked > 0 ? asked : cores));
}

void convert_all(std::span<const std::string> files, std::span<const uint8_t> stdin_bytes,
                 const Settings& settings, int jobs,
                 const std::function<void(std::size_t, Result&)>& take) {
  const std::size_t n = files.size();
  std::vector<std::optional<Result>> results(n);
  std::mutex m;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < n;) {
      Result r;
      std::vector<uint8_t> bytes;
      struct stat st {};
      const bool is_stdin = files[i] == "-";
      r.ok = (is_stdin || read_input(files[i], kWholeFile, bytes, st, r.error)) &&
             convert_picture(is_stdin ? stdin_bytes : bytes, settings, r.converted, r.error);
      const std::lock_guard lock(m);
      results[i] = std::move(r);
      ready.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(jobs));
  for (int t = 0; t < jobs; ++t) {
    threads.emplace_back(work);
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
