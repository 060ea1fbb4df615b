// luiview: checks .lui files and writes previews of them.
#include <csignal>
#include <cstdio>

#include "cli/output_file.h"
#include "luiview/luiview.h"

int main(int argc, char** argv) {
  // Past a file size limit a write should fail and be cleaned up, not kill
  // the process and leave its temporary file behind; stopped by a signal, it
  // removes any temporary file first.
  std::signal(SIGXFSZ, SIG_IGN);
  graypak::remove_temporaries_on_signals();
  return graypak::run_luiview({argv, static_cast<std::size_t>(argc)}, stdout, stderr);
}
