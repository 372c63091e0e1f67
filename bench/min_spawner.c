/* The least a launcher can do: posix_spawn the program and exit without
 * waiting for it.   min_spawner <program> [args] */
#include <spawn.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t child;
  return posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ) == 0 ? 0
                                                                          : 1;
}
