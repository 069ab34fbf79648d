// Draws the page's PNG icons, the shapes of icon.svg, into a folder:
//   node icons.mjs <folder>   writes icon-192.png and icon-512.png
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { crc32 } from './crc32.mjs';

// The shapes of icon.svg on its 512 grid, drawn in order.
const roundRect = (x, y, w, h, r) => (px, py) => {
  const dx = Math.max(x + r - px, 0, px - (x + w - r));
  const dy = Math.max(y + r - py, 0, py - (y + h - r));
  return px >= x && px <= x + w && py >= y && py <= y + h && dx * dx + dy * dy <= r * r;
};
const circle = (cx, cy, r) => (px, py) => (px - cx) ** 2 + (py - cy) ** 2 <= r * r;
// A stroke of width w along the segments of points, round caps and joins.
const polyline = (points, w) => (px, py) => {
  for (let i = 1; i < points.length; ++i) {
    const [ax, ay] = points[i - 1], [bx, by] = points[i];
    const t = Math.max(0, Math.min(1, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)));
    if ((px - ax - t * (bx - ax)) ** 2 + (py - ay - t * (by - ay)) ** 2 <= (w / 2) ** 2)
      return true;
  }
  return false;
};
const shapes = [
  [roundRect(0, 0, 512, 512, 96), [0x1f, 0x5f, 0xbf]],
  [roundRect(160, 72, 192, 368, 32), [0xff, 0xff, 0xff]],
  [roundRect(184, 120, 144, 240, 8), [0xdf, 0xe9, 0xf8]],
  [polyline([[210, 246], [244, 282], [304, 196]], 26), [0x1e, 0x7b, 0x34]],
  [circle(256, 400, 14), [0xd5, 0xda, 0xe1]],
];

// RGBA pixels of the icon at size, 4 x 4 samples a pixel.
function draw(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const n = 4, scale = 512 / size;
  for (let y = 0; y < size; ++y)
    for (let x = 0; x < size; ++x) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < n; ++sy)
        for (let sx = 0; sx < n; ++sx) {
          const px = (x + (sx + 0.5) / n) * scale, py = (y + (sy + 0.5) / n) * scale;
          let colour = null;
          for (const [inside, rgb] of shapes)
            if (inside(px, py))
              colour = rgb;
          if (colour) {
            sum[0] += colour[0]; sum[1] += colour[1]; sum[2] += colour[2]; sum[3] += 255;
          }
        }
      const at = (y * size + x) * 4, covered = sum[3] / 255;
      for (let c = 0; c < 3; ++c)
        pixels[at + c] = covered ? Math.round(sum[c] / covered) : 0;
      pixels[at + 3] = Math.round(sum[3] / (n * n));
    }
  return pixels;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG of 8-bit RGBA, each row unfiltered.
function png(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; header[9] = 6;
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; ++y)
    pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const folder = process.argv[2];
fs.mkdirSync(folder, { recursive: true });
for (const size of [192, 512])
  fs.writeFileSync(path.join(folder, `icon-${size}.png`), png(size, draw(size)));
