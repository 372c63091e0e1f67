// The texts of the front door: its usage, its version line and its exit
// codes.
#ifndef LAZARIX_APP_FRONT_DOOR_TEXT_H_
#define LAZARIX_APP_FRONT_DOOR_TEXT_H_

namespace lazarix {

inline constexpr int ExitLaunched = 0;
inline constexpr int ExitNotEnded = 1;
inline constexpr int ExitCommandFailed = 2;
inline constexpr int ExitUsage = 125;
inline constexpr int ExitCannotRun = 126;
inline constexpr int ExitNotFound = 127;

inline constexpr char16_t VersionLine[] = u"lazarix 6.1.4 (6491)\n";

inline constexpr char16_t TryHelpLine[] = u"Try 'lazarix --help'.\n";

inline constexpr char16_t FrontDoorUsage[] =
    u"Usage: lazarix --pid PID [--timeout DURATION] [--force [--grace "
    u"DURATION]]\n"
    u"               [--before COMMAND] [--touch-lock] -- EXECUTABLE "
    u"[ARGUMENT...]\n"
    u"       lazarix --explain REST-OF-COMMAND-LINE\n"
    u"       lazarix --help | --version\n"
    u"\n"
    u"Waits for process PID to end, then starts EXECUTABLE with each ARGUMENT\n"
    u"passed exactly as given.\n"
    u"\n"
    u"  --pid PID           the running process to replace (required)\n"
    u"  --timeout DURATION  how long to wait for it to end (default 2000ms)\n"
    u"  --force             terminate it when the wait runs out\n"
    u"  --grace DURATION    with --force: ask it to close first (SIGTERM on "
    u"Linux,\n"
    u"                      WM_CLOSE on Windows), terminate it after DURATION\n"
    u"  --before COMMAND    once it has ended, run COMMAND through the "
    u"system's\n"
    u"                      interpreter; a failure stops the relaunch\n"
    u"  --touch-lock        disable touch input while waiting\n"
    u"  --explain ...       show how the rest of the command line is read, "
    u"in\n"
    u"                      either grammar, and run nothing\n"
    u"\n"
    u"A value follows its option as the next argument or after '='. DURATION "
    u"is\n"
    u"a whole number with an optional unit ms, s or m (none: ms), or "
    u"infinite.\n"
    u"EXECUTABLE without a path is searched in PATH; it is run, never opened "
    u"as a\n"
    u"document. LAZARIX_LOG=FILE appends a line per step to FILE.\n"
    u"\n"
    u"Exit status:\n"
    u"  0    the successor was started\n"
    u"  1    the process did not end in time, and --force was not given\n"
    u"  2    the --before command failed\n"
    u"  125  usage error\n"
    u"  126  EXECUTABLE exists but cannot be run\n"
    u"  127  EXECUTABLE was not found\n"
    u"\n"
    u"A command line whose first argument is none of these long options is "
    u"read\n"
    u"by the single-letter grammar (-p -x -a -c -t -f -d); 'lazarix -h' shows "
    u"it.\n";

}  // namespace lazarix

#endif  // LAZARIX_APP_FRONT_DOOR_TEXT_H_
