// Restart this application through Lazarix in one call.
//
//   const lazarix = require('lazarix');
//   lazarix.restartAndExit({ timeout: 10000 }).catch((error) => ...);
//
// restart() starts the Lazarix program with the long options for this process
// (its pid, then '--', its executable and argument words) and resolves once
// Lazarix holds the process ("armed"): the `ready` line on the pipe named in
// LAZARIX_READY_FD. It rejects with a RestartError, and the application goes
// on, when Lazarix cannot be started, fails before it is armed or does not
// answer within armedTimeout; one that does not answer is killed before it
// holds anything. The error carries Lazarix's own words: the reason it wrote
// on the pipe before it ended (its first 'lazarix: ' line, without that
// prefix), else the last line of the caller's step log (options.log or
// LAZARIX_LOG), else what its exit code means. LAZARIX_LOG is set for Lazarix
// only when the caller asks for a log, and the new instance inherits it.
// Lazarix also writes its messages to this process's standard error, which the
// new instance inherits with the other standard streams.
// Durations are milliseconds, as in setTimeout; Infinity means no limit and a
// string is passed to Lazarix as written ('10s', 'infinite').
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { isMainThread } = require('worker_threads');

// The directory and the words this process started with, taken when the
// package is first loaded (load it before changing either): the new instance
// is started there, with them, as a `-r ./pre.js` or a relative script needs.
const START_DIR = process.cwd();
const START_ARGV = [process.execPath, ...process.execArgv,
  ...process.argv.slice(1)];
// The call's state, one for the process whatever copies of this package it
// loaded: 'pending' while a call waits, 'armed' once one returned.
const STATE = Symbol.for('lazarix.restart');
// Signals that stop an application; while a call waits, one that this process
// leaves to its default action first ends the Lazarix that may hold it.
const STOPPING_SIGNALS = process.platform === 'win32'
  ? ['SIGINT', 'SIGBREAK'] : ['SIGINT', 'SIGTERM', 'SIGHUP'];

// The programs this package carries, by platform and architecture.
const PACKAGED = {
  'linux-x64': 'programs/linux-x64/lazarix',
  'win32-x64': 'programs/win32-x64/lazarix.exe',
  'win32-ia32': 'programs/win32-ia32/lazarix.exe',
};

// Lazarix's exit codes before it is armed, and what each one means.
const EXIT_MEANINGS = {
  1: 'the process did not end in time',
  2: 'the command to run before the start failed',
  125: 'usage error',
  126: 'the executable cannot be run',
  127: 'the executable was not found',
};

class RestartError extends Error {
  // exitCode: Lazarix's exit code, or null when it could not be started or
  // did not answer in time.
  constructor(message, exitCode = null) {
    super(message);
    this.name = 'RestartError';
    this.exitCode = exitCode;
  }
}

function programName() {
  return process.platform === 'win32' ? 'lazarix.exe' : 'lazarix';
}

function isProgram(file) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    if (process.platform !== 'win32') fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The program this package carries for this machine, or null.
function packagedProgram() {
  const relative = PACKAGED[`${process.platform}-${process.arch}`];
  if (relative === undefined) return null;
  const file = path.join(__dirname, relative);
  return isProgram(file) ? file : null;
}

// The Lazarix program restart() starts: `program` when given, else the one
// this package carries, else lazarix beside Node's executable, else the first
// in PATH; null when there is none.
function findProgram(program) {
  if (program !== undefined && program !== null) {
    return path.resolve(String(program));
  }
  const packaged = packagedProgram();
  if (packaged !== null) return packaged;
  const name = programName();
  const beside = path.join(path.dirname(process.execPath), name);
  if (isProgram(beside)) return beside;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    if (folder === '') continue;
    const file = path.join(folder, name);
    if (isProgram(file)) return file;
  }
  return null;
}

// The shortest number of milliseconds taken as meant: a smaller one was
// surely meant as seconds.
const SHORTEST_MS = 100;

function duration(name, value) {
  if (typeof value === 'string') return value;
  if (value === Infinity) return 'infinite';
  if (typeof value !== 'number' || !(value >= 0) || !Number.isFinite(value)) {
    throw new TypeError(`${name} must be a number of milliseconds or a string`);
  }
  if (value < SHORTEST_MS) {
    throw new RangeError(
        `${name} is in milliseconds: ${value} ms is less than ` +
        `${SHORTEST_MS} ms, surely a mistake (${value * 1000} is ${value} s)`);
  }
  return `${Math.round(value)}ms`;
}

function defaultArgv() {
  // `node -` and a script piped in: nothing to start again.
  if (START_ARGV.length === process.execArgv.length + 1 ||
      START_ARGV[process.execArgv.length + 1] === '-') {
    throw new RestartError(
        'this program was read from standard input: it cannot be started ' +
        'again; give argv');
  }
  return START_ARGV;
}

