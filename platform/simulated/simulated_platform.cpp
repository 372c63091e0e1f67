#include "platform/simulated/simulated_platform.h"

#include <cstdio>

#include "platform/launch_plan.h"
#include "platform/wide_ctype.h"
#include "platform/wide_to_long.h"
// The device plays Windows, so its plans follow the Windows layer's own
// portable rules for batch files and cannot drift from them.
#include "platform/win32/batch_command_line.h"

namespace lazarix::simulated {
namespace {

std::u16string TextOf(LPCWSTR text) { return text ? text : u""; }

std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX",
                static_cast<unsigned long long>(value));
  return buffer;
}

std::string WaitResult(DWORD result) {
  switch (result) {
    case WAIT_OBJECT_0:
      return "WAIT_OBJECT_0";
    case WAIT_TIMEOUT:
      return "WAIT_TIMEOUT";
    default:
      return "WAIT_FAILED";
  }
}

std::string Quoted(LPCWSTR text) {
  return text ? "\"" + Narrow(text) + "\"" : "null";
}

}  // namespace

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      narrow += static_cast<char>(unit);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned{unit});
      narrow += buffer;
    }
  }
  return narrow;
}

namespace {

// Creation times in 100 ns ticks; the program started at 2024-01-01.
constexpr std::uint64_t kProgramCreated = 133485408000000000;
constexpr std::uint64_t kTicksPerSecond = 10000000;

// GetCurrentProcess's pseudo-handle, as on Windows: -1, never a real handle.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

}  // namespace

SimulatedPlatform::SimulatedPlatform() {
  // The program itself: running, and never ending while it runs.
  processes_[kProgramId].age = Age::kSameTick;
}
SimulatedPlatform::~SimulatedPlatform() = default;

void SimulatedPlatform::ProcessEndsAfter(DWORD process_id,
                                         std::uint64_t milliseconds) {
  Process& process = processes_[process_id];
  process.ends_at = now_ms_ + milliseconds;
  process.refuses_open = false;
}

void SimulatedPlatform::ProcessNeverEnds(DWORD process_id) {
  Process& process = processes_[process_id];
  process.ends_at.reset();
  process.refuses_open = false;
}

void SimulatedPlatform::ProcessRefusesOpen(DWORD process_id) {
  Process& process = processes_[process_id];
  process.ends_at.reset();
  process.refuses_open = true;
}

void SimulatedPlatform::ProcessCreated(DWORD process_id, Age age) {
  processes_[process_id].age = age;
}

void SimulatedPlatform::TerminationTakes(
    DWORD process_id, std::optional<std::uint64_t> milliseconds) {
  processes_[process_id].termination_ms = milliseconds;
}

void SimulatedPlatform::SetInterpreter(Interpreter behaviour,
                                       std::uint64_t milliseconds) {
  interpreter_ = behaviour;
  interpreter_ms_ = milliseconds;
}

void SimulatedPlatform::Fail(const std::string& call, int occurrence) {
  failures_[call] = occurrence;
}

bool SimulatedPlatform::Fails(const std::string& call) {
  const int count = ++calls_[call];
  const auto failure = failures_.find(call);
  return failure != failures_.end() &&
         (failure->second == 0 || failure->second == count);
}

bool SimulatedPlatform::HasEnded(const Process& process) const {
  return process.ends_at && *process.ends_at <= now_ms_;
}

bool SimulatedPlatform::IsRunning(DWORD process_id) const {
  const auto found = processes_.find(process_id);
  return found != processes_.end() && !HasEnded(found->second);
}

std::optional<UINT> SimulatedPlatform::TerminationCode(DWORD process_id) const {
  const auto found = processes_.find(process_id);
  if (found == processes_.end()) return std::nullopt;
  return found->second.termination_code;
}

HANDLE SimulatedPlatform::NewHandle(DWORD process_id) {
  // Distinct, non-null, never dereferenced.
  HANDLE handle = reinterpret_cast<HANDLE>(next_handle_++ << 4);
  handles_[handle] = Handle{process_id};
  return handle;
}

