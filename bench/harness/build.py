"""Builds the programs under test and the benchmark's own fixtures."""

import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "bench")

# The presets' configurations, rebuilt in a scratch tree so that a benchmark
# never races another build of the shared preset directories.
PRESETS = {
    "host": {"CMAKE_BUILD_TYPE": "RelWithDebInfo"},
    "windows-x64": {"CMAKE_BUILD_TYPE": "MinSizeRel",
                    "CMAKE_TOOLCHAIN_FILE": "cmake/mingw-x86_64.cmake"},
    "windows-x86": {"CMAKE_BUILD_TYPE": "MinSizeRel",
                    "CMAKE_TOOLCHAIN_FILE": "cmake/mingw-i686.cmake"},
}
PROGRAM_NAMES = {"host": "lazarix", "windows-x64": "lazarix.exe",
                 "windows-x86": "lazarix.exe"}

WARNINGS = ["-Wall", "-Wextra", "-Werror"]
MINGW = {"x64": "x86_64-w64-mingw32-gcc-win32",
         "x86": "i686-w64-mingw32-gcc-win32"}
# The Windows program's own size flags (platform/win32/CMakeLists.txt), so
# the message-box yardstick is built exactly as the program is.
WIN32_SIZE_FLAGS = [
    "-Os", "-fno-asynchronous-unwind-tables", "-ffunction-sections",
    "-fdata-sections", "-municode", "-mwindows", "-static", "-static-libgcc",
    "-Wl,--gc-sections", "-s"]


def run(argv, **kwargs):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kwargs)


def build_program(preset, scratch, use_presets):
    """Builds one preset's program; returns the path of the executable."""
    if use_presets:
        run(["cmake", "--preset", preset], cwd=ROOT)
        run(["cmake", "--build", "--preset", preset, "--target", "lazarix"],
            cwd=ROOT)
        return os.path.join(ROOT, "build", preset, PROGRAM_NAMES[preset])
    binary_dir = os.path.join(scratch, preset)
    argv = ["cmake", "-S", ROOT, "-B", binary_dir, "-G", "Ninja",
            "-DBUILD_TESTING=OFF"]
    for name, value in PRESETS[preset].items():
        if name == "CMAKE_TOOLCHAIN_FILE":
            value = os.path.join(ROOT, value)
        argv.append(f"-D{name}={value}")
    run(argv)
    run(["cmake", "--build", binary_dir, "--target", "lazarix"])
    return os.path.join(binary_dir, PROGRAM_NAMES[preset])


def build_fixtures(scratch, with_windows):
    """Compiles the C fixtures; returns their paths by name."""
    out = os.path.join(scratch, "fixtures")
    os.makedirs(out, exist_ok=True)
    paths = {}

    def compile_c(name, compiler, flags, suffix="", libs=()):
        source = os.path.join(BENCH, name.split(":")[0] + ".c")
        target = os.path.join(out, name.replace(":", "_") + suffix)
        run([compiler, *WARNINGS, *flags, "-o", target, source, *libs])
        paths[name.replace(":", "_")] = target

    # The recorder and the timer are static: the recorder so its start-up
    # adds as little as possible to every latency, the timer so the resident
    # size its forked children inherit stays small.
    compile_c("recorder", "cc", ["-O2", "-static"])
    compile_c("time_run", "cc", ["-O2", "-static"])
    for name in ("target_runner", "floor_pidfd", "then_exec", "min_spawner",
                 "wait_lateness", "floor_ready_fd", "spawn_to_armed"):
        compile_c(name, "cc", ["-O2"])
    if with_windows:
        compile_c("floor_win32", MINGW["x64"],
                  ["-O2", "-municode", "-mwindows"], ".exe", ["-lshell32"])
        compile_c("floor_win32:x86", MINGW["x86"],
                  ["-O2", "-municode", "-mwindows"], ".exe", ["-lshell32"])
        compile_c("sleeper_win32", MINGW["x64"], ["-O2"], ".exe")
        for arch, compiler in MINGW.items():
            compile_c(f"floor_armed:{arch}", compiler,
                      ["-O2", "-municode", "-mwindows"], ".exe")
            compile_c(f"spawn_armed:{arch}", compiler, ["-O2", "-municode"],
                      ".exe")
        for arch, compiler in MINGW.items():
            compile_c(f"min_msgbox:{arch}", compiler, WIN32_SIZE_FLAGS, ".exe")
    return paths
