// The page's worker: runs tervik or durnel, one fresh instance per run, so
// the page never waits on them.
//
// Messages in: { kind: 'tab', tab, lockPrefix } once, the name of the
//                tab's stored files (see OutputStore.open);
//               { kind: 'firmware', firmware: { name, file } } and
//               { kind: 'patches', patches: [{ name, file }] } when the user
//                chooses files (the name of a patch is its path in the patch
//                folder); { kind: 'run', program: 'tervik' | 'durnel', args,
//                files } (files: { firmware, patches } as above, where the
//                run's files are not the ones chosen last, and modified:
//                { name, file }, the second firmware of a run that compares
//                two, mounted apart from the first: see mountInputs);
//               { kind: 'handedOut' } when the last run's RAW file is
//                downloaded (the next run leaves it as it is).
// Messages out: { kind: 'output', bytes } as the program writes (batched
//                at most every few milliseconds),
//               { kind: 'error', bytes } for its standard error,
//               { kind: 'progress', written } the size of the output file
//                being written, every so often,
//               { kind: 'done', status, files: [{ folder, name, size, blob }], ms }
//                (folder 'work' for the files next to the firmware, 'report'
//                for the report for programs),
//               { kind: 'failed', message } when the run could not end
//                normally (a trap, memory exhausted in the runtime);
//               { kind: 'ready' } once both programs are compiled, or
//               { kind: 'unavailable', message } when they cannot be.
'use strict';

// The one-file form of the page puts these scripts before this one, and the
// programs' bytes with them (EmbeddedPrograms: base64 of each .wasm).
if (typeof self.EmbeddedPrograms === 'undefined')
  importScripts('patchfolder.js', 'blobreader.js', 'outputs.js', 'workfs.js', 'tervik.js', 'durnel.js');

const factories = { tervik: create_tervik, durnel: create_durnel };
const compiled = {};

// A server that does not call .wasm files application/wasm defeats the
// streaming compile; the bytes are compiled as they are then.
function compile(program) {
  if (!compiled[program] && self.EmbeddedPrograms) {
    const text = atob(self.EmbeddedPrograms[program]);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
      bytes[i] = text.charCodeAt(i);
    compiled[program] = WebAssembly.compile(bytes);
  }
  if (!compiled[program]) {
    const url = program + '.wasm';
    compiled[program] = WebAssembly.compileStreaming(fetch(url))
      .catch(() => fetch(url).then(response => response.arrayBuffer()).then(bytes => WebAssembly.compile(bytes)));
  }
  return compiled[program];
}

// Console bytes are sent on in batches: at most every BatchMs, and at the end.
const BatchMs = 20;
let pending = [];
let pendingBytes = 0;
let lastSent = 0;

function sendOutput() {
  if (pendingBytes === 0)
    return;
  const bytes = new Uint8Array(pendingBytes);
  let at = 0;
  for (const piece of pending) {
    bytes.set(piece, at);
    at += piece.length;
  }
  pending = [];
  pendingBytes = 0;
  lastSent = performance.now();
  postMessage({ kind: 'output', bytes }, [bytes.buffer]);
}

function output(bytes) {
  pending.push(bytes);
  pendingBytes += bytes.length;
  if (performance.now() - lastSent >= BatchMs)
    sendOutput();
}

// The size of the output file being written, told at most every ProgressMs.
const ProgressMs = 100;
let toldAt = 0;

function written(size) {
  const now = performance.now();
  if (now - toldAt >= ProgressMs) {
    toldAt = now;
    postMessage({ kind: 'progress', written: size });
  }
}

// The files the user chose, kept for every run, with their readers, which
// read them ahead as soon as they are chosen.
const chosen = { firmware: null, modified: null, patches: [], listed: listedPatches([]) };

// The files of a run that names its own, with readers of their own.
function filesOf({ firmware, patches, modified }) {
  const files = { firmware: readerOf(firmware), modified: readerOf(modified), patches, listed: listedPatches(patches) };
  files.listed.reader.readAhead();
  return files;
}

// A firmware file ({ name, file } or null) with its reader, reading ahead.
function readerOf(firmware) {
  if (!firmware)
    return null;
  const withReader = Object.assign({ reader: new BlobReader(firmware.file) }, firmware);
  withReader.reader.readAhead();
  return withReader;
}

// Where the runs' output files go.
const store = new OutputStore();

// The programs' memory, kept from run to run and cleared after each: memory
// that a run has touched costs little the next time, while fresh memory
// costs about 1 ms per MiB on its first use. Memory grown past KeepMemory
// (durnel's 512 MiB image) is let go.
const KeepMemory = 256 << 20;
let memory = null;

function newMemory() {
  return new WebAssembly.Memory({ initial: 256, maximum: 65536 });
}

// Clears the memory for the next run, as a fresh instance would have it.
function clearMemory() {
  if (memory && memory.buffer.byteLength > KeepMemory)
    memory = null;
  if (memory)
    new Uint8Array(memory.buffer).fill(0);
}

async function runProgram(run) {
  const started = performance.now();
  // The files as they were when the button was pressed: those chosen, or
  // those the run names (when others were chosen meanwhile).
  const files = run.files ? filesOf(run.files) : Object.assign({}, chosen);
  const module = await compile(run.program);
  // The lint of the patch files runs with no firmware.
  const firmware = run.noFirmware ? null : files.firmware;
  const modified = files.modified || null;
  await Promise.all([firmware && firmware.reader.ahead, modified && modified.reader.ahead, files.listed.reader.ahead,
    store.beforeRun()]);
  for (const one of [firmware, modified])
    if (one)
      one.reader.stillReadable();
  lastSent = started;
  memory = memory || newMemory();
  // A fresh instance of the compiled module; a failure to make it (memory
  // refused, say) fails the run.
  const instance = await new Promise((resolve, reject) => {
    factories[run.program]({
      wasmMemory: memory,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then(made => receive(made, module), reject);
        return {};
      },
      print() {},
      printErr() {},
    }).then(resolve, reject);
  });
  const collect = preparePageFs(instance, Object.assign({}, files, { firmware, modified }), store, {
    onOutput: output,
    onError(bytes) {
      sendOutput();
      postMessage({ kind: 'error', bytes });
    },
    onWritten: written,
  });
  const status = instance.callMain(run.args);
  sendOutput();
  const made = await collect();
  postMessage({ kind: 'done', status, files: made, ms: performance.now() - started });
}

// Both programs are compiled while the user chooses files; the page is told
// when they are ready, or why they are not.
Promise.all([compile('tervik'), compile('durnel')]).then(() => postMessage({ kind: 'ready' }),
  (e) => postMessage({ kind: 'unavailable', message: String(e && e.message || e) }));

onmessage = async (event) => {
  const message = event.data;
  if (message.kind === 'firmware' || message.kind === 'modified') {
    chosen[message.kind] = readerOf(message[message.kind]);
    return;
  }
  if (message.kind === 'tab') {
    store.open(message.tab, message.lockPrefix);
    return;
  }
  if (message.kind === 'handedOut') {
    store.handOut();
    return;
  }
  if (message.kind === 'patches') {
    chosen.patches = message.patches;
    chosen.listed = listedPatches(message.patches);
    chosen.listed.reader.readAhead();
    return;
  }
  try {
    await runProgram(message);
  } catch (e) {
    sendOutput();
    let text = String(e && e.message || e);
    if (e instanceof RangeError || /memory/i.test(text))
      text = 'out of memory: ' + text;
    postMessage({ kind: 'failed', message: text });
  }
  store.afterRun();
  clearMemory();
};
