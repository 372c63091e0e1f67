/* Starts the process the waiters watch, and reports when it ends as its
 * parent sees it. Two forms:
 *   target_runner -s <microseconds>   a child that sleeps, then _exit(0)
 *   target_runner -- <program> [args] a child that runs the program
 * Prints "pid <n>" once the child exists, then "reaped <monotonic ns>
 * <realtime ns>" taken the moment waitpid returns. The sleeper child also
 * prints "exiting <monotonic ns> <realtime ns>" just before _exit: a
 * reference that can never come after the true end, where the reaping one
 * can come late when this process is not scheduled at once. Lines are written
 * with one write() each, so they interleave cleanly with the child's own output
 * on the same pipe. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long Now(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void WriteLine(const char* line) {
  const size_t length = strlen(line);
  if (write(STDOUT_FILENO, line, length) != (ssize_t)length) _exit(3);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int sleeper = strcmp(argv[1], "-s") == 0;
  const long long sleep_us = sleeper ? atoll(argv[2]) : 0;

  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (sleeper) {
      const struct timespec delay = {sleep_us / 1000000,
                                     (sleep_us % 1000000) * 1000};
      nanosleep(&delay, NULL);
      char last[96];
      snprintf(last, sizeof last, "exiting %lld %lld\n", Now(CLOCK_MONOTONIC),
               Now(CLOCK_REALTIME));
      WriteLine(last);
      _exit(0);
    }
    execvp(argv[2], argv + 2);
    _exit(127);
  }

  /* Best effort (it needs privilege): a raised priority lets the reaping
   * reference be read at once on a busy machine. */
  setpriority(PRIO_PROCESS, 0, -10);
  char line[96];
  snprintf(line, sizeof line, "pid %d\n", (int)child);
  WriteLine(line);
  int status;
  while (waitpid(child, &status, 0) < 0) {
  }
  const long long mono = Now(CLOCK_MONOTONIC);
  const long long real = Now(CLOCK_REALTIME);
  snprintf(line, sizeof line, "reaped %lld %lld\n", mono, real);
  WriteLine(line);
  return 0;
}
