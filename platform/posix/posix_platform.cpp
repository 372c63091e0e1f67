#include "platform/posix/posix_platform.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_plan.h"
#include "platform/posix/child_watch.h"
#include "platform/posix/evdev_touch_lock.h"
#include "platform/posix/executable_check.h"
#include "platform/posix/executable_launch.h"
#include "platform/posix/inherited_state.h"
#include "platform/posix/message_output.h"
#include "platform/posix/pidfs_order.h"
#include "platform/posix/previous_process.h"
#include "platform/posix/proc_start_time.h"
#include "platform/posix/service_handover.h"
#include "platform/posix/service_scope.h"
#include "platform/posix/shell_launch.h"
#include "platform/posix/utf8_text.h"
#include "platform/posix/word_split.h"
#include "platform/shown_text.h"
#include "platform/touch_lock_component.h"
#include "platform/wide_ctype.h"
#include "platform/wide_to_long.h"

namespace lazarix {
namespace {

constexpr UINT kIconMask = 0xF0;
// A diagnostic names the program, not a megabyte of a hostile name.
constexpr std::size_t kMaxShownName = 512;
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

std::string ToUtf8(LPCWSTR text) {
  return text != nullptr ? posix::EncodeUtf8(text) : std::string();
}

// The seam's error for a launch's or a check's errno.
DWORD LaunchError(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_FILE_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case posix::kThisProgram:
      return ERROR_THIS_PROGRAM;
    // Still open for writing: an updater that has not closed it yet.
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    // RLIMIT_NPROC reached, or the kernel's own limit on tasks.
    case EAGAIN:
      return ERROR_NO_PROC_SLOTS;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// `utf8` between quotes, escaped as every line shows a value (see
// shown_text.h): a newline in a file name cannot forge a line of the log.
std::string Shown(std::string_view utf8) {
  std::u16string shown;
  ShowQuoted(posix::DecodeUtf8(utf8), [&](char16_t unit) { shown += unit; });
  return posix::EncodeUtf8(shown);
}

bool IsInterpreterCall(std::u16string_view file, std::u16string_view params) {
  return file == u"Cmd" && params.starts_with(u"/c ");
}

// The seam's code for an errno of ProcessTable::Open.
DWORD OpenError(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ESRCH:
      return ERROR_INVALID_PARAMETER;
    case EINVAL:
      return ERROR_THREAD_NOT_PROCESS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      // Not one the seam names: told apart by the bit of an application's
      // own codes, so it is never taken for "no such process".
      return 0x20000000u | static_cast<DWORD>(error);
  }
}

}  // namespace

PosixPlatform::PosixPlatform()
    : ready_(posix::ReadyDescriptor::FromEnvironment()),
      started_(posix::NowInStartTicks()) {
  if (!ready_.waiting()) errors_.NobodyWaits();
}

HANDLE PosixPlatform::OpenProcess(DWORD /*access*/, BOOL /*inherit*/,
                                  DWORD process_id) {
  // pidfds are always close-on-exec; nothing is inherited.
  int error = 0;
  const HANDLE process = processes_.Open(process_id, &error);
  if (!named_) named_ = process_id;
  last_error_ = OpenError(error);
  if (process != nullptr) posix::NamePreviousProcess(process_id);
  return process;
}

DWORD PosixPlatform::GetLastError() { return last_error_; }

DWORD PosixPlatform::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return processes_.Wait(handle, milliseconds);
}

BOOL PosixPlatform::TerminateProcess(HANDLE process, UINT /*exit_code*/) {
  return processes_.Kill(process) ? TRUE : FALSE;
}

BOOL PosixPlatform::CloseHandle(HANDLE handle) {
  return processes_.Close(handle) ? TRUE : FALSE;
}

DWORD PosixPlatform::GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

HANDLE PosixPlatform::GetCurrentProcess() {
  // Any value the table never gives out; it is never closed.
  return reinterpret_cast<HANDLE>(~std::uintptr_t{0});
}

BOOL PosixPlatform::GetProcessTimes(HANDLE process, FILETIME* creation,
                                    FILETIME* exit, FILETIME* kernel,
                                    FILETIME* user) {
  std::optional<std::uint64_t> created;
  if (const std::optional<std::uint64_t>& own = OwnCreationNumber()) {
    // Creation numbers, for this process and the other alike: never mixed
    // with start times.
    created = process == GetCurrentProcess()
                  ? own
                  : processes_.CreationNumber(process);
  } else {
    std::optional<std::uint64_t> ticks;
    if (process != GetCurrentProcess())
      ticks = processes_.StartTime(process);
    else
      ticks = started_ ? started_ : posix::ReadStartTime(0);
    if (ticks) created = posix::StartTimeIn100Ns(*ticks);
  }
  if (!created) return FALSE;
  *creation = FILETIME{static_cast<DWORD>(*created),
                       static_cast<DWORD>(*created >> 32)};
  *exit = *kernel = *user = FILETIME{0, 0};
  return TRUE;
}

