// The memory budget: a count of reserved bytes under a mutex, a line of
// waiting requests served in turn, and the default read from the machine.
#include "luimake/budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>

namespace graypak {

namespace {

// A number of bytes from the first line of a control group's file, or -1
// when the file is missing or says "max" (no limit).
int64_t cgroup_limit(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  int64_t n = -1;
  if (std::getline(f, line)) {
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    if (ec != std::errc()) {
      n = -1;
    }
  }
  return n;
}

// The least memory limit of the control groups the program runs in and
// their parents (version 2), or of its memory group (version 1); -1 when
// there is none.
int64_t memory_limit() {
  int64_t least = -1;
  const auto take = [&least](int64_t n) {
    if (n > 0 && (least < 0 || n < least)) {
      least = n;
    }
  };
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (line.starts_with("0::/")) {
      for (std::string dir = line.substr(3); !dir.empty();
           dir = dir.substr(0, dir.find_last_of('/'))) {
        take(cgroup_limit("/sys/fs/cgroup" + dir + "/memory.max"));
      }
    }
  }
  take(cgroup_limit("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
  return least;
}

}  // namespace

int64_t default_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  int64_t memory = pages > 0 && page_size > 0 ? int64_t{pages} * page_size : int64_t{1} << 31;
  if (const int64_t limit = memory_limit(); limit > 0) {
    memory = std::min(memory, limit);
  }
  return memory / 2;
}

bool reserve(Budget& budget, int64_t bytes, std::string& error) {
  if (bytes > budget.total) {
    error = "needs " + memory_amount(bytes) + ", more than the " + memory_amount(budget.total) +
            " memory budget (raise it with --memory)";
    return false;
  }
  if (bytes <= 0) {
    return true;
  }
  {
    std::unique_lock lock(budget.mutex);
    const uint64_t ticket = budget.next_ticket++;
    budget.changed.wait(
        lock, [&] { return budget.serving == ticket && budget.used + bytes <= budget.total; });
    budget.used += bytes;
    ++budget.serving;
  }
  // The next in line may fit too.
  budget.changed.notify_all();
  return true;
}

void release(Budget& budget, int64_t bytes) {
  if (bytes <= 0) {
    return;
  }
  {
    const std::lock_guard lock(budget.mutex);
    budget.used -= bytes;
  }
  budget.changed.notify_all();
}

void Reservation::reset() {
  if (budget_ != nullptr) {
    release(*budget_, bytes_);
  }
  budget_ = nullptr;
  bytes_ = 0;
}

bool reserve(Budget* budget, int64_t bytes, Reservation& held, std::string& error) {
  held.reset();
  if (budget == nullptr) {
    return true;
  }
  if (!reserve(*budget, bytes, error)) {
    return false;
  }
  held.budget_ = budget;
  held.bytes_ = bytes;
  return true;
}

std::string memory_amount(int64_t bytes) {
  constexpr std::pair<int64_t, std::string_view> kUnits[] = {
      {int64_t{1} << 30, "GiB"}, {int64_t{1} << 20, "MiB"}, {int64_t{1} << 10, "KiB"}};
  for (const auto& [unit, name] : kUnits) {
    if (bytes >= unit) {
      const int64_t whole = bytes / unit;
      const int64_t rest = bytes % unit;
      if (rest == 0) {
        return std::to_string(whole) + " " + std::string(name);
      }
      // Tenths, rounded up: an amount shown is never less than it is.
      const int64_t tenths = whole * 10 + (rest * 10 + unit - 1) / unit;
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
             std::string(name);
    }
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace graypak
