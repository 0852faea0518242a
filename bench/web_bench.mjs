// node bench/web_bench.mjs FILE...: the library in WebAssembly, in headless
// Chromium, beside the native build, for each file:
//   wasm us/fr:  microseconds a frame decoding one pass (frames 1 to the
//                header's count, as bench_decode does) with next(), the
//                indices and colours only, and with next({ rgba: true }),
//                the picture widened to RGBA as a canvas takes it; five
//                runs of whole passes for at least 200 ms each, the fastest
//                and the median run;
//   native:      build/bench_decode FILE's "memory us/fr" (its fastest pass
//                decoding from the bytes in memory, processor time);
//   ratio:       wasm (fastest, indices only) / native: at most 3 is at
//                least a third of the native speed;
//   first frame: milliseconds from load(bytes) on a <flic-player> to its
//                first frame event, with the module's first start (a page
//                fresh each run: "cold") and with the module running
//                ("warm"), the median of five.
// Build web/dist (emcmake, see web/CMakeLists.txt) and build/bench_decode
// first. The wall clock of the page times the browser (performance.now);
// the other engineers' builds running at the same time slow both sides.
//
// node bench/web_bench.mjs --make DIR writes DIR/card-1280x1024.flc: a test
// card of 1280 x 1024 (a square moving over the quarters), coded by
// build/flicmake as it codes any flic, since make_bench_flics writes
// nothing that large.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startServer } from '../web/tests/browser/browser.mjs';
import { cardColors, makeFlc } from '../web/tests/support/flics.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeBigCard(dir) {
  const width = 1280;
  const height = 1024;
  const frameCount = 20;
  const colors = cardColors();
  const pictures = [];
  for (let f = 0; f < frameCount; ++f) {
    const picture = new Uint8Array(width * height);
    const left = 16 * f;
    const top = 12 * f;
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const inSquare = x >= left && x < left + 256 && y >= top && y < top + 256;
        picture[y * width + x] = inSquare ? 5 : 1 + (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
      }
    pictures.push(picture);
  }
  fs.mkdirSync(dir, { recursive: true });
  const literal = path.join(dir, 'card-1280x1024-literal.flc');
  fs.writeFileSync(literal, makeFlc({ width, height, speedMs: 40, pictures, colors: pictures.map(() => colors) }));
  const coded = path.join(dir, 'card-1280x1024.flc');
  execFileSync(path.join(root, 'build', 'flicmake'), ['-o', coded, literal], { stdio: 'inherit' });
  fs.rmSync(literal);
  console.log(`${coded}: ${fs.statSync(coded).size} bytes`);
}

// bench_decode's line for the file: its "memory us/fr" column.
function nativeMicroseconds(file) {
  const out = execFileSync(path.join(root, 'build', 'bench_decode'), [file], { encoding: 'utf8' });
  const line = out.split('\n').find((l) => l.startsWith(file + ' '));
  const fields = line ? line.slice(file.length).trim().split(/\s+/) : [];
  if (fields.length < 5) throw new Error(`bench_decode ${file}: ${out.trim()}`);
  return Number(fields[4]);
}

const pageHtml = `<!doctype html><meta charset="utf-8"><body><script src="/dist/kineshow.js"></script></body>`;

// In the page: five runs of whole passes, each run at least 200 ms.
async function decodeRuns(url, rgba, runs) {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const flic = await kineshow.openFlic(bytes);
  flic.setRing(false);
  const pass = () => {
    flic.rewind();
    let frames = 0;
    while (flic.next({ rgba }) !== null) ++frames;
    return frames;
  };
  const frames = pass(); // once first, so that the heap has grown
  const perFrame = [];
  for (let r = 0; r < runs; ++r) {
    let passes = 0;
    const start = performance.now();
    let now = start;
    while (now - start < 200 || passes === 0) {
      pass();
      ++passes;
      now = performance.now();
    }
    perFrame.push(((now - start) * 1000) / (passes * frames));
  }
  flic.close();
  return { frames, ended: flic.ended, perFrame };
}

