// The independent encoding sniffing the charset test compares the program
// with: the HTML Standard's algorithm as html-encoding-sniffer implements it
// (installed, pinned, by the test's set-up), with UTF-8 where nothing is
// declared, as the program has it. usage: node sniff.mjs MODULES_DIR DIR
// Reads DIR/sniff.in, a run of cases each written as a little-endian 32-bit
// length and the transport layer's label (none when empty), then the same
// for the body; writes DIR/sniff.out, the encoding's name for each case, one
// per line.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, dir] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'node_modules', 'index.js'));
const sniff = require('html-encoding-sniffer');

const input = fs.readFileSync(path.join(dir, 'sniff.in'));
const names = [];
for (let at = 0; at < input.length;) {
  const labelLength = input.readUInt32LE(at);
  const label = input.subarray(at + 4, at + 4 + labelLength).toString('latin1');
  at += 4 + labelLength;
  const bodyLength = input.readUInt32LE(at);
  const body = new Uint8Array(input.subarray(at + 4, at + 4 + bodyLength));
  at += 4 + bodyLength;
  const options = { defaultEncoding: 'UTF-8' };
  if (label !== '') options.transportLayerEncodingLabel = label;
  names.push(sniff(body, options));
}
fs.writeFileSync(path.join(dir, 'sniff.out'), names.join('\n') + '\n');
