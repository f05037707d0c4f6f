// What the comparison scripts share. Each runs as
// node SCRIPT.mjs MODULES_DIR DIR: it loads its package from MODULES_DIR
// (installed, pinned, by install.sh), reads DIR/NAME.in, a run of records
// each written as a little-endian 32-bit length and its bytes, and writes
// DIR/NAME.out, one answer per line.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, dir] = process.argv.slice(2);

export const require = createRequire(path.join(modules, 'node_modules', 'index.js'));

export function readRecords(name) {
  const input = fs.readFileSync(path.join(dir, `${name}.in`));
  const records = [];
  for (let at = 0; at < input.length; at += 4 + input.readUInt32LE(at))
    records.push(input.subarray(at + 4, at + 4 + input.readUInt32LE(at)));
  return records;
}

export function writeAnswers(name, answers) {
  fs.writeFileSync(path.join(dir, `${name}.out`), answers.join('\n') + '\n');
}
