// The platform seam: the device services the program calls, under their
// platform names, declared from what the program needs of them.
//
// The core includes only this header. Each executable makes one concrete
// Platform (Win32, POSIX or the simulated device of the unit tests) and hands
// it to Run by reference; nothing here is global.
//
// The types live in namespace lazarix so that the Win32 layer can include the
// toolchain's <windows.h> next to this header. <windows.h> defines many of
// these names as macros, so a file that needs both includes this one first.
#ifndef LAZARIX_PLATFORM_PLATFORM_H_
#define LAZARIX_PLATFORM_PLATFORM_H_

#include <cstdint>

// COM methods use the platform's COM calling convention: stdcall on 32-bit
// Windows, the default everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define LAZARIX_COMCALL __stdcall
#else
#define LAZARIX_COMCALL
#endif

namespace lazarix {

class LaunchPlan;

using BOOL = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using HANDLE = void*;
using HWND = void*;
using HINSTANCE = void*;
using HKEY = void*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
// GetExitCodeProcess's code for a process that is still running.
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
// The system cannot start another process now (Linux: RLIMIT_NPROC).
inline constexpr DWORD ERROR_NO_PROC_SLOTS = 89;
// A batch file's argument word that cmd cannot pass on exactly.
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
// The program's own code (bit 29 marks an application's codes, never the
// system's): the identifier names a thread of a process, not the process.
inline constexpr DWORD ERROR_THREAD_NOT_PROCESS = 0x20000001;
// The program's own code: the executable is this program's own file, which
// would start without a request.
inline constexpr DWORD ERROR_THIS_PROGRAM = 0x20000002;

// How a process ended: its exit code, or (Linux) the signal that killed it.
struct ProcessEnd {
  bool signalled = false;
  DWORD value = 0;  // the exit code, or the signal's number
};

// The longest path either platform can name, its terminating zero
// included.
inline constexpr DWORD MaxExecutablePath = 32768;

// The standard streams, by GetStdHandle's numbers.
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// The largest process identifier the platform can name: a DWORD on
// Windows, a positive pid_t elsewhere.
#if defined(_WIN32)
inline constexpr DWORD MaxProcessId = 0xFFFFFFFF;
#else
inline constexpr DWORD MaxProcessId = 0x7FFFFFFF;
#endif

inline constexpr UINT MB_OK = 0;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;

inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x400;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG =
    static_cast<HRESULT>(0x80040154u);

// iswctype's class for white space.
inline constexpr std::uint16_t CT_SPACE = 8;

// A point in time in 100-nanosecond intervals since 1601, split in halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// Slot order is the COM ABI; no virtual destructor, which would add slots.
struct IUnknown {
  virtual HRESULT LAZARIX_COMCALL QueryInterface(const GUID& iid,
                                                 void** object) = 0;
  virtual ULONG LAZARIX_COMCALL AddRef() = 0;
  virtual ULONG LAZARIX_COMCALL Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The shell's launch record. Field order and types mirror the platform's
// record, so its size is the platform's: 60 bytes with 32-bit pointers.
struct SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

static_assert(sizeof(void*) != 4 || sizeof(SHELLEXECUTEINFO) == 60,
              "the device's launch record is 60 bytes");

// The platform's services. Methods keep the platform's names, arguments and
// result conventions; each layer documents how it provides them.
class Platform {
 public:
  // Processes and waiting.
  virtual HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id) = 0;
  // Why the last OpenProcess returned null: ERROR_INVALID_PARAMETER when no
  // process has the identifier (it has ended), ERROR_ACCESS_DENIED when the
  // process is there and refuses every access, ERROR_THREAD_NOT_PROCESS for
  // a thread's identifier; any other code when the system could not open it
  // (out of descriptors or memory). Read right after the call.
  virtual DWORD GetLastError() = 0;
  virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
  virtual BOOL TerminateProcess(HANDLE process, UINT exit_code) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual DWORD GetCurrentProcessId() = 0;
  // A pseudo-handle for this process: valid only here, never closed.
  virtual HANDLE GetCurrentProcess() = 0;
  // The program reads only the creation time; a layer that cannot tell the
  // others leaves them zero.
  virtual BOOL GetProcessTimes(HANDLE process, FILETIME* creation,
                               FILETIME* exit, FILETIME* kernel,
                               FILETIME* user) = 0;

