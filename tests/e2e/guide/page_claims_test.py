#!/usr/bin/env python3
"""Checks the tables and snippets of the documents against real runs.

Each check reads its claim from the page (a table's rows, a code block, a
code span) and runs the Linux program to see it hold: the tables of the
restart's outcomes and of the single-letter options' page, the Python snippet
of the README and its table of which first argument chooses which grammar,
the single-letter options' Linux examples, and the first Linux example of the
README's usage and of the man page. A table row that no check knows fails,
so a row cannot be added untested.

The launched program is a probe, built here, that records its arguments,
working directory, environment, standard streams, session, signal state and
the state of the process it replaced.

Under wine64, the Windows program's claims of its page: how cmd.exe reads
a -c text with quotes, which threading models of the touch-lock component
-d can use; and the first Windows example of the README's usage and of the
man page.

  page_claims_test.py --source SOURCE_TREE --lazarix PROGRAM --cc CC
                      [unittest names]
  page_claims_test.py --source SOURCE_TREE --lazarix LAZARIX_EXE
                      --wine WINE64 --recorder EXE --starter EXE
                      --touchlock DLL WindowsClaims
"""

import argparse
import fcntl
import itertools
import os
import pty
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import guide_examples_test as examples
from guide_examples_test import windows_path

PATHS = {}  # filled from the command line

# The pages whose claims are checked, in the source tree.
PAGES = {
    "readme": "README.md",
    "man": "docs/lazarix.1.scd",
    "restart": "docs/how-a-restart-works.md",
    "letters": "docs/single-letter-options.md",
    "platforms": "docs/linux-and-windows.md",
}

RUN_TIMEOUT = 60
RECORD_TIMEOUT = 30

PROBE_SOURCE = r"""
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The state letter of process `pid` in /proc, or X when it is gone. */
static char state_of(const char *pid) {
  char path[64], line[512];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  FILE *stat = fopen(path, "r");
  if (stat == NULL) return 'X';
  const char *end = fgets(line, sizeof line, stat) ? strrchr(line, ')') : NULL;
  fclose(stat);
  return end != NULL && end[1] == ' ' ? end[2] : '?';
}

int main(int argc, char **argv) {
  const char *log = getenv("PROBE_LOG");
  if (log == NULL) return 2;
  char part[4096], cwd[4096], line[256];
  snprintf(part, sizeof part, "%s.part", log);
  FILE *out = fopen(part, "w");
  if (out == NULL) return 3;
  for (int i = 0; i < argc; ++i) fprintf(out, "arg %s\n", argv[i]);
  fprintf(out, "cwd %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  const char *value = getenv("PROBE_VALUE");
  fprintf(out, "env %s\n", value ? value : "(unset)");
  for (int fd = 0; fd < 3; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == 0)
      fprintf(out, "fd%d %lu:%lu\n", fd, (unsigned long)st.st_dev,
              (unsigned long)st.st_ino);
    else
      fprintf(out, "fd%d closed\n", fd);
  }
  fprintf(out, "own_session %d\n", getsid(0) == getpid());
  fprintf(out, "terminal %d\n", open("/dev/tty", O_RDONLY) >= 0);
  FILE *status = fopen("/proc/self/status", "r");
  while (status != NULL && fgets(line, sizeof line, status))
    if (strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigBlk:", 7) == 0)
      fprintf(out, "%.6s %s", line, line + 8);
  const char *target = getenv("PROBE_TARGET");
  if (target != NULL) fprintf(out, "target %c\n", state_of(target));
  fclose(out);
  return rename(part, log) == 0 ? 0 : 4;
}
"""

# Around the README's snippet: each instance records its process and command
# line; the first runs the snippet, which must not return.
SNIPPET_RECORDER = """import os, sys
with open({records!r}, "a", encoding="utf-8") as f:
    print(os.getpid(), repr([sys.executable, *sys.orig_argv[1:]]), file=f)
if "SNIPPET_RESTARTED" in os.environ:
    sys.exit(0)
os.environ["SNIPPET_RESTARTED"] = "1"
"""
SNIPPET_AFTER = """
sys.exit("the call returned")
"""


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def read_page(name):
    """The text of one of PAGES."""
    return read(os.path.join(PATHS["source"], PAGES[name]))


