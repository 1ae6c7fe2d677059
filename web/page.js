// The page: KIV's window and kiv-convert's extras over the engine in worker.js.
// Every control sets one kiv-convert option by its name; the settings that are
// not at their defaults live in the link's fragment (#amp=80&pad=1), so a link
// reproduces a conversion. A value the engine refuses is shown beside its
// control with kiv-convert's own text, never clamped.
/* global Pixel */
'use strict';
(() => {
  const SIZE_LIMIT = 1 << 30; // 1 GiB, as kiv-convert takes from standard input
  const SIZE_LIMIT_TEXT = 'larger than 1 GiB';
  const WINDOW_UNITS = 182; // the window's width; the second column doubles it
  const COLUMNS = 166; // the wave panel's track, as app/wave_columns.h
  const LINE_UNITS = 158; // a panel's text width
  const INCLUDES = 'ca65|asm6|nesasm|c'; // --format's include files
  // The choices of options that the engine's table gives as text; the first is the default.
  const CHOICES = { format: INCLUDES, 'bank-size': '16384|8192|4096' };
  const EXTENSIONS = { ca65: '.s', asm6: '.asm', nesasm: '.asm', c: '.h' };
  const BANK_NAME = 'samples'; // OUT of a bank set when the bank field is empty: samples.s, ...
  // The page's own: given with each export, not as settings of the source.
  const PER_EXPORT = new Set(['format', 'bank']);

  const $ = (id) => document.getElementById(id);
  // The single-file form (kiv-single.html) brings the worklet (and the worker) as blob URLs.
  const WORKLET_URL = window.KIV_WORKLET_URL || 'preview_worklet.js';
  const WORKER_URL = window.KIV_WORKER_URL || 'worker.js';
  const CANCEL_SHOWN_AFTER_MS = 400; // a quick export ends before the cancel row would flicker
  const TEXT_CANCELLED = 'kiv-convert: cancelled';
  let worker = window.KIV_BOOT; // started in the page's head; a new one after a cancel
  const state = {
    options: null, // kiv-convert's table, by name
    defaults: null,
    values: {}, // name -> the text the fragment holds for it
    controls: {}, // name -> {sync(), error: its line, target: the control}
    source: null, // {name, columns}
    files: [], // every file picked or dropped last
    readout: null,
    output: null, // the modelled output's columns
    seq: 0,
    playing: false,
    audio: null, // a promise of {context, node}, from the first play
    nextId: 1,
    preview: { count: 0 }, // samples of the preview the worker sent last
  };

  // --- values, the engine's settings and the fragment -------------------------

  const isFlag = (name) => state.options[name] && state.options[name].kind === 'flag';

  // {name: value or null}: flags as the bare option; a flag's value other than 1
  // is refused here with the option's name, as it has no value on the command line.
  function engineSettings() {
    const settings = {};
    const local = {};
    for (const [name, value] of Object.entries(state.values)) {
      if (PER_EXPORT.has(name)) continue;
      if (isFlag(name)) {
        if (value === '1') settings[name] = null;
        else if (value !== '0') local[name] = `kiv-convert: --${name} is a flag: 1 or 0, not '${value}'`;
      } else {
        settings[name] = value;
      }
    }
    return { settings, local };
  }

  function writeFragment() {
    const parts = Object.entries(state.values).map(
      ([name, value]) => `${name}=${encodeURIComponent(value).replace(/%2F/g, '/')}`,
    );
    const hash = parts.length ? '#' + parts.join('&') : '';
    if (location.hash !== hash) history.replaceState(null, '', hash || location.pathname + location.search);
  }

  function readFragment() {
    state.values = {};
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      if (!part) continue;
      const at = part.indexOf('=');
      const name = decodeURIComponent(at < 0 ? part : part.slice(0, at));
      state.values[name] = at < 0 ? '1' : decodeURIComponent(part.slice(at + 1));
    }
  }

  // A control's new value: none (undefined) puts the option back to its default.
  function setValue(name, value) {
    if (value === undefined || value === null) delete state.values[name];
    else state.values[name] = String(value);
    writeFragment();
    syncControl(name);
    requestUpdate();
  }

  function syncControl(name) {
    const control = state.controls[name];
    if (control) control.sync();
  }

  function requestUpdate() {
    if (state.controls.bank) state.controls.bank.target.placeholder = BANK_NAME + EXTENSIONS[includeFormat()];
    const { settings, local } = engineSettings();
    state.localErrors = local;
    worker.postMessage({ type: 'update', seq: ++state.seq, settings });
    document.body.dataset.seq = String(state.seq);
  }

  // --- controls ---------------------------------------------------------------

  const hex2 = (v) => '$' + (v & 255).toString(16).toUpperCase().padStart(2, '0');
  const signed = (v) => (v >= 0 ? '+' : '') + v;
  const FORMATS = {
    amp: (v) => v + '%',
    pitch: (v) => (v >= 0 ? '+' : '-') + (Math.abs(v) / 10).toFixed(1) + ' st',
    low: (v) => signed(v) + 'db',
    mid: (v) => signed(v) + 'db',
    high: (v) => signed(v) + 'db',
    encode: hex2,
    decode: hex2,
    bits: (v) => String(v),
    'start-level': (v) => `${v} ${hex2(v)}`,
    'end-level': (v) => (v < 0 ? 'off' : `${v} ${hex2(v)}`),
    trim: (v) => (v < -120 ? 'off' : v + ' dbfs'),
    normalize: (v) => (v < -60 ? 'off' : v + ' dbfs'),
  };
  const CENTRE_FILL = new Set(['pitch', 'low', 'mid', 'high']);

  function errorLine(row, name) {
    const line = document.createElement('div');
    line.className = 'error';
    line.id = 'error-' + name;
    line.hidden = true;
    row.append(line);
    return line;
  }

  function labels(row, caption, colour = 5) {
    const labelsRow = document.createElement('div');
    labelsRow.className = 'labels';
    const left = document.createElement('span');
    const right = document.createElement('span');
    Pixel.text(left, caption, colour);
    labelsRow.append(left, right);
    row.append(labelsRow);
    return right;
  }

  // A slider for an integer option. Options without a value by default (trim,
  // normalize, end-level) get one step below their range that stands for off.
  function slider(parent, name) {
    const row = document.createElement('div');
    row.className = 'row';
    const option = state.options[name];
    const optional = option.kind === 'optional-integer' || name === 'end-level';
    const min = optional ? option.min - 1 : option.min;
    const max = option.max;
    const base = optional ? min : state.defaults[name];
    const valueText = labels(row, name);
    const input = document.createElement('input');
    input.type = 'range';
    input.min = min;
    input.max = max;
    input.step = 1;
    input.setAttribute('aria-label', name);
    row.append(input);
    const error = errorLine(row, name);
    input.setAttribute('aria-describedby', error.id);
    input.addEventListener('input', () => {
      const v = Number(input.value);
      setValue(name, v === base ? undefined : v);
    });
    // The wheel moves the slider under the pointer a step, as in the window.
    input.addEventListener(
      'wheel',
      (event) => {
        event.preventDefault();
        const v = Math.max(min, Math.min(max, Number(input.value) + (event.deltaY < 0 ? 1 : -1)));
        if (v === Number(input.value)) return;
        input.value = v;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      },
      { passive: false },
    );
    const paint = (v) => {
      const span = max - min;
      const at = ((v - min) / span) * 100;
      const from = CENTRE_FILL.has(name) ? ((0 - min) / span) * 100 : 0;
      input.style.setProperty('--a', Math.min(at, from) + '%');
      input.style.setProperty('--b', Math.max(at, from) + '%');
      Pixel.text(valueText, FORMATS[name] ? FORMATS[name](v) : String(v), 6);
      input.setAttribute('aria-valuetext', FORMATS[name] ? FORMATS[name](v) : String(v));
    };
    state.controls[name] = {
      error,
      target: input,
      sync() {
        const text = state.values[name];
        const v = text !== undefined && /^[-+]?\d+$/.test(text) ? Number(text) : base;
        const shown = v >= min && v <= max ? v : base;
        input.value = shown;
        paint(shown);
      },
    };
    parent.append(row);
    return row;
  }

  // A checkbox drawn as the window's. Its accessible state is the option's, so
  // "model output" (on by default) is the control of no-model, checked when off.
  function checkbox(parent, name, caption, inverted = false) {
    const box = document.createElement('button');
    box.type = 'button';
    box.className = 'check';
    box.setAttribute('role', 'checkbox');
    box.setAttribute('aria-label', name);
    const mark = document.createElement('span');
    mark.className = 'box';
    const text = document.createElement('span');
    Pixel.text(text, caption, 6);
    box.append(mark, text);
    box.addEventListener('click', () => setValue(name, state.values[name] === '1' ? undefined : 1));
    box.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        box.click();
      }
    });
    parent.append(box);
    const error = errorLine(parent, name);
    box.setAttribute('aria-describedby', error.id);
    state.controls[name] = {
      error,
      target: box,
      sync() {
        const on = state.values[name] === '1';
        box.setAttribute('aria-checked', String(on));
        // The window's "model output" looks checked while the model is on.
        mark.classList.toggle('on', inverted ? !on : on);
      },
    };
  }

  // A captioned row holding control, with its error line, registered under name.
  function fieldRow(parent, name, caption, control, sync) {
    const row = document.createElement('div');
    row.className = 'row';
    const field = document.createElement('div');
    field.className = 'field';
    const label = document.createElement('span');
    Pixel.text(label, caption || name, 5);
    control.setAttribute('aria-label', name);
    field.append(label, control);
    row.append(field);
    const error = errorLine(row, name);
    control.setAttribute('aria-describedby', error.id);
    parent.append(row);
    state.controls[name] = { error, target: control, sync };
  }

  function choice(parent, name, caption) {
    const select = document.createElement('select');
    const names = (CHOICES[name] || state.options[name].choices).split('|');
    for (const value of names) {
      const item = document.createElement('option');
      item.value = value;
      item.textContent = value;
      select.append(item);
    }
    select.addEventListener('change', () => setValue(name, select.value === names[0] ? undefined : select.value));
    fieldRow(parent, name, caption, select, () => {
      const v = state.values[name];
      select.value = v !== undefined && names.includes(v) ? v : names[0];
    });
  }

  function textField(parent, name, caption, hint) {
    const input = document.createElement('input');
    input.type = 'text';
    input.placeholder = hint || '';
    input.spellcheck = false;
    input.addEventListener('change', () => setValue(name, input.value.trim() === '' ? undefined : input.value.trim()));
    fieldRow(parent, name, caption, input, () => {
      if (document.activeElement !== input) input.value = state.values[name] || '';
    });
  }

  function header(panel, title, swatch) {
    const bar = document.createElement('div');
    bar.className = 'header';
    const left = document.createElement('span');
    left.className = 'title';
    const mark = document.createElement('span');
    mark.className = 'swatch';
    mark.style.background = swatch;
    const name = document.createElement('span');
    Pixel.text(name, title, 6);
    left.append(mark, name);
    const value = document.createElement('span');
    bar.append(left, value);
    panel.append(bar);
    return value;
  }

  function separator(panel) {
    const line = document.createElement('div');
    line.className = 'separator';
    panel.append(line);
  }

  function buildPanels() {
    const sourcePanel = $('source-panel');
    state.sourceHeader = header(sourcePanel, 'source', window.KIV_LOOK.swatches.source);
    for (const name of ['amp', 'pitch', 'low', 'mid', 'high']) slider(sourcePanel, name);
    const dmcPanel = $('dmc-panel');
    state.rateHeader = header(dmcPanel, 'dmc', window.KIV_LOOK.swatches.dmc);
    for (const name of ['encode', 'decode', 'bits']) slider(dmcPanel, name);
    separator(dmcPanel);
    const checks = document.createElement('div');
    checks.className = 'checks';
    dmcPanel.append(checks);
    checkbox(checks, 'no-model', 'model output', true);
    checkbox(checks, 'bit-reverse', 'bit reverse');

    const convert = $('convert-panel');
    header(convert, 'convert', Pixel.palette[23]);
    choice(convert, 'encoder');
    choice(convert, 'region');
    slider(convert, 'start-level');
    slider(convert, 'end-level');
    const flags = document.createElement('div');
    flags.className = 'checks';
    convert.append(flags);
    for (const name of ['pad', 'split', 'loop', 'fit', 'dc-block']) checkbox(flags, name, name);
    textField(convert, 'max-bytes', 'max-bytes', '4081');
    slider(convert, 'trim');
    slider(convert, 'normalize');
    separator(convert);
    textField(convert, 'start', 'start', '1.5 or 66150f');
    textField(convert, 'end', 'end', '1.5 or 66150f');
    state.spanText = document.createElement('div');
    state.spanText.className = 'row';
    convert.append(state.spanText);
    separator(convert);
    choice(convert, 'format', 'include');
    textField(convert, 'segment', 'segment', 'DPCM');
    state.generalError = errorLine(convert, 'settings');
    buildBatch();
    for (const name of Object.keys(state.controls)) syncControl(name);
  }

  // --- the readout, the headers and the title ---------------------------------

  function line(parent, words, colour = 6) {
    const el = document.createElement('div');
    el.className = 'line';
    Pixel.text(el, words, colour, LINE_UNITS);
    parent.append(el);
  }

  const seconds = (frames, rate) => (frames / rate).toFixed(3);

  function showReadout() {
    const box = $('readout');
    box.textContent = '';
    state.titleLine = document.createElement('div');
    state.titleLine.className = 'line';
    box.append(state.titleLine);
    const readout = state.readout;
    const conflict = state.conflict;
    if (conflict) line(box, conflict, 9);
    if (!state.source) {
      line(box, 'open a wav first', 8);
    } else if (readout && readout.error) {
      line(box, readout.error, 9);
    } else if (readout) {
      const info = readout.info;
      const lastPiece = info.last_piece_bytes !== null ? info.last_piece_bytes : readout.bytes;
      line(box, `bytes ${readout.bytes}`);
      line(box, `pieces ${readout.pieces}`);
      line(box, `16n+1 ${lastPiece % 16 === 1 ? 'yes' : 'no'}`);
      line(box, `duration ${(readout.output_samples / 44100).toFixed(3)} s`);
      line(box, `encode ${info.encode_hz}hz`);
      line(box, `decode ${info.decode_hz}hz`);
      line(box, `$4010 ${hex2(readout.reg_4010)}`);
      line(box, `$4011 ${hex2(readout.reg_4011)}`);
      line(box, `$4013 ${hex2(readout.reg_4013)}`);
      line(box, `span ${seconds(readout.first, info.sample_rate)} s..${seconds(readout.end, info.sample_rate)} s`);
      line(box, `frames ${readout.first}..${readout.end}`);
      if (info.fit_rate !== null) line(box, `fit rate ${info.fit_rate}`);
      if (info.normalize_gain_q16 !== null) line(box, `gain ${info.normalize_gain_q16}/65536`);
      if (info.dc_offset !== null) line(box, `dc offset ${info.dc_offset}`);
      if (info.result) line(box, info.result, 9);
    }
    const rate = (name) => {
      const v = Number(state.values[name]);
      return Number.isInteger(v) && v >= 0 && v <= 15 ? v : state.defaults[name];
    };
    const encode = readout && readout.info ? readout.info.encode_index : rate('encode');
    const decode = readout && readout.info ? readout.info.decode_index : rate('decode');
    const hz = (i) => state.rates[(state.values.region === 'pal' ? 16 : 0) + i];
    Pixel.text(state.rateHeader, `${hz(encode)}hz > ${hz(decode)}hz`, 6);
    if (readout && readout.info) {
      Pixel.text(state.spanText, `span ${readout.first}f..${readout.end}f`, 8);
    }
    document.title = titleFacts() + (state.source ? ' - KIV' : '');
    Pixel.text(state.titleLine, state.source ? titleFacts() : '', 6, LINE_UNITS);
  }

  // The window's title: "clap.wav - 2497 bytes", "long.wav - 9000 bytes in 3
  // pieces" (of 4081 bytes), "huge.wav - too long"; "KIV" with no source.
  function titleFacts() {
    const readout = state.readout;
    if (!state.source) return 'KIV';
    const name = state.source.name;
    if (readout && readout.info && readout.info.result) return `${name} - too long`;
    if (readout && readout.bytes > 4081) return `${name} - ${readout.bytes} bytes in ${Math.ceil(readout.bytes / 4081)} pieces`;
    if (readout && readout.bytes > 0) return `${name} - ${readout.bytes} bytes`;
    return name;
  }

  function showErrors(errors) {
    const all = { ...errors, ...(state.localErrors || {}) };
    const loose = [];
    for (const [name, control] of Object.entries(state.controls)) {
      const text = all[name];
      control.error.hidden = !text;
      if (text) Pixel.text(control.error, text, 9, LINE_UNITS);
      control.target.setAttribute('aria-invalid', String(!!text));
    }
    for (const [name, text] of Object.entries(all)) if (!state.controls[name]) loose.push(text);
    state.generalError.hidden = loose.length === 0;
    if (loose.length) Pixel.text(state.generalError, loose.join('; '), 9, LINE_UNITS);
  }

  function problem(text) {
    const el = $('problem');
    el.hidden = !text;
    if (text) Pixel.text(el, text, 9, LINE_UNITS);
  }

  // --- the wave panel ---------------------------------------------------------

  // A handle's column: from the frame a handle set last (the readout may not
  // have caught up with quick key presses yet), else from the kept span.
  const spanColumn = (which) => {
    const info = state.readout && state.readout.info;
    if (!info || !info.frames) return which === 'start' ? 0 : COLUMNS;
    const set = /^(\d+)f$/.exec(state.values[which] || '');
    const frame = set ? Number(set[1]) : which === 'start' ? state.readout.first : state.readout.end;
    return Math.min(COLUMNS, Math.round((frame * COLUMNS) / info.frames));
  };

  function drawWave() {
    const canvas = $('wave');
    Pixel.sizeCanvas(canvas, COLUMNS, 52);
    canvas.style.width = '';
    canvas.style.height = '';
    const ctx = canvas.getContext('2d');
    const z = Pixel.zoom();
    const p = Pixel.palette;
    ctx.fillStyle = p[1];
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const a = spanColumn('start');
    const b = spanColumn('end');
    ctx.fillStyle = p[18];
    ctx.fillRect(a * z, 0, (b - a) * z, canvas.height);
    const row = (s) => Math.round(((32767 - s) * 51 * 2 + 65535) / (2 * 65535) - 0.5);
    const paint = (columns, colour) => {
      if (!columns) return;
      ctx.fillStyle = colour;
      for (let c = 0; c < COLUMNS; c++) {
        if (!columns.has[c]) continue;
        const top = row(columns.high[c]);
        const bottom = row(columns.low[c]);
        ctx.fillRect(c * z, top * z, z, (bottom - top + 1) * z);
      }
    };
    if (state.source) paint(state.source.columns, p[3]);
    paint(state.output, p[9]);
    $('span-start').style.left = `calc(var(--u) * ${a})`;
    $('span-end').style.left = `calc(var(--u) * ${b})`;
    for (const [id, column] of [
      ['span-start', a],
      ['span-end', b],
    ]) {
      const el = $(id);
      el.setAttribute('aria-valuemin', '0');
      el.setAttribute('aria-valuemax', String(COLUMNS));
      el.setAttribute('aria-valuenow', String(column));
    }
  }

  // A handle moved to column: the span's start or end in frames, as --start=Nf.
  function moveHandle(which, column) {
    const info = state.readout && state.readout.info;
    if (!info) return;
    column = Math.max(0, Math.min(COLUMNS, column));
    const other = spanColumn(which === 'start' ? 'end' : 'start');
    if (which === 'start') column = Math.min(column, other - 1);
    else column = Math.max(column, other + 1);
    const frame = Math.round((column * info.frames) / COLUMNS);
    const atEdge = which === 'start' ? column <= 0 : column >= COLUMNS;
    setValue(which, atEdge ? undefined : frame + 'f');
  }

  function wireHandles() {
    for (const which of ['start', 'end']) {
      const el = $('span-' + which);
      el.addEventListener('keydown', (event) => {
        const step = { ArrowLeft: -1, ArrowRight: 1, ArrowDown: -1, ArrowUp: 1 }[event.key];
        if (step === undefined) return;
        event.preventDefault();
        moveHandle(which, spanColumn(which) + step);
      });
      el.addEventListener('pointerdown', (event) => {
        el.setPointerCapture(event.pointerId);
        el.focus();
        const track = $('track').getBoundingClientRect();
        const move = (e) => moveHandle(which, Math.round(((e.clientX - track.left) / track.width) * COLUMNS));
        el.onpointermove = move;
        el.onpointerup = () => {
          el.onpointermove = null;
          el.onpointerup = null;
        };
      });
    }
  }

  // --- files, exports and the preview -----------------------------------------

  function openFiles(fileList) {
    const files = Array.from(fileList);
    if (files.length === 0) return;
    const big = files.find((f) => f.size > SIZE_LIMIT);
    if (big) {
      problem(`kiv-convert: ${big.name}: ${SIZE_LIMIT_TEXT}`);
      return;
    }
    state.files = files;
    showBatch();
    const id = state.nextId++;
    document.body.dataset.opening = String(id);
    // ?read=in-place reads even small sources page by page from the file, as large ones are.
    const inPlace = new URLSearchParams(location.search).get('read') === 'in-place';
    worker.postMessage({ type: 'open', id, file: files[0], inPlace });
  }

  // A cancel ends the engine's thread mid-conversion, as nothing else can stop
  // it, and starts a fresh one: it opens the file open before and takes the
  // settings and the preview's channel again, so the page goes on as it was.
  function cancelExport() {
    if (!state.exporting) return;
    worker.terminate();
    endBusy();
    problem(TEXT_CANCELLED);
    state.keepProblem = true;
    worker = new Worker(WORKER_URL);
    worker.onmessage = onWorkerMessage;
    if (state.files.length) openFiles(state.files);
    if (state.audio) state.audio.then((audio) => connectPreview(audio.node));
  }

  function endBusy() {
    state.exporting = null;
    clearTimeout(state.cancelTimer);
    $('busy').hidden = true;
    $('toolbar').setAttribute('aria-busy', 'false');
  }

  // Many files: each converted alone into one .zip, or all packed into DMC banks
  // (kiv-convert INPUT... --bank=OUT: the include and an image a bank, in a .zip).
  function buildBatch() {
    const panel = $('batch-panel');
    state.batchHeader = header(panel, 'many files', Pixel.palette[15]);
    const bar = document.createElement('div');
    bar.className = 'checks';
    for (const format of ['dmc', 'wav', 'include', 'bank']) {
      const button = document.createElement('button');
      button.className = 'tool';
      button.setAttribute('aria-label', 'zip ' + format);
      Pixel.text(button, 'zip ' + format, 6);
      button.addEventListener('click', () => exportAll(format));
      bar.append(button);
    }
    panel.append(bar);
    separator(panel);
    textField(panel, 'bank', 'bank', BANK_NAME + '.s');
    choice(panel, 'bank-size', 'bank size');
    const flags = document.createElement('div');
    flags.className = 'checks';
    panel.append(flags);
    checkbox(flags, 'reserve-vectors', 'reserve vectors');
    state.batchNote = document.createElement('div');
    state.batchNote.className = 'row';
    state.batchNote.id = 'batch-note';
    panel.append(state.batchNote);
  }

  function showBatch() {
    const panel = $('batch-panel');
    panel.hidden = state.files.length < 2;
    Pixel.text(state.batchHeader, `${state.files.length} files`, 6);
    Pixel.text(state.batchNote, '', 6);
  }

  const includeFormat = () => state.values.format || 'ca65';
  const stem = (name) => name.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '') || 'sample';

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The worker is busy while it converts: the page says so until the file comes.
  function runExport(request) {
    const id = state.nextId++;
    state.exporting = id;
    $('toolbar').setAttribute('aria-busy', 'true');
    problem(null);
    state.keepProblem = false;
    clearTimeout(state.cancelTimer);
    state.cancelTimer = setTimeout(() => {
      $('busy').hidden = false;
    }, CANCEL_SHOWN_AFTER_MS);
    worker.postMessage({ ...request, type: 'export', id, refused: Object.values(state.localErrors || {}) });
  }

  function exportOne(button) {
    if (!state.source) {
      problem('open a wav first');
      return;
    }
    const format = button === 'include' ? includeFormat() : button;
    runExport({ format, zipName: stem(state.source.name) + '.zip' });
  }

  // The bank field's OUT, else samples with the include's extension.
  function bankOut() {
    const given = (state.values.bank || '').trim();
    return given || BANK_NAME + EXTENSIONS[includeFormat()];
  }

  function exportAll(button) {
    Pixel.text(state.batchNote, '', 6);
    if (button === 'bank') {
      const out = bankOut();
      runExport({ format: includeFormat(), files: state.files, bank: out, zipName: stem(out) + '.zip' });
      return;
    }
    const format = button === 'include' ? includeFormat() : button;
    runExport({ format, files: state.files, zipName: 'kiv-' + format + '.zip' });
  }

  // One audio context for the page, made at the first play (a user's gesture).
  function ensureAudio() {
    if (!state.audio)
      state.audio = (async () => {
        const context = new AudioContext({ sampleRate: 44100 });
        await context.audioWorklet.addModule(WORKLET_URL);
        const node = new AudioWorkletNode(context, 'kiv-preview', { numberOfInputs: 0, outputChannelCount: [1] });
        node.connect(context.destination);
        node.port.onmessage = (event) => {
          if (event.data.type !== 'ended') return;
          document.body.dataset.played = String(event.data.played);
          setPlaying(false);
        };
        connectPreview(node);
        return { context, node };
      })();
    return state.audio;
  }

  // The worker feeds the worklet directly through a channel of their own.
  function connectPreview(node) {
    const channel = new MessageChannel();
    node.port.postMessage({ type: 'port', port: channel.port1 }, [channel.port1]);
    worker.postMessage({ type: 'port', port: channel.port2 }, [channel.port2]);
    requestUpdate();
  }

  function setPlaying(playing) {
    state.playing = playing;
    const button = $('play');
    button.setAttribute('aria-pressed', String(playing));
    drawPlayGlyph();
  }

  // The button follows at once; the worklet is told once the audio is there,
  // so presses in quick succession end as the last one says.
  async function togglePlay() {
    if (!state.source) {
      problem('open a wav first');
      return;
    }
    const playing = !state.playing;
    setPlaying(playing);
    const audio = await ensureAudio();
    await audio.context.resume();
    if (state.playing !== playing) return;
    audio.node.port.postMessage(playing ? { type: 'play', from: 0 } : { type: 'stop' });
  }

  function drawPlayGlyph() {
    const canvas = $('play').querySelector('canvas');
    Pixel.sizeCanvas(canvas, 9, 9);
    const ctx = canvas.getContext('2d');
    const z = Pixel.zoom();
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = Pixel.palette[$('play').disabled ? 8 : 6];
    if (state.playing) {
      ctx.fillRect(1 * z, 1 * z, 7 * z, 7 * z);
    } else {
      for (let x = 0; x < 7; x++) {
        const h = 9 - 2 * Math.ceil(x * 0.66);
        ctx.fillRect((1 + x) * z, ((9 - Math.max(h, 1)) / 2) * z, z, Math.max(h, 1) * z);
      }
    }
  }

  // For the tests: the preview's samples as the worklet plays them, rendered
  // offline, read back as the 16-bit values (the worklet halves them).
  window.kivCapturePreview = async () => {
    const count = state.preview.count;
    const context = new OfflineAudioContext(1, Math.max(count, 1), 44100);
    await context.audioWorklet.addModule(WORKLET_URL);
    const node = new AudioWorkletNode(context, 'kiv-preview', { numberOfInputs: 0, outputChannelCount: [1] });
    node.connect(context.destination);
    const loaded = new Promise((resolve) => {
      node.port.onmessage = (event) => {
        if (event.data.type === 'samples' && event.data.count > 0) resolve();
      };
    });
    connectPreview(node);
    await loaded;
    node.port.postMessage({ type: 'play', from: 0 });
    // The message reaches the processor before the first render quantum runs.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const buffer = await context.startRendering();
    const out = buffer.getChannelData(0);
    if (state.audio) connectPreview((await state.audio).node);
    return Array.from(out, (v) => Math.round(v * 65536));
  };

  // For the tests: files as if picked (a size the test sets on a File).
  window.kivOpenFiles = openFiles;

  // --- worker messages --------------------------------------------------------

  const early = worker.early;
  function onWorkerMessage(event) {
    const message = event.data;
    if (message.type === 'ready') {
      engineReady();
    } else if (message.type === 'update') {
      if (message.seq !== state.seq) return;
      state.readout = message.readout;
      state.conflict = message.conflict;
      showErrors(message.errors);
      showReadout();
      drawWave();
      document.body.dataset.readoutSeq = String(message.seq);
    } else if (message.type === 'output') {
      if (message.seq !== state.seq) return;
      state.output = message.columns;
      state.preview.count = message.samples || 0;
      state.previewTooLong = !!message.tooLong;
      if (state.previewTooLong) line($('readout'), 'no preview: more than 20 minutes', 8);
      drawWave();
      document.body.dataset.outputSeq = String(message.seq);
    } else if (message.type === 'opened') {
      if (message.error) {
        document.body.dataset.refused = String(message.id);
        problem(message.error);
        return;
      }
      if (!state.keepProblem) problem(null);
      state.keepProblem = false;
      state.source = { name: message.name, columns: message.columns };
      // The source header: rate and channels, as the window's.
      const h = message.header;
      Pixel.text(state.sourceHeader, h ? `${h.rate}hz ${h.channels === 1 ? 'mono' : 'stereo'}` : '', 6);
      document.body.dataset.opened = String(message.id);
      for (const id of ['play', 'wav', 'dmc', 'include']) $(id).disabled = false;
      drawPlayGlyph();
      requestUpdate();
    } else if (message.type === 'exported') {
      if (message.id === state.exporting) endBusy();
      if (message.failures.length) problem(message.failures.join('\n'));
      else problem(null);
      // What kiv-convert says of a bank set it wrote.
      if (message.note) Pixel.text(state.batchNote, message.note, 6, LINE_UNITS);
      if (message.result) download(message.result.name, message.result.bytes);
      document.body.dataset.exported = String(message.id);
    }
  }

  worker.onmessage = onWorkerMessage;
  start();
  for (const event of early) onWorkerMessage(event);

  // --- start ------------------------------------------------------------------

  // The whole zoom the screen gives room for.
  function wantedZoom() {
    const dpr = window.devicePixelRatio || 1;
    const device = document.documentElement.clientWidth * dpr;
    // Both columns side by side where a unit is still 1.5 CSS pixels or more,
    // else one column as large as fits: a phone's narrow screen gets big units.
    const two = Math.floor(device / (2 * WINDOW_UNITS - 4));
    let zoom = two / dpr >= 1.5 ? two : Math.max(1, Math.floor(device / WINDOW_UNITS));
    return Math.min(zoom, 8);
  }

  function fitZoom() {
    const zoom = wantedZoom();
    if (zoom !== Pixel.zoom() || !state.zoomSet) {
      state.zoomSet = true;
      Pixel.setZoom(zoom);
      drawPlayGlyph();
      drawWave();
    }
  }

  // The engine is up: the settings go to it, and the page is ready.
  function engineReady() {
    requestUpdate();
    $('app').setAttribute('aria-busy', 'false');
    document.body.dataset.ready = '1';
    performance.mark('kiv-ready');
  }

  // The controls are laid out at once from the option table the site was built
  // with (the engine's own, kiv_look.js), while the worker starts.
  function start() {
    const facts = window.KIV_LOOK.engine;
    state.options = Object.fromEntries(facts.options.map((o) => [o.name, o]));
    state.defaults = facts.defaults;
    state.rates = facts.rates;
    Pixel.setZoom(wantedZoom());
    state.zoomSet = true;
    for (const id of ['open', 'wav', 'dmc', 'include']) Pixel.text($(id), id, 6);
    readFragment();
    buildPanels();
    wireHandles();
    fitZoom();
    window.addEventListener('resize', fitZoom);
    $('open').addEventListener('click', () => $('file').click());
    $('file').addEventListener('change', () => openFiles($('file').files));
    $('play').addEventListener('click', togglePlay);
    $('cancel').addEventListener('click', cancelExport);
    Pixel.text($('busy-text'), 'converting', 6);
    Pixel.text($('cancel'), 'cancel', 6);
    for (const id of ['wav', 'dmc', 'include']) $(id).addEventListener('click', () => exportOne(id));
    window.addEventListener('hashchange', () => {
      readFragment();
      for (const name of Object.keys(state.controls)) syncControl(name);
      requestUpdate();
    });
    document.addEventListener('keydown', (event) => {
      const typing = event.target.closest && event.target.closest('input[type=text], select');
      if (event.key === 'Escape' && state.exporting) {
        event.preventDefault();
        cancelExport();
        return;
      }
      if (event.key === ' ' && !typing) {
        event.preventDefault();
        if (!event.repeat) togglePlay();
      }
    });
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dragging');
      openFiles(event.dataTransfer.files);
    });
    Pixel.text(state.sourceHeader, '', 6);
  }

})();
