/* Times what a caller waits for before it may exit: to the line "ready" on
 * the descriptor it named in LAZARIX_READY_FD, from posix_spawn's call and
 * from its return.
 *   spawn_to_armed <runs> <program> [args]
 * One line per run: "<ns from the call> <ns from the return>", or "failed"
 * when the descriptor reached end-of-file without the line. glibc's
 * posix_spawn returns once the child has executed the program, but the
 * caller runs again only when the scheduler gets to it: on a busy machine
 * often after the child's whole start-up, so the call is the steadier
 * reference. The program's standard output and
 * error go to /dev/null; each run is waited for before the next. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* The descriptor number the program gets the pipe's write end on. */
#define READY_FD 3

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int runs = atoi(argv[1]);
  setenv("LAZARIX_READY_FD", "3", 1);
  for (int run = 0; run < runs; ++run) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], READY_FD);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const long long called = Now();
    if (posix_spawn(&child, argv[2], &files, NULL, argv + 2, environ) != 0)
      return 1;
    const long long spawned = Now();
    close(ends[1]);
    char line[8];
    size_t got = 0;
    ssize_t n;
    while (got < 6 && (n = read(ends[0], line + got, 6 - got)) > 0)
      got += (size_t)n;
    const long long armed = Now();
    if (got == 6 && memcmp(line, "ready\n", 6) == 0)
      printf("%lld %lld\n", armed - called, armed - spawned);
    else
      printf("failed\n");
    fflush(stdout);
    close(ends[0]);
    posix_spawn_file_actions_destroy(&files);
    waitpid(child, NULL, 0);
  }
  return 0;
}
