// The web tests' PNG reader, for screenshots and saved frames: 8-bit
// truecolour, with or without alpha, not interlaced (what Chromium writes).
import assert from 'node:assert/strict';
import zlib from 'node:zlib';

/**
 * A PNG's size and its pixels as RGBA (opaque where it has no alpha);
 * at(x, y) is the red, green and blue of one pixel.
 */
export function readPng(bytes) {
  const png = Buffer.from(bytes);
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'PNG signature');
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < png.length; ) {
    const size = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + size);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'eight bits a sample');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
      assert.equal(body[12], 0, 'not interlaced');
    } else if (type === 'IDAT') data.push(body);
    at += 12 + size;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const line = width * channels;
  const rgba = new Uint8Array(width * height * 4);
  let previous = new Uint8Array(line);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (line + 1)];
    const row = Uint8Array.from(raw.subarray(y * (line + 1) + 1, (y + 1) * (line + 1)));
    for (let i = 0; i < line; ++i) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      row[i] = (row[i] + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) rgba[4 * (y * width + x) + k] = k < channels ? row[x * channels + k] : 255;
    previous = row;
  }
  const at = (x, y) => Array.from(rgba.subarray(4 * (y * width + x), 4 * (y * width + x) + 3));
  return { width, height, rgba, pixels: rgba, at };
}
