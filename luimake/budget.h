// The memory budget of a luimake run: the bytes that the pictures being
// converted at once may hold between them, reserved by a step before it
// allocates and released after, so that a batch on many cores waits for
// memory instead of running out of it; and amounts of memory as a person
// reads them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace graypak {

// `total` bytes, `used` of them reserved. Requests are served in the order
// they come: one that has to wait holds back those after it, even those that
// would fit, so that a large request is never starved by a stream of small
// ones.
struct Budget {
  int64_t total = 0;
  int64_t used = 0;
  uint64_t next_ticket = 0;  // the place in line of the next request to come
  uint64_t serving = 0;      // the place in line of the request served next
  std::mutex mutex;
  std::condition_variable changed;
};

// The budget when none is given: half the memory of the machine, or of the
// control group the program runs in (a container's limit) when that is less.
int64_t default_budget();

// Reserves `bytes` of `budget`, waiting until they are free. False at once,
// with the reason in `error`, when they are more than the whole budget, so
// could never be had. A thread must not wait for a reservation while it holds
// another (two such threads could wait for each other): a step reserves what
// it needs at once.
bool reserve(Budget& budget, int64_t bytes, std::string& error);

// Gives back `bytes` reserved earlier.
void release(Budget& budget, int64_t bytes);

// A reservation, given back when it goes.
class Reservation {
 public:
  Reservation() = default;
  ~Reservation() { reset(); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // Gives back what it holds, if anything.
  void reset();

 private:
  friend bool reserve(Budget* budget, int64_t bytes, Reservation& held, std::string& error);
  Budget* budget_ = nullptr;
  int64_t bytes_ = 0;
};

// Reserves `bytes` of `budget` into `held`, after giving back what `held`
// held; no budget (null) is no limit. False as reserve is.
bool reserve(Budget* budget, int64_t bytes, Reservation& held, std::string& error);

// `bytes` as a person reads it: "512 MiB", "1.5 GiB" (at most one decimal,
// rounded up), "900 KiB", "1000 bytes".
std::string memory_amount(int64_t bytes);

}  // namespace graypak
