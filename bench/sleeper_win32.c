/* The Windows process the waiters watch under Wine. Prints its Windows
 * process id, sleeps, and prints the host's real-time clock just before
 * ExitProcess (under Wine the precise system time is the host's
 * CLOCK_REALTIME).
 *   sleeper_win32.exe <milliseconds>
 * Output: "winpid <n>" then "exiting <realtime ns>". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* 100 ns ticks between 1601-01-01 and 1970-01-01. */
#define UNIX_EPOCH_TICKS 116444736000000000LL

static long long RealtimeNs(void) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const long long ticks =
      ((long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
  return (ticks - UNIX_EPOCH_TICKS) * 100;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (strcmp(argv[1], "clock") == 0) {
    /* Calibration: a burst of readings to compare with the host's clock. */
    for (int i = 0; i < 5; ++i) printf("clock %lld\n", RealtimeNs());
    fflush(stdout);
    return 0;
  }
  printf("winpid %lu\n", GetCurrentProcessId());
  fflush(stdout);
  Sleep((DWORD)atol(argv[1]));
  const long long exiting = RealtimeNs();
  printf("exiting %lld\n", exiting);
  fflush(stdout);
  ExitProcess(0);
}
