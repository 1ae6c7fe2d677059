// Writes the static site into a folder: the page, the worker, the worklet, the
// engine module from the emscripten build, fflate for the .zip downloads, and
// kiv_look.js with KIV's palette (draw/palette.cpp) and font (font_emit's output).
// usage: node web/build_site.js SITE_DIR WASM_BUILD_DIR FONT_JSON_FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [site, wasmBuild, fontFile] = process.argv.slice(2);
if (!site || !wasmBuild || !fontFile) {
  console.error('usage: node web/build_site.js SITE_DIR WASM_BUILD_DIR FONT_JSON_FILE');
  process.exit(2);
}
const root = path.resolve(__dirname, '..');
fs.mkdirSync(site, { recursive: true });

const palette = [...fs.readFileSync(path.join(root, 'draw/palette.cpp'), 'utf8').matchAll(
  /RGB\(0x([0-9a-f]{2}), 0x([0-9a-f]{2}), 0x([0-9a-f]{2})\)/gi,
)].map((m) => `#${m[1]}${m[2]}${m[3]}`.toLowerCase());
if (palette.length !== 33) throw new Error(`draw/palette.cpp: ${palette.length} colours, not 33`);
const font = fs.readFileSync(fontFile, 'utf8');
// The headers' swatches, as the window's panels have them (app/main_panels.cpp).
const panels = fs.readFileSync(path.join(root, 'app/main_panels.cpp'), 'utf8');
const swatch = (name) => {
  const m = panels.match(new RegExp(`${name} = RGB\\((\\d+), (\\d+), (\\d+)\\)`));
  if (!m) throw new Error(`app/main_panels.cpp: no ${name}`);
  return '#' + m.slice(1).map((v) => Number(v).toString(16).padStart(2, '0')).join('');
};
const swatches = { source: swatch('kSourceSwatch'), dmc: swatch('kDmcSwatch') };

// kiv-convert's option table, its defaults and the rate table, asked of the engine
// itself, so the page can lay out its controls while the worker starts.
async function engineFacts() {
  const createKiv = require(path.join(path.resolve(wasmBuild), 'web/kiv.js'));
  const { wrap } = require(path.join(root, 'web/kiv_engine.js'));
  const engine = wrap(await createKiv({ wasmBinary: fs.readFileSync(path.join(wasmBuild, 'web/kiv.wasm')) }));
  const rates = [];
  for (const pal of [false, true]) for (let i = 0; i < 16; i++) rates.push(parseInt(engine.rateHeader(i, i, pal), 10));
  return { options: engine.options(), defaults: engine.defaults(), rates };
}

async function main() {
const facts = await engineFacts();
fs.writeFileSync(
  path.join(site, 'kiv_look.js'),
  '// Made by web/build_site.js from draw/palette.cpp, draw/font_data.cpp, app/main_panels.cpp and the engine.\n' +
    `self.KIV_LOOK = { palette: ${JSON.stringify(palette)}, swatches: ${JSON.stringify(swatches)}, font: ${font.trim()}, engine: ${JSON.stringify(facts)} };\n`,
);

for (const file of ['index.html', 'kiv.css', 'pixel.js', 'page.js', 'worker.js', 'preview_worklet.js', 'kiv_engine.js'])
  fs.copyFileSync(path.join(root, 'web', file), path.join(site, file));
for (const file of ['kiv.js', 'kiv.wasm']) fs.copyFileSync(path.join(wasmBuild, 'web', file), path.join(site, file));
fs.copyFileSync(path.join(root, 'web/node_modules/fflate/umd/index.js'), path.join(site, 'fflate.js'));

// The single-file form: one .html that opens from disk. Its worker and worklet are
// blob URLs of scripts inside it, and the engine carries its wasm within
// (emscripten's SINGLE_FILE build, kiv-single.js).
const read = (file) => fs.readFileSync(file, 'utf8');
const inScript = (source) => source.replace(/<\/(script)/gi, '<\\/$1');
const asString = (source) => inScript(JSON.stringify(source));
const workerSource = [
  read(path.join(wasmBuild, 'web/kiv-single.js')),
  read(path.join(root, 'web/kiv_engine.js')),
  read(path.join(site, 'fflate.js')),
  read(path.join(root, 'web/worker.js')),
].join('\n;\n');
const blobUrl = (name, source) =>
  `window.${name} = URL.createObjectURL(new Blob([${asString(source)}], { type: 'text/javascript' }));`;
const html = read(path.join(root, 'web/index.html'))
  .replace('<link rel="stylesheet" href="kiv.css">', () => `<style>\n${read(path.join(root, 'web/kiv.css'))}</style>`)
  .replace(/<script src="([a-z_]+\.js)"><\/script>\n/g, (_, file) => {
    let source = read(path.join(site, file));
    if (file === 'kiv_look.js') {
      source +=
        blobUrl('KIV_WORKER_URL', workerSource) + '\n' + blobUrl('KIV_WORKLET_URL', read(path.join(root, 'web/preview_worklet.js')));
    }
    return `<script>\n${inScript(source)}\n</script>\n`;
  });
fs.writeFileSync(path.join(site, 'kiv-single.html'), html);
console.log(`site written to ${site}`);
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exit(1);
});
