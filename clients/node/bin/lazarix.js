#!/usr/bin/env node
// Runs the Lazarix program this package carries for this machine with the
// same arguments, standard streams and LAZARIX_READY_FD descriptor, and ends
// with its exit code.
'use strict';
const { spawnSync } = require('child_process');
const { packagedProgram } = require('../index.js');

const program = packagedProgram();
if (program === null) {
  console.error(`lazarix: this package has no program for ` +
                `${process.platform}-${process.arch}`);
  process.exit(127);
}
const stdio = ['inherit', 'inherit', 'inherit'];
const ready = process.env.LAZARIX_READY_FD;
if (ready !== undefined && /^[0-9]+$/.test(ready) && Number(ready) > 2 &&
    Number(ready) < 1024) {
  while (stdio.length < Number(ready)) stdio.push('ignore');
  stdio.push(Number(ready));
}
const result = spawnSync(program, process.argv.slice(2), { stdio });
if (result.error) {
  console.error(`lazarix: cannot start ${program}: ${result.error.message}`);
  process.exit(126);
}
if (result.signal !== null) process.kill(process.pid, result.signal);
process.exit(result.status);
