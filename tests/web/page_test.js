// The page in Debian's chromium, headless: real WAVs through the file picker at
// several settings, every download byte-compared with native kiv-convert from
// the same tree; the link round trip; the preview's samples from the worklet
// against the .wav; refused input; the keyboard; and screenshots to look at.
// usage: node page_test.js SITE_DIR SHOTS_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const fixtures = require('./web_fixtures');
const { serve, launch } = require('./web_server');

const root = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(root, 'build/site'));
const shots = path.resolve(process.argv[3] || path.join(root, 'build/web-shots'));
const convert = fixtures.nativeConvert(root);
const { unzipSync } = require(path.join(root, 'web/node_modules/fflate'));

// How each setting is given in the page: by its control, as a user would.
async function setControl(page, name, value) {
  const slider = page.getByRole('slider', { name, exact: true });
  if ((await slider.count()) > 0) {
    await slider.fill(String(value));
    return;
  }
  const box = page.getByRole('checkbox', { name, exact: true });
  if ((await box.count()) > 0) {
    if ((await box.getAttribute('aria-checked')) !== 'true') await box.click();
    return;
  }
  const select = page.getByRole('combobox', { name, exact: true });
  if ((await select.count()) > 0) {
    await select.selectOption(String(value));
    return;
  }
  const text = page.getByRole('textbox', { name, exact: true });
  await text.fill(String(value));
  await text.press('Enter');
  await text.dispatchEvent('change');
}

// Waits for the worker's answer to the newest settings (bounded polling).
async function settled(page) {
  await page.waitForFunction(
    () => document.body.dataset.seq === document.body.dataset.outputSeq,
    null,
    { timeout: 20000 },
  );
}

async function downloadOf(page, button) {
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 30000 }),
    page.getByRole('button', { name: button, exact: true }).click(),
  ]);
  const file = await download.path();
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
}

async function openPage(browser, url, viewport = { width: 1100, height: 900 }, scale = 1) {
  const page = await browser.newPage({ viewport, deviceScaleFactor: scale, acceptDownloads: true });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  page.kivErrors = errors;
  return page;
}

// Picks files and waits until the first is open and its readout is in.
async function pick(page, files) {
  await page.setInputFiles('#file', files);
  await page.waitForFunction(() => {
    const d = document.body.dataset;
    return d.opening && (d.opened === d.opening || d.refused === d.opening);
  });
  await settled(page);
}

const CASES = [
  { settings: {}, downloads: [['dmc', 'dmc'], ['wav', 'wav'], ['include', 'ca65']] },
  { settings: { amp: '80', pitch: '-35', encode: '11', decode: '9', 'bit-reverse': null }, downloads: [['dmc', 'dmc'], ['wav', 'wav']] },
  { settings: { encoder: 'trellis', pad: null, 'no-model': null, format: 'c' }, downloads: [['dmc', 'dmc'], ['wav', 'wav'], ['include', 'c']] },
  { settings: { loop: null, 'start-level': '0', format: 'asm6' }, downloads: [['dmc', 'dmc'], ['include', 'asm6']] },
  { settings: { split: null, trim: '-40', 'dc-block': null }, downloads: [['dmc', 'dmc']] },
  { settings: { fit: null, 'max-bytes': '2000', normalize: '-3', region: 'pal', start: '0.1' }, downloads: [['dmc', 'dmc'], ['wav', 'wav']] },
];

