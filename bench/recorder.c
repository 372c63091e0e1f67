/* Records the moment it starts. Reads both system-wide clocks first thing,
 * then writes "<monotonic ns> <realtime ns>" to the file named by its first
 * argument, through a temporary name so a reader never sees a partial line. */
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static long long Nanoseconds(const struct timespec* t) {
  return (long long)t->tv_sec * 1000000000LL + t->tv_nsec;
}

int main(int argc, char** argv) {
  struct timespec mono, real;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  if (argc < 2) return 2;

  char line[64];
  const int length = snprintf(line, sizeof line, "%lld %lld\n",
                              Nanoseconds(&mono), Nanoseconds(&real));
  char partial[4096];
  snprintf(partial, sizeof partial, "%s.partial", argv[1]);
  const int fd = open(partial, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  const int written = (int)write(fd, line, (size_t)length);
  close(fd);
  if (written != length) return 1;
  return rename(partial, argv[1]) == 0 ? 0 : 1;
}
