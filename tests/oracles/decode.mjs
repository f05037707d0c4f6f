// The independent decoder the encoding test compares the program with: the
// WHATWG Encoding Standard as @exodus/bytes implements it (installed, pinned,
// by the test's set-up). usage: node decode.mjs MODULES_DIR DIR ENCODING...
// For each ENCODING, reads DIR/ENCODING.in, a run of inputs each written as
// a little-endian 32-bit length and its bytes, decodes each input on its own
// and writes DIR/ENCODING.out: for each input the number of code points and
// the code points, as little-endian 32-bit numbers. A byte-order mark is
// decoded as a character, as the program's decoders see it.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, dir, ...encodings] = process.argv.slice(2);
const { TextDecoder } = await import(
  pathToFileURL(path.join(modules, 'node_modules', '@exodus', 'bytes', 'encoding.js')).href);

for (const encoding of encodings) {
  const input = fs.readFileSync(path.join(dir, `${encoding}.in`));
  const decoder = new TextDecoder(encoding, { ignoreBOM: true });
  if (decoder.encoding !== encoding) throw new Error(`${encoding} is ${decoder.encoding} to the decoder`);
  const chunks = [];
  let out = Buffer.alloc(1 << 20), used = 0;
  const put = (n) => {
    if (used + 4 > out.length) chunks.push(out.subarray(0, used)), out = Buffer.alloc(1 << 20), used = 0;
    out.writeUInt32LE(n, used);
    used += 4;
  };
  for (let at = 0; at < input.length;) {
    const length = input.readUInt32LE(at);
    const text = decoder.decode(input.subarray(at + 4, at + 4 + length));
    at += 4 + length;
    const codePoints = Array.from(text, (c) => c.codePointAt(0));
    put(codePoints.length);
    for (const cp of codePoints) put(cp);
  }
  chunks.push(out.subarray(0, used));
  fs.writeFileSync(path.join(dir, `${encoding}.out`), Buffer.concat(chunks));
}
