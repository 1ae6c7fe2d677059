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
fs.writeFileSync(
  path.join(site, 'kiv_look.js'),
  '// Made by web/build_site.js from draw/palette.cpp and draw/font_data.cpp.\n' +
    `self.KIV_LOOK = { palette: ${JSON.stringify(palette)}, font: ${font.trim()} };\n`,
);

for (const file of ['index.html', 'kiv.css', 'pixel.js', 'page.js', 'worker.js', 'preview_worklet.js', 'kiv_engine.js'])
  fs.copyFileSync(path.join(root, 'web', file), path.join(site, file));
for (const file of ['kiv.js', 'kiv.wasm']) fs.copyFileSync(path.join(wasmBuild, 'web', file), path.join(site, file));
fs.copyFileSync(path.join(root, 'web/node_modules/fflate/umd/index.js'), path.join(site, 'fflate.js'));
console.log(`site written to ${site}`);