def section(text, heading):
    """The text under the first heading that starts with `heading` (any
    level, Markdown or scdoc), up to the next heading of its level or
    above."""
    found = re.search(r"^(#+) " + re.escape(heading) + r".*$", text, re.M)
    if not found:
        raise AssertionError(f"no heading {heading!r}")
    level = len(found.group(1))
    rest = text[found.end():]
    end = re.search(r"^#{1,%d} " % level, rest, re.M)
    return rest[:end.start()] if end else rest


def tables(text):
    """Each Markdown table of the text as a list of rows of cells, header
    first, separator left out."""
    result, current = [], []
    for line in text.split("\n"):
        if line.startswith("|"):
            cells = [c.strip() for c in
                     re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                current.append(cells)
        elif current:
            result.append(current)
            current = []
    if current:
        result.append(current)
    return result


def table_with(text, header):
    """The table of the text whose first header cell is `header`."""
    for table in tables(text):
        if table[0][0] == header:
            return table
    raise AssertionError(f"no table headed {header!r}")


def spans(cell):
    """The code spans of a cell, in order."""
    return re.findall(r"`([^`]+)`", cell)


def code_lines(text):
    """The lines inside the fenced code blocks of the text."""
    lines, fenced = [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            lines.append(line)
    return lines


def dead_pid():
    """The identifier of a process that has ended."""
    process = subprocess.Popen(["true"])
    process.wait()
    return process.pid


class PageCase(unittest.TestCase):
    """A temporary folder with the probe, found in PATH as `app`, and a log
    for each run."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="lazarix page ")
        cls.bin = os.path.join(cls.root, "bin")
        os.makedirs(cls.bin)
        source = os.path.join(cls.root, "probe.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(PROBE_SOURCE)
        cls.probe = os.path.join(cls.bin, "app")
        subprocess.run([PATHS["cc"], "-O2", "-Wall", "-Werror", source, "-o",
                        cls.probe], check=True, timeout=RUN_TIMEOUT)
        cls.runs = itertools.count()
        # The README's snippet finds lazarix in PATH.
        os.symlink(PATHS["lazarix"], os.path.join(cls.bin, "lazarix"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("PROBE_", "LAZARIX_"))}
        self.env["PATH"] = self.bin + os.pathsep + self.env.get("PATH", "")
        self.new_log()

    def new_log(self):
        """A fresh file for the probe's next record."""
        self.log = os.path.join(self.root, f"record-{next(self.runs)}")
        self.env["PROBE_LOG"] = self.log

    def lazarix(self, command_line, pid=None, **options):
        """Runs `command_line` as it is written on the page ("lazarix ..."),
        with 1234 standing for process `pid` (by default one that has
        ended). The Linux program reads its arguments joined by single
        spaces, so the rest of the line is handed over as one argument."""
        rest = re.sub(r"^lazarix ", "", command_line)
        rest = rest.replace("1234", str(pid or dead_pid()))
        options.setdefault("env", self.env)
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.PIPE)
        return subprocess.run([PATHS["lazarix"], rest], text=True,
                              timeout=RUN_TIMEOUT, **options)

    def record(self):
        """What the probe recorded: a list of values for each key."""
        deadline = time.monotonic() + RECORD_TIMEOUT
        while not os.path.exists(self.log):
            self.assertLess(time.monotonic(), deadline, "the probe never ran")
            time.sleep(0.02)
        entries = {}
        for line in read(self.log).split("\n"):
            if line:
                key, _, value = line.partition(" ")
                entries.setdefault(key, []).append(value)
        return entries

    def assert_not_started(self):
        # Lazarix has exited, and a launch it made would have been made by
        # then; the probe writes its record at once.
        self.assertFalse(os.path.exists(self.log + ".part"))
        self.assertFalse(os.path.exists(self.log))


class ArgumentTables(PageCase):
    """The tables of written command lines and what `app` gets."""

    def check_table(self, table):
        self.assertEqual(table[0][:2], ["written", "`app` gets"])
        for row in table[1:]:
            written, gets = row[0], row[1]
            command = spans(written)[0]
            with self.subTest(command=command):
                self.new_log()
                result = self.lazarix(command)
                self.assertEqual(result.returncode, 0, result.stderr)
                if gets.startswith("nothing"):
                    for message in re.findall(r'"([^"]+)"', row[2]):
                        self.assertIn(message, result.stderr)
                    self.assert_not_started()
                    continue
                expected = [] if gets == "no argument" else spans(gets)
                self.assertEqual(self.record()["arg"][1:], expected)
                # A value said to be written by an expression is.
                for expression in spans(written)[1:]:
                    value = eval(expression, {"shlex": shlex})
                    self.assertTrue(command.endswith(" -a " + value),
                                    (command, value))

    def test_natural_first_attempts(self):
        page = section(read_page("letters"), "The compatible form")
        self.check_table(table_with(page, "written"))

    def test_slash_a_is_no_way_out(self):
        page = section(read_page("letters"), "The compatible form")
        after = page[page.index("**`/a` is no way out.**"):]
        self.check_table(table_with(after, "written"))


class ExitInTime(PageCase):
    """"When your application does not exit in time", Linux column, in both
    grammars, and the compatible form's unlimited time-out."""

    def setUp(self):
        super().setUp()
        self.page = section(read_page("restart"),
                            "When your application does not exit in time")

    def target(self, seconds):
        process = subprocess.Popen(["sleep", str(seconds)])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.env["PROBE_TARGET"] = str(process.pid)
        return process

    def run_words(self, words, pid):
        """Runs lazarix with argument `words`, 1234 standing for `pid`."""
        return subprocess.run(
            [PATHS["lazarix"], *(str(pid) if w == "1234" else w
                                 for w in words)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)

    # The long options, then the single-letter grammar, with a wait of 300 ms.
    LATE = (["--pid", "1234", "--timeout", "300ms", "--", "app"],
            ["-p", "1234", "-x", "app", "-t", "300"])
    FORCED = (["--pid", "1234", "--timeout", "300ms", "--force", "--", "app"],
              ["-p", "1234", "-x", "app", "-t", "300", "-f"])

    def check_exits_in_time(self, cell):
        self.assertIn("as soon as the process has ended", cell)
        for words in (["--pid", "1234", "--timeout", "10s", "--", "app"],
                      ["-p", "1234", "-x", "app", "-t", "10000"]):
            self.new_log()
            target = self.target(0.5)
            result = self.run_words(words, target.pid)
            self.assertEqual(result.returncode, 0, result.stderr)
            # The process had ended (a zombie of this test) when the new one
            # ran.
            self.assertIn(self.record()["target"], (["Z"], ["X"]))

    def check_not_without_force(self, cell):
        long_message = next(s for s in spans(cell)
                            if s.startswith("lazarix: "))
        short_message = next(s for s in spans(cell)
                             if s.startswith("Lazarix: "))
        for words, message in zip(self.LATE, (long_message, short_message)):
            self.new_log()
            target = self.target(1000)
            result = self.run_words(words, target.pid)
            message = message.replace("1234", str(target.pid)).replace(
                "10000 ms", "300 ms")
            self.assertEqual(result.stderr, message + "\n")
            self.assertEqual(result.returncode, 1)
            self.assert_not_started()
            self.assertIn("your application keeps running", cell)
            self.assertIsNone(target.poll())

    def check_not_with_force(self, cell):
        self.assertIn("then starts the new instance", cell)
        killed_by = next(s for s in spans(cell) if s.startswith("SIG"))
        for words in self.FORCED:
            self.new_log()
            target = self.target(1000)
            result = self.run_words(words, target.pid)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(self.record()["target"], (["Z"], ["X"]))
            self.assertEqual(target.wait(timeout=RUN_TIMEOUT),
                             -signal.Signals[killed_by.split(":")[0]])

    def test_table(self):
        checks = {
            "it exits within the time-out": self.check_exits_in_time,
            "it does not, without `--force`": self.check_not_without_force,
            "it does not, with `--force`": self.check_not_with_force,
        }
        table = table_with(self.page, "")
        self.assertEqual(table[0][1], "Linux")
        self.assertEqual(sorted(row[0] for row in table[1:]), sorted(checks))
        for row in table[1:]:
            with self.subTest(row=row[0]):
                self.new_log()
                checks[row[0]](row[1])

    def test_infinite_time_out(self):
        page = section(read_page("letters"), "The compatible form")
        page = page[page.index("**An unlimited time-out.**"):]
        page = page[:page.index("\n\n")]
        waits, runs_on = (s for s in spans(page) if "/t -1" in s
                          and "-x app" in s)
        target = self.target(3)
        started = time.monotonic()
        result = self.lazarix(waits, target.pid)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Past the default time-out of 2000 ms, until the target ended.
        self.assertGreaterEqual(time.monotonic() - started, 2.5)
        self.assertIn(self.record()["target"], (["Z"], ["X"]))

        self.new_log()
        result = self.lazarix(f"lazarix -p 1234 {runs_on}")
        value = re.search(r"\(`([^`]+)`\)",
                          page[page.index(runs_on):]).group(1)
        self.assertIn(f'cannot launch "{value}"', result.stderr)
        self.assert_not_started()


class NewInstance(PageCase):
    """"What the new instance gets", Linux column: one run from a caller
    with its own directory, environment, streams, terminal and signal
    state."""

    def test_table(self):
        page = section(read_page("restart"), "What the new instance gets")
        table = table_with(page, "")
        self.assertEqual(table[0][1], "Linux")

        work_dir = os.path.join(self.root, "work dir")
        os.makedirs(work_dir, exist_ok=True)
        self.env["PROBE_VALUE"] = "set by the caller"
        streams = [open(os.path.join(self.root, name), mode)
                   for name, mode in (("in", "w+"), ("out", "w"),
                                      ("err", "w"))]
        for stream in streams:
            self.addCleanup(stream.close)
        main, terminal = pty.openpty()
        self.addCleanup(os.close, main)
        self.addCleanup(os.close, terminal)

        def caller_state():
            # A session with a controlling terminal, signals ignored and
            # blocked: none of it may reach the new instance.
            os.setsid()
            fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])

        result = subprocess.run(
            [PATHS["lazarix"], "--pid", str(dead_pid()), "--", self.probe,
             "one", "two words"],
            cwd=work_dir, env=self.env, stdin=streams[0], stdout=streams[1],
            stderr=streams[2], preexec_fn=caller_state, timeout=RUN_TIMEOUT)
        self.assertEqual(result.returncode, 0)
        record = self.record()

        def standard_signals(mask):
            # Signals 1 to 31; the C library keeps 32 and 33 for itself.
            return int(mask[0], 16) & 0x7FFFFFFF

        def same_stream(stream):
            info = os.fstat(stream.fileno())
            return f"{info.st_dev}:{info.st_ino}"

        checks = {
            "working directory": lambda: self.assertEqual(record["cwd"],
                                                          [work_dir]),
            "environment": lambda: self.assertEqual(record["env"],
                                                    ["set by the caller"]),
            "arguments": lambda: self.assertEqual(
                record["arg"], [self.probe, "one", "two words"]),
            "standard streams": lambda: self.assertEqual(
                [record[f"fd{i}"][0] for i in range(3)],
                [same_stream(s) for s in streams]),
            "session": lambda: self.assertEqual(
                (record["own_session"], record["terminal"],
                 standard_signals(record["SigIgn"]),
                 standard_signals(record["SigBlk"])),
                (["1"], ["0"], 0, 0)),
        }
        claims = {
            "arguments": "`argv[0]` is the executable, then the argument "
                         "words",
            "standard streams": "the three that Lazarix got from you",
            "session": "a new session without a controlling terminal, "
                       "default signal handling",
        }
        self.assertEqual(sorted(row[0] for row in table[1:]), sorted(checks))
        for row in table[1:]:
            with self.subTest(row=row[0]):
                if row[0] in claims:
                    self.assertEqual(row[1], claims[row[0]])
                checks[row[0]]()