SimulatedPlatform::Handle* SimulatedPlatform::Find(HANDLE handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

std::string SimulatedPlatform::Name(HANDLE handle) const {
  if (handle == nullptr) return "null";
  const auto found = handles_.find(handle);
  if (found == handles_.end())
    return "unknown " + Hex(reinterpret_cast<std::uintptr_t>(handle));
  return "H" + std::to_string(reinterpret_cast<std::uintptr_t>(handle) >> 4);
}

HANDLE SimulatedPlatform::OpenProcess(DWORD access, BOOL inherit,
                                      DWORD process_id) {
  HANDLE handle = nullptr;
  const auto found = processes_.find(process_id);
  const bool fails = Fails("OpenProcess");
  // An ended process is gone from the device and cannot be opened. An
  // injected failure is a refusal.
  if (fails) {
    last_error_ = ERROR_ACCESS_DENIED;
  } else if (found == processes_.end() || HasEnded(found->second)) {
    last_error_ = ERROR_INVALID_PARAMETER;
  } else if (found->second.open_error != ERROR_SUCCESS) {
    last_error_ = found->second.open_error;
  } else if (found->second.refuses_open) {
    last_error_ = ERROR_ACCESS_DENIED;
  } else {
    handle = NewHandle(process_id);
  }
  Record("OpenProcess(" + Hex(access) + ", " + std::to_string(inherit) + ", " +
         std::to_string(process_id) + ") = " + Name(handle));
  return handle;
}

DWORD SimulatedPlatform::WaitForSingleObject(HANDLE handle,
                                             DWORD milliseconds) {
  const std::string call =
      "WaitForSingleObject(" + Name(handle) + ", " +
      (milliseconds == INFINITE ? std::string("INFINITE")
                                : std::to_string(milliseconds)) +
      ")";
  DWORD result = WAIT_FAILED;
  const Handle* held = Find(handle);
  if (!Fails("WaitForSingleObject") && held != nullptr && held->closes == 0) {
    Process& process = processes_[held->process_id];
    if (HasEnded(process)) {
      result = WAIT_OBJECT_0;
    } else if (process.ends_at &&
               (milliseconds == INFINITE ||
                *process.ends_at - now_ms_ <= milliseconds)) {
      now_ms_ = *process.ends_at;
      result = WAIT_OBJECT_0;
    } else if (milliseconds == INFINITE) {
      // The program would block for good; the simulation reports it and
      // returns rather than hang the test.
      Record(call + " = blocks forever");
      return WAIT_FAILED;
    } else {
      now_ms_ += milliseconds;
      result = WAIT_TIMEOUT;
    }
  }
  Record(call + " = " + WaitResult(result) + " at " + std::to_string(now_ms_) +
         " ms");
  return result;
}

BOOL SimulatedPlatform::TerminateProcess(HANDLE process, UINT exit_code) {
  BOOL result = FALSE;
  const Handle* held = Find(process);
  if (!Fails("TerminateProcess") && held != nullptr && held->closes == 0) {
    Process& target = processes_[held->process_id];
    if (!HasEnded(target)) {
      target.termination_code = exit_code;
      if (target.termination_ms) {
        const std::uint64_t gone = now_ms_ + *target.termination_ms;
        if (!target.ends_at || *target.ends_at > gone) target.ends_at = gone;
      }
    }
    result = TRUE;
  }
  Record("TerminateProcess(" + Name(process) + ", " + Hex(exit_code) +
         ") = " + std::to_string(result));
  return result;
}

BOOL SimulatedPlatform::CloseHandle(HANDLE handle) {
  const std::string name = Name(handle);
  Handle* held = Find(handle);
  const bool fails = Fails("CloseHandle");
  BOOL result = FALSE;
  if (held == nullptr) {
    unknown_closes_.push_back(name);
  } else {
    // A failed close still counts: the caller may not close it again.
    ++held->closes;
    result = (!fails && held->closes == 1) ? TRUE : FALSE;
  }
  Record("CloseHandle(" + name + ") = " + std::to_string(result));
  return result;
}

HANDLE SimulatedPlatform::GetCurrentProcess() { return kCurrentProcess; }

BOOL SimulatedPlatform::GetProcessTimes(HANDLE process, FILETIME* creation,
                                        FILETIME* exit, FILETIME* kernel,
                                        FILETIME* user) {
  const bool current = process == kCurrentProcess;
  const Handle* held = current ? nullptr : Find(process);
  BOOL result = FALSE;
  if (!Fails("GetProcessTimes") &&
      (current || (held != nullptr && held->closes == 0))) {
    const Process& target = processes_[current ? kProgramId : held->process_id];
    std::uint64_t created = kProgramCreated;
    if (target.age == Age::kOlder) created -= kTicksPerSecond;
    if (target.age == Age::kYounger) created += 1;
    *creation = FILETIME{static_cast<DWORD>(created),
                         static_cast<DWORD>(created >> 32)};
    *exit = *kernel = *user = FILETIME{0, 0};
    result = TRUE;
  }
  Record("GetProcessTimes(" +
         (current ? std::string("current process") : Name(process)) +
         ") = " + std::to_string(result));
  return result;
}

BOOL SimulatedPlatform::SignalArmed() {
  if (Fails("SignalArmed")) {
    Record("SignalArmed() = 0");
    return FALSE;
  }
  Record("SignalArmed()");
  return TRUE;
}

BOOL SimulatedPlatform::IsChildOfCurrentProcess(HANDLE process) {
  const Handle* held = Find(process);
  const BOOL result =
      held != nullptr && processes_[held->process_id].child ? TRUE : FALSE;
  Record("IsChildOfCurrentProcess(" + Name(process) +
         ") = " + std::to_string(result));
  return result;
}

BOOL SimulatedPlatform::ShellExecuteEx(SHELLEXECUTEINFO* info) {
  LaunchLog log{};
  log.cbSize = info->cbSize;
  log.fMask = info->fMask;
  log.hwnd_null = info->hwnd == nullptr;
  log.verb = TextOf(info->lpVerb);
  log.file = TextOf(info->lpFile);
  log.parameters = TextOf(info->lpParameters);
  log.directory = TextOf(info->lpDirectory);
  log.parameters_null = info->lpParameters == nullptr;
  log.directory_null = info->lpDirectory == nullptr;
  log.nShow = info->nShow;
  log.other_fields_zero = info->hInstApp == nullptr &&
                          info->lpIDList == nullptr &&
                          info->lpClass == nullptr &&
                          info->hkeyClass == nullptr && info->dwHotKey == 0 &&
                          info->hIcon == nullptr && info->hProcess == nullptr;
  launches_.push_back(log);

  const bool is_interpreter = log.file == u"Cmd";
  BOOL result = TRUE;
  if (Fails("ShellExecuteEx") ||
      (is_interpreter && interpreter_ == Interpreter::kMissing))
    result = FALSE;
  if (result && is_interpreter) {
    for (const std::u16string& file : interpreter_creates_)
      executable_errors_.erase(file);
  }
  if (result && is_interpreter && (info->fMask & SEE_MASK_NOCLOSEPROCESS) &&
      interpreter_ != Interpreter::kNoHandle) {
    const DWORD process_id = next_process_id_++;
    if (interpreter_ == Interpreter::kNeverEnds)
      ProcessNeverEnds(process_id);
    else
      ProcessEndsAfter(process_id, interpreter_ms_);
    ProcessCreated(process_id, Age::kYounger);
    processes_[process_id].exit_code = interpreter_exit_code_;
    info->hProcess = NewHandle(process_id);
  }
  Record("ShellExecuteEx(" + Quoted(info->lpFile) + ", " +
         Quoted(info->lpParameters) + ", mask " + Hex(info->fMask) +
         ") = " + std::to_string(result) +
         (info->hProcess ? ", process " + Name(info->hProcess) : ""));
  return result;
}

DWORD SimulatedPlatform::LaunchExecutable(const LaunchPlan& plan,
                                          const LPCWSTR* words,
                                          DWORD word_count,
                                          LPCWSTR command_line,
                                          DWORD* process_id) {
  const std::u16string file(plan.found());
  std::string entry = "LaunchExecutable(" + Quoted(file.c_str()) + ", [";
  for (DWORD i = 0; i < word_count; ++i)
    entry += (i ? ", " : "") + Quoted(words[i]);
  entry += "], " + Quoted(command_line) + ") = ";
  const auto error = executable_errors_.find(file);
  DWORD result = ERROR_SUCCESS;
  if (Fails("LaunchExecutable"))
    result = ERROR_ACCESS_DENIED;
  else if (error != executable_errors_.end())
    result = error->second;
  if (result == ERROR_SUCCESS) {
    *process_id = next_process_id_++;
    ProcessNeverEnds(*process_id);
    ProcessCreated(*process_id, Age::kYounger);
    if (!launched_ends_.empty()) {
      const LaunchedEnd& end = launched_ends_.front();
      processes_[*process_id].ends_at = now_ms_ + end.after_ms;
      processes_[*process_id].end = end.end;
      launched_ends_.erase(launched_ends_.begin());
    }
    last_launched_ = *process_id;
    entry += "0, process " + std::to_string(*process_id);
  } else {
    entry += std::to_string(result);
  }
  Record(entry);
  return result;
}

DWORD SimulatedPlatform::CheckExecutable(LPCWSTR file, const LPCWSTR* words,
                                         DWORD word_count,
                                         LPCWSTR /*command_line*/,
                                         LaunchPlan& plan) {
  const std::u16string name = TextOf(file);
  DWORD result = ERROR_SUCCESS;
  const auto error = executable_errors_.find(name);
  if (Fails("CheckExecutable"))
    result = ERROR_ACCESS_DENIED;
  else if (error != executable_errors_.end())
    result = error->second;
  const auto found = executable_paths_.find(name);
  const std::u16string path =
      found != executable_paths_.end() ? found->second : name;
  if (result == ERROR_SUCCESS) plan.SetFound(path);
  // The device runs a batch file as Windows does, through cmd.exe by cmd's
  // rules; whether it may is the failure set for it, if any.
  if (NamesBatchFile(result == ERROR_SUCCESS ? path : name)) {
    PlanBatchLaunch(u"cmd.exe", result == ERROR_SUCCESS ? path : name,
                    word_count > 1 ? words + 1 : nullptr,
                    word_count > 1 ? word_count - 1 : 0, plan);
  } else {
    plan.set_way(LaunchWay::kDirectly);
    plan.SetProgram(plan.found());
  }
  plan.set_error(result);
  std::string entry = "CheckExecutable(" + Quoted(file) + ") = ";
  if (result != ERROR_SUCCESS) {
    Record(entry + std::to_string(result));
    return result;
  }
  Record(entry + "0, " + Quoted(path.c_str()));
  return ERROR_SUCCESS;
}

DWORD SimulatedPlatform::CheckInterpreter() {
  const DWORD result =
      Fails("CheckInterpreter") || interpreter_ == Interpreter::kMissing
          ? ERROR_FILE_NOT_FOUND
          : ERROR_SUCCESS;
  Record("CheckInterpreter() = " + std::to_string(result));
  return result;
}

DWORD SimulatedPlatform::WatchLaunched(DWORD process_id, DWORD milliseconds,
                                       ProcessEnd* end) {
  std::string entry = "WatchLaunched(" + std::to_string(process_id) + ", " +
                      std::to_string(milliseconds) + ") = ";
  DWORD result = WAIT_FAILED;
  if (Fails("WatchLaunched") || process_id != last_launched_) {
    entry += "failed";
  } else {
    const Process& target = processes_[process_id];
    if (target.ends_at && *target.ends_at <= now_ms_ + milliseconds) {
      if (*target.ends_at > now_ms_) now_ms_ = *target.ends_at;
      *end = target.end;
      result = WAIT_OBJECT_0;
      entry += target.end.signalled ? "signal " : "exit code ";
      entry += std::to_string(target.end.value);
    } else {
      now_ms_ += milliseconds;
      result = WAIT_TIMEOUT;
      entry += "running";
    }
  }
  Record(entry);
  return result;
}

BOOL SimulatedPlatform::GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  const Handle* held = Find(process);
  if (held == nullptr || held->closes != 0) return FALSE;
  const Process& target = processes_[held->process_id];
  if (!HasEnded(target))
    *exit_code = STILL_ACTIVE;
  else
    *exit_code =
        target.termination_code ? *target.termination_code : target.exit_code;
  return TRUE;
}

