// The ES module entry: the same functions as index.js.
import lazarix from './index.js';

export const { restart, restartAndExit, RestartError, findProgram } = lazarix;
export default lazarix;
