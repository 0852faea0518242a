// What the Node tests share: the sample flics beside the checkout (with
// their digests), when they are there, and the plain forms the decoder's
// fast paths are checked against.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const repoRoot = path.resolve(webRoot, '..');
export const samplesRoot = path.resolve(repoRoot, '../shared/flics');
export const haveSamples = fs.existsSync(path.join(samplesRoot, 'real', 'a.fli'));
export const noSamples = haveSamples ? false : `no sample flics in ${samplesRoot}`;

/** The samples of real/ that have digests: [{ name, bytes, digests }]. */
export function realSamples() {
  if (!haveSamples) return [];
  const dir = path.join(samplesRoot, 'real');
  return fs
    .readdirSync(dir)
    .filter((name) => /\.(fli|flc)$/i.test(name))
    .filter((name) => fs.existsSync(path.join(dir, name.replace(/\.[^.]+$/, '.frames.json'))))
    .sort()
    .map((name) => ({
      name,
      file: path.join(dir, name),
      bytes: fs.readFileSync(path.join(dir, name)),
      digests: JSON.parse(fs.readFileSync(path.join(dir, name.replace(/\.[^.]+$/, '.frames.json')), 'utf8')),
    }));
}

export function sample(name) {
  return fs.readFileSync(path.join(samplesRoot, 'real', name));
}

export function md5(bytes) {
  return crypto.createHash('md5').update(bytes).digest('hex');
}

/** The picture's indices widened through its 8-bit colour table, one pixel at a time. */
export function widened(frame) {
  const out = new Uint8ClampedArray(frame.width * frame.height * 4);
  for (let y = 0; y < frame.height; ++y) {
    for (let x = 0; x < frame.width; ++x) {
      const index = frame.pixels[y * frame.stride + x];
      const at = 4 * (y * frame.width + x);
      out[at] = frame.colors[3 * index];
      out[at + 1] = frame.colors[3 * index + 1];
      out[at + 2] = frame.colors[3 * index + 2];
      out[at + 3] = 255;
    }
  }
  return out;
}

/** The first place where two byte arrays differ, or -1. */
export function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}

/** md5 of the indices and of the six-bit colours of a frame, as the digests hold them. */
export function digestOf(frame) {
  return { idx: md5(frame.pixels), pal: md5(frame.colors6) };
}