  // The hand-over. Called once, at the moment the named process is held:
  // opened, found ended, or refused. From here on the caller may exit; each
  // layer tells it in its own way. FALSE when the caller gave up on this run
  // before it could be armed (Windows: the caller ended the process it
  // started, whose copy outside a job this is); the procedure then stops,
  // having waited for, ended and started nothing.
  virtual BOOL SignalArmed() = 0;
  // True when `process` was started by this process. Such a process cannot
  // be a stranger that took a recycled identifier, however young it is.
  virtual BOOL IsChildOfCurrentProcess(HANDLE process) = 0;

  // The shell's launch service.
  virtual BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) = 0;

  // How `file` would be started by itself, never through a document's
  // handler, with `words` (the successor's argv, `file` as given first) and
  // `command_line` (the same words quoted for CommandLineToArgvW): the file
  // is searched in PATH only when it has no path, found, and checked, and
  // nothing is started. Windows runs a batch file through the system's
  // cmd.exe with the words after the first by cmd's rules, and refuses each
  // word that cannot pass (ERROR_BAD_ARGUMENTS). Fills `plan` (see
  // launch_plan.h) and returns its error: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
  // when there is no such file, or the error the launch would give
  // (ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ...).
  virtual DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words,
                                DWORD word_count, LPCWSTR command_line,
                                LaunchPlan& plan) = 0;
  // Starts what a successful CheckExecutable planned, in a session of its
  // own: that very file, so the check and the launch never disagree. Linux
  // passes `words` verbatim; Windows passes `command_line`, or the plan's
  // line to cmd.exe. Returns ERROR_SUCCESS with the new process's
  // identifier, ERROR_FILE_NOT_FOUND when the file is gone, or another
  // error when it cannot be run.
  virtual DWORD LaunchExecutable(const LaunchPlan& plan, const LPCWSTR* words,
                                 DWORD word_count, LPCWSTR command_line,
                                 DWORD* process_id) = 0;
  // Whether the command interpreter that ShellExecuteEx starts for "Cmd"
  // with "/c" is there and may be run: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
  // or the error its launch would give.
  virtual DWORD CheckInterpreter() = 0;
  // The exit code of a process this program started; STILL_ACTIVE while it
  // runs. A process killed by a signal reports 128 plus the signal on Linux.
  virtual BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) = 0;
  // Watches the process that the last successful LaunchExecutable started,
  // `process_id`, for up to `milliseconds`: WAIT_TIMEOUT when it still runs
  // then, WAIT_OBJECT_0 as soon as it ends, with how in `end`, WAIT_FAILED
  // when it cannot be watched. The layer holds that process from its launch
  // (Linux: an unreaped child; Windows: its handle), so its identifier
  // cannot name another process meanwhile.
  virtual DWORD WatchLaunched(DWORD process_id, DWORD milliseconds,
                              ProcessEnd* end) = 0;
  // Asks a process to close itself: SIGTERM on Linux, WM_CLOSE to its
  // top-level windows on Windows. FALSE when nothing could be asked.
  virtual BOOL RequestClose(HANDLE process) = 0;

  // The step log. TRUE when the caller named a log file; each line written
  // is appended to it with the time and this program's identifier in front.
  // Writing never fails visibly.
  virtual BOOL LogEnabled() = 0;
  virtual void WriteLog(LPCWSTR line) = 0;

  // Text for a standard stream (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE), where
  // the program has one; a layer without one may show it another way.
  virtual BOOL WriteStandard(DWORD stream, LPCWSTR text) = 0;

  // User interface.
  virtual int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption,
                         UINT type) = 0;

  // COM.
  virtual HRESULT CoCreateInstance(const GUID& class_id, IUnknown* outer,
                                   DWORD context, const GUID& interface_id,
                                   void** object) = 0;

  // The wide-character runtime. Pure functions of their arguments.
  virtual WCHAR towlower(WCHAR c) = 0;
  virtual WCHAR towupper(WCHAR c) = 0;
  virtual int iswctype(WCHAR c, std::uint16_t char_class) = 0;
  virtual LONG _wtol(LPCWSTR text) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_PLATFORM_H_