// Options given as null are not given.
function given(options) {
  const result = {};
  for (const [key, value] of Object.entries(options ?? {})) {
    if (value !== null && value !== undefined) result[key] = value;
  }
  return result;
}

// The long options that restart this process as `argv` (executable first).
function commandArguments(options) {
  const argv = options.argv === undefined ? defaultArgv() : options.argv;
  if (!Array.isArray(argv) || argv.length === 0 ||
      !argv.every((word) => typeof word === 'string')) {
    throw new TypeError('argv must be an array of strings, executable first');
  }
  const args = ['--pid', String(process.pid)];
  if (options.timeout !== undefined) {
    args.push('--timeout', duration('timeout', options.timeout));
  }
  if (options.force) args.push('--force');
  if (options.grace !== undefined) {
    args.push('--grace', duration('grace', options.grace));
  }
  if (options.before !== undefined) args.push('--before', String(options.before));
  if (options.keepGoing) args.push('--keep-going');
  if (options.expectRunning !== undefined) {
    args.push('--expect-running',
        duration('expectRunning', options.expectRunning));
  }
  if (options.rollback !== undefined) {
    args.push('--rollback', String(options.rollback));
  }
  if (options.touchLock) args.push('--touch-lock');
  return [...args, '--', ...argv];
}

// The longest time-out a timer keeps; a longer one would fire at once.
const MAX_TIMER_MS = 0x7fffffff;

// Lazarix's error lines start with this; the rest is the reason.
const ERROR_PREFIX = 'lazarix: ';
// More than Lazarix ever writes before it is armed; the rest is dropped.
const ANSWER_LIMIT = 1 << 16;

// Why Lazarix failed, from what it wrote on the pipe: its first error line
// without the prefix, else all of it; null for nothing.
function reason(answer) {
  for (const line of answer.split('\n')) {
    if (line.startsWith(ERROR_PREFIX)) {
      return line.slice(ERROR_PREFIX.length).replace(/\r$/, '');
    }
  }
  return answer.trim() || null;
}

// Only a whole "ready" line; error lines start with the prefix.
function isArmed(answer) {
  return `\n${answer}`.includes('\nready\n');
}

// The caller's step log, read back from its end as it stands for Lazarix's
// last line when the pipe said nothing.
class StepLog {
  constructor(env) {
    this.path = env.LAZARIX_LOG || null;
    this.offset = 0;
    if (this.path !== null) {
      try {
        this.offset = fs.statSync(this.path).size;
      } catch {
        // Not there yet: Lazarix creates it.
      }
    }
  }

  // What process `pid` logged last, without time and pid; null for nothing.
  lastLine(pid) {
    if (this.path === null) return null;
    let text;
    try {
      // A FIFO or a device would block or never end.
      if (!fs.statSync(this.path).isFile()) return null;
      const fd = fs.openSync(this.path, 'r');
      try {
        const buffer = Buffer.alloc(1 << 20);
        const length = fs.readSync(fd, buffer, 0, buffer.length, this.offset);
        text = buffer.toString('utf8', 0, length);
      } finally {
        fs.closeSync(fd);
      }
    } catch {
      return null;
    }
    let last = null;
    for (const line of text.split('\n')) {
      const first = line.indexOf(' ');
      const second = line.indexOf(' ', first + 1);
      if (first > 0 && second > first &&
          line.slice(first + 1, second) === String(pid)) {
        last = line.slice(second + 1);
      }
    }
    return last;
  }
}

