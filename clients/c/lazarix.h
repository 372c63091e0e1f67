/* lazarix.h: restart the calling application through Lazarix, in one call.
 * C99 and C++, Linux and Windows (mingw-w64 or Visual C++). MIT license.
 *
 * A single-file library: every file may include this header for the
 * declarations; exactly one C or C++ file compiles the implementation, best
 * a file of its own that holds these two lines and nothing else:
 *
 *     #define LAZARIX_IMPLEMENTATION
 *     #include "lazarix.h"
 *
 * (On Linux the implementation needs the C library's POSIX 2008
 * declarations, which it asks for with _GNU_SOURCE; that works only before
 * the first system header of the file. A strict -std=c99 file that includes
 * a system header first, as an include sorter may arrange, fails with an
 * error that says so; the default -std=gnu.., C++, or -D_GNU_SOURCE do not
 * care.) On Windows link shell32 (mingw-w64 does by default).
 *
 * Usage (C++ initialises the options with {} instead):
 *
 *     struct lazarix_options options = {0};   // all defaults
 *     char message[256];
 *     int code = lazarix_restart(&options, message, sizeof message);
 *     if (code == 0) exit(0);                  // Lazarix holds this process
 *     fprintf(stderr, "cannot restart: %s (%d)\n", message, code);
 *
 * lazarix_restart starts Lazarix detached with the long options for this
 * process (its id, its own executable and its own arguments, unless given
 * others), and waits until Lazarix holds this process (the armed signal).
 * It returns 0 then: the caller should exit soon, Lazarix starts the new
 * instance once it has (with expect_running, Lazarix then watches it: its exit
 * codes 4, 5 and 6 come after the caller has gone, the call waits for none of
 * that). Otherwise nothing will be restarted, the caller goes on, and the
 * return value says why, with a message:
 *   > 0                  Lazarix's exit code (125 usage error, 126 cannot
 *                        run the executable, 127 not found, ...), the message
 *                        being the first line Lazarix wrote ("lazarix: ...").
 *   LAZARIX_NOT_STARTED  Lazarix was not found or could not be started.
 *   LAZARIX_NOT_ARMED    Lazarix ended, or was ended after the armed bound,
 *                        without holding this process or an exit code of its
 *                        own.
 *   LAZARIX_FAILED       this process could not prepare the call (its own
 *                        executable or arguments unreadable, no memory).
 * One restart per process: while a call is pending or after one returned 0,
 * another returns LAZARIX_FAILED ("a restart of this process is already
 * pending or armed"); a forked child may make its own. Apart from that the
 * function keeps no state, changes nothing in the calling process (its
 * environment, signals and descriptors) and may be called from any thread.
 * On Linux the calling thread holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT
 * while it waits: one that came meanwhile ends Lazarix, the call returns
 * LAZARIX_NOT_ARMED, and the signal then takes its course, so nothing
 * restarts an application that was told to stop. (Another thread that takes
 * such a signal and exits while the call waits is not seen: call from the
 * thread that handles them, or block them in the others.)
 *
 * Where each piece comes from:
 *   Linux    the executable from /proc/self/exe (a file replaced by an update
 *            reads as "<path> (deleted)": the path is used), the arguments
 *            from /proc/self/cmdline; Lazarix starts with posix_spawn in a
 *            session of its own with default signal handling, the caller's
 *            standard streams and environment (which the new instance gets
 *            in turn), and the write end of a pipe named by
 *            LAZARIX_READY_FD, which carries "ready" or the lines of
 *            Lazarix's failure.
 *   Windows  the executable from GetModuleFileNameW, the arguments from
 *            CommandLineToArgvW(GetCommandLineW()); Lazarix starts with
 *            CreateProcessW, each word quoted so that CommandLineToArgvW
 *            reads it back exactly, inheriting only a pipe as its standard
 *            error (its message; a later one, once the caller has exited,
 *            goes to a message box); armed once WaitForInputIdle returns 0
 *            and Lazarix is still running.
 * Text (paths, words, values) is UTF-8 on both systems.
 */
#ifndef LAZARIX_H_
#define LAZARIX_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAZARIX_NOT_STARTED (-1)
#define LAZARIX_NOT_ARMED (-2)
#define LAZARIX_FAILED (-3)

/* Zero-initialised, every field means its default. The fields from `timeout`
 * to `touch_lock` stand for the long options of the same names. */
