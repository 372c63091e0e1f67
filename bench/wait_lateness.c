/* How late a bare wait wakes after its time-out, with two primitives:
 * poll() with a relative time-out (the kernel adds timer slack of 0.1% of
 * the time-out, up to 100 ms) and poll() on a timerfd armed for an absolute
 * CLOCK_MONOTONIC deadline (no slack beyond the thread's timer_slack_ns).
 *   wait_lateness <milliseconds> <runs>
 * One line per run: "<poll late ns> <timerfd late ns>". */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const long long wait_ns = atoll(argv[1]) * 1000000LL;
  const int runs = atoi(argv[2]);
  int never[2];
  if (pipe(never) != 0) return 1;

  for (int run = 0; run < runs; ++run) {
    long long start = Now();
    struct pollfd idle = {never[0], POLLIN, 0};
    poll(&idle, 1, (int)(wait_ns / 1000000));
    const long long poll_late = Now() - start - wait_ns;

    start = Now();
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) return 1;
    const long long deadline = start + wait_ns;
    struct itimerspec arm = {
        {0, 0}, {deadline / 1000000000LL, deadline % 1000000000LL}};
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &arm, NULL);
    struct pollfd both[2] = {{never[0], POLLIN, 0}, {timer, POLLIN, 0}};
    poll(both, 2, -1);
    const long long timer_late = Now() - start - wait_ns;
    close(timer);

    printf("%lld %lld\n", poll_late, timer_late);
  }
  return 0;
}
