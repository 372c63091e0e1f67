// The step log on Linux: the file named by LAZARIX_LOG, appended to one
// line at a time, each line behind the time (UTC) and this program's pid.
//
// The variable is read when the platform is made and left in the
// environment, so every generation of an application logs its restarts. The
// file is opened once, at the first line, close-on-exec, non-blocking, above
// the standard streams and for appending; it must be a regular file that
// the effective user owns, reached through no symbolic link in any
// component of its path (see no_link_open.h), and is created with mode
// 0600. A file that cannot be opened or written at once is given up on in
// silence.
#ifndef LAZARIX_PLATFORM_POSIX_LOG_FILE_H_
#define LAZARIX_PLATFORM_POSIX_LOG_FILE_H_

#include <string>
#include <string_view>

namespace lazarix::posix {

inline constexpr char kLogVariable[] = "LAZARIX_LOG";

class LogFile {
 public:
  static LogFile FromEnvironment();

  LogFile() = default;
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&&) = delete;
  LogFile(const LogFile&) = delete;
  ~LogFile();

  bool enabled() const { return !path_.empty(); }
  void Write(std::string_view line);

 private:
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_LOG_FILE_H_