struct lazarix_options {
  /* The Lazarix program. NULL: "lazarix" ("lazarix.exe") beside this
   * process's executable, else the first one in PATH. On Linux a name
   * without a slash is searched in PATH. */
  const char *program;
  /* --timeout: how long Lazarix waits for this process to end, as Lazarix
   * reads it ("10s", "500ms", "2m", "infinite"). NULL: Lazarix's 2 s. */
  const char *timeout;
  /* --force: terminate this process when the wait runs out. */
  int force;
  /* --grace: with force, ask first and terminate after this duration. */
  const char *grace;
  /* --before: a command line run once this process has ended. */
  const char *before;
  /* --keep-going: start the new instance even when `before` fails (a
   * Lazarix that does not know the option reports a usage error, 125). */
  int keep_going;
  /* --expect-running: after the launch, Lazarix watches the new instance
   * for this duration ("5s"); exit code 4 when it ended within it. The
   * caller, let go once Lazarix holds it, waits for none of it. */
  const char *expect_running;
  /* --rollback: with expect_running, a command line run when the new
   * instance ended within it, before it is started once more (alone,
   * Lazarix refuses it with a usage error, 125). */
  const char *rollback;
  /* --touch-lock: disable touch input while waiting. */
  int touch_lock;
  /* LAZARIX_LOG for Lazarix: the file its step log is appended to. NULL:
   * the variable as this process has it. */
  const char *log;
  /* The new instance's arguments, without the program's name: argc words.
   * NULL: this process's own arguments. */
  const char *const *argv;
  int argc;
  /* How long to wait for Lazarix to hold this process. 0: 5000 ms. */
  unsigned long armed_timeout_ms;
  /* The new instance's executable, also its argv[0]. NULL: on Linux the path
   * this process was started by (its argv[0], searched in PATH when it holds
   * no slash) when that names a program, so that an update that switches a
   * link (current -> releases/v2) starts the new version and a multi-call
   * program keeps its name; else /proc/self/exe. On Windows this program's
   * own path. */
  const char *executable;
};

int lazarix_restart(const struct lazarix_options *options, char *message,
                    size_t message_size);

/* The process this one was started in place of, when Lazarix started it
 * (LAZARIX_PREVIOUS_PID); 0 for a first start. */
unsigned long lazarix_previous_pid(void);

#ifdef __cplusplus
}
#endif

#endif /* LAZARIX_H_ */

#ifdef LAZARIX_IMPLEMENTATION
#ifndef LAZARIX_IMPLEMENTED_
#define LAZARIX_IMPLEMENTED_

#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAZARIX_DEFAULT_ARMED_MS 5000UL

unsigned long lazarix_previous_pid(void) {
  const char *value = getenv("LAZARIX_PREVIOUS_PID");
  char *end = NULL;
  unsigned long pid;
  if (value == NULL || *value < '0' || *value > '9') return 0;
  pid = strtoul(value, &end, 10);
  return *end == '\0' ? pid : 0;
}

/* The process whose restart is pending or armed, 0 for none: one per
 * process. A forked child inherits its parent's number, not a claim. */
static volatile long lazarix_claimed_by_ = 0;

#if defined(_MSC_VER)
#define LAZARIX_SWAP_(target, expected, wanted) \
  _InterlockedCompareExchange((target), (wanted), (expected))
#else
#define LAZARIX_SWAP_(target, expected, wanted) \
  __sync_val_compare_and_swap((target), (expected), (wanted))
#endif

/* Claims this process's restart for `pid`; 0 when it already has one. */
static int lazarix_claim_(long pid) {
  long held = lazarix_claimed_by_;
  for (;;) {
    long seen;
    if (held == pid) return 0;
    seen = LAZARIX_SWAP_(&lazarix_claimed_by_, held, pid);
    if (seen == held) return 1;
    held = seen;
  }
}

static void lazarix_release_(long pid) {
  LAZARIX_SWAP_(&lazarix_claimed_by_, pid, 0L);
}

/* Writes a formatted message, cut to fit. */
static void lazarix_say_(char *message, size_t size, const char *format, ...) {
  va_list values;
  if (message == NULL || size == 0) return;
  va_start(values, format);
  vsnprintf(message, size, format, values);
  va_end(values);
}

/* The first line of `text` (`length` bytes) as the message. */
static void lazarix_first_line_(char *message, size_t size, const char *text,
                                size_t length) {
  size_t end = 0;
  if (message == NULL || size == 0) return;
  while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
  if (end >= size) end = size - 1;
  memcpy(message, text, end);
  message[end] = '\0';
}

/* A growing array of strings, NULL-terminated; owns none of them. */
struct lazarix_list_ {
  const char **items;
  size_t count;
  size_t room;
  int failed;
};

static void lazarix_add_(struct lazarix_list_ *list, const char *item) {
  if (list->failed) return;
  if (list->count + 2 > list->room) {
    size_t room = list->room ? list->room * 2 : 16;
    const char **items =
        (const char **)realloc((void *)list->items, room * sizeof *items);
    if (items == NULL) {
      list->failed = 1;
      return;
    }
    list->items = items;
    list->room = room;
  }
  list->items[list->count++] = item;
  list->items[list->count] = NULL;
}

/* The long options for `pid` up to and including "--"; values are added as
 * words of their own, which Lazarix takes whatever they look like. */
static void lazarix_add_options_(struct lazarix_list_ *list,
                                 const struct lazarix_options *options,
                                 const char *pid) {
  lazarix_add_(list, "--pid");
  lazarix_add_(list, pid);
  if (options->timeout != NULL) {
    lazarix_add_(list, "--timeout");
    lazarix_add_(list, options->timeout);
  }
  if (options->force) lazarix_add_(list, "--force");
  if (options->grace != NULL) {
    lazarix_add_(list, "--grace");
    lazarix_add_(list, options->grace);
  }
  if (options->before != NULL) {
    lazarix_add_(list, "--before");
    lazarix_add_(list, options->before);
  }
  if (options->keep_going) lazarix_add_(list, "--keep-going");
  if (options->expect_running != NULL) {
    lazarix_add_(list, "--expect-running");
    lazarix_add_(list, options->expect_running);
  }
  if (options->rollback != NULL) {
    lazarix_add_(list, "--rollback");
    lazarix_add_(list, options->rollback);
  }
  if (options->touch_lock) lazarix_add_(list, "--touch-lock");
  lazarix_add_(list, "--");
}

