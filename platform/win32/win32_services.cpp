// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/win32_services.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/owned_array.h"

namespace lazarix::win32 {
namespace {

constexpr wchar_t kLogVariable[] = L"LAZARIX_LOG";

const wchar_t* Wide(LPCWSTR text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// A copy of `text`, its terminating zero included.
OwnedArray<wchar_t> CopyOf(const wchar_t* text) {
  const std::size_t size = static_cast<std::size_t>(::lstrlenW(text)) + 1;
  OwnedArray<wchar_t> copy(size);
  std::memcpy(copy.data(), text, size * sizeof(wchar_t));
  return copy;
}

// The value of an environment variable, allocated; null when unset.
wchar_t* Variable(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return nullptr;
  auto* value = static_cast<wchar_t*>(std::malloc(size * sizeof(wchar_t)));
  if (value == nullptr) std::abort();
  if (::GetEnvironmentVariableW(name, value, size) >= size) {
    std::free(value);
    return nullptr;
  }
  return value;
}

// UTF-8 bytes of `text` (length `count`), allocated; `size` gets their
// number.
char* Utf8(const wchar_t* text, int count, int& size) {
  size = ::WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr,
                               nullptr);
  auto* bytes = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (bytes == nullptr) std::abort();
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text, count, bytes, size, nullptr,
                          nullptr);
  return bytes;
}

bool WriteBytes(HANDLE handle, const char* bytes, int size) {
  ::DWORD written = 0;
  return ::WriteFile(handle, bytes, static_cast<DWORD>(size), &written,
                     nullptr) &&
         written == static_cast<DWORD>(size);
}

struct CloseSearch {
  DWORD process_id;
  BOOL posted;
};

::BOOL CALLBACK PostCloseIfOwned(::HWND window, ::LPARAM search_address) {
  auto* search = reinterpret_cast<CloseSearch*>(search_address);
  ::DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && ::GetWindow(window, GW_OWNER) == nullptr &&
      ::PostMessageW(window, WM_CLOSE, 0, 0))
    search->posted = TRUE;
  return TRUE;
}

}  // namespace

bool SystemInterpreter(wchar_t (&path)[InterpreterPathRoom]) {
  constexpr wchar_t kName[] = L"\\cmd.exe";
  constexpr UINT kRoom =
      InterpreterPathRoom - (sizeof(kName) / sizeof(wchar_t) - 1);
  const UINT length = ::GetSystemDirectoryW(path, kRoom);
  if (length == 0 || length >= kRoom) return false;
  ::lstrcpyW(path + length, kName);
  return true;
}

DWORD LaunchExecutable(const LaunchPlan& plan, LPCWSTR command_line,
                       DWORD* process_id, LaunchedProcess& launched) {
  // CreateProcessW may write to its command line, so it gets a copy.
  OwnedArray<wchar_t> line = CopyOf(
      Wide(plan.way() == LaunchWay::kThroughCmd ? plan.line() : command_line));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // No new process group, and Ctrl+C handled as by default, even where this
  // program's caller started it in a group of its own (which passes
  // "ignore Ctrl+C" on to every descendant): the successor handles Ctrl+C
  // as when started directly.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  const BOOL created =
      ::CreateProcessW(Wide(plan.program()), line.data(), nullptr, nullptr,
                       FALSE, 0, nullptr, nullptr, &startup, &process);
  const DWORD error = created ? ERROR_SUCCESS : ::GetLastError();
  if (!created)
    return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  ::CloseHandle(process.hThread);
  launched.Reset(process.hProcess, process.dwProcessId);
  *process_id = process.dwProcessId;
  return ERROR_SUCCESS;
}

BOOL PostCloseToWindows(HANDLE process) {
  CloseSearch search{::GetProcessId(process), FALSE};
  if (search.process_id == 0) return FALSE;
  ::EnumWindows(&PostCloseIfOwned, reinterpret_cast<LPARAM>(&search));
  return search.posted;
}

LogSink::LogSink() : path_(reinterpret_cast<WCHAR*>(Variable(kLogVariable))) {}

LogSink::~LogSink() {
  if (file_ != nullptr) ::CloseHandle(file_);
  std::free(path_);
}

void LogSink::Write(LPCWSTR line) {
  if (path_ == nullptr || failed_) return;
  if (file_ == nullptr) {
    HANDLE file = ::CreateFileW(Wide(path_), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      failed_ = true;
      return;
    }
    file_ = file;
  }
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  char head[64];
  const int head_size =
      ::wsprintfA(head, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ %lu ", now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds, ::GetCurrentProcessId());
  int size = 0;
  char* text = Utf8(Wide(line), -1, size);
  // Without the terminating zero, with a line feed; one write per line.
  const int body = size > 0 ? size - 1 : 0;
  auto* whole = static_cast<char*>(std::malloc(head_size + body + 1));
  if (whole == nullptr) std::abort();
  for (int i = 0; i < head_size; ++i) whole[i] = head[i];
  for (int i = 0; i < body; ++i) whole[head_size + i] = text[i];
  whole[head_size + body] = '\n';
  if (!WriteBytes(file_, whole, head_size + body + 1)) failed_ = true;
  std::free(whole);
  std::free(text);
}

StandardStreams::~StandardStreams() {
  if (console_ != nullptr) ::CloseHandle(console_);
}

HANDLE StandardStreams::Handle(DWORD stream) {
  HANDLE handle = ::GetStdHandle(stream);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
  if (!attach_tried_) {
    attach_tried_ = true;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
      HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
      if (console != INVALID_HANDLE_VALUE) console_ = console;
    }
  }
  return console_;
}

BOOL StandardStreams::Write(DWORD stream, LPCWSTR text) {
  HANDLE handle = Handle(stream);
  const wchar_t* wide = Wide(text);
  const bool error = stream == STD_ERROR_HANDLE;
  if (handle == nullptr) {
    if (error && !error_box_) return FALSE;
    return ::MessageBoxW(nullptr, wide, error ? L"Lazarix" : L"Lazarix help",
                         error ? MB_ICONERROR : MB_OK) != 0;
  }
  int length = 0;
  while (wide[length] != 0) ++length;
  ::DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    ::DWORD written = 0;
    return ::WriteConsoleW(handle, wide, static_cast<DWORD>(length), &written,
                           nullptr);
  }
  int size = 0;
  char* bytes = Utf8(wide, length, size);
  const bool written = WriteBytes(handle, bytes, size);
  std::free(bytes);
  if (written || !error || !error_box_) return written ? TRUE : FALSE;
  // A pipe whose reader has gone (a caller that exited once Lazarix held
  // it) must not swallow an error: it is shown as without a stream.
  return ::MessageBoxW(nullptr, wide, L"Lazarix", MB_ICONERROR) != 0;
}

}  // namespace lazarix::win32
