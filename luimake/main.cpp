// luimake: any picture in, a .lui file for any panel out.
#include <malloc.h>

#include <csignal>
#include <cstdio>

#include "cli/output_file.h"
#include "luimake/luimake.h"

int main(int argc, char** argv) {
  // Past a file size limit a write should fail and be cleaned up, not kill
  // the process and leave its temporary file behind; stopped by a signal, it
  // removes any temporary file first.
  std::signal(SIGXFSZ, SIG_IGN);
  graypak::remove_temporaries_on_signals();
  // Each picture allocates and frees the same large buffers again; kept by
  // the allocator instead of being mapped and unmapped every time, their
  // pages are not faulted in anew for every picture of a batch.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return graypak::run_luimake({argv, static_cast<std::size_t>(argc)}, stdin, stdout, stderr);
}