#ifdef __cplusplus
}
#endif

#ifdef _WIN32
/* ------------------------------------------------------------------ Windows */
/* The inherited-handle list of CreateProcessW came with Windows Vista. */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#elif _WIN32_WINNT < 0x0600
#error "lazarix.h needs _WIN32_WINNT 0x0600 (Windows Vista) or later"
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
/* After windows.h, whose types it uses. */
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A growing UTF-16 text. */
struct lazarix_wtext_ {
  wchar_t *text;
  size_t length;
  size_t room;
  int failed;
};

static void lazarix_wadd_(struct lazarix_wtext_ *t, const wchar_t *s,
                          size_t n) {
  if (t->failed) return;
  if (t->length + n + 1 > t->room) {
    size_t room = t->room ? t->room : 256;
    wchar_t *text;
    while (room < t->length + n + 1) room *= 2;
    text = (wchar_t *)realloc(t->text, room * sizeof *text);
    if (text == NULL) {
      t->failed = 1;
      return;
    }
    t->text = text;
    t->room = room;
  }
  memcpy(t->text + t->length, s, n * sizeof *s);
  t->length += n;
  t->text[t->length] = L'\0';
}

static void lazarix_wadd_repeated_(struct lazarix_wtext_ *t, wchar_t c,
                                   size_t count) {
  while (count-- > 0) lazarix_wadd_(t, &c, 1);
}

/* UTF-8 to a new UTF-16 text; NULL when it is not UTF-8 or memory ran out. */
static wchar_t *lazarix_wide_(const char *text) {
  int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
  wchar_t *wide;
  if (size <= 0) return NULL;
  wide = (wchar_t *)malloc((size_t)size * sizeof *wide);
  if (wide != NULL && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                          -1, wide, size) != size) {
    free(wide);
    wide = NULL;
  }
  return wide;
}

/* One word as CommandLineToArgvW and the C runtime read it back: as it is
 * when it holds no blank and no quotation mark and is not empty; otherwise
 * in quotation marks, each quotation mark escaped by a backslash, and the
 * backslashes before one, and those at the end, doubled. */
static void lazarix_wadd_word_(struct lazarix_wtext_ *t, const wchar_t *word) {
  const wchar_t *c;
  size_t backslashes = 0;
  int plain = *word != L'\0';
  for (c = word; *c != L'\0'; ++c)
    if (*c == L' ' || *c == L'\t' || *c == L'\n' || *c == L'\v' || *c == L'"')
      plain = 0;
  if (t->length > 0) lazarix_wadd_(t, L" ", 1);
  if (plain) {
    lazarix_wadd_(t, word, wcslen(word));
    return;
  }
  lazarix_wadd_(t, L"\"", 1);
  for (c = word; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    lazarix_wadd_repeated_(t, L'\\',
                           *c == L'"' ? backslashes * 2 + 1 : backslashes);
    backslashes = 0;
    lazarix_wadd_(t, c, 1);
  }
  lazarix_wadd_repeated_(t, L'\\', backslashes * 2);
  lazarix_wadd_(t, L"\"", 1);
}

/* This process's executable; NULL when it cannot be read. */
static wchar_t *lazarix_own_executable_w_(void) {
  DWORD room = MAX_PATH;
  for (;;) {
    wchar_t *path = (wchar_t *)malloc(room * sizeof *path);
    DWORD length;
    if (path == NULL) return NULL;
    length = GetModuleFileNameW(NULL, path, room);
    if (length > 0 && length < room) return path;
    free(path);
    if (length == 0 || room >= 32768) return NULL;
    room *= 2;
  }
}

