#!/usr/bin/env python3
"""The Linux program on Debian 12's own kernel, in a virtual machine.

Boots the kernel of Debian's linux-image-amd64 (6.1) in qemu-system-x86_64
(TCG, no KVM needed) from an initramfs made here: busybox-static, the
program with the shared libraries it needs, the input modules (evdev,
uinput) and the static fixtures. The guest (guest/init) creates a uinput
touchscreen, keyboard and touchpad, runs each case of guest/cases.sh and
reports on the serial console; each case is one test here.

The kernel and its modules are fetched once with `apt-get download` and
unpacked with dpkg-deb (never installed) into the folder kernel/ of the
tests' cache outside the checkout: $LAZARIX_TEST_CACHE, else
/var/cache/lazarix-tests where it may be written, else
$XDG_CACHE_HOME/lazarix-tests. A missing tool fails the suite, naming the
package.

Environment: VM_LAZARIX, the program; VM_FIXTURES, the folder of the static
fixtures.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUEST = os.path.join(HERE, "guest")
LAZARIX = os.environ.get("VM_LAZARIX", "")
FIXTURES = os.environ.get("VM_FIXTURES", "")
FIXTURE_NAMES = ("uinput_device", "event_probe", "stall_stderr",
                 "younger_stranger", "successor", "touch_lock_driver",
                 "no_pidfd")
# The modules the guest loads, found anywhere in the kernel package.
MODULES = ("evdev", "uinput")
META_PACKAGE = "linux-image-amd64"
KERNEL_PACKAGE = re.compile(r"linux-image-6\.1\.0-\d+-amd64$")
BOOT_TIMEOUT_S = 110
TOOLS = {"qemu-system-x86_64": "qemu-system-x86", "cpio": "cpio",
         "dpkg-deb": "dpkg", "apt-get": "apt", "ldd": "libc-bin"}


def cache_root():
    base = os.environ.get("LAZARIX_TEST_CACHE")
    if not base:
        base = "/var/cache/lazarix-tests"
        if not os.access(os.path.dirname(base), os.W_OK) and \
                not os.access(base, os.W_OK):
            base = os.path.join(os.environ.get("XDG_CACHE_HOME") or
                                os.path.expanduser("~/.cache"),
                                "lazarix-tests")
    return os.path.join(base, "kernel")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300,
                          **kwargs)


def missing_prerequisites():
    missing = [f"{tool} (package {package})" for tool, package in
               TOOLS.items() if shutil.which(tool) is None]
    busybox = "/bin/busybox"
    if not os.path.exists(busybox) or run(["ldd", busybox]).returncode == 0:
        missing.append("a static /bin/busybox (package busybox-static)")
    if not os.access(LAZARIX, os.X_OK):
        missing.append(f"the program (VM_LAZARIX={LAZARIX!r})")
    for name in FIXTURE_NAMES:
        if not os.access(os.path.join(FIXTURES, name), os.X_OK):
            missing.append(f"the fixture {name} (VM_FIXTURES={FIXTURES!r})")
    return missing


def kernel_package():
    """(name, version) of the kernel Debian's meta package names now."""
    depends = run(["apt-cache", "depends", META_PACKAGE]).stdout
    names = re.findall(r"Depends: (linux-image-\S+)", depends)
    if not names or not KERNEL_PACKAGE.match(names[0]):
        return None
    policy = run(["apt-cache", "policy", names[0]]).stdout
    version = re.search(r"Candidate: (\S+)", policy)
    if not version or version.group(1) == "(none)":
        return None
    return names[0], version.group(1)


def module_depends(path):
    with open(path, "rb") as f:
        found = re.search(rb"\0depends=([^\0]*)\0", f.read())
    return [d for d in found.group(1).decode().split(",") if d] \
        if found else []


def extract(deb, patterns, into):
    tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb],
                           stdout=subprocess.PIPE)
    unpack = run(["tar", "-x", "-C", into, "--wildcards", *patterns],
                 stdin=tar.stdout)
    tar.stdout.close()
    tar.wait()
    # tar reports patterns it did not find; the caller checks the files.
    return unpack


