/* Times whole commands, running them in turn, one run of each per round, so
   that the drifts of a shared machine fall on all of them alike. For each
   command: the median wall time from start to exit, the median CPU time
   (user + system of the child), each also as a ratio to the first command's.
   Usage: alternate ROUNDS NAME1 -- CMD1 ARGS... ';' NAME2 -- CMD2 ... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kMaxCommands = 16 };

struct Command {
  const char* name;
  char** argv;
  double* wall;
  double* cpu;
};

static double seconds(const struct timeval* t) { return (double)t->tv_sec + (double)t->tv_usec / 1e6; }

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* v, int n) {
  qsort(v, (size_t)n, sizeof *v, cmp);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* Runs one command with its output thrown away; false if it failed. */
static int run_once(struct Command* c, int round, posix_spawn_file_actions_t* quiet) {
  struct timespec t0;
  struct timespec t1;
  pid_t pid;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  if (posix_spawn(&pid, c->argv[0], quiet, NULL, c->argv, environ) != 0) {
    perror(c->argv[0]);
    return 0;
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", c->name);
    return 0;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  c->wall[round] = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  c->cpu[round] = seconds(&ru.ru_utime) + seconds(&ru.ru_stime);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: alternate ROUNDS NAME -- CMD ARGS... [';' NAME -- CMD ARGS...]...\n", stderr);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  struct Command cmds[kMaxCommands];
  int n = 0;
  for (int i = 2; i < argc && n < kMaxCommands;) {
    if (i + 2 >= argc || strcmp(argv[i + 1], "--") != 0) {
      fprintf(stderr, "expected NAME -- CMD at '%s'\n", argv[i]);
      return 2;
    }
    struct Command* c = &cmds[n++];
    c->name = argv[i];
    c->argv = &argv[i + 2];
    c->wall = calloc((size_t)rounds, sizeof(double));
    c->cpu = calloc((size_t)rounds, sizeof(double));
    int j = i + 2;
    while (j < argc && strcmp(argv[j], ";") != 0) {
      ++j;
    }
    if (j < argc) {
      argv[j] = NULL;
    }
    i = j + 1;
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  /* A few rounds first, unrecorded, so caches and page tables settle. */
  for (int r = 0; r < 5; ++r) {
    for (int k = 0; k < n; ++k) {
      if (!run_once(&cmds[k], 0, &quiet)) {
        return 1;
      }
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < n; ++k) {
      if (!run_once(&cmds[k], r, &quiet)) {
        return 1;
      }
    }
  }
  const double wall0 = median(cmds[0].wall, rounds);
  const double cpu0 = median(cmds[0].cpu, rounds);
  printf("| Command | Median | x %s | CPU time | x %s |\n", cmds[0].name, cmds[0].name);
  printf("|---|---|---|---|---|\n");
  for (int k = 0; k < n; ++k) {
    const double wall = k == 0 ? wall0 : median(cmds[k].wall, rounds);
    const double cpu = k == 0 ? cpu0 : median(cmds[k].cpu, rounds);
    printf("| `%s` | %.3f ms | %.3f | %.3f ms | %.3f |\n", cmds[k].name, wall * 1e3, wall / wall0,
           cpu * 1e3, cpu / cpu0);
  }
  return 0;
}
