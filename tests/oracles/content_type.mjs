// The MIME Sniffing Standard's "parse a MIME type" as whatwg-mimetype
// implements it. Each record is a Content-Type value, read as Latin-1 as a
// header's bytes are; the answer is its charset parameter in hexadecimal,
// or an empty line when it has none or does not parse.
import { readRecords, require, writeAnswers } from './io.mjs';

const { MIMEType } = require('whatwg-mimetype');

writeAnswers('content_type', readRecords('content_type').map((record) => {
  const charset = MIMEType.parse(record.toString('latin1'))?.parameters.get('charset') ?? '';
  return Buffer.from(charset, 'latin1').toString('hex');
}));
