// The independent URL parser the request test compares the program with:
// whatwg-url, the URL Standard's reference implementation (installed,
// pinned, by the test's set-up). usage: node urls.mjs MODULES_DIR DIR
// Reads DIR/urls.in, one address (UTF-8) per line; writes DIR/urls.out, for
// each what a browser requests for it (scheme, host, port, path and query:
// the fragment is never sent), or an empty line where the parser refuses it.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, dir] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'node_modules', 'index.js'));
const { URL } = require('whatwg-url');

const lines = fs.readFileSync(path.join(dir, 'urls.in'), 'utf8').split('\n').slice(0, -1);
const requested = lines.map((line) => {
  try {
    const { href } = new URL(line);
    // No "#" is left unescaped before the fragment.
    return href.includes('#') ? href.slice(0, href.indexOf('#')) : href;
  } catch {
    return '';
  }
});
fs.writeFileSync(path.join(dir, 'urls.out'), requested.join('\n') + '\n');
