// Writes the page as one self-contained HTML file that works when opened
// from disk (file://), with no server and no network: the style, the
// page's scripts, the worker's scripts and both WebAssembly programs
// inlined. The workers are started from Blobs of their scripts, the
// programs' worker's with the programs' bytes (SingleFile, read by page.js
// and worker.js).
//   node single.mjs <page folder> <output file>
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [folder, output] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(folder, name), 'utf8');
const base64 = (name) => fs.readFileSync(path.join(folder, name)).toString('base64');

// A worker's scripts in the order it imports them, itself last.
function workerScripts(name) {
  const own = read(name);
  const imported = /importScripts\(([^)]*)\)/.exec(own)[1].match(/'[^']+'/g).map(s => s.slice(1, -1));
  return [...imported.map(read), own].join('\n');
}
const programs = `self.EmbeddedPrograms = ${JSON.stringify({ tervik: base64('tervik.wasm'), durnel: base64('durnel.wasm') })};\n`;
const workers = { worker: programs + workerScripts('worker.js'), hashworker: workerScripts('hashworker.js') };

let html = read('index.html');
const pageScripts = [...html.matchAll(/<script src="([^"]+)" defer><\/script>\n/g)];
const inline = [`const SingleFile = ${JSON.stringify(workers)};\n`, ...pageScripts.map(m => read(m[1]))];
for (const m of pageScripts)
  html = html.replace(m[0], '');
// Neither a manifest nor a service worker from disk; the icon inlined.
html = html.replace(/<link rel="manifest"[^>]*>\n/, '')
  .replace(/<link rel="icon"[^>]*>/, `<link rel="icon" href="data:image/svg+xml;base64,${base64('icon.svg')}">`);
const style = read('style.css');
html = html.replace(/<link rel="stylesheet" href="style.css">/, () => `<style>\n${style}</style>`);
if (inline.some(text => /<\/script|<!--/i.test(text)))
  throw new Error('a script holds text that would end its element');
// The scripts run at the end of the body, where the page's elements exist.
html = html.replace('</body>', () => inline.map(text => `<script>\n${text}</script>\n`).join('') + '</body>');

// The policy allows these scripts and this style alone (by their hashes),
// a worker from a Blob, and the compiling of WebAssembly.
const sha = (text) => `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
const policy = ["default-src 'none'", `script-src ${inline.map(t => sha('\n' + t)).join(' ')} 'wasm-unsafe-eval'`,
  'worker-src blob:', `style-src ${sha('\n' + style)}`, 'img-src data:', "form-action 'none'", "base-uri 'none'"].join('; ');
html = html.replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, () =>
  `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
// The runtime libraries compiled into the programs, named at the top; their
// notices are in THIRD-PARTY-NOTICES, which the packages ship beside it.
const notice = `<!--
vkptools browser edition: MIT licence (LICENSE). The WebAssembly programs
and scripts of this page also hold Emscripten's runtime (MIT or NCSA),
musl (MIT), and libc++, libc++abi and compiler-rt (Apache-2.0 with LLVM
exception), fflate 0.8.2 (MIT; unpacks .zip archives) and hash-wasm 4.12.0
(MIT; checksums); their notices and licence texts are in THIRD-PARTY-NOTICES,
beside this file in the Windows .zip and in /usr/share/doc/vkptools/ of the
Debian package.
-->
`;
const doctype = '<!DOCTYPE html>\n';
if (!html.startsWith(doctype))
  throw new Error('index.html does not begin with its doctype');
html = doctype + notice + html.slice(doctype.length);
fs.mkdirSync(path.dirname(output), { recursive: true });
fs.writeFileSync(output, html);
