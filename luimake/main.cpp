// luimake: any picture in, a .lui file for any panel out.
#include <csignal>
#include <cstdio>

#include "luimake/luimake.h"

int main(int argc, char** argv) {
  // Past a file size limit a write should fail and be cleaned up, not kill
  // the process and leave its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return graypak::luimake_main({argv, static_cast<std::size_t>(argc)}, stdin, stdout, stderr);
}
