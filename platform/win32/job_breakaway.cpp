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
// Three numbers of up to 20 digits, two spaces and the terminating zero.
constexpr DWORD kValueRoom = 64;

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

// Starts this program again, outside the job, with the caller's command line
// and only `event` inherited: a handle the caller left inheritable (the end
// of a pipe it reads to its end) must not be kept open by the copy.
bool StartCopy(HANDLE event, const win32::ReadyPipe& ready,
               PROCESS_INFORMATION* copy) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // CreateProcessW may write to the command line it is given.
  const wchar_t* caller_line = ::GetCommandLineW();
  const std::size_t line_size =
      (static_cast<std::size_t>(::lstrlenW(caller_line)) + 1) * sizeof(wchar_t);
  const HeapBlock line(line_size);
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  const HeapBlock storage(list_size);
  if (line.get() == nullptr || storage.get() == nullptr) return false;
  ::CopyMemory(line.get(), caller_line, line_size);
  auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size))
    return false;
  HANDLE inherited[] = {event, ready.handle()};
  const std::size_t inherited_count = ready.present() ? 2 : 1;
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = list;
  SetReadyBlock(ready, startup.StartupInfo);
  const bool started =
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherited, inherited_count * sizeof(HANDLE),
                                  nullptr, nullptr) &&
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
      process_id_(other.process_id_),
      creation_time_(other.creation_time_),
      copy_(std::exchange(other.copy_, false)) {}

JobCopyLink& JobCopyLink::operator=(JobCopyLink&& other) noexcept {
  if (this != &other) {
    if (event_ != nullptr) ::CloseHandle(event_);
    event_ = std::exchange(other.event_, nullptr);
    process_id_ = other.process_id_;
    creation_time_ = other.creation_time_;
    copy_ = std::exchange(other.copy_, false);
  }
  return *this;
}

JobCopyLink::~JobCopyLink() {
  if (event_ != nullptr) ::CloseHandle(event_);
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
  std::uint64_t process_id = 0;
  std::uint64_t creation_time = 0;
  if (!ReadDecimal(text, L' ', &event) ||
      !ReadDecimal(text, L' ', &process_id) ||
      !ReadDecimal(text, L'\0', &creation_time) || event == 0 ||
      event > UINTPTR_MAX || process_id > UINT32_MAX)
    return link;
  link.event_ = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(event));
  link.process_id_ = static_cast<std::uint32_t>(process_id);
  link.creation_time_ = creation_time;
  link.copy_ = true;
  return link;
}

void JobCopyLink::SignalArmed() {
  if (event_ == nullptr) return;
  ::SetEvent(event_);
  ::CloseHandle(std::exchange(event_, nullptr));
}

std::optional<int> RunCopyOutsideJob(const wchar_t* log_path,
                                     win32::ReadyPipe& ready) {
  if (!InJob()) return std::nullopt;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  OwnedHandle armed(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  if (armed.get() == nullptr) return std::nullopt;

  wchar_t value[kValueRoom];
  wchar_t* end =
      AppendDecimal(reinterpret_cast<std::uintptr_t>(armed.get()), value);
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
  PROCESS_INFORMATION copy = {};
  const bool started = ready.Expose() && StartCopy(armed.get(), ready, &copy);
  // Only the copy may see its variable; without one, this process runs the
  // program. The log's variable stays, for every generation.
  ::SetEnvironmentVariableW(kVariable, nullptr);
  ready.Hide();
  if (!started) return std::nullopt;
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
