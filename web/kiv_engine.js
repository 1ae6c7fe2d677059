// The engine module (kiv.js, made from web/kiv_web.cpp) behind a small JavaScript
// face, shared by the page's worker and the node tests: options by their
// kiv-convert names, a source from bytes or from a File, the readout, and
// outputs rendered into emscripten's file system and read back as bytes.
(function (root) {
  'use strict';

  // The export kinds of export/conversion.h, by the format's name.
  const KINDS = { wav: 1, dmc: 2, ca65: 3, asm6: 4, nesasm: 5, c: 6 };
  const IN_MEMORY_BYTES = 256 << 20;
  const EXTENSIONS = { wav: '.wav', dmc: '.dmc', ca65: '.s', asm6: '.asm', nesasm: '.asm', c: '.h' };

  function wrap(Module) {
    const FS = Module.FS;
    // A returned C text, or null for a null pointer.
    const text = (pointer) => (pointer ? Module.UTF8ToString(pointer) : null);
    const call = (name, types, args) => text(Module.ccall(name, 'number', types, args));
    let renders = 0;
    let mounted = false;
    FS.mkdir('/in');
    FS.mkdir('/out');

    function clearInput() {
      if (mounted) {
        FS.unmount('/in');
        mounted = false;
      }
      for (const name of FS.readdir('/in')) if (name !== '.' && name !== '..') FS.unlink('/in/' + name);
    }

    // The file name the source goes by in emscripten's file system: its own name
    // where that is a plain one, so the texts and the include labels are the
    // command line's.
    function storedName(name) {
      const base = String(name).replace(/^.*[\\/]/, '');
      return base && base !== '.' && base !== '..' ? base : 'input.wav';
    }

    const engine = {
      KINDS,
      EXTENSIONS,
      options: () => JSON.parse(call('kiv_option_table', [], [])),
      defaults: () => JSON.parse(call('kiv_option_defaults', [], [])),
      rateHeader: (encode, decode, pal) =>
        call('kiv_rate_header', ['number', 'number', 'number'], [encode, decode, pal ? 1 : 0]),
      reset: () => Module.ccall('kiv_reset_options', null, [], []),
      // value: the text after "--name=", or null for the bare option. Null when
      // taken, else kiv-convert's message.
      set: (name, value) => call('kiv_set_option', ['string', 'string'], [name, value === undefined ? null : value]),
      check: () => call('kiv_check_options', [], []),
      // Settings as {name: value} (value null: the bare option); the first refusal.
      apply(settings) {
        engine.reset();
        for (const [name, value] of Object.entries(settings)) {
          const refused = engine.set(name, value);
          if (refused) return refused;
        }
        return engine.check();
      },
      openBytes(name, bytes) {
        clearInput();
        const stored = storedName(name);
        FS.writeFile('/in/' + stored, bytes);
        return call('kiv_open', ['string', 'string'], ['/in/' + stored, stored]);
      },
      // A File (in a worker): read once into memory where it is small enough, as
      // every rendering reads the source again; a larger one (or any, inPlace)
      // is read in place, page by page, without a copy.
      openFile(file, inPlace = false) {
        if (!inPlace && file.size <= IN_MEMORY_BYTES)
          return engine.openBytes(file.name, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file)));
        clearInput();
        FS.mount(FS.filesystems.WORKERFS, { files: [file] }, '/in');
        mounted = true;
        return call('kiv_open', ['string', 'string'], ['/in/' + file.name, file.name]);
      },
      close: () => Module.ccall('kiv_close', null, [], []),
      readout: () => JSON.parse(call('kiv_readout', [], [])),
      // {error} or {files: [{name, bytes}]}: the output of format for the source
      // named base (several files with split).
      render(format, base) {
        const dir = '/out/' + renders++;
        FS.mkdir(dir);
        const stem = storedName(base).replace(/\.[^.]*$/, '') || 'sample';
        const error = call('kiv_render', ['number', 'string'], [KINDS[format], dir + '/' + stem + EXTENSIONS[format]]);
        const files = [];
        for (const name of FS.readdir(dir).sort()) {
          if (name === '.' || name === '..') continue;
          if (!error) files.push({ name, bytes: FS.readFile(dir + '/' + name) });
          FS.unlink(dir + '/' + name);
        }
        FS.rmdir(dir);
        return error ? { error } : { files };
      },
      // kiv-convert INPUT... --bank=out with the settings applied: inputs are
      // Files (read in place) or {name, bytes}, given by their names as from their
      // folder; a name given before goes into a folder of its own ("2/kick.wav").
      // {status, text: what kiv-convert printed, files: [{name, bytes}] when written}.
      bank(inputs, out) {
        const run = '/bank' + renders++;
        const dirs = [run];
        const mounts = [];
        const given = new Set(); // the inputs' paths in run
        const seen = new Map(); // name -> how many times given
        FS.mkdir(run);
        Module.ccall('kiv_bank_clear', null, [], []);
        inputs.forEach((input, i) => {
          const name = storedName(input.name);
          const count = (seen.get(name) || 0) + 1;
          seen.set(name, count);
          const relative = count > 1 ? count + '/' + name : name;
          if (count > 1 && !dirs.includes(run + '/' + count)) {
            dirs.push(run + '/' + count);
            FS.mkdir(run + '/' + count);
          }
          const path = run + '/' + relative;
          // A File has a bytes() of its own: the other inputs have their bytes.
          if (input.bytes instanceof Uint8Array) {
            FS.writeFile(path, input.bytes);
          } else {
            const mount = run + '.in' + i;
            FS.mkdir(mount);
            FS.mount(FS.filesystems.WORKERFS, { files: [input] }, mount);
            mounts.push(mount);
            FS.symlink(mount + '/' + input.name, path);
          }
          given.add(path);
          Module.ccall('kiv_bank_add', null, ['string'], [relative]);
        });
        FS.chdir(run);
        let answer;
        try {
          answer = JSON.parse(call('kiv_bank', ['string'], [out]));
        } finally {
          FS.chdir('/');
        }
        // What the set wrote, and then nothing of the run is left.
        const files = [];
        for (const dir of dirs.reverse()) {
          for (const name of FS.readdir(dir).sort()) {
            const path = dir + '/' + name;
            if (name === '.' || name === '..' || FS.isDir(FS.lstat(path).mode)) continue;
            if (answer.status === 0 && dir === run && !given.has(path)) files.push({ name, bytes: FS.readFile(path) });
            FS.unlink(path);
          }
          FS.rmdir(dir);
        }
        for (const mount of mounts) {
          FS.unmount(mount);
          FS.rmdir(mount);
        }
        return { status: answer.status, text: answer.text, files };
      },
      // The wave panel's columns: {low, high, has} arrays of kiv_wave_columns().
      columnsAt(pointer) {
        if (!pointer) return null;
        const n = Module.ccall('kiv_wave_columns', 'number', [], []);
        const heap = Module.HEAP16;
        const low = Array.from(heap.subarray(pointer >> 1, (pointer >> 1) + n));
        const high = Array.from(heap.subarray((pointer >> 1) + n, (pointer >> 1) + 2 * n));
        const has = Array.from(Module.HEAPU8.subarray(pointer + 4 * n, pointer + 5 * n), (b) => b !== 0);
        return { low, high, has };
      },
      sourceColumns: () => engine.columnsAt(Module.ccall('kiv_source_columns', 'number', [], [])),
      // samples: an Int16Array of the rendering that plays source frames [first, end).
      outputColumns(samples, first, end, frames) {
        const pointer = Module._malloc(Math.max(2, samples.length * 2));
        Module.HEAP16.set(samples, pointer >> 1);
        const columns = Module.ccall(
          'kiv_output_columns',
          'number',
          ['number', 'number', 'number', 'number', 'number'],
          [pointer, samples.length, first, end, frames],
        );
        const result = engine.columnsAt(columns);
        Module._free(pointer);
        return result;
      },
    };
    return engine;
  }

  const api = { wrap, KINDS, EXTENSIONS };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.KivEngine = api;
  }
})(this);
