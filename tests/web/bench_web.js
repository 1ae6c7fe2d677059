// Benchmarks of the page in Debian's chromium, each against native kiv-convert
// in the same run where there is a native counterpart: page load to ready, a
// slider change to the updated readout and sound on a 10 s sample, a 1-minute
// file to .dmc and to .wav, and the site's gzipped size. Medians of repeated runs.
// usage: node bench_web.js SITE_DIR   (after scripts/web.sh --build SITE_DIR)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const fixtures = require('./web_fixtures');
const { serve, launch } = require('./web_server');

const root = path.resolve(__dirname, '../..');
const site = path.resolve(process.argv[2] || path.join(root, 'build/site'));
const convert = fixtures.nativeConvert(root);
const RUNS = Number(process.env.KIV_BENCH_RUNS || 7);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => v.toFixed(1) + ' ms';

// Test tones as sox makes them: stereo 44100 Hz 16-bit.
function tone(dir, name, seconds) {
  const file = path.join(dir, name);
  const made = spawnSync('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', file, 'synth', String(seconds),
    'pinknoise', 'vol', '0.5']);
  if (made.status !== 0) throw new Error('sox failed: install sox');
  return file;
}

function nativeMs(args) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.hrtime.bigint();
    const run = spawnSync(convert, args);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (run.status !== 0) throw new Error(`kiv-convert ${args.join(' ')}: ${run.stderr}`);
  }
  return median(times);
}

async function openPage(browser, url) {
  const page = await browser.newPage({ acceptDownloads: true });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  return page;
}

async function pick(page, file) {
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => document.body.dataset.opened === document.body.dataset.opening);
  await page.waitForFunction(() => document.body.dataset.seq === document.body.dataset.outputSeq);
}

async function main() {
  const work = fixtures.tempDir('kiv-bench-');
  const ten = tone(work, 'ten.wav', 10);
  const minute = tone(work, 'minute.wav', 60);
  const server = await serve(site);
  const browser = await launch();
  const rows = [];
  try {
    // Page load to ready: from the navigation's start to the worker's engine being up.
    const loads = [];
    for (let i = 0; i < RUNS + 1; i++) {
      const page = await openPage(browser, server.url);
      const ready = await page.evaluate(() => performance.getEntriesByName('kiv-ready')[0].startTime);
      if (i > 0) loads.push(ready); // the first load fills the cache
      await page.close();
    }
    rows.push(['page load to ready', ms(median(loads)), 'goal < 300 ms']);

    // A slider change to the readout and to the new preview, on a 10 s sample.
    const page = await openPage(browser, server.url);
    await pick(page, ten);
    const changes = await page.evaluate(async (runs) => {
      const slider = document.querySelector('input[aria-label="amp"]');
      const readout = [];
      const sound = [];
      for (let i = 0; i < runs; i++) {
        const seq = Number(document.body.dataset.seq) + 1;
        const t0 = performance.now();
        slider.value = String(101 + i);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => {
          const seen = { readout: false };
          const observer = new MutationObserver(() => {
            if (!seen.readout && Number(document.body.dataset.readoutSeq) === seq) {
              seen.readout = true;
              readout.push(performance.now() - t0);
            }
            if (Number(document.body.dataset.outputSeq) === seq) {
              sound.push(performance.now() - t0);
              observer.disconnect();
              resolve();
            }
          });
          observer.observe(document.body, { attributes: true });
        });
      }
      return { readout, sound };
    }, RUNS * 3);
    rows.push(['slider to readout (10 s)', ms(median(changes.readout)), 'goal < 50 ms']);
    rows.push(['slider to sound (10 s)', ms(median(changes.sound)), 'the preview re-rendered']);
    const nativeInfo = nativeMs(['--info', '--amp=101', ten]);
    rows.push(['  native kiv-convert --info (10 s)', ms(nativeInfo), 'a whole process']);
    await page.close();

    // A 1-minute file to .dmc and to .wav: click to download in the page, the
    // whole process natively (its start-up included).
    for (const format of ['dmc', 'wav']) {
      const page = await openPage(browser, server.url);
      await pick(page, minute);
      const times = [];
      for (let i = 0; i < RUNS; i++) {
        // From the click to the file handed to the browser's download.
        const [download, took] = await Promise.all([
          page.waitForEvent('download'),
          page.evaluate(async (name) => {
            const before = document.body.dataset.exported;
            const t0 = performance.now();
            document.querySelector(`button[aria-label="${name}"]`).click();
            await new Promise((resolve) => {
              const observer = new MutationObserver(() => {
                if (document.body.dataset.exported !== before) {
                  observer.disconnect();
                  resolve();
                }
              });
              observer.observe(document.body, { attributes: true });
            });
            return performance.now() - t0;
          }, format),
        ]);
        times.push(took);
        await download.delete();
      }
      await page.close();
      const web = median(times);
      const native = nativeMs(['-q', minute, path.join(work, 'out.' + format)]);
      rows.push([`1 min to .${format}: page`, ms(web), `${(web / native).toFixed(2)}x native`]);
      rows.push([`1 min to .${format}: native`, ms(native), format === 'dmc' ? 'goal: page within 1.5x' : '']);
    }
  } finally {
    await browser.close();
    server.stop();
  }

  // The site as a server sends it gzipped (the single-file form aside).
  let total = 0;
  let engine = 0;
  for (const name of fs.readdirSync(site)) {
    if (name === 'kiv-single.html') continue;
    const size = zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length;
    total += size;
    if (name === 'kiv.wasm' || name === 'kiv.js') engine += size;
  }
  const single = zlib.gzipSync(fs.readFileSync(path.join(site, 'kiv-single.html')), { level: 9 }).length;
  rows.push(['gzipped site', (total / 1024).toFixed(1) + ' KiB', `engine (kiv.wasm + kiv.js) ${(engine / 1024).toFixed(1)} KiB`]);
  rows.push(['gzipped kiv-single.html', (single / 1024).toFixed(1) + ' KiB', '']);
  fs.rmSync(work, { recursive: true, force: true });
  for (const [what, value, note] of rows) console.log(`${what.padEnd(36)} ${value.padStart(10)}  ${note}`);
}

main().catch((error) => {
  console.error(error.stack || error.message || error);
  process.exit(1);
});