async function compareDownloads(browser, url, inputs) {
  let compared = 0;
  for (const input of inputs) {
    // The last input is read in place, page by page, as sources past 256 MiB are.
    if (input === inputs[inputs.length - 1]) url = url + '?read=in-place';
    const name = path.basename(input);
    const stem = name.replace(/\.[^.]*$/, '');
    for (const { settings, downloads } of CASES) {
      const page = await openPage(browser, url);
      await pick(page, input);
      for (const [option, value] of Object.entries(settings)) await setControl(page, option, value === null ? 1 : value);
      await settled(page);
      const native = { ...settings };
      delete native.format;
      for (const [button, format] of downloads) {
        const label = `${name} ${fixtures.settingsArgs(settings).join(' ')} ${button}`;
        const got = await downloadOf(page, button);
        const want = fixtures.runNative(convert, input, native, format, stem);
        assert.strictEqual(want.status, 0, `${label}: native: ${want.stderr}`);
        if (want.files.length > 1) {
          // The pieces of a split come as NAME.zip.
          assert.strictEqual(got.name, stem + '.zip', `${label}: zip name`);
          const entries = unzipSync(new Uint8Array(got.bytes));
          assert.deepStrictEqual(Object.keys(entries).sort(), want.files.map((f) => f.name), `${label}: pieces`);
          for (const f of want.files) assert.ok(Buffer.from(entries[f.name]).equals(f.bytes), `${label}: ${f.name}`);
        } else {
          assert.strictEqual(got.name, want.files[0].name, `${label}: download name`);
          assert.ok(got.bytes.equals(want.files[0].bytes), `${label}: bytes differ`);
        }
        compared++;
      }
      assert.deepStrictEqual(page.kivErrors, [], `${name}: page errors`);
      await page.close();
    }
  }
  return compared;
}

// The preview as the worklet plays it equals the .wav's samples.
async function previewEqualsWav(browser, url, input) {
  const page = await openPage(browser, url + '#amp=120&pitch=20&encode=13&pad=1');
  await pick(page, input);
  const wav = await downloadOf(page, 'wav');
  const captured = await page.evaluate(() => window.kivCapturePreview());
  const samples = new Int16Array(wav.bytes.buffer.slice(wav.bytes.byteOffset + 44, wav.bytes.byteOffset + wav.bytes.length));
  assert.strictEqual(captured.length, samples.length, 'preview length');
  // The worklet plays them at half volume, as the window's preview does; the test undoes that exactly.
  for (let i = 0; i < samples.length; i++)
    if (captured[i] !== samples[i]) assert.fail(`preview sample ${i}: ${captured[i]} vs ${samples[i]}`);
  await page.close();
  return samples.length;
}

