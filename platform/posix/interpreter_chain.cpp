#include "platform/posix/interpreter_chain.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace lazarix::posix {
namespace {

// The kernel reads this much of a file to choose how to run it.
constexpr std::size_t kHeadSize = 256;
// The kernel reads at most this much of the program headers.
constexpr std::size_t kMaxHeaders = 65536;

bool SpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool Terminator(char c) { return SpaceOrTab(c) || c == '\0'; }

// A descriptor closed when it goes out of scope.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  explicit operator bool() const { return fd_ >= 0; }

  // Up to `size` bytes at `offset`; the count read, or -1.
  ssize_t ReadAt(void* into, std::size_t size, std::uint64_t offset) const {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd_, bytes + done, size - done,
                                static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }

 private:
  const int fd_;
};

// Fields of either ELF class, in the file's byte order.
class ElfReader {
 public:
  ElfReader(const unsigned char* bytes, bool big_endian)
      : bytes_(bytes), big_endian_(big_endian) {}
  std::uint64_t At(std::size_t offset, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t from = big_endian_ ? i : size - 1 - i;
      value = (value << 8) | bytes_[offset + from];
    }
    return value;
  }

 private:
  const unsigned char* bytes_;
  bool big_endian_;
};

// Machines whose programs this kernel runs itself: its own, and the 32-bit
// one it runs beside it.
bool NativeMachine(std::uint16_t machine) {
#if defined(__x86_64__)
  return machine == EM_X86_64 || machine == EM_386;
#elif defined(__i386__)
  return machine == EM_386;
#elif defined(__aarch64__)
  return machine == EM_AARCH64 || machine == EM_ARM;
#elif defined(__arm__)
  return machine == EM_ARM;
#elif defined(__riscv)
  return machine == EM_RISCV;
#elif defined(__powerpc64__)
  return machine == EM_PPC64;
#elif defined(__s390x__)
  return machine == EM_S390;
#else
  (void)machine;
  return false;
#endif
}

// The loader an ELF program names, as the kernel's ELF loader reads it.
Interpreter ReadLoader(const ReadOnlyFile& file, const unsigned char* head,
                       std::size_t size) {
  Interpreter none;
  const bool wide = head[EI_CLASS] == ELFCLASS64;
  if (!wide && head[EI_CLASS] != ELFCLASS32) return none;
  if (head[EI_DATA] != ELFDATA2LSB && head[EI_DATA] != ELFDATA2MSB) return none;
  if (size < (wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) return none;
  const ElfReader header(head, head[EI_DATA] == ELFDATA2MSB);
  if (!NativeMachine(static_cast<std::uint16_t>(header.At(18, 2)))) return none;
  const std::uint64_t table = header.At(wide ? 32 : 28, wide ? 8 : 4);
  const std::size_t entry_size = header.At(wide ? 54 : 42, 2);
  const std::size_t count = header.At(wide ? 56 : 44, 2);
  const std::size_t expected = wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  // A table the kernel would refuse is left to it.
  if (entry_size != expected || count == 0 || count * entry_size > kMaxHeaders)
    return none;
  std::string table_bytes(count * entry_size, '\0');
  const auto* entries =
      reinterpret_cast<const unsigned char*>(table_bytes.data());
  Interpreter found;
  if (file.ReadAt(table_bytes.data(), table_bytes.size(), table) ==
      static_cast<ssize_t>(count * entry_size)) {
    for (std::size_t i = 0; i < count; ++i) {
      const ElfReader entry(entries + i * entry_size,
                            head[EI_DATA] == ELFDATA2MSB);
      if (entry.At(0, 4) != PT_INTERP) continue;
      const std::uint64_t offset = entry.At(wide ? 8 : 4, wide ? 8 : 4);
      const std::uint64_t length = entry.At(wide ? 32 : 16, wide ? 8 : 4);
      found.kind = Interpreter::Kind::kMalformed;
      if (length < 2 || length > PATH_MAX) break;
      std::string path(length, '\0');
      if (file.ReadAt(path.data(), length, offset) !=
              static_cast<ssize_t>(length) ||
          path.back() != '\0')
        break;
      // The kernel opens the name up to its first NUL.
      path.resize(std::strlen(path.c_str()));
      found.kind = Interpreter::Kind::kLoader;
      found.path = std::move(path);
      break;
    }
  }
  return found;
}

}  // namespace

Interpreter ParseScriptLine(std::string_view head) {
  Interpreter found;
  if (head.size() < 2 || head[0] != '#' || head[1] != '!') return found;
  // The kernel's buffer: what was read, then zeros.
  char buffer[kHeadSize] = {};
  const std::size_t size = head.size() < kHeadSize ? head.size() : kHeadSize;
  std::memcpy(buffer, head.data(), size);
  const std::size_t last = kHeadSize - 1;
  const auto non_blank = [&](std::size_t from, std::size_t to) {
    for (; from <= to; ++from)
      if (!SpaceOrTab(buffer[from])) return from;
    return std::string_view::npos;
  };
  const auto terminator = [&](std::size_t from, std::size_t to) {
    for (; from <= to; ++from)
      if (Terminator(buffer[from])) return from;
    return std::string_view::npos;
  };
  found.kind = Interpreter::Kind::kMalformed;
  std::size_t end = std::string_view(buffer, kHeadSize).find('\n');
  if (end == std::string_view::npos) {
    // No line end: the name must end within the buffer, or it was cut.
    const std::size_t name = non_blank(2, last);
    if (name == std::string_view::npos ||
        terminator(name, last) == std::string_view::npos)
      return found;
    end = last;
  }
  while (end > 2 && SpaceOrTab(buffer[end - 1])) --end;
  const std::size_t name = non_blank(2, end);
  if (name == std::string_view::npos || name == end) return found;
  std::size_t stop = terminator(name, end);
  if (stop == std::string_view::npos || stop > end) stop = end;
  found.kind = Interpreter::Kind::kScript;
  found.path.assign(buffer + name, stop - name);
  return found;
}

Interpreter ReadInterpreter(const std::string& path) {
  const ReadOnlyFile file(path);
  if (!file) return {};
  unsigned char head[kHeadSize];
  const ssize_t size = file.ReadAt(head, sizeof head, 0);
  if (size < 4) {
    if (size >= 2)
      return ParseScriptLine(
          std::string_view(reinterpret_cast<char*>(head), size));
    return {};
  }
  if (std::memcmp(head, ELFMAG, SELFMAG) == 0)
    return ReadLoader(file, head, static_cast<std::size_t>(size));
  return ParseScriptLine(std::string_view(reinterpret_cast<char*>(head),
                                          static_cast<std::size_t>(size)));
}

}  // namespace lazarix::posix
