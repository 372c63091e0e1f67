#include "platform/posix/system_log.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lazarix::posix {
namespace {

// A record longer than this is cut: a datagram has a size limit, and the
// log wants the start of a line, not a megabyte of a hostile name.
constexpr std::size_t kMaxRecord = 4096;

// The program's name in front of a message ("lazarix: ", or "Lazarix: "
// for an error box), which the ident already gives.
bool HasPrefix(std::string_view line) {
  return line.size() >= 9 && (line[0] == 'l' || line[0] == 'L') &&
         line.substr(1, 8) == "azarix: ";
}

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A connected, non-blocking socket on `path`, datagram first as syslog(3)
// tries it; -1 when there is none, or it cannot be had at once.
int Connect(const char* path, int& type) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof address.sun_path) return -1;
  strcpy(address.sun_path, path);
  for (const int kind : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = socket(AF_UNIX, kind | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A stream socket whose listener's queue is full says EAGAIN at once.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 0) {
      type = kind;
      return fd;
    }
    const int error = errno;
    close(fd);
    if (error != EPROTOTYPE) return -1;
  }
  return -1;
}

// Sends `record` whole, waiting for room until `deadline`. False when it
// could not (or went only in part, on a stream).
bool Send(int fd, std::string_view record, long long deadline) {
  while (!record.empty()) {
    const ssize_t sent =
        send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      record.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
  }
  return true;
}

// "<11>Mon dd hh:mm:ss lazarix[pid]: ", as syslog(3) heads a record of
// facility user and severity error.
std::string Head() {
  const time_t now = time(nullptr);
  tm local;
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr)
    strftime(stamp, sizeof stamp, "%b %e %T", &local);
  char head[96];
  const int size =
      std::snprintf(head, sizeof head, "<11>%s lazarix[%ld]: ", stamp,
                    static_cast<long>(getpid()));
  return std::string(head, size > 0 ? static_cast<std::size_t>(size) : 0);
}

}  // namespace

void WriteSystemLog(std::string_view text, const char* socket_path) {
  int type = SOCK_DGRAM;
  const int fd = Connect(socket_path, type);
  if (fd < 0) return;
  const long long deadline = NowMs() + kSystemLogBoundMs;
  const std::string head = Head();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (HasPrefix(line)) line.remove_prefix(9);
    if (line.empty()) continue;
    std::string record = head;
    record += line.substr(0, kMaxRecord);
    if (type == SOCK_STREAM) record += '\0';
    if (!Send(fd, record, deadline)) break;
  }
  close(fd);
}

}  // namespace lazarix::posix
