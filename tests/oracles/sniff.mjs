// The HTML Standard's encoding sniffing as html-encoding-sniffer implements
// it, with UTF-8 where nothing is declared, as the program has it. Each case
// is two records, the transport layer's label (none when empty) and the
// body; the answer is the encoding's name.
import { readRecords, require, writeAnswers } from './io.mjs';

const sniff = require('html-encoding-sniffer');

const records = readRecords('sniff');
const names = [];
for (let i = 0; i + 1 < records.length; i += 2) {
  const label = records[i].toString('latin1');
  const options = { defaultEncoding: 'UTF-8' };
  if (label !== '') options.transportLayerEncodingLabel = label;
  names.push(sniff(new Uint8Array(records[i + 1]), options));
}
writeAnswers('sniff', names);
