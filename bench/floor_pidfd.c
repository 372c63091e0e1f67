/* The least a Linux waiter can do: open a pidfd for the process, poll it
 * until the process ends, then fork and exec the program.
 *   floor_pidfd <pid> <program> [args] */
#define _GNU_SOURCE
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int pidfd = (int)syscall(SYS_pidfd_open, atoi(argv[1]), 0);
  if (pidfd >= 0) {
    struct pollfd entry = {pidfd, POLLIN, 0};
    poll(&entry, 1, -1);
  }
  if (fork() == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  return 0;
}
