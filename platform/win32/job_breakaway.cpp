#include "platform/win32/job_breakaway.h"

#include <cstddef>
#include <utility>

#include "platform/win32/input_idle.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace lazarix {
namespace {

constexpr wchar_t kVariable[] = L"LAZARIX_JOB_COPY";
constexpr wchar_t kLogVariable[] = L"LAZARIX_LOG";
// Four numbers of up to 20 digits, three spaces and the terminating zero.
constexpr DWORD kValueRoom = 96;

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  void reset() {
    if (HANDLE handle = std::exchange(handle_, nullptr)) ::CloseHandle(handle);
  }

 private:
  HANDLE handle_;
};

// Memory from the process heap, freed with the block; null when refused.
class HeapBlock {
 public:
  explicit HeapBlock(std::size_t size)
      : memory_(::HeapAlloc(::GetProcessHeap(), 0, size)) {}
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() {
    if (memory_ != nullptr) ::HeapFree(::GetProcessHeap(), 0, memory_);
  }
  void* get() const { return memory_; }

 private:
  void* memory_;
};

std::uint64_t OwnCreationTime() {
  FILETIME times[4];
  if (!::GetProcessTimes(::GetCurrentProcess(), &times[0], &times[1], &times[2],
                         &times[3]))
    return 0;
  return (std::uint64_t{times[0].dwHighDateTime} << 32) |
         times[0].dwLowDateTime;
}

// Appends `value` in decimal; returns the end.
wchar_t* AppendDecimal(std::uint64_t value, wchar_t* out) {
  wchar_t digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Reads a decimal number up to `end` (a character that is not a digit);
// false when there is no digit or the number does not fit.
bool ReadDecimal(const wchar_t*& text, wchar_t end, std::uint64_t* value) {
  *value = 0;
  const wchar_t* start = text;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(*text - L'0');
    if (*value > (UINT64_MAX - digit) / 10) return false;
    *value = *value * 10 + digit;
  }
  return text != start && *text++ == end;
}

// The caller's reserved block, where the copy looks for the ready pipe.
void SetReadyBlock(const win32::ReadyPipe& ready, STARTUPINFOW& startup) {
  if (!ready.present()) return;
  startup.cbReserved2 = ready.block_size();
  startup.lpReserved2 = const_cast<LPBYTE>(ready.block());
}

bool InJob() {
  BOOL in_job = FALSE;
  return ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job) &&
         in_job != FALSE;
}

// The handles the copy inherits: `link`'s, the ready pipe's and the
// standard handles this process may hand on, each once; returns their
// number. The list holds no
// other handle: one the caller left inheritable (the end of a pipe it reads
// to its end) must not be kept open by the copy.
DWORD InheritedHandles(const HANDLE (&link)[2], const win32::ReadyPipe& ready,
                       HANDLE (&list)[6], HANDLE (&standard)[3]) {
  DWORD count = 0;
  for (const HANDLE handle : link) list[count++] = handle;
  if (ready.present()) list[count++] = ready.handle();
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    standard[i] = nullptr;
    const HANDLE handle = ::GetStdHandle(kStreams[i]);
    DWORD flags = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::GetHandleInformation(handle, &flags) ||
        (flags & HANDLE_FLAG_INHERIT) == 0)
      continue;
    standard[i] = handle;
    bool listed = false;
    for (DWORD j = 0; j < count; ++j) listed = listed || list[j] == handle;
    if (!listed) list[count++] = handle;
  }
  return count;
}

// A job that kills the copy should this process die before the copy runs
// on its own, and that its children leave silently; null when refused.
HANDLE MakeStartingJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                 &limits, sizeof(limits))) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Lets the copy outlive this process: from here on it guards itself.
void ReleaseFromStartingJob(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                            sizeof(limits));
}

// Starts this program again, outside the caller's job and inside `job`
// (when there is one), with the caller's command line, the handles above
// and the caller's reserved block.
bool StartCopy(const HANDLE (&link)[2], const win32::ReadyPipe& ready,
               HANDLE job, PROCESS_INFORMATION* copy) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // CreateProcessW may write to the command line it is given.
  const wchar_t* caller_line = ::GetCommandLineW();
  const std::size_t line_size =
      (static_cast<std::size_t>(::lstrlenW(caller_line)) + 1) * sizeof(wchar_t);
  const HeapBlock line(line_size);
  const DWORD attributes = job != nullptr ? 2 : 1;
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, attributes, 0, &list_size);
  const HeapBlock storage(list_size);
  if (line.get() == nullptr || storage.get() == nullptr) return false;
  ::CopyMemory(line.get(), caller_line, line_size);
  auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(list, attributes, 0, &list_size))
    return false;
  HANDLE inherited[6];
  HANDLE standard[3];
  const DWORD count = InheritedHandles(link, ready, inherited, standard);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0];
  startup.StartupInfo.hStdOutput = standard[1];
  startup.StartupInfo.hStdError = standard[2];
  startup.lpAttributeList = list;
  SetReadyBlock(ready, startup.StartupInfo);
  HANDLE jobs[] = {job};
  const bool started =
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherited, count * sizeof(HANDLE), nullptr,
                                  nullptr) &&
      (job == nullptr ||
       ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST,
                                   jobs, sizeof(jobs), nullptr, nullptr)) &&
      ::CreateProcessW(path, static_cast<wchar_t*>(line.get()), nullptr,
                       nullptr, TRUE,
                       CREATE_BREAKAWAY_FROM_JOB | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, copy);
  ::DeleteProcThreadAttributeList(list);
  return started;
}

}  // namespace

