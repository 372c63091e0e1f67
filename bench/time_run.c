/* Runs a command a number of times and reports, per run, what the command
 * itself cost:
 *   time_run <runs> <program> [args]
 * One line per run: "<wall ns> <user us> <system us> <peak rss KiB> <status>".
 * Wall time runs from just before fork to the return of wait4; the rest
 * comes from wait4's rusage, which counts the child alone: it does not wait
 * for what it starts, and those orphans are reaped here (this process is
 * their subreaper) between runs. Linked statically and kept tiny, because a
 * forked child's peak resident size starts from its parent's. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long Microseconds(const struct timeval* t) {
  return (long long)t->tv_sec * 1000000LL + t->tv_usec;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int runs = atoi(argv[1]);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (int run = 0; run < runs; ++run) {
    const long long start = Now();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      execv(argv[2], argv + 2);
      _exit(127);
    }
    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    const long long wall = Now() - start;
    printf("%lld %lld %lld %ld %d\n", wall, Microseconds(&usage.ru_utime),
           Microseconds(&usage.ru_stime), usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fflush(stdout);
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
  }
  while (wait(NULL) > 0) {
  }
  return 0;
}
