// The ES module entry: the same functions as index.js.
import lazarix from './index.js';

export const {
  restart, restartAndExit, RestartError, findProgram, packagedProgram,
  previousPid,
} = lazarix;
export default lazarix;
