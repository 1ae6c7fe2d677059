// The WebAssembly engine through the page's entry (web/kiv_engine.js) against
// native kiv-convert from the same tree: real WAVs at many settings, every output
// byte for byte, and the texts of refused inputs and settings word for word.
// usage: node wasm_compare_test.js WASM_BUILD_DIR   (the folder with web/kiv.js)
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const fixtures = require('./web_fixtures');

const root = path.resolve(__dirname, '../..');
const buildDir = path.resolve(process.argv[2] || path.join(root, 'build/wasm'));
const createKiv = require(path.join(buildDir, 'web/kiv.js'));
const { wrap } = require(path.join(root, 'web/kiv_engine.js'));
const convert = fixtures.nativeConvert(root);

// Settings the page can give, each with the formats it is rendered to.
const CASES = [
  { settings: {}, formats: ['dmc', 'wav', 'ca65', 'asm6', 'nesasm', 'c'] },
  { settings: { amp: '80', pitch: '-35', encode: '11', decode: '9', 'bit-reverse': null }, formats: ['dmc', 'wav'] },
  { settings: { low: '-6', mid: '3', high: '12', bits: '5', 'no-model': null }, formats: ['dmc', 'wav'] },
  { settings: { encoder: 'trellis', pad: null }, formats: ['dmc', 'wav', 'ca65'] },
  { settings: { encoder: 'heard', 'end-level': '64' }, formats: ['dmc', 'wav'] },
  { settings: { split: null, encode: '15' }, formats: ['dmc', 'c'] },
  { settings: { loop: null }, formats: ['dmc', 'wav', 'asm6'] },
  { settings: { fit: null, 'max-bytes': '1500' }, formats: ['dmc', 'wav'] },
  { settings: { trim: '-40', normalize: '-3', 'dc-block': null }, formats: ['dmc', 'wav'] },
  { settings: { start: '0.05', end: '0.4' }, formats: ['dmc', 'wav'] },
  { settings: { start: '1000f', end: '20000f', region: 'pal', 'start-level': '0', 'end-level': '100' }, formats: ['dmc', 'wav'] },
  { settings: { encoder: 'trellis', 'end-level': '64', pad: null, split: null, encode: '14' }, formats: ['dmc', 'wav'] },
  { settings: { trim: null, normalize: null, segment: 'SAMPLES' }, formats: ['ca65', 'c'] },
  // Steps of every width through the vector passes: up and down an octave, low and high rates.
  { settings: { pitch: '120', encode: '3' }, formats: ['dmc'] },
  { settings: { pitch: '-120', encode: '15' }, formats: ['dmc'] },
  { settings: { pitch: '77', encode: '14', 'bit-reverse': null }, formats: ['dmc'] },
];

// Settings kiv-convert refuses, and the refusal must be its own text.
const REFUSED = [
  { amp: '500' },
  { pitch: '12.5' },
  { encoder: 'fast' },
  { start: '1s' },
  { normalize: '-3', amp: '50' },
  { loop: null, split: null },
  { fit: null, encode: '3' },
  { start: '2.0', end: '1.5' },
  { pad: '1' },
];

