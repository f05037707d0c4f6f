// The URL Standard's reference parser, whatwg-url. Each record is an
// address (UTF-8); the answer is what a browser requests for it (scheme,
// host, port, path and query: the fragment is never sent), or an empty line
// where the parser refuses it.
import { readRecords, require, writeAnswers } from './io.mjs';

const { URL } = require('whatwg-url');

writeAnswers('urls', readRecords('urls').map((record) => {
  try {
    const { href } = new URL(record.toString('utf8'));
    // No "#" is left unescaped before the fragment.
    return href.includes('#') ? href.slice(0, href.indexOf('#')) : href;
  } catch {
    return '';
  }
}));