BOOL SimulatedPlatform::RequestClose(HANDLE process) {
  BOOL result = FALSE;
  const Handle* held = Find(process);
  if (!Fails("RequestClose") && held != nullptr && held->closes == 0) {
    Process& target = processes_[held->process_id];
    if (!HasEnded(target)) {
      result = TRUE;
      if (target.closes_after) {
        const std::uint64_t gone = now_ms_ + *target.closes_after;
        if (!target.ends_at || *target.ends_at > gone) target.ends_at = gone;
      }
    }
  }
  Record("RequestClose(" + Name(process) + ") = " + std::to_string(result));
  return result;
}

void SimulatedPlatform::WriteLog(LPCWSTR line) {
  if (log_enabled_) log_.push_back(Narrow(TextOf(line)));
}

BOOL SimulatedPlatform::WriteStandard(DWORD stream, LPCWSTR text) {
  const BOOL result = Fails("WriteStandard") ? FALSE : TRUE;
  Record(std::string("WriteStandard(") +
         (stream == STD_OUTPUT_HANDLE ? "out" : "err") + ", " + Quoted(text) +
         ") = " + std::to_string(result));
  return result;
}

int SimulatedPlatform::MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption,
                                  UINT type) {
  const int result = Fails("MessageBox") ? 0 : IDOK;
  Record("MessageBox(" +
         (owner ? Hex(reinterpret_cast<std::uintptr_t>(owner))
                : std::string("0")) +
         ", " + Quoted(text) + ", " + Quoted(caption) + ", " + Hex(type) +
         ") = " + std::to_string(result));
  return result;
}