static int lazarix_is_file_w_(const wchar_t *path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* lazarix.exe beside `self`, else the first in PATH; NULL when none is. */
static wchar_t *lazarix_find_program_w_(const wchar_t *self) {
  static const wchar_t name[] = L"lazarix.exe";
  struct lazarix_wtext_ candidate = {NULL, 0, 0, 0};
  const wchar_t *slash = wcsrchr(self, L'\\');
  wchar_t *path = NULL;
  DWORD size;
  if (slash != NULL) {
    lazarix_wadd_(&candidate, self, (size_t)(slash - self) + 1);
    lazarix_wadd_(&candidate, name, wcslen(name));
    if (!candidate.failed && lazarix_is_file_w_(candidate.text))
      return candidate.text;
  }
  size = GetEnvironmentVariableW(L"PATH", NULL, 0);
  if (size > 0) path = (wchar_t *)malloc(size * sizeof *path);
  if (path != NULL && GetEnvironmentVariableW(L"PATH", path, size) < size) {
    wchar_t *entry = path;
    while (*entry != L'\0') {
      wchar_t *end = wcschr(entry, L';');
      size_t length = end ? (size_t)(end - entry) : wcslen(entry);
      /* An entry may be quoted, as the system's own search allows. */
      const wchar_t *start = entry;
      size_t used = length;
      if (used >= 2 && start[0] == L'"' && start[used - 1] == L'"') {
        ++start;
        used -= 2;
      }
      if (used > 0) {
        candidate.length = 0;
        lazarix_wadd_(&candidate, start, used);
        if (start[used - 1] != L'\\' && start[used - 1] != L'/')
          lazarix_wadd_(&candidate, L"\\", 1);
        lazarix_wadd_(&candidate, name, wcslen(name));
        if (!candidate.failed && lazarix_is_file_w_(candidate.text)) {
          free(path);
          return candidate.text;
        }
      }
      if (end == NULL) break;
      entry = end + 1;
    }
  }
  free(path);
  free(candidate.text);
  return NULL;
}

/* This process's environment with LAZARIX_READY_FD left out, and
 * LAZARIX_LOG replaced by `log` when given. */
static wchar_t *lazarix_environment_w_(const wchar_t *log) {
  struct lazarix_wtext_ block = {NULL, 0, 0, 0};
  wchar_t *strings = GetEnvironmentStringsW();
  const wchar_t *entry;
  if (strings == NULL) return NULL;
  for (entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"LAZARIX_READY_FD=", 17) == 0) continue;
    if (_wcsnicmp(entry, L"LAZARIX_PREVIOUS_PID=", 21) == 0) continue;
    if (log != NULL && _wcsnicmp(entry, L"LAZARIX_LOG=", 12) == 0) continue;
    lazarix_wadd_(&block, entry, wcslen(entry) + 1);
  }
  FreeEnvironmentStringsW(strings);
  if (log != NULL) {
    lazarix_wadd_(&block, L"LAZARIX_LOG=", 12);
    lazarix_wadd_(&block, log, wcslen(log) + 1);
  }
  lazarix_wadd_(&block, L"\0", 1);
  if (block.failed) {
    free(block.text);
    return NULL;
  }
  return block.text;
}

/* Reads what the pipe holds now, without waiting, into `text`. */
static size_t lazarix_drain_w_(HANDLE pipe, char *text, size_t room) {
  size_t length = 0;
  DWORD available = 0;
  while (length < room &&
         PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL) &&
         available > 0) {
    DWORD got = 0;
    DWORD want = available;
    if (want > room - length) want = (DWORD)(room - length);
    if (!ReadFile(pipe, text + length, want, &got, NULL) || got == 0) break;
    length += got;
  }
  return length;
}

static int lazarix_start_w_(wchar_t *program, wchar_t *command,
                            wchar_t *environment, HANDLE error_pipe,
                            PROCESS_INFORMATION *process) {
  STARTUPINFOEXW startup;
  SIZE_T list_size = 0;
  LPPROC_THREAD_ATTRIBUTE_LIST list;
  HANDLE inherited[1];
  int started = 0;
  inherited[0] = error_pipe;
  memset(&startup, 0, sizeof startup);
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdError = error_pipe;
  InitializeProcThreadAttributeList(NULL, 1, 0, &list_size);
  list = (LPPROC_THREAD_ATTRIBUTE_LIST)malloc(list_size);
  if (list == NULL) return 0;
  if (InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    /* Only the pipe is inherited: none of the caller's other handles. */
    startup.lpAttributeList = list;
    started =
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherited, sizeof inherited, NULL, NULL) &&
        CreateProcessW(
            program, command, NULL, NULL, TRUE,
            EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
            environment, NULL, &startup.StartupInfo, process);
    DeleteProcThreadAttributeList(list);
  }
  free(list);
  return started;
}

