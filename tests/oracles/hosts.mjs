// The independent host conversion the request test compares the program
// with: the URL Standard's "domain to ASCII" as node's own URL parser runs
// it. usage: node hosts.mjs MODULES_DIR DIR
// Reads DIR/hosts.in, one host (UTF-8) per line; writes DIR/hosts.out, the
// ASCII form of each, or an empty line where the Standard refuses it.
import fs from 'node:fs';
import path from 'node:path';
import { domainToASCII } from 'node:url';

const [, dir] = process.argv.slice(2);
const hosts = fs.readFileSync(path.join(dir, 'hosts.in'), 'utf8').split('\n').slice(0, -1);
fs.writeFileSync(path.join(dir, 'hosts.out'), hosts.map((host) => domainToASCII(host)).join('\n') + '\n');
