#include "relaunch/direct_launch.h"

#include <cstdlib>

#include "relaunch/argument_quoting.h"

namespace lazarix {
namespace {

template <typename T>
T* Allocate(std::size_t count) {
  auto* memory = static_cast<T*>(std::malloc(count * sizeof(T)));
  if (memory == nullptr) std::abort();
  return memory;
}

}  // namespace

DirectLaunch::DirectLaunch(const RelaunchRequest& request)
    : request_(request),
      words_(Allocate<LPCWSTR>(request.argument_words.size() + 1)),
      command_line_(QuoteCommandLine(request.argument_words)),
      found_(Allocate<WCHAR>(MaxExecutablePath)) {
  const WideWords& words = request.argument_words;
  for (std::size_t i = 0; i < words.size(); ++i) words_[i] = words[i].c_str();
  words_[words.size()] = nullptr;
  found_[0] = 0;
}

DirectLaunch::~DirectLaunch() {
  std::free(found_);
  std::free(words_);
}

DWORD DirectLaunch::Check(Platform& platform) {
  found_size_ = 0;
  const DWORD error = platform.CheckExecutable(
      request_.executable.c_str(), words_,
      static_cast<DWORD>(request_.argument_words.size()), command_line_.c_str(),
      found_);
  if (error != ERROR_SUCCESS) {
    found_[0] = 0;
    return error;
  }
  found_[MaxExecutablePath - 1] = 0;
  while (found_[found_size_] != 0) ++found_size_;
  return ERROR_SUCCESS;
}

DWORD DirectLaunch::Launch(Platform& platform, DWORD* process_id) {
  return platform.LaunchExecutable(
      found_, words_, static_cast<DWORD>(request_.argument_words.size()),
      command_line_.c_str(), process_id);
}

TextBuilder& AddLaunchError(TextBuilder& text, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return text.Add("not found");
    case ERROR_ACCESS_DENIED:
      return text.Add("permission denied");
    case ERROR_BAD_EXE_FORMAT:
      return text.Add("not an executable format");
    case ERROR_SHARING_VIOLATION:
      return text.Add("the file is in use");
    case ERROR_NOT_ENOUGH_MEMORY:
      return text.Add("not enough memory");
    case ERROR_BAD_ARGUMENTS:
      return text.Add(
          "a word cannot pass exactly through cmd to the batch "
          "file");
    case ERROR_TOO_MANY_OPEN_FILES:
      return text.Add("too many open files");
    case ERROR_THIS_PROGRAM:
      return text.Add(
          "it is Lazarix itself, which would start without a "
          "request");
    case ERROR_NO_PROC_SLOTS:
      return text.Add("too many processes (the process limit is reached)");
    default:
      return text.Add("error ").Number(error);
  }
}

}  // namespace lazarix