JobCopyLink::JobCopyLink(JobCopyLink&& other) noexcept
    : event_(std::exchange(other.event_, nullptr)),
      original_(std::exchange(other.original_, nullptr)),
      original_ended_(other.original_ended_),
      process_id_(other.process_id_),
      creation_time_(other.creation_time_),
      copy_(std::exchange(other.copy_, false)) {}

JobCopyLink& JobCopyLink::operator=(JobCopyLink&& other) noexcept {
  if (this != &other) {
    if (event_ != nullptr) ::CloseHandle(event_);
    if (original_ != nullptr) ::CloseHandle(original_);
    event_ = std::exchange(other.event_, nullptr);
    original_ = std::exchange(other.original_, nullptr);
    original_ended_ = other.original_ended_;
    process_id_ = other.process_id_;
    creation_time_ = other.creation_time_;
    copy_ = std::exchange(other.copy_, false);
  }
  return *this;
}

JobCopyLink::~JobCopyLink() {
  if (event_ != nullptr) ::CloseHandle(event_);
  if (original_ != nullptr) ::CloseHandle(original_);
}

JobCopyLink JobCopyLink::Take() {
  JobCopyLink link;
  wchar_t value[kValueRoom];
  const DWORD length = ::GetEnvironmentVariableW(kVariable, value, kValueRoom);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return link;
  ::SetEnvironmentVariableW(kVariable, nullptr);
  if (length >= kValueRoom) return link;
  const wchar_t* text = value;
  std::uint64_t event = 0;
  std::uint64_t original = 0;
  std::uint64_t process_id = 0;
  std::uint64_t creation_time = 0;
  if (!ReadDecimal(text, L' ', &event) || !ReadDecimal(text, L' ', &original) ||
      !ReadDecimal(text, L' ', &process_id) ||
      !ReadDecimal(text, L'\0', &creation_time) || event == 0 ||
      original == 0 || event > UINTPTR_MAX || original > UINTPTR_MAX ||
      process_id > UINT32_MAX)
    return link;
  link.event_ = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(event));
  link.original_ =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(original));
  link.process_id_ = static_cast<std::uint32_t>(process_id);
  link.creation_time_ = creation_time;
  link.copy_ = true;
  return link;
}

bool JobCopyLink::SignalArmed() {
  if (event_ == nullptr) return !original_ended_;
  // Ended means the caller gave up: it waits for nothing any more, and what
  // it asked for is no longer wanted. A wait that fails is no such news.
  original_ended_ = ::WaitForSingleObject(original_, 0) == WAIT_OBJECT_0;
  if (!original_ended_) ::SetEvent(event_);
  ::CloseHandle(std::exchange(event_, nullptr));
  ::CloseHandle(std::exchange(original_, nullptr));
  return !original_ended_;
}

std::optional<int> RunCopyOutsideJob(const wchar_t* log_path,
                                     win32::ReadyPipe& ready) {
  if (!InJob()) return std::nullopt;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  OwnedHandle armed(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  if (armed.get() == nullptr) return std::nullopt;
  HANDLE self = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(),
                         ::GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0))
    return std::nullopt;
  OwnedHandle original(self);

  wchar_t value[kValueRoom];
  wchar_t* end =
      AppendDecimal(reinterpret_cast<std::uintptr_t>(armed.get()), value);
  *end++ = L' ';
  end = AppendDecimal(reinterpret_cast<std::uintptr_t>(original.get()), end);
  *end++ = L' ';
  end = AppendDecimal(::GetCurrentProcessId(), end);
  *end++ = L' ';
  *AppendDecimal(OwnCreationTime(), end) = L'\0';
  if (!::SetEnvironmentVariableW(kVariable, value)) return std::nullopt;
  if (log_path != nullptr &&
      !::SetEnvironmentVariableW(kLogVariable, log_path)) {
    ::SetEnvironmentVariableW(kVariable, nullptr);
    return std::nullopt;
  }
  // Once the copy is armed, this process becomes input-idle: that must be
  // one quick call, as a caller that gives up in between ends a run that
  // goes on.
  PrepareForMessageCalls();
  PROCESS_INFORMATION copy = {};
  OwnedHandle job(MakeStartingJob());
  const HANDLE link[] = {armed.get(), original.get()};
  bool started = ready.Expose() && StartCopy(link, ready, job.get(), &copy);
  // Where a job cannot be given at the start (before Windows 10), the copy
  // starts as it always did.
  if (!started && job.get() != nullptr) {
    job.reset();
    started = ready.Expose() && StartCopy(link, ready, nullptr, &copy);
  }
  // Only the copy may see its variable; without one, this process runs the
  // program. The log's variable stays, for every generation.
  ::SetEnvironmentVariableW(kVariable, nullptr);
  ready.Hide();
  original.reset();
  if (!started) return std::nullopt;
  if (job.get() != nullptr) ReleaseFromStartingJob(job.get());
  job.reset();
  // The copy writes the line; the reader's end-of-file must not wait for
  // this process too.
  ready.Release();
  ::CloseHandle(copy.hThread);
  OwnedHandle process(copy.hProcess);

  // Not a message wait: this process must not look idle to the caller before
  // the copy holds the caller's process. A copy that ends unarmed never makes
  // it idle.
  HANDLE events[] = {armed.get(), process.get()};
  if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
    BecomeInputIdle();
  armed.reset();
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  if (!::GetExitCodeProcess(process.get(), &code)) code = 1;
  return static_cast<int>(code);
}

}  // namespace lazarix
