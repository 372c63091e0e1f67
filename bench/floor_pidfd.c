/* The least a Linux waiter can do: open a pidfd for the process, poll it
 * until the process ends, then fork and exec the program. With -s the child
 * also calls setsid() before exec, the one step a detached launch adds.
 *   floor_pidfd [-s] <pid> <program> [args] */
#define _GNU_SOURCE
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const int new_session = argc > 1 && strcmp(argv[1], "-s") == 0;
  argv += new_session;
  argc -= new_session;
  if (argc < 3) return 2;
  const int pidfd = (int)syscall(SYS_pidfd_open, atoi(argv[1]), 0);
  if (pidfd >= 0) {
    struct pollfd entry = {pidfd, POLLIN, 0};
    poll(&entry, 1, -1);
  }
  if (fork() == 0) {
    if (new_session) setsid();
    execv(argv[2], argv + 2);
    _exit(127);
  }
  return 0;
}
