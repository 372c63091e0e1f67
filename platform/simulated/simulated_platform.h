// The simulated device the unit tests drive: processes on a virtual clock,
// a journal of every process, shell, box and COM call with its arguments and
// result, injected failures, and a teardown check on handles and interfaces.
//
// The character runtime (towlower, towupper, iswctype, _wtol) is pure and is
// not journaled, so the journal reads as the program's conversation with the
// device.
#ifndef LAZARIX_PLATFORM_SIMULATED_SIMULATED_PLATFORM_H_
#define LAZARIX_PLATFORM_SIMULATED_SIMULATED_PLATFORM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/simulated/simulated_touch_lock.h"

namespace lazarix::simulated {

// What the shell received for one launch, copied out of the record.
struct LaunchLog {
  DWORD cbSize;
  ULONG fMask;
  bool hwnd_null;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  // Texts that must be passed as empty texts, never as null pointers.
  bool parameters_null;
  bool directory_null;
  int nShow;
  bool other_fields_zero;  // hInstApp, lpIDList, lpClass, hkeyClass, ...
};

// How the command interpreter behaves when the shell is asked for "Cmd".
enum class Interpreter { kEndsAfter, kNeverEnds, kNoHandle, kMissing };

// When a process was created, compared with the program itself.
enum class Age { kOlder, kSameTick, kYounger };

class SimulatedPlatform final : public Platform {
 public:
  // The program's own identifier on the device.
  static constexpr DWORD kProgramId = 4242;

  SimulatedPlatform();
  SimulatedPlatform(const SimulatedPlatform&) = delete;
  SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;
  ~SimulatedPlatform();

  // --- Setting up the device.
  void ProcessEndsAfter(DWORD process_id, std::uint64_t milliseconds);
  void ProcessNeverEnds(DWORD process_id);
  // The process runs but OpenProcess refuses it.
  void ProcessRefusesOpen(DWORD process_id);
  // OpenProcess fails for the process with `error` (GetLastError's code):
  // the system could not open it, or it is a thread's identifier.
  void ProcessOpenFails(DWORD process_id, DWORD error) {
    processes_[process_id].open_error = error;
  }
  // Processes are older than the program unless set otherwise here.
  void ProcessCreated(DWORD process_id, Age age);
  // After a successful TerminateProcess the process takes `milliseconds` to
  // be gone, or stays for good when none is given. Immediate by default.
  void TerminationTakes(DWORD process_id,
                        std::optional<std::uint64_t> milliseconds);
  void SetInterpreter(Interpreter behaviour, std::uint64_t milliseconds = 0);
  void InstallTouchLock() { touch_lock_installed_ = true; }
  // Makes the `occurrence`-th call (1-based) of `call` fail, or every call
  // of it when `occurrence` is 0. Names: OpenProcess, WaitForSingleObject,
  // TerminateProcess, CloseHandle, GetProcessTimes, ShellExecuteEx,
  // LaunchExecutable (ERROR_ACCESS_DENIED), CheckExecutable
  // (ERROR_ACCESS_DENIED), CheckInterpreter (ERROR_FILE_NOT_FOUND),
  // RequestClose, WriteStandard, MessageBox, WatchLaunched,
  // CoCreateInstance, DisableTouch, EnableTouch.
  void Fail(const std::string& call, int occurrence = 0);
  // The process was started by the program itself.
  void ProcessIsChild(DWORD process_id) { processes_[process_id].child = true; }
  // The exit code of every interpreter started from now on.
  void SetInterpreterExitCode(DWORD exit_code) {
    interpreter_exit_code_ = exit_code;
  }
  // LaunchExecutable's and CheckExecutable's answer for `file`:
  // ERROR_SUCCESS unless set here.
  void ExecutableFails(const std::u16string& file, DWORD error) {
    executable_errors_[file] = error;
  }
  // CheckExecutable finds `file` at `path` (as given, unless set here). A
  // word a batch file's plan refuses fails nothing unless set above.
  void ExecutableFoundAt(const std::u16string& file,
                         const std::u16string& path) {
    executable_paths_[file] = path;
  }
  // The interpreter puts `file` in place when it starts: a failure set for
  // it with ExecutableFails is gone from then on.
  void InterpreterCreates(const std::u16string& file) {
    interpreter_creates_.push_back(file);
  }
  // The process ends `milliseconds` after it is asked to close; without
  // this, it ignores the request.
  void ClosesOnRequest(DWORD process_id, std::uint64_t milliseconds) {
    processes_[process_id].closes_after = milliseconds;
  }
  // The next process LaunchExecutable starts ends `after_ms` after its
  // start, as `end` says; later calls set the ones after it, in order.
  // Launched processes run until terminated otherwise.
  void LaunchedEndsAfter(std::uint64_t after_ms, ProcessEnd end) {
    launched_ends_.push_back({after_ms, end});
  }
  // A log file was named: LogEnabled is true and lines are kept.
  void EnableLog() { log_enabled_ = true; }