class ReadmeAndManPage(PageCase):
    """The README's Python snippet and its table of which first argument
    chooses which grammar, the Linux examples of the single-letter options,
    and the first Linux example of the README's usage and of the man
    page."""

    def test_readme_python_snippet(self):
        """The README's first Python block, the library's one call, run from
        a script with the module of the source tree: the process ends with
        exit code 0 at the call, and a new instance starts with the same
        interpreter and command line, interpreter options included."""
        page = section(read_page("readme"),
                       "Using Lazarix from your application")
        snippet = re.search(r"^```python\n(.*?)^```$", page,
                            re.M | re.S).group(1)
        self.assertIn("lazarix.restart_and_exit(", snippet)
        records = os.path.join(self.root, "snippet records")
        script = os.path.join(self.root, "snippet app.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SNIPPET_RECORDER.format(records=records) + snippet +
                    SNIPPET_AFTER.format(records=records))
        # The library looks for lazarix beside the interpreter first: the
        # interpreter run is one in the folder of the program under test.
        python = os.path.join(self.bin, "python3")
        if not os.path.lexists(python):
            os.symlink(sys.executable, python)
        env = dict(self.env, PYTHONPATH=os.path.join(PATHS["source"],
                                                     "clients", "python"))
        result = subprocess.run([python, "-X", "utf8", script, "two words",
                                 "-v"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True,
                                timeout=RUN_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        deadline = time.monotonic() + RECORD_TIMEOUT
        while len(read(records).splitlines()) < 2:
            self.assertLess(time.monotonic(), deadline, "no new instance")
            time.sleep(0.02)
        first, second = (line.split(" ", 1)
                         for line in read(records).splitlines())
        self.assertNotEqual(first[0], second[0])
        self.assertEqual(first[1], second[1])
        self.assertEqual(
            first[1], repr([python, "-X", "utf8", script, "two words", "-v"]))

    def check_first_example(self, lines):
        """The first example (the first line naming process 1234), run as a
        shell runs it, must start its program with the words it passes:
        those after the program in the long options, or, in the
        single-letter grammar, those its comment names ("... gets WORDS")."""
        first = next(line for line in lines
                     if line.startswith("lazarix ") and " 1234" in line)
        command, _, comment = re.split(r"\s+(#)\s", first + " # ")[:3]
        words = shlex.split(command)[1:]
        if "--" in words:
            program = words.index("--") + 1
            expected = words[program + 1:]
        else:
            program = next(i for i, w in enumerate(words)
                           if w.lower() in ("-x", "/x")) + 1
            gets = re.search(r"gets (.*?)\s*#?\s*$", comment)
            self.assertTrue(gets, f"{first!r} says not what the program gets")
            expected = ([] if gets.group(1) == "nothing"
                        else shlex.split(gets.group(1)))
        words[program] = self.probe
        target = subprocess.Popen(["sleep", "0.3"])
        self.addCleanup(target.wait)
        words = [str(target.pid) if w == "1234" else w for w in words]
        result = subprocess.run([PATHS["lazarix"], *words], env=self.env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True,
                                timeout=RUN_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.record()["arg"][1:], expected)

    def test_readme_grammar_choice(self):
        """The README's table of first arguments: each of the long options
        leads to a run or a usage error of that grammar, each near miss to
        the single-letter grammar's message."""
        table = table_with(section(read_page("readme"), "Usage"),
                           "first argument")
        self.assertEqual(table[0][1:], ["read by", "what a run gets"])
        rows = {row[1]: row for row in table[1:]}
        self.assertEqual(sorted(rows), ["the long options",
                                        "the single-letter grammar"])
        for word in spans(rows["the long options"][0]):
            with self.subTest(word=word):
                self.new_log()
                result = self.run_words(word)
                self.assertIn(result.returncode, (0, 125), result.stderr)
                if result.returncode == 125:
                    self.assertRegex(result.stderr, r"^lazarix: ")
                self.assertNotIn("Lazarix: ", result.stderr)
        gets = rows["the single-letter grammar"][2]
        message = spans(gets)[0]
        code = int(re.search(r"exit code (\d+)", gets).group(1))
        self.assertIn("nothing started", gets)
        for word in spans(rows["the single-letter grammar"][0]):
            with self.subTest(word=word):
                self.new_log()
                result = self.run_words(word)
                self.assertEqual((result.returncode, result.stderr),
                                 (code, message + "\n"))
                self.assert_not_started()

    def run_words(self, first):
        """Runs lazarix with `first`, a process that has ended and "-- app"
        as separate arguments."""
        return subprocess.run(
            [PATHS["lazarix"], first.replace("1234", str(dead_pid())),
             str(dead_pid()), "--", "app"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)

    def test_single_letter_linux_examples(self):
        """Each Linux example of the single-letter options that names
        process 1234 and says what the program gets gives it exactly that."""
        page = section(read_page("letters"), "Options")
        lines = [line for line in code_lines(page)
                 if line.startswith("lazarix ") and " 1234" in line
                 and " gets " in line]
        self.assertGreaterEqual(len(lines), 2, page)
        for line in lines:
            with self.subTest(line=line):
                self.new_log()
                self.check_first_example([line])

    def test_readme_first_linux_example(self):
        page = section(read_page("readme"), "Usage")
        self.check_first_example(code_lines(page))

    def test_man_page_first_linux_example(self):
        page = section(read_page("man"), "EXAMPLES")
        self.check_first_example(code_lines(page))


# The touch-lock component's class, registered where Wine's COM reads it.
TOUCH_LOCK_KEY = (r"HKLM\Software\Classes\CLSID"
                  r"\{3650A1B0-34D4-11D6-8B3C-00485412653F}")
# An identifier no Wine process has: counts as a process that has ended.
ENDED_PID = "4000000"


def read_recorded(path):
    """The command lines a recorder logged, in order."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # A line still being written is not read yet.
    return [line.split("\t", 2)[2]
            for line in text[:text.rfind("\n") + 1].splitlines()]


def windows_words(text):
    """The words CommandLineToArgvW and the C runtime read from `text`:
    blanks separate outside quotes; 2n backslashes before a quote give n and
    the quote opens or closes, 2n+1 give n and a quote."""
    words, word, quoted, started, i = [], "", False, False, 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            n = len(text[i:]) - len(text[i:].lstrip("\\"))
            if text[i + n:i + n + 1] == '"':
                word += "\\" * (n // 2) + ('"' if n % 2 else "")
                i += n + (n % 2)
            else:
                word += "\\" * n
                i += n
            continue
        if c == '"':
            if quoted and text[i + 1:i + 2] == '"':
                word += '"'
                i += 2
                continue
            quoted, started = not quoted, True
        elif c in " \t" and not quoted:
            if word or started:
                words.append(word)
            word, started = "", False
        else:
            word += c
        i += 1
    if word or started:
        words.append(word)
    return words


def cmd_keeps(text):
    """What cmd.exe /c runs of `text`, by the rule the README gives: the
    first and the last quote go when there are more than two."""
    if text.count('"') <= 2:
        return text
    first, last = text.index('"'), text.rindex('"')
    return text[:first] + text[first + 1:last] + text[last + 1:]


class WindowsClaims(examples.WinePrefix, unittest.TestCase):
    """The Windows program's claims of the README and the man page, under
    wine64. Copies of the recorder stand in for the programs they name."""

    @classmethod
    def setUpClass(cls):
        cls.start_wine(cls.lay_out)

    @classmethod
    def lay_out(cls):
        cls.runs = itertools.count()
        for name in ("lazarix", "starter", "touchlock"):
            shutil.copy(PATHS[name], cls.wine_root)
        cls.lazarix = windows_path(os.path.join(
            cls.wine_root, os.path.basename(PATHS["lazarix"])))
        cls.starter = os.path.join(cls.wine_root,
                                   os.path.basename(PATHS["starter"]))
        cls.final = os.path.join(cls.wine_root, "final.exe")
        cls.tool = os.path.join(cls.wine_root, "with space", "tool.exe")
        cls.drive_c = os.path.join(cls.env["WINEPREFIX"], "drive_c")
        for copy in (cls.final, cls.tool):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copy(PATHS["recorder"], copy)

    def setUp(self):
        run = next(self.runs)
        self.record = os.path.join(self.wine_root, f"record-{run}.log")
        self.touch_log = os.path.join(self.wine_root, f"touch-{run}.log")
        self.env = dict(self.env, LAZARIX_RECORD=windows_path(self.record),
                        LAZARIX_TOUCH_LOG=windows_path(self.touch_log))

    def wine(self, *args, **options):
        return subprocess.run([PATHS["wine"], *args], env=self.env,
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              timeout=examples.RUN_TIMEOUT, **options)

    def run_lazarix(self, rest, final_word="", **options):
        """Runs lazarix.exe with exactly the command line "lazarix.exe
        <rest>" and returns what the recorders logged, once the launch
        whose command line ends in `final_word` is among them."""
        self.env["LAZARIX_COMMAND_LINE"] = "lazarix.exe " + rest
        result = self.wine(self.starter, self.lazarix, **options)
        self.assertEqual(result.returncode, 0)
        deadline = time.monotonic() + RECORD_TIMEOUT
        while not any(line.endswith(final_word)
                      for line in read_recorded(self.record)):
            self.assertLess(time.monotonic(), deadline, "nothing launched")
            time.sleep(0.05)
        return read_recorded(self.record)

    def windows_program(self):
        return section(read_page("platforms"), "The Windows program")

    def test_command_with_quotes(self):
        page = self.windows_program()
        paragraph = page[page.index("`-c` runs through"):]
        paragraph = paragraph[:paragraph.index("\n\n")]
        commands = [s for s in spans(paragraph) if s.startswith("-c ")]
        self.assertEqual(len(commands), 3, paragraph)
        tool = windows_path(self.tool)
        final = windows_path(self.final)
        # The page gives the form that runs nothing first, then two that run.
        for command, runs in zip(commands, (False, True, True)):
            with self.subTest(command=command):
                self.setUp()
                text = command[len("-c "):].replace(
                    "C:\\with space\\tool.exe", tool)
                self.assertIn(tool, text)
                recorded = self.run_lazarix(
                    f"-p {ENDED_PID} -x {final} -a final -c {text}", "final")
                kept = cmd_keeps(text)
                # cmd.exe runs the program only when its whole quoted path
                # is left; otherwise it asks for "C:\with" and nothing runs.
                ran = [kept] if kept.startswith(f'"{tool}"') else []
                self.assertEqual(recorded, ran + [f'"{final}" final'])
                self.assertEqual(bool(ran), runs)
        self.assertIn(f"`{commands[0]}` asks for `C:\\with`", paragraph)

    def test_touch_lock_threading_models(self):
        page = self.windows_program()
        paragraph = page[page.index("`-d` uses"):]
        paragraph = paragraph[:paragraph.index("\n\n")]
        ignored = re.search(r"`ThreadingModel` `(\w+)`", paragraph).group(1)
        working = spans(paragraph[paragraph.index("Register it as"):])
        self.assertTrue(working, paragraph)
        server = TOUCH_LOCK_KEY + r"\InprocServer32"
        self.wine("reg", "add", server, "/ve", "/d", windows_path(
            os.path.join(self.wine_root, os.path.basename(
                PATHS["touchlock"]))), "/f", check=True)
        self.addCleanup(self.wine, "reg", "delete", TOUCH_LOCK_KEY, "/f")
        final = windows_path(self.final)
        for model in [ignored, *working]:
            with self.subTest(model=model):
                self.setUp()
                self.wine("reg", "add", server, "/v", "ThreadingModel", "/d",
                          model, "/f", check=True)
                self.run_lazarix(f"-p {ENDED_PID} -d -x {final} -a final",
                                 "final")
                calls = [line for line in read_recorded(self.touch_log)]
                # The component was created either way; only a usable one
                # is asked to disable and enable touch.
                self.assertIn("Create", calls)
                expected = [] if model == ignored else ["DisableTouch",
                                                        "EnableTouch"]
                self.assertEqual([c for c in calls if c.endswith("Touch")],
                                 expected)

    def check_first_example(self, lines):
        """The first Windows example (the first naming process 1234) must
        start its program with the words it passes: those after the program
        in the long options, or the words of -a's text."""
        first = next(line for line in lines
                     if line.startswith("lazarix.exe ") and " 1234" in line)
        rest = first[len("lazarix.exe "):].replace("1234", ENDED_PID)
        if " -- " in rest:
            program, *expected = windows_words(rest.split(" -- ", 1)[1])
        else:
            program = re.search(r"-x (.*?) -", rest).group(1)
            expected = windows_words(
                re.search(r"-a (.*?)( -|$)", rest).group(1))
        # The program the example names, on drive C:, which a path from
        # the root of the current drive reaches from C:\.
        relative = re.sub(r"^([A-Za-z]:)?\\", "", program)
        path = os.path.join(self.drive_c, *relative.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(PATHS["recorder"], path)
        self.addCleanup(os.remove, path)
        recorded = self.run_lazarix(rest, cwd=self.drive_c)
        # The copy on drive C: is the only one: it ran, with the words.
        self.assertEqual(len(recorded), 1, recorded)
        words = windows_words(recorded[0])
        self.assertTrue(words[0].endswith(relative), words)
        self.assertEqual(words[1:], expected)

    def test_readme_first_windows_example(self):
        page = section(read_page("readme"), "Usage")
        self.check_first_example(code_lines(page))

    def test_man_page_first_windows_example(self):
        page = section(read_page("man"), "EXAMPLES")
        # scdoc writes a backslash as two.
        self.check_first_example(
            [line.replace("\\\\", "\\") for line in code_lines(page)])


def main():
    parser = argparse.ArgumentParser()
    for option in ("source", "lazarix"):
        parser.add_argument("--" + option, required=True)
    for option in ("cc", "wine", "recorder", "starter", "touchlock"):
        parser.add_argument("--" + option)
    options, rest = parser.parse_known_args()
    PATHS.update({k: os.path.abspath(v) if k != "cc" else v
                  for k, v in vars(options).items() if v})
    examples.PATHS.update(PATHS)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
