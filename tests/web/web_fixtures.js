// The real WAVs the web tests convert, and kiv-convert from the same tree to
// compare with: Debian's hydrogen drum kits and ALSA test sounds, and speech that
// espeak-ng makes on the spot.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

function findWavs(dir) {
  const out = [];
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (/\.wav$/i.test(entry.name)) out.push(p);
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return out.sort();
}

// count WAVs spread evenly over the sorted kits.
function drumWavs(count) {
  const all = findWavs('/usr/share/hydrogen/data/drumkits');
  if (all.length === 0) throw new Error('no hydrogen drum kit WAVs: install hydrogen-drumkits');
  const step = all.length / count;
  return Array.from({ length: count }, (_, i) => all[Math.floor(i * step)]);
}

function alsaWavs() {
  const all = findWavs('/usr/share/sounds/alsa');
  if (all.length === 0) throw new Error('no ALSA test sounds: install alsa-utils');
  return all;
}

// Speech from espeak-ng, written into dir: one WAV per text.
function speechWavs(dir, texts) {
  return texts.map((text, i) => {
    const file = path.join(dir, `speech_${i}.wav`);
    const made = spawnSync('espeak-ng', ['-w', file, text]);
    if (made.status !== 0) throw new Error('espeak-ng failed: install espeak-ng');
    return file;
  });
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The tree's native kiv-convert: KIV_NATIVE_CONVERT, else build/native's.
function nativeConvert(root) {
  const given = process.env.KIV_NATIVE_CONVERT;
  const file = given ? path.resolve(given) : path.join(root, 'build/native/cli/kiv-convert');
  if (!fs.existsSync(file)) throw new Error(`no native kiv-convert at ${file}`);
  return file;
}

// Settings {name: value|null} as kiv-convert's arguments.
function settingsArgs(settings) {
  return Object.entries(settings).map(([name, value]) => (value === null ? `--${name}` : `--${name}=${value}`));
}

const FORMAT_EXTENSIONS = { wav: '.wav', dmc: '.dmc', ca65: '.s', asm6: '.asm', nesasm: '.asm', c: '.h' };

// Runs native kiv-convert on input into a fresh folder as OUTPUT STEM.EXT:
// {status, stderr, files: [{name, bytes}]}.
function runNative(convert, input, settings, format, stem) {
  const dir = tempDir('kiv-native-');
  const output = path.join(dir, stem + FORMAT_EXTENSIONS[format]);
  // From the input's folder, so the texts name it as the page does: by its name.
  const args = ['--quiet', ...settingsArgs(settings), `--format=${format}`, path.basename(input), output];
  const run = spawnSync(convert, args, { cwd: path.dirname(input) });
  const files = fs
    .readdirSync(dir)
    .sort()
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(dir, name)) }));
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: run.status, stderr: run.stderr.toString(), files, args };
}

// Runs native kiv-convert INPUT... --bank=OUT on inputs [{name, bytes}], each
// written into a fresh folder under its name (a name given before into a folder
// "2/", "3/", ... of its own, as the page gives them) and named so, from there:
// {status, stderr, files: [{name, bytes}] of what it wrote}.
function runNativeBank(convert, inputs, settings, out) {
  const dir = tempDir('kiv-bank-');
  const seen = new Map();
  const names = inputs.map(({ name, bytes }) => {
    const count = (seen.get(name) || 0) + 1;
    seen.set(name, count);
    const relative = count > 1 ? path.join(String(count), name) : name;
    fs.mkdirSync(path.dirname(path.join(dir, relative)), { recursive: true });
    fs.writeFileSync(path.join(dir, relative), bytes);
    return relative;
  });
  const args = [...settingsArgs(settings), ...names, `--bank=${out}`];
  const run = spawnSync(convert, args, { cwd: dir });
  const files = fs
    .readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isFile() && !seen.has(entry.name))
    .map((entry) => entry.name)
    .sort()
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(dir, name)) }));
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: run.status, stderr: run.stderr.toString(), files, args };
}

module.exports = { runNativeBank, drumWavs, alsaWavs, speechWavs, tempDir, nativeConvert, settingsArgs, runNative, FORMAT_EXTENSIONS };
