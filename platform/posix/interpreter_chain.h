// What the kernel loads besides a file when it runs it: the interpreter a
// script names on its "#!" line, or the loader an ELF program names in its
// PT_INTERP header. Read as the kernel reads them, so a check can follow
// the chain the kernel will follow before anything is started.
#ifndef LAZARIX_PLATFORM_POSIX_INTERPRETER_CHAIN_H_
#define LAZARIX_PLATFORM_POSIX_INTERPRETER_CHAIN_H_

#include <string>
#include <string_view>

namespace lazarix::posix {

// The kernel hands a script to its interpreter, which may be a script in
// turn; it follows five such lines and refuses a sixth (ELOOP).
inline constexpr int kMaxScriptDepth = 5;

struct Interpreter {
  enum class Kind {
    kNone,       // no "#!" line and no loader, or the file could not be read
    kScript,     // `path` is the "#!" line's interpreter; itself executed
    kLoader,     // `path` is an ELF program's loader; mapped, not executed
    kMalformed,  // a "#!" line or a PT_INTERP the kernel refuses (ENOEXEC)
  };
  Kind kind = Kind::kNone;
  std::string path;
};

// The "#!" line in the first bytes of a file (at most the kernel's 256),
// cut as the kernel cuts it: after "#!" and blanks, up to the first space,
// tab, NUL or line feed; a carriage return stays part of the name.
Interpreter ParseScriptLine(std::string_view head);

// The interpreter of the file at `path`, read through a descriptor of its
// own. A file this process may not read is taken to have none: only what
// is known is refused. An ELF program for another machine is left to
// whatever runs it (binfmt_misc's emulators look for its loader elsewhere).
Interpreter ReadInterpreter(const std::string& path);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_INTERPRETER_CHAIN_H_