def fetch_kernel(name, version, entry):
    """Downloads the package and keeps the kernel and the modules needed."""
    root = os.path.dirname(entry)
    with tempfile.TemporaryDirectory(dir=root) as work:
        got = run(["apt-get", "download", f"{name}={version}"], cwd=work)
        if got.returncode != 0:
            run(["apt-get", "update"])
            got = run(["apt-get", "download", f"{name}={version}"], cwd=work)
        if got.returncode != 0:
            raise RuntimeError(f"apt-get download {name}: {got.stderr}")
        deb = os.path.join(work, os.listdir(work)[0])
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        # One pass over the package for the kernel and the modules named;
        # another only for a dependency they turn out to have.
        extract(deb, ["./boot/vmlinuz-*"] +
                [f"*/{module}.ko" for module in MODULES], tree)
        kept = os.path.join(work, "kept")
        os.makedirs(os.path.join(kept, "modules"))
        boot = os.path.join(tree, "boot")
        shutil.copy(os.path.join(boot, os.listdir(boot)[0]),
                    os.path.join(kept, "vmlinuz"))
        # Each module after the ones it needs, for insmod.
        order = []

        def add(module):
            if module in order:
                return
            ko = os.path.join(kept, "modules", module + ".ko")
            names = {module, module.replace("_", "-"),
                     module.replace("-", "_")}

            def found():
                return [os.path.join(d, f) for d, _, fs in os.walk(tree)
                        for f in fs if f.endswith(".ko") and f[:-3] in names]

            if not found():
                extract(deb, [f"*/{n}.ko" for n in names], tree)
            if not found():
                raise RuntimeError(f"no module {module} in {name}")
            shutil.copy(found()[0], ko)
            for needed in module_depends(ko):
                add(needed)
            order.append(module)

        for module in MODULES:
            add(module)
        with open(os.path.join(kept, "modules.order"), "w") as f:
            f.write("".join(m + "\n" for m in order))
        try:
            os.rename(kept, entry)
        except OSError:
            # Another run fetched the same kernel meanwhile.
            if not os.path.exists(os.path.join(entry, "modules.order")):
                raise


def cached_kernel():
    """The cache entry to boot, fetched when the current one is missing."""
    root = cache_root()
    os.makedirs(root, exist_ok=True)
    entries = sorted(e for e in os.listdir(root) if KERNEL_PACKAGE.match(
        e.split("_")[0]) and os.path.exists(
            os.path.join(root, e, "modules.order")))
    wanted = kernel_package()
    if wanted is None and not entries:
        run(["apt-get", "update"])  # a machine that never read the lists
        wanted = kernel_package()
    if wanted is None:
        # No package lists: whatever was fetched before still serves.
        if entries:
            return os.path.join(root, entries[-1]), False
        raise RuntimeError(
            f"apt-cache names no 6.1 kernel for {META_PACKAGE}")
    entry = os.path.join(root, "_".join(wanted))
    fetched = False
    if not os.path.exists(os.path.join(entry, "modules.order")):
        fetch_kernel(*wanted, entry)
        fetched = True
    for old in entries:  # kernels Debian has since replaced
        if os.path.join(root, old) != entry:
            shutil.rmtree(os.path.join(root, old), ignore_errors=True)
    return entry, fetched


def shared_libraries(program):
    listing = run(["ldd", program]).stdout
    return re.findall(r"(/\S+) \(0x", listing)


def build_initramfs(kernel, work):
    image = os.path.join(work, "root")
    bin_dir = os.path.join(image, "t", "bin")
    os.makedirs(bin_dir)
    for folder in ("bin", "proc", "sys", "dev", "tmp"):
        os.makedirs(os.path.join(image, folder), exist_ok=True)
    shutil.copy("/bin/busybox", os.path.join(image, "bin", "busybox"))
    shutil.copy(LAZARIX, os.path.join(bin_dir, "lazarix"))
    for library in shared_libraries(LAZARIX):
        target = os.path.join(image, library.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(library, target)
    for name in FIXTURE_NAMES:
        shutil.copy(os.path.join(FIXTURES, name), bin_dir)
    for name in os.listdir(os.path.join(GUEST, "bin")):
        shutil.copy(os.path.join(GUEST, "bin", name), bin_dir)
    shutil.copy(os.path.join(GUEST, "init"), os.path.join(image, "init"))
    shutil.copy(os.path.join(GUEST, "cases.sh"), os.path.join(image, "t"))
    shutil.copytree(os.path.join(kernel, "modules"),
                    os.path.join(image, "t", "modules"))
    shutil.copy(os.path.join(kernel, "modules.order"),
                os.path.join(image, "t"))
    cpio = os.path.join(work, "initramfs.cpio")
    files = run(["find", "."], cwd=image).stdout
    with open(cpio, "wb") as out:
        packed = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"],
                                cwd=image, input=files.encode(), stdout=out,
                                stderr=subprocess.PIPE, timeout=120)
    if packed.returncode != 0:
        raise RuntimeError("cpio: " + packed.stderr.decode())
    return cpio


