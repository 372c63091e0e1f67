// The texts of the front door: its usage, its version line and its exit
// codes.
#ifndef LAZARIX_APP_FRONT_DOOR_TEXT_H_
#define LAZARIX_APP_FRONT_DOOR_TEXT_H_

namespace lazarix {

inline constexpr int ExitLaunched = 0;
inline constexpr int ExitNotEnded = 1;
inline constexpr int ExitCommandFailed = 2;
inline constexpr int ExitNotOpened = 3;
inline constexpr int ExitEndedAtOnce = 4;
inline constexpr int ExitRolledBack = 5;
inline constexpr int ExitRollbackFailed = 6;
inline constexpr int ExitUsage = 125;
inline constexpr int ExitCannotRun = 126;
inline constexpr int ExitNotFound = 127;

inline constexpr char VersionLine[] = "lazarix 6.1.4 (6491)\n";

inline constexpr char TryHelpLine[] = "Try 'lazarix --help'.\n";

// Kept narrow (ASCII), like the program's other texts of its own.
inline constexpr char FrontDoorUsage[] =
    "Usage: lazarix --pid PID [--timeout DURATION] [--force [--grace "
    "DURATION]]\n"
    "               [--before COMMAND [--keep-going]]\n"
    "               [--expect-running DURATION [--rollback COMMAND]]\n"
    "               [--touch-lock] -- EXECUTABLE [ARGUMENT...]\n"
    "       lazarix --explain REST-OF-COMMAND-LINE\n"
    "       lazarix --help | --version\n"
    "\n"
    "Waits for process PID to end, then starts EXECUTABLE with each ARGUMENT\n"
    "passed exactly as given.\n"
    "\n"
    "  --pid PID           the running process to replace (required)\n"
    "  --timeout DURATION  how long to wait for it to end (default 2000ms)\n"
    "  --force             terminate it when the wait runs out\n"
    "  --grace DURATION    with --force: ask it to close first (SIGTERM on "
    "Linux,\n"
    "                      WM_CLOSE on Windows), terminate it after DURATION\n"
    "  --before COMMAND    once it has ended, run COMMAND through the "
    "system's\n"
    "                      interpreter; a failure stops the relaunch\n"
    "  --keep-going        with --before: report a failing COMMAND and start\n"
    "                      EXECUTABLE anyway\n"
    "  --expect-running DURATION\n"
    "                      after the start, watch the new instance for "
    "DURATION\n"
    "  --rollback COMMAND  with --expect-running: when it ends within "
    "DURATION,\n"
    "                      run COMMAND, start EXECUTABLE once more and "
    "watch it\n"
    "  --touch-lock        disable touch input while waiting\n"
    "  --explain ...       show how the rest of the command line is read, "
    "in\n"
    "                      either grammar, whether PID runs and where\n"
    "                      EXECUTABLE is found; run nothing\n"
    "\n"
    "A value follows its option as the next argument or after '='. DURATION "
    "is\n"
    "a whole number with an optional unit ms, s or m (none: ms), or "
    "infinite.\n"
    "EXECUTABLE without a path is searched in PATH; it is run, never opened "
    "as a\n"
    "document. Before PID is waited for, EXECUTABLE (or, with --before, the\n"
    "command interpreter) must be found and startable, or nothing is done.\n"
    "LAZARIX_LOG=FILE appends a line per step to FILE, for this run and\n"
    "the successor's.\n"
    "\n"
    "Exit status:\n"
    "  0    the successor was started\n"
    "  1    the process did not end in time, and --force was not given\n"
    "  2    the --before command failed\n"
    "  3    the process could not be opened (out of descriptors or memory)\n"
    "  4    the new instance ended within --expect-running's DURATION\n"
    "  5    it did, and the instance started after --rollback runs\n"
    "  6    it did, and the roll-back failed\n"
    "  125  usage error\n"
    "  126  EXECUTABLE (or the interpreter) exists but cannot be run\n"
    "  127  EXECUTABLE (or the interpreter) was not found\n"
    "\n"
    "A command line whose first argument is none of these long options is "
    "read\n"
    "by the single-letter grammar (-p -x -a -c -t -f -d); 'lazarix -h' shows "
    "it.\n";

}  // namespace lazarix

#endif  // LAZARIX_APP_FRONT_DOOR_TEXT_H_