// In the page: load(bytes) to the first frame event, in milliseconds.
async function firstFrame(url) {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const el = document.createElement('flic-player');
  el.setAttribute('autoplay', 'false');
  document.body.append(el);
  const drawn = new Promise((resolve, reject) => {
    el.addEventListener('frame', () => resolve(performance.now()), { once: true });
    el.addEventListener('error', (e) => reject(new Error(e.detail.message)), { once: true });
  });
  const start = performance.now();
  el.load(bytes);
  const ms = (await drawn) - start;
  el.remove();
  el.close();
  return ms;
}

async function main(files) {
  const extra = new Map([['/bench.html', new TextEncoder().encode(pageHtml)]]);
  files.forEach((file, i) => extra.set(`/file-${i}${path.extname(file)}`, fs.readFileSync(file)));
  const server = await startServer(extra);
  const browser = await launchBrowser();
  const rows = [];
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}bench.html`);
    for (const [i, file] of files.entries()) {
      const url = `/file-${i}${path.extname(file)}`;
      const info = await page.evaluate(async (url) => {
        const flic = await kineshow.openFlic(await (await fetch(url)).arrayBuffer());
        const { width, height, frames } = flic.info;
        flic.close();
        return { width, height, frames };
      }, url);
      const indices = await page.evaluate(decodeRuns, url, false, runs);
      const rgba = await page.evaluate(decodeRuns, url, true, runs);
      const native = nativeMicroseconds(file);
      const cold = [];
      for (let r = 0; r < runs; ++r) {
        const fresh = await browser.newPage();
        await fresh.goto(`${server.url}bench.html`);
        cold.push(await fresh.evaluate(firstFrame, url));
        await fresh.close();
      }
      await page.evaluate(firstFrame, url); // the module has started in this page already
      const warm = [];
      for (let r = 0; r < runs; ++r) warm.push(await page.evaluate(firstFrame, url));
      rows.push({ file, info, indices, rgba, native, cold, warm });
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const nameWidth = Math.max(4, ...rows.map((r) => path.basename(r.file).length));
  const head = [
    'file'.padEnd(nameWidth),
    'picture'.padStart(10),
    'frames'.padStart(6),
    'native'.padStart(8),
    'wasm min'.padStart(9),
    'median'.padStart(8),
    'rgba min'.padStart(9),
    'median'.padStart(8),
    'ratio'.padStart(6),
    'rgba ratio'.padStart(10),
    'first cold'.padStart(11),
    'warm'.padStart(6),
  ];
  console.log(head.join(' '));
  for (const r of rows) {
    const f = (v, w, d = 2) => v.toFixed(d).padStart(w);
    const wasm = Math.min(...r.indices.perFrame);
    const wasmRgba = Math.min(...r.rgba.perFrame);
    console.log(
      [
        path.basename(r.file).padEnd(nameWidth),
        `${r.info.width}x${r.info.height}`.padStart(10),
        String(r.indices.frames).padStart(6),
        f(r.native, 8),
        f(wasm, 9),
        f(median(r.indices.perFrame), 8),
        f(wasmRgba, 9),
        f(median(r.rgba.perFrame), 8),
        f(wasm / r.native, 6),
        f(wasmRgba / r.native, 10),
        f(median(r.cold), 11, 1),
        f(median(r.warm), 6, 1),
      ].join(' '),
    );
  }
  console.log(
    '\nnative: bench_decode memory us/fr (processor time, fastest pass); wasm: next() in headless Chromium, us a ' +
      'frame, fastest and median of 5 runs (wall clock); rgba: next({ rgba: true }); ratio: wasm / native ' +
      '(at most 3: a third of the native speed or better); first: ms from load(bytes) to the first frame event ' +
      'of a <flic-player>, median of 5, cold with the module starting in a fresh page, warm with it running.',
  );
}

const args = process.argv.slice(2);
if (args[0] === '--make' && args.length === 2) makeBigCard(args[1]);
else if (args.length > 0 && !args[0].startsWith('-')) await main(args);
else {
  console.error('usage: node bench/web_bench.mjs FILE...\n       node bench/web_bench.mjs --make DIR');
  process.exit(2);
}