HRESULT SimulatedPlatform::CoCreateInstance(const GUID& class_id,
                                            IUnknown* outer, DWORD context,
                                            const GUID& interface_id,
                                            void** object) {
  HRESULT result = REGDB_E_CLASSNOTREG;
  *object = nullptr;
  if (Fails("CoCreateInstance")) {
    result = E_FAIL;
  } else if (touch_lock_installed_ && class_id == CLSID_TouchLock) {
    if (interface_id == IID_ITouchLock && outer == nullptr &&
        context == CLSCTX_INPROC_SERVER) {
      touch_locks_.push_back(std::make_unique<SimulatedTouchLock>(
          [this](std::string entry) { Record(std::move(entry)); },
          [this](const char* call) { return Fails(call); }));
      *object = static_cast<ITouchLock*>(touch_locks_.back().get());
      result = S_OK;
    } else {
      result = E_NOINTERFACE;
    }
  }
  Record("CoCreateInstance(" +
         std::string(class_id == CLSID_TouchLock ? "CLSID_TouchLock"
                                                 : "other class") +
         ", " + (outer ? "outer" : "null") + ", " + Hex(context) + ", " +
         (interface_id == IID_ITouchLock ? "IID_ITouchLock" : "other iid") +
         ") = " + Hex(static_cast<std::uint32_t>(result)));
  return result;
}