async function linkRoundTrip(browser, url, input) {
  const link = '#amp=80&pitch=-35&encode=11&decode=9&bit-reverse=1&encoder=trellis&pad=1';
  const page = await openPage(browser, url + link);
  await pick(page, input);
  // Every control is named after the option it sets, the toolbar after the window's buttons.
  const names = ['amp', 'pitch', 'low', 'mid', 'high', 'encode', 'decode', 'bits', 'region', 'bit-reverse', 'no-model',
    'encoder', 'start-level', 'end-level', 'pad', 'split', 'loop', 'fit', 'max-bytes', 'trim', 'normalize', 'dc-block',
    'start', 'end', 'segment', 'format'];
  for (const name of names) assert.strictEqual(await page.getByLabel(name, { exact: true }).count(), 1, `control ${name}`);
  for (const name of ['play', 'open', 'wav', 'dmc', 'include'])
    assert.strictEqual(await page.getByRole('button', { name, exact: true }).count(), 1, `button ${name}`);
  assert.strictEqual(await page.getByRole('slider', { name: 'amp', exact: true }).inputValue(), '80');
  assert.strictEqual(await page.getByRole('slider', { name: 'pitch', exact: true }).inputValue(), '-35');
  assert.strictEqual(await page.getByRole('checkbox', { name: 'bit-reverse' }).getAttribute('aria-checked'), 'true');
  assert.strictEqual(await page.getByRole('combobox', { name: 'encoder' }).inputValue(), 'trellis');
  // Changing a control changes the link; opening the new link sets the controls again.
  await setControl(page, 'mid', '5');
  await page.getByRole('checkbox', { name: 'pad' }).click();
  await settled(page);
  const hash = await page.evaluate(() => location.hash);
  assert.strictEqual(hash, '#amp=80&pitch=-35&encode=11&decode=9&bit-reverse=1&encoder=trellis&mid=5');
  // The wheel over a slider moves it a step.
  await page.getByRole('slider', { name: 'high', exact: true }).hover();
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => location.hash.endsWith('&high=1'));
  const again = await openPage(browser, url + hash);
  assert.strictEqual(await again.getByRole('slider', { name: 'mid', exact: true }).inputValue(), '5');
  assert.strictEqual(await again.getByRole('checkbox', { name: 'pad' }).getAttribute('aria-checked'), 'false');
  // Back to the default: the option leaves the link.
  await setControl(again, 'amp', '100');
  assert.ok(!(await again.evaluate(() => location.hash)).includes('amp='), 'default amp leaves the link');
  await again.close();

  // Values out of range or unknown: kiv-convert's text beside the control, nothing clamped.
  const bad = await openPage(browser, url + '#amp=500&encoder=fast&pad=yes&colour=red');
  await pick(bad, input);
  const expectText = async (name, text) => {
    const error = bad.locator(`#error-${name}`);
    await error.waitFor({ state: 'attached' });
    assert.strictEqual((await error.textContent()).trim(), text, `${name}: error text`);
  };
  // kiv-convert's own message for the same option and value.
  const nativeText = (arg) =>
    require('child_process').spawnSync(convert, [arg, input, 'x.dmc']).stderr.toString().trim();
  await expectText('amp', nativeText('--amp=500'));
  await expectText('encoder', nativeText('--encoder=fast'));
  await expectText('settings', nativeText('--colour=red'));
  // A flag has no value on the command line; in the link it is 1 or 0.
  await expectText('pad', "kiv-convert: --pad is a flag: 1 or 0, not 'yes'");
  assert.ok((await bad.evaluate(() => location.hash)).includes('amp=500'), 'the bad value stays in the link');
  assert.strictEqual(await bad.getByRole('slider', { name: 'amp', exact: true }).getAttribute('aria-invalid'), 'true');
  // An export with such a link is refused with those texts, as kiv-convert refuses
  // the command line: no file made without the setting.
  let downloads = 0;
  bad.on('download', () => downloads++);
  for (const button of ['dmc', 'wav', 'zip bank']) {
    const before = await bad.evaluate(() => document.body.dataset.exported || '');
    if (button === 'zip bank') await pick(bad, [input, input]);
    await bad.getByRole('button', { name: button, exact: true }).click();
    await bad.waitForFunction((b) => (document.body.dataset.exported || '') !== b, before);
    const shown = (await bad.locator('#problem .sr').textContent()).split('\n').sort();
    const want = [nativeText('--amp=500'), nativeText('--encoder=fast'), nativeText('--colour=red'),
      "kiv-convert: --pad is a flag: 1 or 0, not 'yes'"].sort();
    assert.deepStrictEqual(shown, want, `${button}: the refusals`);
  }
  assert.strictEqual(downloads, 0, 'nothing downloaded with refused settings');
  await bad.close();
  await page.close();
}

