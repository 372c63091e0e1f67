/* Runs a command, waits for it, then replaces itself with a second program:
 *   then_exec <command> [args] --then <program> [args]
 * Lets a waiter that only knows how to wait (tail --pid) be timed on its
 * detection alone, without a shell in between. */
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int split = 1;
  while (split < argc && strcmp(argv[split], "--then") != 0) ++split;
  if (split == 1 || split + 1 >= argc) return 2;
  argv[split] = NULL;

  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
  }
  execv(argv[split + 1], argv + split + 1);
  return 127;
}