WCHAR SimulatedPlatform::towlower(WCHAR c) { return WideToLower(c); }
WCHAR SimulatedPlatform::towupper(WCHAR c) { return WideToUpper(c); }

int SimulatedPlatform::iswctype(WCHAR c, std::uint16_t char_class) {
  return char_class == CT_SPACE && IsWideSpace(c) ? CT_SPACE : 0;
}

LONG SimulatedPlatform::_wtol(LPCWSTR text) {
  return WideToLong(text, IsWideSpace);
}

std::vector<std::string> SimulatedPlatform::Problems() const {
  std::vector<std::string> problems;
  for (const auto& [handle, held] : handles_) {
    if (held.closes != 1)
      problems.push_back(Name(handle) + " closed " +
                         std::to_string(held.closes) + " times");
  }
  for (const std::string& name : unknown_closes_)
    problems.push_back("close of " + name);
  for (std::size_t i = 0; i < touch_locks_.size(); ++i) {
    const SimulatedTouchLock& lock = *touch_locks_[i];
    const std::string name = "touch lock " + std::to_string(i + 1);
    if (lock.references() != 0 || lock.over_releases() != 0)
      problems.push_back(
          name + " has " + std::to_string(lock.references()) + " references, " +
          std::to_string(lock.over_releases()) + " releases too many");
    if (lock.enables() != lock.disables())
      problems.push_back(name + " disabled " + std::to_string(lock.disables()) +
                         " times, enabled " + std::to_string(lock.enables()));
    if (lock.reserved_calls() != 0 || lock.calls_after_release() != 0)
      problems.push_back(name + " called wrongly");
  }
  return problems;
}

}  // namespace lazarix::simulated