  // --- What happened.
  const std::vector<std::string>& journal() const { return journal_; }
  const std::vector<LaunchLog>& launches() const { return launches_; }
  // The step log's lines, kept apart from the journal: the log must never
  // change what the program does.
  const std::vector<std::string>& log() const { return log_; }
  std::uint64_t now() const { return now_ms_; }
  bool IsRunning(DWORD process_id) const;
  // Exit code of a terminated process.
  std::optional<UINT> TerminationCode(DWORD process_id) const;
  // The touch-lock components created so far.
  const std::vector<std::unique_ptr<SimulatedTouchLock>>& touch_locks() const {
    return touch_locks_;
  }
  // Every broken rule: handles not closed exactly once, unknown handles,
  // interfaces not released exactly, touch left disabled. Empty when sound.
  std::vector<std::string> Problems() const;

  // --- The platform.
  HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id) override;
  // A pure query, not journaled.
  DWORD GetLastError() override { return last_error_; }
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
  BOOL TerminateProcess(HANDLE process, UINT exit_code) override;
  BOOL CloseHandle(HANDLE handle) override;
  // Pure queries, not journaled, like the character runtime.
  DWORD GetCurrentProcessId() override { return kProgramId; }
  HANDLE GetCurrentProcess() override;
  BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                       FILETIME* kernel, FILETIME* user) override;
  // "SignalArmed()", or "SignalArmed() = 0" when made to fail.
  BOOL SignalArmed() override;
  BOOL IsChildOfCurrentProcess(HANDLE process) override;
  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override;
  DWORD LaunchExecutable(const LaunchPlan& plan, const LPCWSTR* words,
                         DWORD word_count, LPCWSTR command_line,
                         DWORD* process_id) override;
  // Plans as Windows does: a batch file through cmd.exe, by cmd's rules.
  DWORD CheckExecutable(LPCWSTR file, const LPCWSTR* words, DWORD word_count,
                        LPCWSTR command_line, LaunchPlan& plan) override;
  // Fails when the interpreter is missing (Interpreter::kMissing).
  DWORD CheckInterpreter() override;
  // A pure query, not journaled.
  BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) override;
  // "WatchLaunched(9000, 5000) = running", "... = exit code 3", "... =
  // signal 11" or "... = failed"; the clock moves to the end or by the
  // whole watch.
  DWORD WatchLaunched(DWORD process_id, DWORD milliseconds,
                      ProcessEnd* end) override;
  BOOL RequestClose(HANDLE process) override;
  // Not journaled: see log().
  BOOL LogEnabled() override { return log_enabled_ ? TRUE : FALSE; }
  void WriteLog(LPCWSTR line) override;
  BOOL WriteStandard(DWORD stream, LPCWSTR text) override;
  int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;
  HRESULT CoCreateInstance(const GUID& class_id, IUnknown* outer, DWORD context,
                           const GUID& interface_id, void** object) override;
  WCHAR towlower(WCHAR c) override;
  WCHAR towupper(WCHAR c) override;
  int iswctype(WCHAR c, std::uint16_t char_class) override;
  LONG _wtol(LPCWSTR text) override;

 private:
  struct Process {
    std::optional<std::uint64_t> ends_at;  // none: runs until terminated
    bool refuses_open = false;
    DWORD open_error = ERROR_SUCCESS;  // OpenProcess fails with it
    std::optional<UINT> termination_code;
    Age age = Age::kOlder;
    bool child = false;
    // How long termination takes; none: the process never goes.
    std::optional<std::uint64_t> termination_ms = 0;
    // How long it takes to close when asked; none: it ignores the request.
    std::optional<std::uint64_t> closes_after;
    DWORD exit_code = 0;
    ProcessEnd end;  // how a launched process ends, for its watch
  };
  struct LaunchedEnd {
    std::uint64_t after_ms;
    ProcessEnd end;
  };
  struct Handle {
    DWORD process_id;
    int closes = 0;
  };

  bool Fails(const std::string& call);
  bool HasEnded(const Process& process) const;
  HANDLE NewHandle(DWORD process_id);
  Handle* Find(HANDLE handle);
  std::string Name(HANDLE handle) const;
  void Record(std::string entry) { journal_.push_back(std::move(entry)); }

  std::uint64_t now_ms_ = 0;
  std::map<DWORD, Process> processes_;
  std::map<HANDLE, Handle> handles_;
  std::vector<std::string> unknown_closes_;
  std::uintptr_t next_handle_ = 1;
  DWORD next_process_id_ = 9000;
  Interpreter interpreter_ = Interpreter::kEndsAfter;
  std::uint64_t interpreter_ms_ = 0;
  bool touch_lock_installed_ = false;
  std::vector<std::unique_ptr<SimulatedTouchLock>> touch_locks_;
  std::map<std::string, int> failures_;  // call name -> occurrence, 0 = all
  std::map<std::string, int> calls_;     // call name -> calls so far
  std::vector<std::string> journal_;
  std::vector<LaunchLog> launches_;
  DWORD interpreter_exit_code_ = 0;
  std::map<std::u16string, DWORD> executable_errors_;
  std::map<std::u16string, std::u16string> executable_paths_;
  std::vector<std::u16string> interpreter_creates_;
  bool log_enabled_ = false;
  std::vector<LaunchedEnd> launched_ends_;
  DWORD last_launched_ = 0;
  DWORD last_error_ = ERROR_SUCCESS;
  std::vector<std::string> log_;
};

// Narrow text of a UTF-16 text, for journals and test messages; code units
// outside ASCII are written as \uXXXX.
std::string Narrow(std::u16string_view text);

}  // namespace lazarix::simulated

#endif  // LAZARIX_PLATFORM_SIMULATED_SIMULATED_PLATFORM_H_
