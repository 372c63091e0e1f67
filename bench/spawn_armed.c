/* Spawn-to-armed under Wine: starts a program with creation flags 0, as an
 * application hands itself over, and times from CreateProcessW's return to
 * WaitForInputIdle's. The program is given this process's id.
 *   spawn_armed.exe [job] <program> [arguments]
 * runs "<program>" -p <own pid> <arguments>. With "job" this process first
 * puts itself in a job that kills its processes when closed and allows
 * breakaway, as terminals and launchers do. Waits for the program to end,
 * then prints "armed <ms>" (or "failed <WaitForInputIdle result>"). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  if (argc > 1 && wcscmp(argv[1], L"job") == 0) {
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (job == NULL ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                 &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess()))
      return 3;
    first = 2;
  }
  if (argc <= first) return 2;
  static wchar_t command[32768];
  int length = swprintf(command, 32768, L"\"%ls\" -p %lu", argv[first],
                        GetCurrentProcessId());
  for (int i = first + 1; i < argc && length > 0; ++i)
    length += swprintf(command + length, 32768 - length, L" %ls", argv[i]);
  if (length <= 0) return 2;

  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  LARGE_INTEGER frequency, started, armed;
  QueryPerformanceFrequency(&frequency);
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                      &process))
    return 3;
  QueryPerformanceCounter(&started);
  const DWORD idle = WaitForInputIdle(process.hProcess, 30000);
  QueryPerformanceCounter(&armed);
  WaitForSingleObject(process.hProcess, 30000);
  if (idle != 0) {
    printf("failed %lu\n", idle);
  } else {
    printf("armed %.6f\n", (double)(armed.QuadPart - started.QuadPart) *
                               1000.0 / (double)frequency.QuadPart);
  }
  fflush(stdout);
  return 0;
}