void PosixPlatform::LeaveServiceIfMain() {
  const posix::ServiceUnit service = posix::OwnServiceUnit();
  if (service.manager == posix::ServiceManager::kNone) return;
  posix::ScopeOutcome outcome;
  if (!named_) {
    outcome.report = "scope: stayed in " + service.unit +
                     ": the named process was never opened, so it is not "
                     "the service's main process";
  } else if (!posix::SeesManagersPids()) {
    outcome.report = "scope: stayed in " + service.unit +
                     ": this program's pids are not its manager's, so its "
                     "main process cannot be told";
  } else {
    outcome = posix::LeaveService(service, *named_);
  }
  if (outcome.moved) left_service_ = service;
  if (log_.enabled()) log_.Write(outcome.report);
}

bool PosixPlatform::HandOverToService(const std::string& file,
                                      const std::vector<std::string>& words,
                                      DWORD* process_id) {
  if (left_service_.manager == posix::ServiceManager::kNone || !named_)
    return false;
  const posix::HandOver plan =
      posix::PlanSuccessorOnBus(left_service_, *named_, file, words);
  if (log_.enabled())
    for (const std::string& line : plan.report) log_.Write(line);
  if (plan.start == posix::HandOver::Start::kHere) return false;
  *process_id = plan.main_pid;
  return true;
}

BOOL PosixPlatform::SignalArmed() {
  // Before the line: the caller may end as soon as it reads it.
  LeaveServiceIfMain();
  // The line first: a caller that reads until end-of-file sees it before
  // the inherited descriptors close.
  if (ready_.Signal() == posix::ReadyDescriptor::Delivery::kNoRoom &&
      log_.enabled())
    log_.Write("ready: no room for the line within " +
               std::to_string(posix::kReadyWriteBoundMs) +
               " ms; going on as if nobody waited");
  errors_.Arm();
  posix::CloseInheritedDescriptors();
  return TRUE;
}

BOOL PosixPlatform::IsChildOfCurrentProcess(HANDLE process) {
  return processes_.IsChild(process) ? TRUE : FALSE;
}

const std::optional<std::uint64_t>& PosixPlatform::OwnCreationNumber() {
  // Read when first asked, after the named process is opened: nothing comes
  // between the program's start and that open.
  if (!own_number_read_) {
    own_number_ = posix::OwnCreationNumber();
    own_number_read_ = true;
  }
  return own_number_;
}

BOOL PosixPlatform::ShellExecuteEx(SHELLEXECUTEINFO* info) {
  if (info == nullptr) return FALSE;
  // Every verb opens; there is no other action on this platform.
  const std::u16string_view file = info->lpFile ? info->lpFile : u"";
  const std::u16string_view params =
      info->lpParameters ? info->lpParameters : u"";

  // A caller that asks for the process handle waits for the process, so it
  // stays in this program's process group; any other launch is handed off.
  const posix::Placement where = (info->fMask & SEE_MASK_NOCLOSEPROCESS)
                                     ? posix::Placement::kProgramGroup
                                     : posix::Placement::kNewSession;
  // A successor handed over: the service's manager may start it, or have
  // an instance already.
  if (where == posix::Placement::kNewSession &&
      left_service_.manager != posix::ServiceManager::kNone) {
    std::string path = posix::kInterpreterPath;
    std::vector<std::string> words;
    if (IsInterpreterCall(file, params)) {
      words = {path, "-c", "--", posix::EncodeUtf8(params.substr(3))};
    } else {
      path = posix::ResolveExecutable(posix::EncodeUtf8(file)).path;
      words.push_back(posix::EncodeUtf8(file));
      if (!posix::SplitWords(posix::EncodeUtf8(params), words)) path.clear();
    }
    DWORD process_id = 0;
    if (!path.empty() && HandOverToService(path, words, &process_id)) {
      if (log_.enabled())
        log_.Write("shell: nothing started; the service's main process is " +
                   std::to_string(process_id));
      return TRUE;
    }
  }
  posix::LaunchResult result;
  std::string shown;  // the program named in a failure
  if (IsInterpreterCall(file, params)) {
    shown = "/bin/sh";
    result =
        posix::LaunchInterpreter(posix::EncodeUtf8(params.substr(3)), where);
  } else {
    shown = posix::EncodeUtf8(file);
    result = posix::LaunchFile(shown, posix::EncodeUtf8(params), where);
  }

  if (result.child < 0) {
    if (log_.enabled())
      log_.Write("shell: cannot launch " + Shown(shown) + ": " +
                 result.failure);
    if ((info->fMask & SEE_MASK_FLAG_NO_UI) == 0) {
      // The shell's own error report; never in the program's "Lazarix: "
      // form, which belongs to its error box.
      if (shown.size() > kMaxShownName)
        shown = shown.substr(0, kMaxShownName) + "...";
      errors_.Write("cannot launch \"" + shown + "\": " + result.failure +
                    "\n");
    }
    return FALSE;
  }
  if (log_.enabled())
    log_.Write("shell: started " + Shown(shown) + ", process " +
               std::to_string(result.child));
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
    info->hProcess = processes_.OpenChild(result.child);
  return TRUE;
}

