/* The least a Linux program can do before telling its caller that it holds
 * a process: open a pidfd for it, write "ready" to the descriptor named in
 * LAZARIX_READY_FD, and close that.
 *   floor_ready_fd <pid> */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* ready = getenv("LAZARIX_READY_FD");
  if (argc != 2 || ready == NULL) return 2;
  const int fd = atoi(ready);
  if ((int)syscall(SYS_pidfd_open, atoi(argv[1]), 0) < 0) return 1;
  if (write(fd, "ready\n", 6) != 6) return 1;
  close(fd);
  return 0;
}