async function refusedInput(browser, url, good, work) {
  const page = await openPage(browser, url);
  await pick(page, good);
  const title = await page.title();
  const notWav = path.join(work, 'notes.wav');
  fs.writeFileSync(notWav, 'these are not the samples you are looking for');
  const native = require('child_process').spawnSync(convert, ['-q', 'notes.wav', 'x.dmc'], { cwd: work });
  await page.setInputFiles('#file', notWav);
  const problem = page.locator('#problem');
  await problem.waitFor({ state: 'visible' });
  assert.strictEqual((await problem.textContent()).trim(), native.stderr.toString().trim(), 'refused input text');
  // The source open before is still there.
  assert.strictEqual(await page.title(), title, 'the source before stays');
  // A file past 1 GiB is refused before it is read.
  await page.evaluate(() => {
    const file = new File([new Uint8Array(8)], 'huge.wav');
    Object.defineProperty(file, 'size', { value: 2 ** 31 });
    window.kivOpenFiles([file]);
  });
  await page.waitForFunction(() => document.getElementById('problem').textContent.includes('huge.wav'));
  assert.strictEqual((await problem.textContent()).trim(), 'kiv-convert: huge.wav: larger than 1 GiB');
  // Space plays and stops.
  await page.locator('body').press(' ');
  await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-pressed') === 'true');
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-pressed') === 'false');
  // Played to its end, the preview gives the play button back, every sample played.
  await page.getByRole('button', { name: 'play', exact: true }).click();
  await page.waitForFunction(() => document.body.dataset.played, null, { timeout: 30000 });
  assert.strictEqual(await page.getAttribute('#play', 'aria-pressed'), 'false', 'play glyph after the end');
  const played = Number(await page.evaluate(() => document.body.dataset.played));
  const wav = await downloadOf(page, 'wav');
  assert.strictEqual(played, (wav.bytes.length - 44) / 2, 'the preview played every sample');
  assert.deepStrictEqual(page.kivErrors, [], 'page errors');

  // A change and an export in one go: the export has the change.
  const [quick] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => {
      const slider = document.querySelector('input[aria-label="encode"]');
      slider.value = '9';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('button[aria-label="dmc"]').click();
    }),
  ]);
  const quickWant = fixtures.runNative(convert, good, { encode: '9' }, 'dmc', path.basename(good).replace(/\.[^.]*$/, ''));
  assert.ok(fs.readFileSync(await quick.path()).equals(quickWant.files[0].bytes), 'an export right after a change');

  // A source whose rendering passes 20 minutes gets its readout but no preview
  // (at the default rates, where the output lasts as long as the source).
  await setControl(page, 'encode', '15');
  const long = path.join(work, 'long.wav');
  require('child_process').spawnSync('sox', ['-n', '-r', '8000', '-c', '1', '-b', '8', long, 'synth', '1300', 'sine', '440']);
  await pick(page, long);
  await page.waitForFunction(() => document.getElementById('readout').textContent.includes('no preview'));
  assert.ok((await page.title()).startsWith('long.wav - '), 'the long source is open');
  await page.close();
}

async function manyFiles(browser, url, inputs, work) {
  const page = await openPage(browser, url + '#pad=1');
  // Two files that are not WAVs among them: the others still convert, and each
  // refusal is a line of its own, kiv-convert's text.
  const bad = ['notes.wav', 'empty.wav'].map((name, i) => {
    fs.writeFileSync(path.join(work, name), i ? '' : 'these are not the samples you are looking for');
    return path.join(work, name);
  });
  await pick(page, [...inputs, ...bad]);
  const got = await downloadOf(page, 'zip dmc');
  const texts = bad.map((file) => spawnSync(convert, ['-q', path.basename(file), 'x.dmc'], { cwd: work }).stderr.toString().trim());
  assert.strictEqual(await page.locator('#problem .sr').textContent(), texts.join('\n'), 'the refusals');
  const rows = await page.evaluate(() => {
    const canvas = document.querySelector('#problem canvas');
    return canvas.height / Pixel.zoom() / Pixel.height;
  });
  const own = await page.evaluate((list) => list.map((t) => {
    const el = document.createElement('div');
    document.body.append(el);
    Pixel.text(el, t, 9, 158);
    const n = el.querySelector('canvas').height / Pixel.zoom() / Pixel.height;
    el.remove();
    return n;
  }), [...texts, 'open\nwav']);
  assert.strictEqual(own[2], 2, 'a newline starts a line');
  assert.strictEqual(rows, own[0] + own[1], `the refusals on lines of their own (${own.join(' + ')} rows)`);
  const entries = unzipSync(new Uint8Array(got.bytes));
  for (const input of inputs) {
    const stem = path.basename(input).replace(/\.[^.]*$/, '');
    const want = fixtures.runNative(convert, input, { pad: null }, 'dmc', stem);
    assert.ok(Buffer.from(entries[stem + '.dmc']).equals(want.files[0].bytes), `zip: ${stem}.dmc`);
  }
  await page.close();
}

