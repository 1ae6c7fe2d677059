// The page's engine thread: kiv.js (the WebAssembly module) behind kiv_engine.js.
// The page sends the settings and the files; this worker answers with the
// readout, the wave panel's columns and the outputs, and feeds the preview's
// samples straight to the audio worklet through a port of its own.
/* global createKiv, KivEngine, fflate */
'use strict';
// The single-file form has them in this script already.
if (typeof createKiv === 'undefined') importScripts('kiv.js', 'kiv_engine.js');

let engine = null;
let source = null; // the File open now
let inPlace = false; // read every source in place (the page's ?read=in-place)
let settings = {};
let previewPort = null;
// The preview renders the whole .wav on every change of a setting: past 20 minutes
// of output (106 MB of samples) it is left out rather than fill the memory.
const PREVIEW_LIMIT = 20 * 60 * 44100;
let generation = 0;
let latestUpdate = null;
let updateQueued = false;

// The page has the option table from the site's build (kiv_look.js); it waits
// only for the engine to be up.
const ready = createKiv().then((Module) => {
  engine = KivEngine.wrap(Module);
  postMessage({ type: 'ready' });
});

// Each setting alone, so a refusal is shown beside its own control; then the
// contradictions, which belong to no single one.
function applySettings(wanted) {
  const errors = {};
  engine.reset();
  for (const [name, value] of Object.entries(wanted)) {
    const refused = engine.set(name, value);
    if (refused) errors[name] = refused;
  }
  settings = wanted;
  return { errors, conflict: engine.check() };
}

function samplesOf(wav) {
  const bytes = wav.bytes;
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length));
}

// The readout first, so the numbers follow a slider at once; then the preview
// and the modelled wave, which take a rendering.
function update(request) {
  const { errors, conflict } = applySettings(request.settings);
  const answer = { type: 'update', seq: request.seq, errors, conflict, readout: null };
  if (source && !conflict) answer.readout = engine.readout();
  postMessage(answer);
  if (!source || conflict || (answer.readout && answer.readout.error)) {
    sendPreview(new Int16Array(0));
    postMessage({ type: 'output', seq: request.seq, columns: null });
    return;
  }
  if (answer.readout.output_samples > PREVIEW_LIMIT) {
    sendPreview(new Int16Array(0));
    postMessage({ type: 'output', seq: request.seq, columns: null, tooLong: true });
    return;
  }
  const rendered = engine.render('wav', source.name);
  if (rendered.error) {
    postMessage({ type: 'output', seq: request.seq, columns: null, error: rendered.error });
    sendPreview(new Int16Array(0));
    return;
  }
  const samples = samplesOf(rendered.files[0]);
  const info = answer.readout.info;
  const first = answer.readout.first;
  const end = answer.readout.end;
  const columns = engine.outputColumns(samples, first, end, info.frames);
  sendPreview(samples);
  postMessage({ type: 'output', seq: request.seq, columns, samples: samples.length });
}

function sendPreview(samples) {
  generation++;
  if (previewPort) previewPort.postMessage({ type: 'samples', samples, generation }, [samples.buffer]);
}

function flushUpdate() {
  updateQueued = false;
  const request = latestUpdate;
  latestUpdate = null;
  if (request) update(request);
}

function scheduleUpdate() {
  if (updateQueued) return;
  updateQueued = true;
  // Messages that came meanwhile run first, so only the newest settings render.
  setTimeout(flushUpdate, 0);
}

function open(request) {
  const file = request.file;
  inPlace = !!request.inPlace;
  const refused = engine.openFile(file, inPlace);
  if (refused) {
    // The source open before stays open: nothing the page did is lost.
    if (source) engine.openFile(source, inPlace);
    postMessage({ type: 'opened', id: request.id, error: refused, name: file.name });
    return;
  }
  source = file;
  // The source header's facts, whatever the settings: the readout at kiv-convert's defaults.
  engine.reset();
  const plain = engine.readout();
  applySettings(settings);
  const header = plain.info ? { rate: plain.info.sample_rate, channels: plain.info.channels } : null;
  postMessage({ type: 'opened', id: request.id, name: file.name, columns: engine.sourceColumns(), header });
}

// kiv-convert FILE... --bank=OUT with the settings and the include's format: the
// include and the bank images in one .zip, or kiv-convert's text of why not.
function exportBank(request) {
  applySettings(settings);
  let made = { status: 2, text: engine.set('format', request.format), files: [] };
  if (!made.text) made = engine.bank(request.files, request.bank);
  applySettings(settings);
  let result = null;
  if (made.status === 0) {
    if (typeof fflate === 'undefined') importScripts('fflate.js');
    const entries = Object.fromEntries(made.files.map((f) => [f.name, f.bytes]));
    result = { name: request.zipName, bytes: fflate.zipSync(entries, { level: 6 }) };
  }
  const failures = made.status === 0 ? [] : [made.text];
  const note = made.status === 0 ? made.text : null;
  postMessage({ type: 'exported', id: request.id, result, failures, note }, result ? [result.bytes.buffer] : []);
}

// One output of the current source, or of each of several files into a .zip.
function exportFiles(request) {
  // A setting kiv-convert would refuse refuses the export, as on the command
  // line: no output is made without it. request.refused: the page's own refusals.
  const { errors, conflict } = applySettings(settings);
  const refusals = [...(request.refused || []), ...Object.values(errors), ...(conflict ? [conflict] : [])];
  if (refusals.length) {
    postMessage({ type: 'exported', id: request.id, result: null, failures: refusals });
    return;
  }
  if (request.bank) {
    exportBank(request);
    return;
  }
  const format = request.format;
  const jobs = request.files || [source];
  const entries = {};
  const failures = [];
  for (const file of jobs) {
    if (request.files) {
      const refused = engine.openFile(file, inPlace);
      if (refused) {
        failures.push(refused);
        continue;
      }
      applySettings(settings);
    }
    const rendered = engine.render(format, file.name);
    if (rendered.error) {
      failures.push(rendered.error);
      continue;
    }
    for (const out of rendered.files) entries[out.name] = out.bytes;
  }
  if (request.files && source) engine.openFile(source, inPlace);
  const names = Object.keys(entries);
  let result = null;
  if (names.length > 1 || request.files) {
    // fflate only when a .zip is made: the page starts without it.
    if (typeof fflate === 'undefined') importScripts('fflate.js');
    if (names.length > 0) result = { name: request.zipName, bytes: fflate.zipSync(entries, { level: 6 }) };
  } else if (names.length === 1) {
    result = { name: names[0], bytes: entries[names[0]] };
  }
  postMessage({ type: 'exported', id: request.id, result, failures }, result ? [result.bytes.buffer] : []);
}

onmessage = (event) => {
  const request = event.data;
  if (request.type === 'port') {
    previewPort = request.port;
    return;
  }
  ready.then(() => {
    if (request.type === 'update') {
      latestUpdate = request;
      scheduleUpdate();
    } else if (request.type === 'open') {
      open(request);
    } else if (request.type === 'export') {
      // An export takes the settings sent before it, even those not rendered yet.
      flushUpdate();
      exportFiles(request);
    }
  });
};