def boot(kernel, cpio):
    """The guest's serial output; ends when it powers off or times out."""
    command = [
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg",
        "-cpu", "max", "-smp", "1", "-m", "256", "-nographic",
        "-no-reboot", "-nic", "none", "-kernel",
        os.path.join(kernel, "vmlinuz"), "-initrd", cpio, "-append",
        "console=ttyS0 quiet loglevel=3 panic=-1"]
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=BOOT_TIMEOUT_S)
        return result.stdout.decode(errors="replace") + \
            result.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        return (expired.stdout or b"").decode(errors="replace") + \
            f"\n(the machine did not power off within {BOOT_TIMEOUT_S} s)"


def case_names():
    with open(os.path.join(GUEST, "cases.sh")) as f:
        return re.findall(r"^case_([a-z0-9_]+)\(\) \{$", f.read(), re.M)


class Machine:
    """One boot, shared by every test: its serial output, parsed."""
    console = None
    error = None
    results = {}
    logs = {}

    @classmethod
    def start(cls):
        if cls.console is not None or cls.error is not None:
            return
        missing = missing_prerequisites()
        if missing:
            cls.error = "missing: " + "; ".join(missing) + \
                " (./scripts/install-deps installs them)"
            return
        started = time.monotonic()
        try:
            kernel, fetched = cached_kernel()
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            cls.error = f"no kernel to boot: {e}"
            return
        prepared = time.monotonic()
        with tempfile.TemporaryDirectory() as work:
            cpio = build_initramfs(kernel, work)
            booted = time.monotonic()
            cls.console = boot(kernel, cpio)
        done = time.monotonic()
        # The whole serial output, for a failure that the report lines do
        # not explain.
        with open("vm_console.log", "w") as f:
            f.write(cls.console)
        cached = sum(os.path.getsize(os.path.join(d, f))
                     for d, _, fs in os.walk(kernel) for f in fs)
        print(f"\nkernel {os.path.basename(kernel)}: "
              f"{'fetched' if fetched else 'cached'} in "
              f"{prepared - started:.1f} s, {cached // 1024} KiB cached; "
              f"initramfs {booted - prepared:.1f} s; "
              f"machine {done - booted:.1f} s", file=sys.stderr)
        for line in cls.console.splitlines():
            line = line.strip("\r")
            found = re.match(r"VMCASE (\w+) (PASS|FAIL)$", line)
            if found:
                cls.results[found.group(1)] = found.group(2)
            found = re.match(r"VMLOG (\w+): (.*)$", line)
            if found:
                cls.logs.setdefault(found.group(1), []).append(found.group(2))


class DebianStableKernelTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Machine.start()

    def setUp(self):
        if Machine.error:
            self.fail(Machine.error)

    def console_tail(self):
        return "\n".join(Machine.console.splitlines()[-40:])

    def test_boots_debian_6_1_and_finishes(self):
        kernel = re.search(r"VMSUITE kernel (\S+)", Machine.console)
        self.assertTrue(kernel, self.console_tail())
        self.assertRegex(kernel.group(1), r"^6\.1\.0-\d+-amd64$")
        self.assertNotIn("VMSUITE cannot load", Machine.console)
        self.assertIn("VMSUITE done", Machine.console, self.console_tail())


def add_case(name):
    def test(self):
        result = Machine.results.get(name)
        if result is None:
            self.fail(f"case {name} never reported:\n" + self.console_tail())
        self.assertEqual(result, "PASS", "\n".join(
            Machine.logs.get(name, []) + ["(whole output: vm_console.log)"]))
    setattr(DebianStableKernelTests, "test_" + name, test)


for case in case_names():
    add_case(case)

if __name__ == "__main__":
    unittest.main()