function restart(options = {}) {
  return new Promise((resolve, reject) => {
    let args;
    let armedTimeout;
    try {
      if (!isMainThread) {
        throw new RestartError(
            'restart() restarts the process: call it from the main thread');
      }
      options = given(options);
      args = commandArguments(options);
      armedTimeout = options.armedTimeout === undefined ? 5000 : options.armedTimeout;
      if (typeof armedTimeout !== 'number' || !(armedTimeout > 0) ||
          (armedTimeout > MAX_TIMER_MS && armedTimeout !== Infinity)) {
        throw new TypeError(
            'armedTimeout must be a positive number of milliseconds up to ' +
            `${MAX_TIMER_MS}, or Infinity`);
      }
      if (process[STATE] !== undefined) {
        throw new RestartError(
            `a restart of this process is already ${process[STATE]}`);
      }
    } catch (error) {
      reject(error);
      return;
    }
    const program = findProgram(options.program);
    if (program === null) {
      reject(new RestartError(
          `${programName()} was not found in this package, beside ` +
          `${process.execPath} or in PATH`));
      return;
    }
    const env = { ...process.env, LAZARIX_READY_FD: '3' };
    // Lazarix names this process to the new instance; an older one that
    // does not must not hand down the name of the one before.
    delete env.LAZARIX_PREVIOUS_PID;
    if (options.log !== undefined) env.LAZARIX_LOG = String(options.log);
    const log = new StepLog(env);

    // Descriptor 3 is the pipe: on Windows libuv hands it over as the C
    // runtime does, and Lazarix reads it there too. A new session on Linux,
    // so that a hang-up or Ctrl-C meant for this application spares it; not
    // on Windows, where `detached` would also give the new instance a new
    // process group with Ctrl+C disabled.
    let child;
    try {
      child = spawn(program, args, {
        cwd: START_DIR,
        env,
        detached: process.platform !== 'win32',
        stdio: ['inherit', 'inherit', 'inherit', 'pipe'],
      });
    } catch (error) {
      reject(new RestartError(`cannot start ${program}: ${error.message}`));
      return;
    }
    process[STATE] = 'pending';

    let settled = false;
    let answer = '';
    let timer = null;
    // Until the call settles, a process that is stopped ends Lazarix first:
    // nothing may start in place of an application that was told to stop.
    const endLazarix = () => {
      if (child.exitCode === null && child.signalCode === null) {
        try {
          child.kill('SIGKILL');
        } catch {
          // Already gone.
        }
      }
    };
    const onExit = () => endLazarix();
    const signalled = new Map();
    const settle = (error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      process.removeListener('exit', onExit);
      for (const [name, listener] of signalled) {
        process.removeListener(name, listener);
      }
      if (typeof error === 'function') {
        try {
          error = error();
        } catch (cause) {
          error = new RestartError(`lazarix was ended: ${cause.message}`);
        }
      }
      child.stdio[3]?.destroy();
      if (error === undefined) {
        // Lazarix waits for this process: neither it nor the pipe may keep
        // the event loop alive.
        process[STATE] = 'armed';
        child.unref();
        resolve();
      } else {
        endLazarix();
        process[STATE] = undefined;
        reject(error);
      }
    };
    // Whatever throws in a handler ends Lazarix and rejects.
    const guarded = (handler) => (...values) => {
      try {
        handler(...values);
      } catch (cause) {
        settle(new RestartError(`lazarix was ended: ${cause.message}`));
      }
    };
    process.once('exit', onExit);
    for (const name of STOPPING_SIGNALS) {
      if (process.listenerCount(name) > 0) continue;
      // The default action, once Lazarix has been ended.
      const listener = () => {
        endLazarix();
        settle(new RestartError(`this process was stopped by ${name}`));
        process.kill(process.pid, name);
      };
      signalled.set(name, listener);
      process.once(name, listener);
    }
    // Once Lazarix has ended without "ready": what it wrote on the pipe, its
    // log or its exit code says why.
    const failed = () => {
      // A spawn that failed reports itself through 'error'.
      if (child.pid === undefined) return;
      const said = () => reason(answer) || log.lastLine(child.pid);
      if (child.exitCode !== null || child.signalCode !== null) {
        settle(() => exitError(child.exitCode, child.signalCode, said()));
      } else {
        child.once('exit', guarded((code, signal) => {
          settle(() => exitError(code, signal, said()));
        }));
      }
    };
    if (armedTimeout !== Infinity) {
      timer = setTimeout(guarded(() => {
        if (settled) return;
        // Holds nothing yet: nothing is lost.
        endLazarix();
        const error = new RestartError(
            `lazarix did not hold this process within ${armedTimeout} ms`);
        if (child.exitCode !== null || child.signalCode !== null) {
          settle(error);
        } else {
          child.once('exit', () => settle(error));
        }
      }), armedTimeout);
    }
    child.once('error', (error) => {
      settle(new RestartError(`cannot start ${program}: ${error.message}`));
    });
    // Read to end-of-file: before it, Lazarix's error lines when it fails.
    const ready = child.stdio[3];
    ready.setEncoding('utf8');
    ready.on('data', guarded((data) => {
      if (answer.length < ANSWER_LIMIT) answer += data;
      if (isArmed(answer)) settle();
    }));
    ready.on('close', guarded(() => {
      if (!settled) failed();
    }));
    ready.on('error', () => {});
  });
}

function exitError(code, signal, said) {
  if (code === null) {
    return new RestartError(
        `lazarix was ended by ${signal} before it held this process`);
  }
  return new RestartError(
      `lazarix failed before it held this process (exit code ${code}): ` +
      (said || EXIT_MEANINGS[code] || 'it failed'), code);
}

// restart(), then process.exit(0) once armed. Rejects as restart() does, and
// the application goes on. `force` is on unless turned off: this call ends
// the process itself, so when its exit takes longer than `timeout` ('exit'
// handlers, a slow flush) Lazarix ends it and starts the new instance,
// instead of starting nothing.
async function restartAndExit(options = {}) {
  await restart({ force: true, ...given(options) });
  process.exit(0);
}

// The process this one was started in place of, when Lazarix started it
// (LAZARIX_PREVIOUS_PID); null for a first start.
function previousPid() {
  const value = process.env.LAZARIX_PREVIOUS_PID ?? '';
  return /^[0-9]+$/.test(value) ? Number(value) : null;
}

module.exports = {
  restart, restartAndExit, RestartError, findProgram, packagedProgram,
  previousPid,
};
