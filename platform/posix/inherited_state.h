// What a caller hands down to the program through exec, and the program must
// not hand on: open descriptors and an ignored SIGCHLD.
#ifndef LAZARIX_PLATFORM_POSIX_INHERITED_STATE_H_
#define LAZARIX_PLATFORM_POSIX_INHERITED_STATE_H_

namespace lazarix::posix {

// Called first thing in main. Sets SIGCHLD back to its default. Ignored, it
// makes the kernel reap the command interpreter as soon as it ends, behind
// the program's back, and its pid may then be given to a stranger before
// the program opens it. The default keeps an ended child as a zombie,
// holding its pid, until the program reaps it.
void RestoreChildSignal();

// Closes every descriptor above 2 that the program inherited. A caller's
// descriptor without close-on-exec (a locked file, a listening socket)
// would otherwise be held through the whole wait and passed on to the
// command interpreter and to the successor, which then finds its own lock
// or port taken.
//
// Called once the program is armed, not at start-up: a caller that waits
// for end-of-file on a pipe it handed down learns from it that the program
// holds the named process. Every descriptor the program opens itself is
// close-on-exec, and every inherited one is not (exec closed those), so the
// flag tells them apart and the program's pidfds stay open.
void CloseInheritedDescriptors();

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_INHERITED_STATE_H_
