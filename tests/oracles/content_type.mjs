// The independent parser the charset test compares the program's reading of
// a Content-Type with: the MIME Sniffing Standard's "parse a MIME type" as
// whatwg-mimetype implements it (installed, pinned, by the test's set-up).
// usage: node content_type.mjs MODULES_DIR DIR
// Reads DIR/content_type.in, a run of header values each written as a
// little-endian 32-bit length and its bytes (read as Latin-1, as a header's
// bytes are); writes DIR/content_type.out, for each the value of its charset
// parameter in hexadecimal, one per line, an empty line when it has none or
// does not parse.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, dir] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'node_modules', 'index.js'));
const { MIMEType } = require('whatwg-mimetype');

const input = fs.readFileSync(path.join(dir, 'content_type.in'));
const lines = [];
for (let at = 0; at < input.length;) {
  const length = input.readUInt32LE(at);
  const value = input.subarray(at + 4, at + 4 + length).toString('latin1');
  at += 4 + length;
  const charset = MIMEType.parse(value)?.parameters.get('charset') ?? '';
  lines.push(Buffer.from(charset, 'latin1').toString('hex'));
}
fs.writeFileSync(path.join(dir, 'content_type.out'), lines.join('\n') + '\n');