// Bank sets: inputs by index into the drums (d) and the ALSA sounds (a), under
// their own names or the one given; the settings, format and bank-size among them.
const BANKS = [
  { inputs: ['d0', 'd4', 'd7'], settings: {}, out: 'kit.s' },
  { inputs: ['d0', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7', 'a0', 'a1', 'a2'], settings: { fit: null, 'bank-size': '8192', format: 'c' }, out: 'drums.h' },
  { inputs: ['d2', 'd3', 'd5', 'd6', 'a0'], settings: { fit: null, encoder: 'trellis', 'bank-size': '4096', 'reserve-vectors': null, format: 'asm6' }, out: 'kit.asm' },
  { inputs: ['a0', 'a1', 'a2'], settings: { fit: null, loop: null, format: 'nesasm', segment: 'SAMPLES' }, out: 'voices.asm' },
  { inputs: ['d0', 'd7', 'd4'], settings: { trim: '-30', amp: '70', 'reserve-vectors': null, format: 'ca65' }, out: 'kit' },
  // The same bytes under two names are stored once.
  { inputs: ['d4:a.wav', 'd4:b.wav', 'd0'], settings: {}, out: 'same.s' },
  // Refused: a sample longer than a bank, names that clash, one name twice, --split.
  { inputs: ['d0', 'd1'], settings: {}, out: 'long.s' },
  { inputs: ['d0:Kick.wav', 'd4:kick.wav'], settings: {}, out: 'clash.s' },
  { inputs: ['d0:kick.wav', 'd4:kick.wav'], settings: {}, out: 'twice.s' },
  { inputs: ['d0:kit_table.wav', 'd4'], settings: {}, out: 'kit.s' },
  { inputs: ['d0', 'd4'], settings: { split: null }, out: 'split.s' },
  { inputs: ['d0', 'd4'], settings: {}, out: 'kit.dmc' },
];

function bankInputs(words, drums, alsa) {
  return words.map((word) => {
    const [source, name] = word.split(':');
    const file = (source[0] === 'd' ? drums : alsa)[Number(source.slice(1))];
    return { name: name || path.basename(file), bytes: fs.readFileSync(file) };
  });
}

function sameFiles(native, web, label) {
  assert.deepStrictEqual(
    web.files.map((f) => f.name),
    native.files.map((f) => f.name),
    `${label}: file names`,
  );
  native.files.forEach((file, i) => {
    const ours = Buffer.from(web.files[i].bytes);
    assert.ok(ours.equals(file.bytes), `${label}: ${file.name} differs (${ours.length} vs ${file.bytes.length} bytes)`);
  });
}

async function main() {
  // node has fetch, which emscripten 3.1.6 would take the wasm's file path to.
  const engine = wrap(await createKiv({ wasmBinary: fs.readFileSync(path.join(buildDir, 'web/kiv.wasm')) }));
  const work = fixtures.tempDir('kiv-web-');
  const inputs = [
    ...fixtures.alsaWavs().slice(0, 3),
    ...fixtures.drumWavs(8),
    ...fixtures.speechWavs(work, ['Kiv turns a wave into a delta stream.', 'Seven.']),
  ];
  let compared = 0;
  for (const input of inputs) {
    const name = path.basename(input);
    const bytes = fs.readFileSync(input);
    const stem = name.replace(/\.[^.]*$/, '');
    assert.strictEqual(engine.openBytes(name, bytes), null, `${name} opens`);
    for (const { settings, formats } of CASES) {
      for (const format of formats) {
        const label = `${name} ${fixtures.settingsArgs(settings).join(' ')} --format=${format}`;
        assert.strictEqual(engine.apply(settings), null, `${label}: settings taken`);
        const web = engine.render(format, name);
        const native = fixtures.runNative(convert, input, settings, format, stem);
        if (native.status !== 0) {
          // A source these settings cannot shape: the same first line of text.
          assert.ok(web.error, `${label}: native refused (${native.stderr.trim()}) but the page did not`);
          assert.strictEqual(web.error, native.stderr.split('\n')[0], `${label}: refusal text`);
        } else {
          assert.ok(!web.error, `${label}: ${web.error}`);
          sameFiles(native, web, label);
        }
        compared++;
      }
    }
    // The readout is kiv-convert --info --json's object, field for field.
    for (const { settings } of CASES.slice(0, 8)) {
      engine.apply(settings);
      const readout = engine.readout();
      const args = ['--info', '--json', ...fixtures.settingsArgs(settings), input];
      const run = require('child_process').spawnSync(convert, args);
      const info = JSON.parse(run.stdout.toString());
      if (info.error || info.result || run.status !== 0) continue;
      info.input = name;
      assert.deepStrictEqual(readout.info, info, `${name} ${args.join(' ')}: readout`);
    }
  }

  // Bank sets: the include and the images byte for byte, kiv-convert's texts word for word.
  const drums = inputs.slice(3, 11);
  const alsa = inputs.slice(0, 3);
  let banks = 0;
  for (const { inputs: words, settings, out } of BANKS) {
    const given = bankInputs(words, drums, alsa);
    const label = `${words.join(' ')} ${fixtures.settingsArgs(settings).join(' ')} --bank=${out}`;
    assert.strictEqual(engine.apply(settings), null, `${label}: settings taken`);
    const web = engine.bank(given, out);
    const native = fixtures.runNativeBank(convert, given, settings, out);
    assert.strictEqual(web.text, native.stderr.trim(), `${label}: text`);
    assert.strictEqual(web.status, native.status, `${label}: status`);
    sameFiles(native, web, label);
    if (native.status === 0) banks++;
  }
  assert.ok(banks >= 6, `${banks} bank sets written`);
  // A bank size kiv-convert does not take: its message.
  const badSize = require('child_process').spawnSync(convert, ['--bank-size=5000', inputs[3], '--bank=x.s']);
  assert.strictEqual(engine.set('bank-size', '5000'), badSize.stderr.toString().trim(), 'bank-size refusal');

  // Refused settings give kiv-convert's own message.
  const sample = inputs[0];
  for (const settings of REFUSED) {
    const refused = engine.apply(settings);
    const run = require('child_process').spawnSync(convert, [...fixtures.settingsArgs(settings), sample, path.join(work, 'x.dmc')]);
    assert.strictEqual(run.status, 2, `${JSON.stringify(settings)}: native refuses`);
    assert.strictEqual(refused, run.stderr.toString().trim(), `${JSON.stringify(settings)}: message`);
  }

  // Inputs that are not WAVs: kiv-convert's text with the file's name.
  const bad = [
    ['notes.wav', Buffer.from('these are not the samples you are looking for')],
    ['cut.wav', fs.readFileSync(sample).subarray(0, 30)],
    ['empty.wav', Buffer.alloc(0)],
  ];
  for (const [name, bytes] of bad) {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    const run = require('child_process').spawnSync(convert, ['--quiet', name, 'x.dmc'], { cwd: work });
    assert.strictEqual(run.status, 1, `${name}: native refuses`);
    assert.strictEqual(engine.openBytes(name, bytes), run.stderr.toString().trim(), `${name}: open text`);
  }
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`wasm compare: ${compared} conversions of ${inputs.length} WAVs and ${BANKS.length} bank sets (${banks} written) as native kiv-convert`);
}

main().catch((error) => {
  console.error(error.message || error);
  process.exit(1);
});
