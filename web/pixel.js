// KIV's bitmap font and palette in the page: kiv_look.js (made at build time from
// draw/font_data.cpp and draw/palette.cpp) holds the glyph strip and the colours;
// text is drawn into canvases whose pixels are whole device pixels, zoom of them
// to one of the font's.
/* global KIV_LOOK */
'use strict';
const Pixel = (() => {
  const font = KIV_LOOK.font;
  const palette = KIV_LOOK.palette;
  const kern = new Map();
  for (let i = 0; i < font.kern.length; i += 3) {
    const amount = font.kern[i + 2];
    kern.set(font.kern[i] * 256 + font.kern[i + 1], amount > 127 ? amount - 256 : amount);
  }
  let zoom = 1; // device pixels per UI unit
  const texts = new Set(); // the canvases that follow the zoom

  function glyph(code) {
    if (code >= font.first && code < font.first + font.glyphs) return code - font.first;
    const extra = font.extra.indexOf(code);
    return extra >= 0 ? font.glyphs + extra : -1;
  }

  // As draw/bitmap_font.cpp measures: advances plus the kerning of each pair.
  function width(text) {
    let w = 0;
    for (let i = 0; i < text.length; i++) {
      const g = glyph(text.charCodeAt(i));
      if (g >= 0) w += font.advance[g];
      if (i + 1 < text.length) w += kern.get(text.charCodeAt(i) * 256 + text.charCodeAt(i + 1)) || 0;
    }
    return w;
  }

  function drawText(ctx, text, x, y, colour) {
    ctx.fillStyle = palette[colour];
    for (let i = 0; i < text.length; i++) {
      const g = glyph(text.charCodeAt(i));
      if (g >= 0) {
        const gx = font.x[g];
        for (let row = 0; row < font.height; row++) {
          for (let col = 0; col < font.width[g]; col++) {
            const bit = gx + col;
            if ((font.strip[row * font.stride + (bit >> 3)] >> (7 - (bit & 7))) & 1)
              ctx.fillRect((x + font.bearing[g] + col) * zoom, (y + row) * zoom, zoom, zoom);
          }
        }
        x += font.advance[g];
      }
      if (i + 1 < text.length) x += kern.get(text.charCodeAt(i) * 256 + text.charCodeAt(i + 1)) || 0;
    }
  }

  // A canvas of units (w x h) at the zoom, shown at the size that keeps its pixels whole.
  function sizeCanvas(canvas, w, h) {
    canvas.width = Math.max(1, w * zoom);
    canvas.height = Math.max(1, h * zoom);
    const dpr = window.devicePixelRatio || 1;
    canvas.style.width = (w * zoom) / dpr + 'px';
    canvas.style.height = (h * zoom) / dpr + 'px';
  }

  // Lines of at most limit units, broken at each newline and at spaces (a longer
  // word stands alone).
  function wrap(text, limit) {
    if (text.includes('\n')) return text.split('\n').flatMap((part) => wrap(part, limit));
    if (!limit || width(text) <= limit) return [text];
    const lines = [];
    let current = '';
    for (const word of text.split(' ')) {
      const tried = current ? current + ' ' + word : word;
      if (current && width(tried) > limit) {
        lines.push(current);
        current = word;
      } else {
        current = tried;
      }
    }
    lines.push(current);
    return lines;
  }

  // The glyphs' ink straight into the canvas's pixels: one putImageData a text.
  function paintText(canvas) {
    const lines = wrap(canvas.dataset.text, Number(canvas.dataset.limit));
    const w = Math.max(...lines.map(width));
    sizeCanvas(canvas, w, font.height * lines.length);
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(canvas.width, canvas.height);
    const hex = palette[Number(canvas.dataset.colour)];
    const rgba = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(255);
    const stride = canvas.width;
    lines.forEach((line, l) => {
      let x = 0;
      for (let i = 0; i < line.length; i++) {
        const g = glyph(line.charCodeAt(i));
        if (g >= 0) {
          for (let row = 0; row < font.height; row++) {
            for (let col = 0; col < font.width[g]; col++) {
              const bit = font.x[g] + col;
              if (!((font.strip[row * font.stride + (bit >> 3)] >> (7 - (bit & 7))) & 1)) continue;
              const px = (x + font.bearing[g] + col) * zoom;
              const py = (l * font.height + row) * zoom;
              for (let dy = 0; dy < zoom; dy++)
                for (let dx = 0; dx < zoom; dx++) image.data.set(rgba, ((py + dy) * stride + px + dx) * 4);
            }
          }
          x += font.advance[g];
        }
        if (i + 1 < line.length) x += kern.get(line.charCodeAt(i) * 256 + line.charCodeAt(i + 1)) || 0;
      }
    });
    ctx.putImageData(image, 0, 0);
  }

  // el shows text in the font, wrapped at limit units when given (a readout is
  // never cut); the words stay in the page for readers and tests.
  function text(el, words, colour = 6, limit = 0) {
    let canvas = el.querySelector(':scope > canvas.text');
    let spoken = el.querySelector(':scope > .sr');
    if (!canvas) {
      canvas = document.createElement('canvas');
      canvas.className = 'text';
      canvas.setAttribute('aria-hidden', 'true');
      spoken = document.createElement('span');
      spoken.className = 'sr';
      el.append(canvas, spoken);
      texts.add(canvas);
    }
    if (canvas.dataset.text === words && canvas.dataset.colour === String(colour)) return;
    canvas.dataset.limit = String(limit);
    canvas.dataset.text = words;
    canvas.dataset.colour = String(colour);
    spoken.textContent = words;
    paintText(canvas);
  }

  function setZoom(z) {
    zoom = z;
    const dpr = window.devicePixelRatio || 1;
    const root = document.documentElement.style;
    root.setProperty('--u', z / dpr + 'px');
    palette.forEach((c, i) => root.setProperty('--p' + i, c));
    for (const canvas of texts) {
      if (canvas.isConnected) paintText(canvas);
      else texts.delete(canvas);
    }
  }

  return { width, drawText, sizeCanvas, text, setZoom, palette, zoom: () => zoom, height: font.height };
})();