int lazarix_restart(const struct lazarix_options *given, char *message,
                    size_t message_size) {
  static const struct lazarix_options defaults = {
      NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, 0, 0UL, NULL};
  const struct lazarix_options *options = given ? given : &defaults;
  unsigned long armed_ms = options->armed_timeout_ms ? options->armed_timeout_ms
                                                     : LAZARIX_DEFAULT_ARMED_MS;
  struct lazarix_list_ list = {NULL, 0, 0, 0};
  struct lazarix_wtext_ command = {NULL, 0, 0, 0};
  wchar_t *self = NULL, *program = NULL, *log = NULL, *environment = NULL;
  wchar_t *executable = NULL;
  wchar_t **own_words = NULL;
  int own_count = 0, result = LAZARIX_FAILED, i;
  size_t k;
  char pid[16];
  HANDLE read_end = NULL, write_end = NULL;
  SECURITY_ATTRIBUTES inheritable;
  PROCESS_INFORMATION process;

  lazarix_say_(message, message_size, "%s", "");
  if (!lazarix_claim_((long)GetCurrentProcessId())) {
    lazarix_say_(message, message_size,
                 "a restart of this process is already pending or armed");
    return LAZARIX_FAILED;
  }
  self = lazarix_own_executable_w_();
  if (self == NULL) {
    lazarix_say_(message, message_size, "cannot read this program's path");
    goto done;
  }
  if (options->executable != NULL &&
      (executable = lazarix_wide_(options->executable)) == NULL) {
    lazarix_say_(message, message_size, "executable: not UTF-8 text");
    goto done;
  }
  if (options->program != NULL) {
    program = lazarix_wide_(options->program);
    if (program == NULL) {
      lazarix_say_(message, message_size, "program: not UTF-8 text");
      goto done;
    }
  } else {
    program = lazarix_find_program_w_(self);
    if (program == NULL) {
      lazarix_say_(message, message_size,
                   "lazarix.exe not found beside this program or in PATH");
      result = LAZARIX_NOT_STARTED;
      goto done;
    }
  }
  if (options->log != NULL && (log = lazarix_wide_(options->log)) == NULL) {
    lazarix_say_(message, message_size, "log: not UTF-8 text");
    goto done;
  }

  /* The command line: the program's name quoted whole, then every word. */
  lazarix_wadd_(&command, L"\"", 1);
  lazarix_wadd_(&command, program, wcslen(program));
  lazarix_wadd_(&command, L"\"", 1);
  sprintf(pid, "%lu", (unsigned long)GetCurrentProcessId());
  lazarix_add_options_(&list, options, pid);
  if (list.failed) goto done;
  for (k = 0; k < list.count; ++k) {
    wchar_t *word = lazarix_wide_(list.items[k]);
    if (word == NULL) {
      lazarix_say_(message, message_size, "an option's value is not UTF-8");
      goto done;
    }
    lazarix_wadd_word_(&command, word);
    free(word);
  }
  lazarix_wadd_word_(&command, executable ? executable : self);
  if (options->argv != NULL) {
    for (i = 0; i < options->argc; ++i) {
      wchar_t *word = options->argv[i] ? lazarix_wide_(options->argv[i]) : NULL;
      if (word == NULL) {
        lazarix_say_(message, message_size, "argument %d is %s", i,
                     options->argv[i] ? "not UTF-8" : "NULL");
        goto done;
      }
      lazarix_wadd_word_(&command, word);
      free(word);
    }
  } else {
    own_words = CommandLineToArgvW(GetCommandLineW(), &own_count);
    if (own_words == NULL) {
      lazarix_say_(message, message_size, "cannot read this program's words");
      goto done;
    }
    for (i = 1; i < own_count; ++i) lazarix_wadd_word_(&command, own_words[i]);
  }
  environment = lazarix_environment_w_(log);
  if (command.failed || environment == NULL) {
    lazarix_say_(message, message_size, "out of memory");
    goto done;
  }

  inheritable.nLength = sizeof inheritable;
  inheritable.lpSecurityDescriptor = NULL;
  inheritable.bInheritHandle = TRUE;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0) ||
      !SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    lazarix_say_(message, message_size, "cannot make a pipe: error %lu",
                 (unsigned long)GetLastError());
    goto done;
  }
  memset(&process, 0, sizeof process);
  if (!lazarix_start_w_(program, command.text, environment, write_end,
                        &process)) {
    lazarix_say_(message, message_size, "cannot start lazarix: error %lu",
                 (unsigned long)GetLastError());
    result = LAZARIX_NOT_STARTED;
    goto done;
  }
  CloseHandle(write_end);
  write_end = NULL;
  CloseHandle(process.hThread);

  /* Input-idle once Lazarix holds this process; Wine also returns when it
   * has ended, so it must still be running. */
  if (WaitForInputIdle(process.hProcess, (DWORD)armed_ms) == 0 &&
      WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    result = 0;
  } else {
    char text[1024];
    size_t length;
    DWORD code = 0;
    /* Not armed: it holds nothing yet, and nothing is lost by ending it. */
    int ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    length = lazarix_drain_w_(read_end, text, sizeof text);
    if (ended && GetExitCodeProcess(process.hProcess, &code) && code != 0) {
      result = (int)code;
      if (length > 0)
        lazarix_first_line_(message, message_size, text, length);
      else
        lazarix_say_(message, message_size, "lazarix ended with exit code %lu",
                     (unsigned long)code);
    } else {
      result = LAZARIX_NOT_ARMED;
      if (ended)
        lazarix_say_(message, message_size,
                     "lazarix ended without holding this process");
      else
        lazarix_say_(message, message_size,
                     "lazarix did not hold this process within %lu ms",
                     armed_ms);
    }
  }
  CloseHandle(process.hProcess);

done:
  if (read_end != NULL) CloseHandle(read_end);
  if (write_end != NULL) CloseHandle(write_end);
  if (own_words != NULL) LocalFree(own_words);
  free((void *)list.items);
  free(command.text);
  free(environment);
  free(log);
  free(program);
  free(executable);
  free(self);
  if (result != 0) lazarix_release_((long)GetCurrentProcessId());
  return result;
}

#ifdef __cplusplus
}
#endif

#else
/* -------------------------------------------------------------------- Linux */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if !defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200809L
#error \
    "lazarix.h: define LAZARIX_IMPLEMENTATION in a file of its own, or build that file with -D_GNU_SOURCE"
#endif
#ifndef POSIX_SPAWN_SETSID
#define POSIX_SPAWN_SETSID 0x80 /* glibc 2.26 */
#endif