DWORD PosixPlatform::LaunchExecutable(const LaunchPlan& plan,
                                      const LPCWSTR* words, DWORD word_count,
                                      LPCWSTR /*command_line*/,
                                      DWORD* process_id) {
  std::vector<std::string> argv;
  argv.reserve(word_count);
  for (DWORD i = 0; i < word_count; ++i) argv.push_back(ToUtf8(words[i]));
  const std::string file = ToUtf8(plan.program());
  if (HandOverToService(file, argv, process_id)) return ERROR_SUCCESS;
  const posix::ExecutableLaunch launch = posix::LaunchExecutable(file, argv);
  if (launch.child >= 0) {
    // Not waited for: init adopts and reaps it once this program exits.
    *process_id = static_cast<DWORD>(launch.child);
    return ERROR_SUCCESS;
  }
  return LaunchError(launch.error);
}

DWORD PosixPlatform::CheckExecutable(LPCWSTR file, const LPCWSTR* /*words*/,
                                     DWORD /*word_count*/,
                                     LPCWSTR /*command_line*/,
                                     LaunchPlan& plan) {
  // Always by itself: Linux has no interpreter between the program and a
  // file of any name.
  plan.set_way(LaunchWay::kDirectly);
  const posix::ResolvedExecutable found =
      posix::ResolveExecutable(ToUtf8(file));
  DWORD error = LaunchError(found.error);
  if (!found.path.empty()) {
    const std::u16string path = posix::DecodeUtf8(found.path);
    error =
        path.size() < MaxExecutablePath ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    if (error == ERROR_SUCCESS) {
      plan.SetFound(path);
      plan.SetProgram(path);
    }
  }
  if (!found.interpreter.empty())
    plan.SetInterpreter(posix::DecodeUtf8(found.interpreter));
  plan.set_error(error);
  return error;
}

DWORD PosixPlatform::CheckInterpreter() {
  return LaunchError(posix::CheckRunnable(posix::kInterpreterPath).error);
}

BOOL PosixPlatform::GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  return processes_.ExitCode(process, *exit_code) ? TRUE : FALSE;
}

DWORD PosixPlatform::WatchLaunched(DWORD process_id, DWORD milliseconds,
                                   ProcessEnd* end) {
  const posix::ChildEnd child =
      posix::WatchChild(static_cast<pid_t>(process_id), milliseconds);
  switch (child.state) {
    case posix::ChildEnd::State::kRunning:
      return WAIT_TIMEOUT;
    case posix::ChildEnd::State::kEnded:
      end->signalled = child.signalled;
      end->value = static_cast<DWORD>(child.value);
      return WAIT_OBJECT_0;
    case posix::ChildEnd::State::kFailed:
      break;
  }
  return WAIT_FAILED;
}

BOOL PosixPlatform::RequestClose(HANDLE process) {
  return processes_.AskToClose(process) ? TRUE : FALSE;
}

BOOL PosixPlatform::LogEnabled() { return log_.enabled() ? TRUE : FALSE; }

void PosixPlatform::WriteLog(LPCWSTR line) { log_.Write(ToUtf8(line)); }

BOOL PosixPlatform::WriteStandard(DWORD stream, LPCWSTR text) {
  const std::string bytes = ToUtf8(text);
  if (stream != STD_ERROR_HANDLE)
    return posix::WriteAll(STDOUT_FILENO, bytes) ? TRUE : FALSE;
  ready_.Report(bytes);
  return errors_.Write(bytes) ? TRUE : FALSE;
}

int PosixPlatform::MessageBox(HWND /*owner*/, LPCWSTR text, LPCWSTR caption,
                              UINT type) {
  std::string line;
  int fd = STDOUT_FILENO;
  if ((type & kIconMask) == MB_ICONERROR) {
    fd = STDERR_FILENO;
    line = ToUtf8(caption) + ": ";
  }
  line += ToUtf8(text);
  line += '\n';
  if (fd == STDERR_FILENO) return errors_.Write(line) ? IDOK : 0;
  return posix::WriteAll(fd, line) ? IDOK : 0;
}

HRESULT PosixPlatform::CoCreateInstance(const GUID& class_id, IUnknown* outer,
                                        DWORD /*context*/,
                                        const GUID& interface_id,
                                        void** object) {
  if (object == nullptr) return E_FAIL;
  *object = nullptr;
  // The one class this platform serves, and it cannot be aggregated.
  if (!(class_id == CLSID_TouchLock)) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return posix::CreateEvdevTouchLock(interface_id, object);
}

WCHAR PosixPlatform::towlower(WCHAR c) { return WideToLower(c); }

WCHAR PosixPlatform::towupper(WCHAR c) { return WideToUpper(c); }

int PosixPlatform::iswctype(WCHAR c, std::uint16_t char_class) {
  return (char_class & CT_SPACE) != 0 && IsWideSpace(c) ? CT_SPACE : 0;
}

LONG PosixPlatform::_wtol(LPCWSTR text) {
  return WideToLong(text, IsWideSpace);
}

}  // namespace lazarix