// Several WAVs packed into DMC banks: the .zip holds what kiv-convert INPUT...
// --bank=OUT writes, byte for byte, and the page shows kiv-convert's texts:
// its summary of a set written, its reason for a set refused.
async function bankSets(browser, url, drums, alsa) {
  const named = (file, name) => ({ name: name || path.basename(file), mimeType: 'audio/wav', buffer: fs.readFileSync(file) });
  const cases = [
    { link: '#fit=1&bank-size=8192&reserve-vectors=1&format=c', files: [named(alsa), named(drums[0]), named(drums[4]), named(drums[7])] },
    { link: '#encoder=trellis&format=asm6&bank=kit.asm', files: [named(drums[0]), named(drums[4], 'snap.wav')] },
    { link: '', bank: 'drums', files: [named(drums[7]), named(drums[0])] },
    // Refused: a sample longer than one can play; names that would clash.
    { link: '', files: [named(drums[0]), named(alsa)] },
    { link: '#format=nesasm', files: [named(drums[0], 'Kick.wav'), named(drums[4], 'kick.wav')] },
  ];
  for (const { link, files, bank } of cases) {
    const page = await openPage(browser, url + link);
    await pick(page, files);
    if (bank) await setControl(page, 'bank', bank);
    const settings = {};
    for (const part of link.replace(/^#/, '').split('&').filter(Boolean)) {
      const [name, value] = part.split('=');
      settings[name] = value === '1' ? null : value;
    }
    const out = bank || settings.bank || 'samples' + { ca65: '.s', asm6: '.asm', nesasm: '.asm', c: '.h' }[settings.format || 'ca65'];
    delete settings.bank;
    settings.format = settings.format || 'ca65';
    const inputs = files.map((f) => ({ name: f.name, bytes: f.buffer }));
    const want = fixtures.runNativeBank(convert, inputs, settings, out);
    const label = `bank ${link} ${out}`;
    const button = page.getByRole('button', { name: 'zip bank', exact: true });
    if (want.status === 0) {
      const got = await downloadOf(page, 'zip bank');
      assert.strictEqual(got.name, out.replace(/\.[^.]*$/, '') + '.zip', `${label}: zip name`);
      const entries = unzipSync(new Uint8Array(got.bytes));
      assert.deepStrictEqual(Object.keys(entries).sort(), want.files.map((f) => f.name), `${label}: files`);
      for (const f of want.files) assert.ok(Buffer.from(entries[f.name]).equals(f.bytes), `${label}: ${f.name}`);
      const note = page.locator('#batch-note');
      await page.waitForFunction(() => document.getElementById('batch-note').textContent !== '');
      assert.strictEqual((await note.textContent()).trim(), want.stderr.trim(), `${label}: summary`);
    } else {
      await button.click();
      const problem = page.locator('#problem');
      await problem.waitFor({ state: 'visible' });
      assert.strictEqual((await problem.textContent()).trim(), want.stderr.trim(), `${label}: refusal`);
    }
    // The page goes on with the first file open.
    const dmc = await downloadOf(page, 'dmc');
    assert.ok(dmc.name.endsWith('.dmc'), `${label}: a .dmc after the bank`);
    assert.deepStrictEqual(page.kivErrors, [], `${label}: page errors`);
    await page.close();
  }
  return cases.length;
}

// A long export cancelled, by Escape and by the cancel button: no download, the
// page says so, and goes on: the file open before is open again with the same
// settings, and the next export is kiv-convert's bytes.
async function cancelExport(browser, url, short, work) {
  // 25 minutes that the heard encoder takes seconds over, natively too; past 20
  // minutes of output there is no preview, so the engine waits for the export.
  const long = path.join(work, 'long25.wav');
  spawnSync('sox', ['-n', '-r', '8000', '-c', '1', '-b', '8', long, 'synth', '1500', 'sine', '440']);
  const page = await openPage(browser, url + '#encoder=heard&pad=1');
  let downloads = 0;
  page.on('download', () => downloads++);
  await pick(page, long);
  for (const how of ['Escape', 'button']) {
    const opened = await page.evaluate(() => document.body.dataset.opened);
    await page.getByRole('button', { name: 'dmc', exact: true }).click();
    const cancel = page.getByRole('button', { name: 'cancel', exact: true });
    await cancel.waitFor({ state: 'visible', timeout: 20000 });
    assert.strictEqual(await page.getAttribute('#toolbar', 'aria-busy'), 'true', `${how}: busy`);
    if (how === 'Escape') await page.keyboard.press('Escape');
    else await cancel.click();
    await cancel.waitFor({ state: 'hidden', timeout: 5000 });
    assert.strictEqual(await page.getAttribute('#toolbar', 'aria-busy'), 'false', `${how}: not busy`);
    assert.strictEqual((await page.locator('#problem').textContent()).trim(), 'kiv-convert: cancelled', `${how}: text`);
    // The fresh engine opens the long file again.
    await page.waitForFunction((before) => document.body.dataset.opened !== before && document.body.dataset.opened === document.body.dataset.opening, opened);
    await settled(page);
    assert.ok((await page.title()).startsWith('long25.wav - '), `${how}: the long file is open again`);
    assert.strictEqual((await page.locator('#problem').textContent()).trim(), 'kiv-convert: cancelled', `${how}: the text stays`);
  }
  assert.strictEqual(downloads, 0, 'a cancelled export downloads nothing');
  // The page goes on: another file, the same settings, kiv-convert's bytes.
  await pick(page, short);
  const got = await downloadOf(page, 'dmc');
  const stem = path.basename(short).replace(/\.[^.]*$/, '');
  const want = fixtures.runNative(convert, short, { encoder: 'heard', pad: null }, 'dmc', stem);
  assert.ok(got.bytes.equals(want.files[0].bytes), 'an export after the cancels');
  assert.strictEqual(await page.locator('#problem').isHidden(), true, 'the next export clears the text');
  assert.deepStrictEqual(page.kivErrors, [], 'page errors');
  await page.close();
}

// A WAV dropped on the page opens; the wave panel's handles, moved with the keys,
// set the span as --start and --end in frames, and the download is that span.
async function dropAndHandles(browser, url, input) {
  const page = await openPage(browser, url);
  const name = path.basename(input);
  await page.evaluate(
    ({ base64, name }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const dropped = new DataTransfer();
      dropped.items.add(new File([bytes], name, { type: 'audio/wav' }));
      document.body.dataset.opening = '';
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
    },
    { base64: fs.readFileSync(input).toString('base64'), name },
  );
  await page.waitForFunction(() => document.body.dataset.opening && document.body.dataset.opened === document.body.dataset.opening);
  await settled(page);
  assert.ok((await page.title()).startsWith(name + ' - '), 'the dropped file is open');
  const start = page.getByRole('slider', { name: 'span start', exact: true });
  await start.focus();
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowRight');
  const end = page.getByRole('slider', { name: 'span end', exact: true });
  await end.focus();
  for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowLeft');
  await settled(page);
  const hash = await page.evaluate(() => location.hash);
  const match = hash.match(/^#start=(\d+)f&end=(\d+)f$/);
  assert.ok(match, `the handles set the span: ${hash}`);
  // Every press moved a handle by one of the 166 columns.
  const frames = JSON.parse(await page.evaluate(() => JSON.stringify(document.querySelector('#span-end').getAttribute('aria-valuenow'))));
  assert.strictEqual(await start.getAttribute('aria-valuenow'), '20', 'start handle column');
  assert.strictEqual(frames, String(166 - 30), 'end handle column');
  assert.strictEqual(await page.getByRole('textbox', { name: 'start', exact: true }).inputValue(), match[1] + 'f');
  const got = await downloadOf(page, 'dmc');
  const stem = name.replace(/\.[^.]*$/, '');
  const want = fixtures.runNative(convert, input, { start: match[1] + 'f', end: match[2] + 'f' }, 'dmc', stem);
  assert.ok(got.bytes.equals(want.files[0].bytes), 'the span from the handles');
  assert.deepStrictEqual(page.kivErrors, [], 'page errors');
  await page.close();
}

// The single-file form, opened from disk, makes the same bytes.
async function singleFile(browser, input) {
  const url = 'file://' + path.join(site, 'kiv-single.html');
  const settings = { amp: '90', encode: '12', encoder: 'trellis', loop: null };
  const page = await openPage(browser, url + '#amp=90&encode=12&encoder=trellis&loop=1');
  await pick(page, input);
  const stem = path.basename(input).replace(/\.[^.]*$/, '');
  for (const format of ['dmc', 'wav']) {
    const got = await downloadOf(page, format);
    const want = fixtures.runNative(convert, input, settings, format, stem);
    assert.strictEqual(got.name, want.files[0].name, `single file: ${format} name`);
    assert.ok(got.bytes.equals(want.files[0].bytes), `single file: ${format} bytes`);
  }
  assert.deepStrictEqual(page.kivErrors, [], 'single file: page errors');
  await page.close();
}

async function screenshots(browser, url, input) {
  fs.mkdirSync(shots, { recursive: true });
  // Zoom 2, 3, 1 and 5 device pixels a unit, as the screens give room for.
  const sizes = [
    ['desktop', { width: 1024, height: 820 }, 1, 2],
    ['desktop-wide', { width: 1280, height: 900 }, 1, 3],
    ['phone-1x', { width: 360, height: 740 }, 1, 1],
    ['phone', { width: 360, height: 740 }, 3, 5],
  ];
  for (const [name, viewport, scale, zoom] of sizes) {
    const page = await openPage(browser, url + '#amp=140&split=1', viewport, scale);
    await pick(page, input);
    await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
    // A unit is a whole number of device pixels, so every pixel of the font is crisp.
    const unit = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--u'));
    assert.strictEqual(parseFloat(unit) * scale, zoom, `${name}: device pixels a unit`);
    // Nothing wider than the screen.
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= viewport.width, `${name}: page is ${width} px wide`);
    await page.close();
  }
}

async function main() {
  const server = await serve(site);
  const browser = await launch();
  const work = fixtures.tempDir('kiv-page-');
  try {
    const inputs = [
      fixtures.alsaWavs()[0],
      fixtures.drumWavs(3)[1],
      ...fixtures.speechWavs(work, ['Delta modulation on the console.']),
    ];
    const url = server.url;
    // Each step and what it says when it passed; KIV_PAGE_STEPS=bank,cancel runs only those.
    const steps = [
      ['downloads', async () => `${await compareDownloads(browser, url, inputs)} downloads byte-identical to native kiv-convert`],
      ['preview', async () => `the preview's ${await previewEqualsWav(browser, url, inputs[0])} samples equal the .wav`],
      ['link', async () => (await linkRoundTrip(browser, url, inputs[1]), 'link round trip and refused values')],
      ['refused', async () => (await refusedInput(browser, url, inputs[0], work), 'refused input, size limit, Space')],
      ['many', async () => (await manyFiles(browser, url, inputs, work), 'many files in one .zip, the refused on lines of their own')],
      ['bank', async () => `${await bankSets(browser, url, fixtures.drumWavs(8), inputs[0])} bank sets as kiv-convert makes them`],
      ['cancel', async () => (await cancelExport(browser, url, inputs[1], work), 'a long export cancelled, by Escape and by button')],
      ['drop', async () => (await dropAndHandles(browser, url, inputs[1]), 'drop, span handles')],
      ['single', async () => (await singleFile(browser, inputs[1]), 'the single-file form from disk')],
      ['shots', async () => (await screenshots(browser, url, inputs[2]), `screenshots in ${shots}`)],
    ];
    const only = process.env.KIV_PAGE_STEPS ? process.env.KIV_PAGE_STEPS.split(',') : null;
    for (const [name, step] of steps) if (!only || only.includes(name)) console.log(`page: ${await step()}`);
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || error.message || error);
  process.exit(1);
});