#ifdef __cplusplus
extern "C" {
#endif

extern char **environ;

/* The longest wait poll takes, in milliseconds. */
#define LAZARIX_LONGEST_WAIT_MS_ 2147483647ULL

/* The descriptor number Lazarix gets the pipe's write end as. */
#define LAZARIX_READY_NUMBER_ 3

/* The whole of a small file of /proc, `*length` bytes with a zero added;
 * NULL when it cannot be read. */
static char *lazarix_read_file_(const char *path, size_t *length) {
  size_t room = 4096, used = 0;
  char *text = NULL;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  for (;;) {
    ssize_t got;
    if (used + 1 >= room || text == NULL) {
      char *bigger = (char *)realloc(text, text ? room *= 2 : room);
      if (bigger == NULL) break;
      text = bigger;
    }
    got = read(fd, text + used, room - used - 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (got == 0) {
      close(fd);
      text[used] = '\0';
      *length = used;
      return text;
    }
    used += (size_t)got;
  }
  close(fd);
  free(text);
  return NULL;
}

/* This process's executable. Once an update has replaced or removed its
 * file, the link reads "<path> (deleted)": the path names the new one. */
static char *lazarix_own_executable_(void) {
  static const char deleted[] = " (deleted)";
  size_t room = 256;
  for (;;) {
    char *path = (char *)malloc(room);
    ssize_t length;
    if (path == NULL) return NULL;
    length = readlink("/proc/self/exe", path, room);
    if (length < 0) {
      free(path);
      return NULL;
    }
    if ((size_t)length < room) {
      size_t suffix = sizeof deleted - 1;
      path[length] = '\0';
      if ((size_t)length > suffix &&
          strcmp(path + length - suffix, deleted) == 0 &&
          access(path, F_OK) != 0)
        path[length - suffix] = '\0';
      return path;
    }
    free(path);
    room *= 2;
  }
}

static int lazarix_is_program_(const char *path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
         access(path, X_OK) == 0;
}

/* `name` beside `self` when `self` is given, else the first in PATH (empty
 * entries meaning the working directory, as execvp reads them); NULL when
 * none is. */
static char *lazarix_find_program_(const char *self, const char *name) {
  const char *slash = self ? strrchr(self, '/') : NULL;
  const char *path = getenv("PATH");
  const char *entry;
  size_t room = (self ? strlen(self) : 0) + strlen(name) + 2;
  char *candidate;
  if (path == NULL) path = "/bin:/usr/bin";
  if (strlen(path) + strlen(name) + 2 > room)
    room = strlen(path) + strlen(name) + 2;
  candidate = (char *)malloc(room);
  if (candidate == NULL) return NULL;
  if (slash != NULL) {
    memcpy(candidate, self, (size_t)(slash - self) + 1);
    strcpy(candidate + (slash - self) + 1, name);
    if (lazarix_is_program_(candidate)) return candidate;
  }
  for (entry = path;; ++entry) {
    const char *end = strchr(entry, ':');
    size_t length = end ? (size_t)(end - entry) : strlen(entry);
    if (length == 0) {
      strcpy(candidate, name);
    } else {
      memcpy(candidate, entry, length);
      candidate[length] = '/';
      strcpy(candidate + length + 1, name);
    }
    if (lazarix_is_program_(candidate)) return candidate;
    if (end == NULL) break;
    entry = end;
  }
  free(candidate);
  return NULL;
}

/* A pipe whose ends close on exec; at once where the C library offers it,
 * so that no child another thread starts meanwhile inherits an end. */
static int lazarix_pipe_(int ends[2]) {
#ifdef __USE_GNU
  return pipe2(ends, O_CLOEXEC);
#else
  if (pipe(ends) != 0) return -1;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return 0;
#endif
}

/* Milliseconds on a clock that only goes forward. */
static unsigned long long lazarix_now_ms_(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (unsigned long long)now.tv_sec * 1000ULL +
         (unsigned long long)now.tv_nsec / 1000000ULL;
}

/* The executable this process was started by: its first word, searched
 * in PATH when it holds no slash, when that names a program; else `self`.
 * NULL when memory ran out. */
static char *lazarix_started_as_(const char *first, const char *self) {
  char *found = NULL;
  if (first != NULL && *first != '\0') {
    if (strchr(first, '/') == NULL)
      found = lazarix_find_program_(NULL, first);
    else if (lazarix_is_program_(first))
      found = strdup(first);
  }
  return found != NULL ? found : strdup(self);
}

/* The signals that stop an application, held back while the call waits. */
static void lazarix_stopping_signals_(sigset_t *signals) {
  sigemptyset(signals);
  sigaddset(signals, SIGINT);
  sigaddset(signals, SIGTERM);
  sigaddset(signals, SIGHUP);
  sigaddset(signals, SIGQUIT);
}

/* The first of them that came while held back and was not held back by the
 * caller before; 0 for none. */
static int lazarix_stopped_by_(const sigset_t *held_before) {
  static const int stopping[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  sigset_t pending;
  size_t i;
  if (sigpending(&pending) != 0) return 0;
  for (i = 0; i < sizeof stopping / sizeof *stopping; ++i)
    if (sigismember(&pending, stopping[i]) &&
        !sigismember(held_before, stopping[i]))
      return stopping[i];
  return 0;
}

/* Whether `text` ends with the line "ready", the whole of its last line. */
static int lazarix_armed_(const char *text, size_t length) {
  return length >= 6 && memcmp(text + length - 6, "ready\n", 6) == 0 &&
         (length == 6 || text[length - 7] == '\n');
}

/* Waits up to `deadline` for `child` to end; ends it then. Its exit code,
 * or -1 when it was ended, died of a signal or is not this process's to
 * wait for (SIGCHLD ignored). */
static int lazarix_reap_(pid_t child, unsigned long long deadline) {
  int status = 0;
  for (;;) {
    pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (lazarix_now_ms_() >= deadline) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    {
      struct timespec pause = {0, 5 * 1000000L};
      nanosleep(&pause, NULL);
    }
  }
}

int lazarix_restart(const struct lazarix_options *given, char *message,
                    size_t message_size) {
  static const struct lazarix_options defaults = {
      NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, 0, 0UL, NULL};
  const struct lazarix_options *options = given ? given : &defaults;
  unsigned long armed_ms = options->armed_timeout_ms ? options->armed_timeout_ms
                                                     : LAZARIX_DEFAULT_ARMED_MS;
  struct lazarix_list_ args = {NULL, 0, 0, 0};
  struct lazarix_list_ environment = {NULL, 0, 0, 0};
  char *self = NULL, *found = NULL, *cmdline = NULL, *log_entry = NULL;
  char *started_as = NULL;
  const char *program;
  sigset_t stopping, held_before;
  int holding = 0;
  char pid[32];
  char ready_entry[32];
  int ends[2] = {-1, -1};
  int result = LAZARIX_FAILED, i, spawned;
  size_t k, cmdline_length = 0;
  pid_t child;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  sigset_t signals;

  lazarix_say_(message, message_size, "%s", "");
  if (!lazarix_claim_((long)getpid())) {
    lazarix_say_(message, message_size,
                 "a restart of this process is already pending or armed");
    return LAZARIX_FAILED;
  }
  self = lazarix_own_executable_();
  if (self == NULL) {
    lazarix_say_(message, message_size, "cannot read /proc/self/exe: %s",
                 strerror(errno));
    goto done;
  }
  program = options->program;
  if (program == NULL) {
    program = found = lazarix_find_program_(self, "lazarix");
    if (program == NULL) {
      lazarix_say_(message, message_size,
                   "lazarix not found beside %s or in PATH", self);
      result = LAZARIX_NOT_STARTED;
      goto done;
    }
  }

  /* The words as this process got them: zero-terminated, program first. */
  cmdline = lazarix_read_file_("/proc/self/cmdline", &cmdline_length);
  if (cmdline == NULL && options->argv == NULL) {
    lazarix_say_(message, message_size, "cannot read /proc/self/cmdline");
    goto done;
  }
  if (options->executable == NULL &&
      (started_as = lazarix_started_as_(cmdline, self)) == NULL) {
    lazarix_say_(message, message_size, "out of memory");
    goto done;
  }

  snprintf(pid, sizeof pid, "%ld", (long)getpid());
  lazarix_add_(&args, program);
  lazarix_add_options_(&args, options, pid);
  lazarix_add_(&args, options->executable ? options->executable : started_as);
  if (options->argv != NULL) {
    for (i = 0; i < options->argc; ++i) {
      if (options->argv[i] == NULL) {
        lazarix_say_(message, message_size, "argument %d is NULL", i);
        goto done;
      }
      lazarix_add_(&args, options->argv[i]);
    }
  } else {
    for (k = strlen(cmdline) + 1; k < cmdline_length;
         k += strlen(cmdline + k) + 1)
      lazarix_add_(&args, cmdline + k);
  }

  for (i = 0; environ != NULL && environ[i] != NULL; ++i) {
    if (strncmp(environ[i], "LAZARIX_READY_FD=", 17) == 0) continue;
    if (strncmp(environ[i], "LAZARIX_PREVIOUS_PID=", 21) == 0) continue;
    if (options->log != NULL && strncmp(environ[i], "LAZARIX_LOG=", 12) == 0)
      continue;
    lazarix_add_(&environment, environ[i]);
  }
  snprintf(ready_entry, sizeof ready_entry, "LAZARIX_READY_FD=%d",
           LAZARIX_READY_NUMBER_);
  lazarix_add_(&environment, ready_entry);
  if (options->log != NULL) {
    log_entry = (char *)malloc(strlen(options->log) + 13);
    if (log_entry == NULL)
      environment.failed = 1;
    else {
      strcpy(log_entry, "LAZARIX_LOG=");
      strcat(log_entry, options->log);
      lazarix_add_(&environment, log_entry);
    }
  }
  if (args.failed || environment.failed) {
    lazarix_say_(message, message_size, "out of memory");
    goto done;
  }

  /* Close-on-exec, so no other child of this process holds either end. The
   * write end must not be the number it becomes in Lazarix: glibc since 2.29
   * clears close-on-exec for a copy onto itself, but musl (1.2) and older
   * glibc make it with the plain dup2 system call, which keeps the flag, and
   * Lazarix would get no descriptor. */
  if (lazarix_pipe_(ends) != 0) {
    lazarix_say_(message, message_size, "cannot make a pipe: %s",
                 strerror(errno));
    goto done;
  }
  if (ends[1] == LAZARIX_READY_NUMBER_) {
    int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, LAZARIX_READY_NUMBER_ + 1);
    if (moved < 0) {
      lazarix_say_(message, message_size, "cannot move a pipe: %s",
                   strerror(errno));
      goto done;
    }
    close(ends[1]);
    ends[1] = moved;
  }

  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], LAZARIX_READY_NUMBER_);
  posix_spawnattr_init(&attributes);
  /* A session of its own (a hang-up or Ctrl-C meant for this process must
   * not end it), with no signal blocked or ignored. */
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID |
                                            POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF);
  /* From here until the call ends, a signal that stops this application
   * waits: one that came ends Lazarix before the application goes. */
  lazarix_stopping_signals_(&stopping);
  holding = sigprocmask(SIG_BLOCK, &stopping, &held_before) == 0;
  /* A bare name is searched in PATH, as a shell would. */
  spawned = (strchr(program, '/') == NULL ? posix_spawnp : posix_spawn)(
      &child, program, &actions, &attributes, (char *const *)args.items,
      (char *const *)environment.items);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  ends[1] = -1;
  if (spawned != 0) {
    lazarix_say_(message, message_size, "cannot start %s: %s", program,
                 strerror(spawned));
    result = LAZARIX_NOT_STARTED;
    goto done;
  }

  {
    /* "ready", or the lines of Lazarix's failure, then end-of-file. */
    char text[1024];
    size_t length = 0;
    /* Beyond what poll takes (24 days) is no limit, not an overflow. */
    unsigned long long deadline = armed_ms > LAZARIX_LONGEST_WAIT_MS_
                                      ? ULLONG_MAX
                                      : lazarix_now_ms_() + armed_ms;
    int ended = 0, code;
    while (!ended) {
      unsigned long long now = lazarix_now_ms_();
      struct pollfd wait_for;
      int ready;
      ssize_t got;
      if (now >= deadline) break;
      wait_for.fd = ends[0];
      wait_for.events = POLLIN;
      wait_for.revents = 0;
      ready = poll(&wait_for, 1,
                   deadline - now > LAZARIX_LONGEST_WAIT_MS_
                       ? -1
                       : (int)(deadline - now));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (length == sizeof text) {
        char ignored[256];
        got = read(ends[0], ignored, sizeof ignored);
      } else {
        got = read(ends[0], text + length, sizeof text - length);
      }
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended = 1;
      } else if (length < sizeof text) {
        length += (size_t)got;
        /* Armed: Lazarix writes nothing after it, and another child of
         * this process may hold a copy of the write end. It must still be
         * running (a stale program may say "ready" and end), and this
         * process must not be on its way out. */
        if (lazarix_armed_(text, length)) {
          int status,
              stopped_by = holding ? lazarix_stopped_by_(&held_before) : 0;
          pid_t reaped = waitpid(child, &status, WNOHANG);
          if (stopped_by == 0 && reaped == 0) {
            result = 0;
            goto done;
          }
          if (reaped == 0) lazarix_reap_(child, 0);
          result = LAZARIX_NOT_ARMED;
          if (stopped_by != 0)
            lazarix_say_(message, message_size,
                         "this process is being stopped (signal %d): lazarix "
                         "was ended before it held it",
                         stopped_by);
          else
            lazarix_say_(message, message_size,
                         "lazarix said it was ready but is not running");
          goto done;
        }
      }
    }
    /* Not armed: Lazarix holds nothing yet, so nothing is lost by ending it
     * when it is still there. */
    code = lazarix_reap_(
        child, ended ? (deadline == ULLONG_MAX ? ULLONG_MAX
                                               : lazarix_now_ms_() + armed_ms)
                     : 0);
    if (code > 0) {
      result = code;
      if (length > 0)
        lazarix_first_line_(message, message_size, text, length);
      else
        lazarix_say_(message, message_size, "lazarix ended with exit code %d",
                     code);
    } else {
      result = LAZARIX_NOT_ARMED;
      if (ended && length > 0)
        lazarix_first_line_(message, message_size, text, length);
      else if (ended)
        lazarix_say_(message, message_size,
                     "lazarix ended without holding this process");
      else
        lazarix_say_(message, message_size,
                     "lazarix did not hold this process within %lu ms",
                     armed_ms);
    }
  }

done:
  if (ends[0] >= 0) close(ends[0]);
  if (ends[1] >= 0) close(ends[1]);
  free((void *)args.items);
  free((void *)environment.items);
  free(log_entry);
  free(cmdline);
  free(started_as);
  free(found);
  free(self);
  if (result != 0) lazarix_release_((long)getpid());
  if (holding) sigprocmask(SIG_SETMASK, &held_before, NULL);
  return result;
}

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
#endif /* LAZARIX_IMPLEMENTED_ */
#endif /* LAZARIX_IMPLEMENTATION */
