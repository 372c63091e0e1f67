// The seam's header comes first: <windows.h> turns many of its names into
// macros.
#include "platform/win32/executable_search.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdlib>

namespace lazarix::win32 {
namespace {

// The longest path Windows names, its terminating zero included.
constexpr DWORD kPathRoom = 32768;
constexpr wchar_t kDefaultExtension[] = L".exe";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

bool HasFolderPart(const wchar_t* name) {
  for (; *name != 0; ++name) {
    if (IsSeparator(*name)) return true;
  }
  return false;
}

bool HasExtension(const wchar_t* name) {
  bool dot = false;
  for (; *name != 0; ++name) {
    if (IsSeparator(*name)) dot = false;
    if (*name == L'.') dot = true;
  }
  return dot;
}

// A buffer of kPathRoom units from the heap, freed with the object.
class PathBuffer {
 public:
  PathBuffer()
      : text_(static_cast<wchar_t*>(std::malloc(kPathRoom * sizeof(wchar_t)))) {
    if (text_ == nullptr) std::abort();
  }
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;
  ~PathBuffer() { std::free(text_); }
  wchar_t* get() const { return text_; }

 private:
  wchar_t* text_;
};

// Appends `text` at `at` of `buffer`; false when it does not fit.
bool Append(wchar_t* buffer, DWORD& at, const wchar_t* text, DWORD length) {
  if (length >= kPathRoom - at) return false;
  for (DWORD i = 0; i < length; ++i) buffer[at++] = text[i];
  buffer[at] = 0;
  return true;
}

// `folder` (may be empty) joined with `name` made a full path in `path`,
// when it names a file. With `extension`, the default extension is added to
// a name without one; without, only a folder counts, so that a path naming
// a folder is found (and refused as not runnable) rather than missing.
bool Resolve(const wchar_t* folder, DWORD folder_length, const wchar_t* name,
             bool extension, wchar_t* path, DWORD room) {
  const PathBuffer candidate;
  DWORD at = 0;
  candidate.get()[0] = 0;
  if (folder_length > 0) {
    const wchar_t last = folder[folder_length - 1];
    if (!Append(candidate.get(), at, folder, folder_length) ||
        (last != L'\\' && last != L'/' &&
         !Append(candidate.get(), at, L"\\", 1)))
      return false;
  }
  if (!Append(candidate.get(), at, name, ::lstrlenW(name))) return false;
  if (extension && !HasExtension(name) &&
      !Append(candidate.get(), at, kDefaultExtension, 4))
    return false;
  const PathBuffer full;
  const DWORD length =
      ::GetFullPathNameW(candidate.get(), kPathRoom, full.get(), nullptr);
  if (length == 0 || length >= kPathRoom || length >= room) return false;
  const DWORD attributes = ::GetFileAttributesW(full.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (extension == ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
  ::lstrcpyW(path, full.get());
  return true;
}

}  // namespace

DWORD FindExecutable(const wchar_t* name, wchar_t* path, DWORD room) {
  if (*name == 0) return ERROR_FILE_NOT_FOUND;
  if (HasFolderPart(name)) {
    return Resolve(L"", 0, name, /*extension=*/true, path, room) ||
                   Resolve(L"", 0, name, /*extension=*/false, path, room)
               ? ERROR_SUCCESS
               : ERROR_FILE_NOT_FOUND;
  }
  const PathBuffer search;
  const DWORD length =
      ::GetEnvironmentVariableW(L"PATH", search.get(), kPathRoom);
  if (length == 0 || length >= kPathRoom) return ERROR_FILE_NOT_FOUND;
  // Folders are separated by ';'; one in quotation marks may hold ';'.
  const wchar_t* at = search.get();
  while (*at != 0) {
    const bool quoted = *at == L'"';
    if (quoted) ++at;
    const wchar_t* end = at;
    while (*end != 0 && (quoted ? *end != L'"' : *end != L';')) ++end;
    const DWORD folder_length = static_cast<DWORD>(end - at);
    if (folder_length > 0 &&
        Resolve(at, folder_length, name, /*extension=*/true, path, room))
      return ERROR_SUCCESS;
    if (quoted && *end == L'"') ++end;
    while (*end != 0 && *end != L';') ++end;
    at = *end == L';' ? end + 1 : end;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace lazarix::win32
