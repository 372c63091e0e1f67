// Types of the lazarix package: restart this application in one call.

export interface RestartOptions {
  /** The Lazarix program; by default the one this package carries, else
   * lazarix beside Node's executable, else the first in PATH. */
  program?: string | null;
  /** The new instance's executable and argument words; by default
   * [process.execPath, ...process.execArgv, ...process.argv.slice(1)]. */
  argv?: string[] | null;
  /** How long Lazarix waits for this process to end (--timeout): milliseconds
   * (at least 100), Infinity, or a duration as Lazarix reads it ('10s').
   * 2000 ms unless given. */
  timeout?: number | string | null;
  /** Terminate this process when the wait runs out (--force); on by default
   * in restartAndExit. */
  force?: boolean | null;
  /** With force: ask this process to end first, terminate after this long
   * (--grace). */
  grace?: number | string | null;
  /** A command for the system's interpreter, run once this process has ended
   * (--before). */
  before?: string | null;
  /** --keep-going. */
  keepGoing?: boolean | null;
  /** After the launch, watch the new instance this long (--expect-running):
   * milliseconds (at least 100), Infinity, or a duration as Lazarix reads
   * it ('5s'). */
  expectRunning?: number | string | null;
  /** With expectRunning: a command for the system's interpreter, run when the
   * new instance ends within that time, before it is started once more
   * (--rollback). */
  rollback?: string | null;
  /** Disable touch input while waiting (--touch-lock). */
  touchLock?: boolean | null;
  /** A file for Lazarix's step log (LAZARIX_LOG), which the new instance
   * inherits; none unless given or in this process's environment. */
  log?: string | null;
  /** How long Lazarix may take to hold this process, in milliseconds up to
   * 2147483647, or Infinity; 5000 unless given. */
  armedTimeout?: number | null;
}


/** Lazarix did not take over; the application goes on. The message carries
 * Lazarix's reason in its own words where it gave one. */
export declare class RestartError extends Error {
  constructor(message: string, exitCode?: number | null);
  /** Lazarix's exit code, or null when it could not be started or did not
   * answer in time. */
  exitCode: number | null;
}

/** Starts Lazarix to put a new instance of this application in this process's
 * place; resolves once Lazarix holds this process (exit soon after), rejects
 * with a RestartError when it did not take over. */
export declare function restart(options?: RestartOptions): Promise<void>;

/** restart(), then process.exit(0) once armed; rejects as restart() does. */
export declare function restartAndExit(options?: RestartOptions): Promise<never>;

/** The program restart() would start for `program`, or null when none is
 * found. */
export declare function findProgram(program?: string): string | null;

/** The program this package carries for this machine, or null. */
export declare function packagedProgram(): string | null;

/** The process this one was started in place of, when Lazarix started it
 * (LAZARIX_PREVIOUS_PID); null for a first start. */
export declare function previousPid(): number | null;

declare const lazarix: {
  restart: typeof restart;
  restartAndExit: typeof restartAndExit;
  RestartError: typeof RestartError;
  findProgram: typeof findProgram;
  packagedProgram: typeof packagedProgram;
  previousPid: typeof previousPid;
};
export default lazarix;
