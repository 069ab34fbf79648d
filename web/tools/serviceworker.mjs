// Writes the served page's service worker: sw.js with the list of the
// page's files and their version (a hash of their bytes) filled in.
//   node serviceworker.mjs <sw.js template> <page folder> <file>...
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [template, folder, ...files] = process.argv.slice(2);
const hash = crypto.createHash('sha256');
for (const file of files)
  hash.update(file).update('\0').update(fs.readFileSync(path.join(folder, file)));
const names = ['./', ...files.filter(f => f !== 'index.html' && f !== 'sw.js')];
const text = fs.readFileSync(template, 'utf8')
  .replace('@VERSION@', hash.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(names));
fs.writeFileSync(path.join(folder, 'sw.js'), text);
