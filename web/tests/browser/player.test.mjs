// <flic-player> in headless Chromium: the canvas read back against the
// frames' digests, the pace, the shape on the page, malformed files, the
// attributes and controls, drawing only when seen, and a page opened from disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { haveSamples, launchBrowser, samplesRoot, startServer, webRoot } from './browser.mjs';
import { makeFlc, testCard } from '../support/flics.mjs';
import { readPng } from '../support/png.mjs';

const noSamples = haveSamples ? false : `no sample flics in ${samplesRoot}`;
const distScript = path.join(webRoot, 'dist', 'kineshow.js');

// What each page has: the script, and helpers the tests call in it.
const pageHelpers = `
// An element with its frame events kept (number, isRing, time).
window.make = (attributes = {}) => {
  const el = document.createElement('flic-player');
  for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, value);
  el.events = [];
  el.addEventListener('frame', (e) =>
    el.events.push({ number: e.detail.number, isRing: e.detail.isRing, t: performance.now() }),
  );
  el.settled = new Promise((resolve) => {
    el.addEventListener('load', (e) => resolve({ ok: true, info: e.detail }), { once: true });
    el.addEventListener('error', (e) => resolve({ ok: false, message: e.detail.message, status: e.detail.status }), {
      once: true,
    });
  });
  document.body.append(el);
  return el;
};
window.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
window.until = async (what, ms) => {
  const end = performance.now() + ms;
  while (!what()) {
    if (performance.now() > end) return false;
    await sleep(5);
  }
  return true;
};
window.base64 = (bytes) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
};
window.canvasRgba = (el) => el.canvas.getContext('2d').getImageData(0, 0, el.canvas.width, el.canvas.height).data;
// The picture's indices, row after row, whatever the frame's stride.
window.indicesOf = (frame) => {
  const out = new Uint8Array(frame.width * frame.height);
  for (let y = 0; y < frame.height; ++y)
    out.set(frame.pixels.subarray(y * frame.stride, y * frame.stride + frame.width), y * frame.width);
  return out;
};
`;
const pageHtml = `<!doctype html><meta charset="utf-8"><title>flic-player tests</title>
<style>body { margin: 0; } flic-player { display: block; }</style>
<script>${pageHelpers}</script><script src="SCRIPT"></script><body></body>`;

const md5 = (bytes) => crypto.createHash('md5').update(bytes).digest('hex');
const widen = (c) => (c << 2) | (c >> 4);

// The canvas the indices and six-bit colours make, widened as the VGA did.
function expectedRgba(indices, colors6) {
  const out = Buffer.alloc(indices.length * 4);
  for (let i = 0; i < indices.length; ++i) {
    const c = indices[i] * 3;
    out[4 * i] = widen(colors6[c]);
    out[4 * i + 1] = widen(colors6[c + 1]);
    out[4 * i + 2] = widen(colors6[c + 2]);
    out[4 * i + 3] = 255;
  }
  return out;
}

// Where the frame at position k of the playing lies: 1..N, the ring frame
// (frame 1 again), then 2..N, the ring frame, and so on.
function positionOf(k, n) {
  if (k <= n) return { number: k, isRing: false, index: k - 1 };
  const j = (k - n - 1) % n;
  return j === 0 ? { number: 1, isRing: true, index: -1 } : { number: j + 1, isRing: false, index: j };
}

// The test cards and hostile files the server hands out beside the samples.
const card = testCard({ width: 64, height: 40, frameCount: 8, speedMs: 20 });
const paceCard = testCard({ width: 32, height: 20, frameCount: 40, speedMs: 50 });
const screenCard = testCard({ width: 320, height: 200, frameCount: 2, speedMs: 100 });
const bigCard = testCard({ width: 1500, height: 1000, frameCount: 1, speedMs: 100 });
const vgaCard = testCard({ width: 640, height: 480, frameCount: 1, speedMs: 100 });
// 128 x 128 with colour 0, which the picture does not use, not black: it is
// what the vga screen shows around the picture.
const smallCard = (() => {
  const base = testCard({ width: 128, height: 128, frameCount: 1 });
  const colors = base.colors.map((table) => [16, 32, 48, ...table.slice(3)]);
  return { ...base, colors, bytes: makeFlc({ ...base, colors }) };
})();
const hostile = {
  'not a flic': new TextEncoder().encode('<html>this is not a flic, it only has its name</html>'.repeat(4)),
  'a header claiming a huge picture': (() => {
    const bytes = card.bytes.slice();
    new DataView(bytes.buffer).setUint16(8, 60000, true);
    new DataView(bytes.buffer).setUint16(10, 60000, true);
    return bytes;
  })(),
  'a frame cut short': card.bytes.slice(0, 128 + (card.bytes.length - 128) / 3),
  'a header alone': card.bytes.slice(0, 128),
};
const hostilePaths = Object.keys(hostile).map((name, i) => [name, `/hostile-${i}.flc`]);

const cardDigests = (c) => ({
  frames: c.pictures.length,
  perFrame: c.pictures.map((p, i) => ({ idx: md5(p), pal: md5(Uint8Array.from(c.colors[i])) })),
  ring: { idx: md5(c.pictures[0]), pal: md5(Uint8Array.from(c.colors[0])) },
});
function sampleDigests(name) {
  const json = JSON.parse(fs.readFileSync(path.join(samplesRoot, 'real', name), 'utf8'));
  return { frames: json.frames, perFrame: json.per_frame, ring: json.ring };
}

let server;
let browser;
let page;
const pageErrors = [];

before(async () => {
  const extra = new Map([
    ['/test.html', new TextEncoder().encode(pageHtml.replace('SCRIPT', '/dist/kineshow.js'))],
    ['/card.flc', card.bytes],
    ['/pace.flc', paceCard.bytes],
    ['/screen.flc', screenCard.bytes],
    ['/big.flc', bigCard.bytes],
    ['/vga-cut.flc', vgaCard.bytes],
    ['/small.flc', smallCard.bytes],
  ]);
  for (const [name, at] of hostilePaths) extra.set(at, hostile[name]);
  server = await startServer(extra);
  browser = await launchBrowser();
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.setViewport({ width: 1600, height: 1200 });
  await page.goto(`${server.url}test.html`);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh page body for each test: elements taken off stop their timers.
async function clearPage() {
  await page.bringToFront();
  await page.evaluate(() => {
    document.body.replaceChildren();
    window.scrollTo(0, 0);
  });
}

function assertNoPageErrors() {
  assert.deepEqual(pageErrors, [], 'no uncaught errors in the page');
}

describe('<flic-player> draws the frames', { timeout: 120_000 }, () => {
  // Steps (paused) or plays through the pass and into the next, and reads
  // back the canvas at the positions asked for, beside a decoder of its own
  // opened on the same bytes in the page.
  async function readBack(url, positions, mode) {
    return page.evaluate(
      async (url, positions, mode) => {
        const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
        const el = make(mode === 'step' ? { autoplay: 'false' } : {});
        if (mode === 'step') el.load(bytes.slice());
        else el.setAttribute('src', url);
        const ready = await el.settled;
        if (!ready.ok) return { error: ready.message };
        const flic = await kineshow.openFlic(bytes);
        const last = Math.max(...positions);
        const out = [];
        let k = 0;
        const take = () => {
          ++k;
          let frame = flic.next();
          if (frame === null) frame = flic.seek(2);
          if (!positions.includes(k)) return;
          const event = el.events[el.events.length - 1];
          out.push({
            k,
            shown: event.number,
            shownRing: event.isRing,
            decoded: frame.number,
            idx: base64(indicesOf(frame)),
            pal: base64(frame.colors6),
            canvas: base64(canvasRgba(el)),
            size: [el.canvas.width, el.canvas.height],
          });
        };
        if (mode === 'step') {
          take();
          while (k < last) {
            el.step();
            take();
          }
        } else {
          // Frame 1 was drawn before this listener: it is read first.
          take();
          await new Promise((resolve) =>
            el.addEventListener('frame', () => {
              if (k < last) take();
              if (k === last) {
                el.pause();
                resolve();
              }
            }),
          );
        }
        flic.close();
        el.remove();
        return { out, info: el.info };
      },
      url,
      positions,
      mode,
    );
  }

  function check(result, digests, positions) {
    assert.equal(result.error, undefined, result.error);
    assert.deepEqual(
      result.out.map((r) => r.k),
      positions,
    );
    const { width, height } = result.info;
    for (const r of result.out) {
      const where = positionOf(r.k, digests.frames);
      const want = where.index < 0 ? digests.ring : digests.perFrame[where.index];
      const name = `position ${r.k} (frame ${where.number}${where.isRing ? ', the ring frame' : ''})`;
      assert.equal(r.shown, where.number, `${name}: the frame event's number`);
      assert.equal(r.shownRing, where.isRing, `${name}: the frame event's isRing`);
      assert.equal(r.decoded, where.number, `${name}: the page's decoder`);
      const idx = Buffer.from(r.idx, 'base64');
      const pal = Buffer.from(r.pal, 'base64');
      assert.equal(md5(idx), want.idx, `${name}: the indices' digest`);
      assert.equal(md5(pal), want.pal, `${name}: the colours' digest`);
      assert.deepEqual(r.size, [width, height], `${name}: the canvas at the picture's size`);
      const canvas = Buffer.from(r.canvas, 'base64');
      assert.ok(canvas.equals(expectedRgba(idx, pal)), `${name}: the canvas shows the indices in their colours`);
    }
  }

  const cardPositions = Array.from({ length: 2 * card.pictures.length + 1 }, (_, i) => i + 1);
  const cases = [
    {
      name: 'a.fli stepped (load(bytes))',
      url: '/samples/real/a.fli',
      digests: 'a.frames.json',
      positions: [1, 2, 192, 384, 385, 386, 387],
      mode: 'step',
      skip: noSamples,
    },
    {
      name: 'a.fli playing (src)',
      url: '/samples/real/a.fli',
      digests: 'a.frames.json',
      positions: [1, 2, 3, 50],
      mode: 'play',
      skip: noSamples,
    },
    {
      name: '2422.flc stepped',
      url: '/samples/real/2422.flc',
      digests: '2422.frames.json',
      positions: [1, 2, 14, 27, 28, 29, 55],
      mode: 'step',
      skip: noSamples,
    },
    { name: 'the test card stepped (load(bytes))', url: '/card.flc', positions: cardPositions, mode: 'step' },
    { name: 'the test card playing (src)', url: '/card.flc', positions: cardPositions, mode: 'play' },
  ];
  for (const c of cases) {
    test(c.name, { skip: c.skip, timeout: 60_000 }, async () => {
      await clearPage();
      const digests = c.digests ? sampleDigests(c.digests) : cardDigests(card);
      check(await readBack(c.url, c.positions, c.mode), digests, c.positions);
      assertNoPageErrors();
    });
  }
});

describe("the decoder's RGBA, which the element draws", { timeout: 60_000 }, () => {
  // Frames decoded without RGBA in between leave the RGBA picture behind:
  // the next frame with it must still show the whole picture.
  test('next() without rgba, then with it, on a.fli and the test card', { timeout: 30_000 }, async () => {
    await clearPage();
    const urls = haveSamples ? ['/card.flc', '/samples/real/a.fli'] : ['/card.flc'];
    for (const url of urls) {
      const r = await page.evaluate(async (url) => {
        const flic = await kineshow.openFlic(await (await fetch(url)).arrayBuffer());
        const out = [];
        for (let k = 1; k <= 40; ++k) {
          const frame = flic.next({ rgba: k % 3 !== 2 });
          if (frame === null) break;
          if (frame.rgba)
            out.push({ k, idx: base64(indicesOf(frame)), pal: base64(frame.colors6), rgba: base64(frame.rgba) });
        }
        flic.close();
        return out;
      }, url);
      assert.ok(r.length > 5);
      for (const f of r) {
        const want = expectedRgba(Buffer.from(f.idx, 'base64'), Buffer.from(f.pal, 'base64'));
        assert.ok(Buffer.from(f.rgba, 'base64').equals(want), `${url}: frame ${f.k}`);
      }
    }
    assertNoPageErrors();
  });
});

describe('<flic-player> keeps the pace of the file', { timeout: 120_000 }, () => {
  const cases = [
    { name: 'a test card of 40 frames at 50 ms', url: '/pace.flc', frameMs: 50, skip: false },
    { name: '2422.flc: 27 frames at 171 ms', url: '/samples/real/2422.flc', frameMs: 171, skip: noSamples },
  ];
  for (const c of cases) {
    test(c.name, { skip: c.skip, timeout: 60_000 }, async (t) => {
      await clearPage();
      const result = await page.evaluate(async (url) => {
        const el = make({ src: url });
        const ready = await el.settled;
        if (!ready.ok) return { error: ready.message };
        const frames = ready.info.frames;
        await until(() => el.events.length >= frames + 2, 60_000);
        el.pause();
        return { frames, frameMs: ready.info.frameMs, events: el.events };
      }, c.url);
      assert.equal(result.error, undefined, result.error);
      assert.equal(result.frameMs, c.frameMs);
      const { events, frames } = result;
      assert.deepEqual(
        events.slice(0, frames + 2).map((e) => e.number),
        [...Array.from({ length: frames }, (_, i) => i + 1), 1, 2],
      );
      // A pass: from frame 1 to the ring frame, which shows it again.
      const pass = events[frames].t - events[0].t;
      const want = frames * c.frameMs;
      t.diagnostic(`a pass of ${frames} frames: ${pass.toFixed(1)} ms for ${want} ms`);
      assert.ok(Math.abs(pass - want) <= want / 100, `a pass took ${pass.toFixed(1)} ms, not ${want} ms within 1 %`);
      // Frames come at their deadlines, not bunched: none early by more than 1 ms.
      events.slice(1, frames + 1).forEach((e, i) => {
        const at = e.t - events[0].t;
        assert.ok(at >= (i + 1) * c.frameMs - 1, `frame ${i + 2} at ${at.toFixed(1)} ms`);
      });
      assertNoPageErrors();
    });
  }
});

describe('<flic-player> has the shape of the monitor', { timeout: 120_000 }, () => {
  const red = [255, 0, 0];
  const green = [0, 255, 0];
  const blue = [0, 0, 255];
  const yellow = [255, 255, 0];
  const white = [255, 255, 255];
  const colour0 = [widen(16), widen(32), widen(48)];
  const cases = [
    {
      name: 'a 320 x 200 picture shows as 320 x 240: 4:3, sharp pixels',
      url: '/screen.flc',
      attributes: {},
      canvas: [320, 200],
      box: [320, 240],
      colors: [red, green, blue, yellow, white],
      points: [
        [0, 10, white], // the bar of frame 1 in column 0
        [80, 60, red],
        [240, 60, green],
        [80, 180, blue],
        [240, 180, yellow],
        [160, 119, green],
        [160, 120, yellow],
        [159, 119, red],
        [159, 120, blue],
      ],
    },
    {
      name: 'with vga a 128 x 128 picture sits in the middle of the 4:3 screen, colour 0 around it',
      url: '/small.flc',
      attributes: { vga: '' },
      canvas: [320, 200],
      box: [320, 240],
      colors: [red, green, blue, yellow, white, colour0],
      // The picture covers columns 96 to 223 and rows 36 to 163 of the 320 x 200 screen.
      points: [
        [10, 10, colour0],
        [95, 120, colour0],
        [96, 120, white],
        [97, 60, red],
        [223, 60, green],
        [224, 60, colour0],
        [97, 190, blue],
        [223, 190, yellow],
        [160, 40, colour0],
        [160, 46, green],
        [160, 194, yellow],
        [160, 199, colour0],
      ],
    },
    {
      name: 'with vga a 640 x 480 picture is centred and cut by the edges of the 320 x 200 screen',
      url: '/vga-cut.flc',
      attributes: { vga: '' },
      canvas: [320, 200],
      box: [320, 240],
      // Columns 160 to 479 and rows 140 to 339 of the picture: its middle,
      // without the bar of column 0.
      colors: [red, green, blue, yellow],
      points: [
        [0, 0, red],
        [159, 119, red],
        [160, 119, green],
        [159, 120, blue],
        [160, 120, yellow],
        [319, 239, yellow],
      ],
    },
    {
      name: 'a 1500 x 1000 picture, larger than every video mode, has square pixels',
      url: '/big.flc',
      attributes: {},
      canvas: [1500, 1000],
      box: [1500, 1000],
      colors: [red, green, blue, yellow, white],
      points: [
        [0, 500, white],
        [749, 499, red],
        [750, 499, green],
        [749, 500, blue],
        [750, 500, yellow],
      ],
    },
  ];
  for (const c of cases) {
    test(c.name, { timeout: 60_000 }, async () => {
      await clearPage();
      const result = await page.evaluate(
        async (url, attributes) => {
          const el = make({ ...attributes, autoplay: 'false', src: url });
          el.id = 'shown';
          const ready = await el.settled;
          const box = el.getBoundingClientRect();
          return {
            ready,
            box: [box.width, box.height],
            canvas: [el.canvas.width, el.canvas.height],
            rendering: getComputedStyle(el.canvas).imageRendering,
          };
        },
        c.url,
        c.attributes,
      );
      assert.ok(result.ready.ok, result.ready.message);
      assert.deepEqual(result.canvas, c.canvas, 'the canvas');
      assert.deepEqual(result.box, c.box, 'the element on the page, in CSS pixels');
      assert.equal(result.rendering, 'pixelated');
      const shot = readPng(Buffer.from(await (await page.$('#shown')).screenshot({ type: 'png' })));
      assert.deepEqual([shot.width, shot.height], c.box, 'the screenshot');
      for (const [x, y, want] of c.points) assert.deepEqual(shot.at(x, y), want, `pixel ${x}, ${y}`);
      // Sharp pixels: every pixel is one of the picture's colours, none a blend.
      const known = new Set(c.colors.map((rgb) => rgb.join()));
      let blends = 0;
      for (let y = 0; y < shot.height; ++y)
        for (let x = 0; x < shot.width; ++x) if (!known.has(shot.at(x, y).join())) ++blends;
      assert.equal(blends, 0, 'pixels of colours not in the picture');
      assertNoPageErrors();
    });
  }
});

describe('<flic-player> and files it cannot show', { timeout: 300_000 }, () => {
  // Loads the file and steps through it: an error event, or its frames to
  // the end (or a few thousand of them), and the page still answers.
  async function tryFile(url) {
    return page.evaluate(async (url) => {
      const el = make({ autoplay: 'false', loop: 'false' });
      let errors = 0;
      let message = '';
      el.addEventListener('error', (e) => {
        ++errors;
        message = e.detail.message;
      });
      el.setAttribute('src', url);
      const ready = await el.settled;
      let steps = 0;
      if (ready.ok) while (el.flic && !el.ended && steps < 3000) el.step(), ++steps;
      el.remove();
      return { loaded: ready.ok, errors, message, steps, frames: el.events.length, ended: ready.ok && el.ended };
    }, url);
  }

  test('fixtures: each fires error, or plays its frames to the end', { timeout: 60_000 }, async () => {
    await clearPage();
    const want = {
      'not a flic': 'error',
      'a header claiming a huge picture': 'error',
      'a frame cut short': 'any',
      'a header alone': 'any',
    };
    for (const [name, at] of hostilePaths) {
      const r = await tryFile(at);
      assert.ok(r.errors === 1 || r.ended, `${name}: ${JSON.stringify(r)}`);
      if (want[name] === 'error') {
        assert.equal(r.loaded, false, `${name}: no load event`);
        assert.equal(r.errors, 1, `${name}: an error event`);
        assert.equal(r.frames, 0, `${name}: no frame drawn`);
        assert.ok(r.message.length > 0, `${name}: the error says why`);
      }
    }
    assertNoPageErrors();
  });

  test('each file of malformed/', { skip: noSamples, timeout: 240_000 }, async () => {
    await clearPage();
    const names = fs.readdirSync(path.join(samplesRoot, 'malformed')).sort();
    assert.ok(names.length > 0);
    for (const name of names) {
      const r = await tryFile(`/samples/malformed/${encodeURIComponent(name)}`);
      assert.ok(r.errors === 1 || r.ended || r.steps === 3000, `${name}: ${JSON.stringify(r)}`);
    }
    assert.equal(await page.evaluate(() => 1 + 1), 2, 'the page still answers');
    assertNoPageErrors();
  });

  test('a src that is not there fires error', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/no-such.fli' });
      return el.settled;
    });
    assert.equal(r.ok, false);
    assert.match(r.message, /404/);
    assertNoPageErrors();
  });

  test('load() of what is not bytes fires error', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make();
      el.load(42);
      return el.settled;
    });
    assert.equal(r.ok, false);
    assert.match(r.message, /not bytes/);
    assertNoPageErrors();
  });
});

describe('<flic-player> attributes and controls', { timeout: 120_000 }, () => {
  test('loop="false" stops on frame N, with no ring frame; play() starts it again', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/card.flc', loop: 'false' });
      await el.settled;
      await until(() => el.paused, 5000);
      await sleep(100);
      const stopped = {
        events: el.events.map((e) => [e.number, e.isRing]),
        paused: el.paused,
        ended: el.ended,
        current: el.currentFrame,
      };
      el.play();
      await until(() => el.events.length >= stopped.events.length + 2, 5000);
      el.pause();
      return { stopped, again: el.events.slice(stopped.events.length, stopped.events.length + 2).map((e) => e.number) };
    });
    assert.deepEqual(r.stopped, {
      events: card.pictures.map((_, i) => [i + 1, false]),
      paused: true,
      ended: true,
      current: card.pictures.length,
    });
    assert.deepEqual(r.again, [1, 2]);
    assertNoPageErrors();
  });

  test('a file that ends before its last frame, looping, stops on the last frame it holds', { timeout: 30_000 }, async () => {
    await clearPage();
    const at = hostilePaths.find(([name]) => name === 'a frame cut short')[1];
    const r = await page.evaluate(async (url) => {
      const el = make({ src: url });
      await el.settled;
      await until(() => el.paused, 5000);
      const shown = el.events.length;
      await sleep(300);
      return { shown, after: el.events.length, paused: el.paused, ended: el.ended, current: el.currentFrame };
    }, at);
    assert.ok(r.shown >= 1 && r.shown < card.pictures.length, JSON.stringify(r));
    assert.deepEqual(r, { shown: r.shown, after: r.shown, paused: true, ended: true, current: r.shown });
    assertNoPageErrors();
  });

  test('autoplay="false" shows frame 1, paused', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/card.flc', autoplay: 'false' });
      await el.settled;
      await sleep(150);
      return { events: el.events.map((e) => e.number), paused: el.paused, current: el.currentFrame, frames: el.frames };
    });
    assert.deepEqual(r, { events: [1], paused: true, current: 1, frames: card.pictures.length });
    assertNoPageErrors();
  });

  test('vga switched on and off while paused draws the picture shown again', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/small.flc', autoplay: 'false' });
      await el.settled;
      el.setAttribute('vga', '');
      const on = { size: [el.canvas.width, el.canvas.height], rgba: base64(canvasRgba(el)) };
      el.removeAttribute('vga');
      const off = { size: [el.canvas.width, el.canvas.height], rgba: base64(canvasRgba(el)) };
      return { on, off };
    });
    const picture = expectedRgba(smallCard.pictures[0], smallCard.colors[0]);
    assert.deepEqual(r.on.size, [320, 200]);
    const screen = Buffer.from(r.on.rgba, 'base64');
    const border = [widen(16), widen(32), widen(48), 255];
    assert.deepEqual([...screen.subarray(0, 4)], border, 'colour 0 around the picture');
    for (let y = 0; y < 128; ++y) {
      const row = screen.subarray(4 * ((36 + y) * 320 + 96), 4 * ((36 + y) * 320 + 96 + 128));
      assert.ok(row.equals(picture.subarray(4 * 128 * y, 4 * 128 * (y + 1))), `row ${y} of the picture on the screen`);
    }
    assert.deepEqual(r.off.size, [128, 128]);
    assert.ok(Buffer.from(r.off.rgba, 'base64').equals(picture), 'the picture alone again');
    assertNoPageErrors();
  });

  test('controls: pause, step by one, play again', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/card.flc', controls: '' });
      const bare = make({ src: '/card.flc', autoplay: 'false' });
      await el.settled;
      await bare.settled;
      const root = el.shadowRoot;
      const play = root.querySelector('.play');
      const step = root.querySelector('.step');
      const count = root.querySelector('.count');
      const state = () => ({
        button: play.textContent,
        stepOff: step.disabled,
        count: count.textContent,
        paused: el.paused,
      });
      const out = { bar: getComputedStyle(root.querySelector('.bar')).display };
      out.bareBar = getComputedStyle(bare.shadowRoot.querySelector('.bar')).display;
      out.playing = state();
      play.click();
      out.pausedAt = { ...state(), current: el.currentFrame };
      await sleep(100);
      out.stillAt = el.currentFrame;
      step.click();
      out.stepped = { ...state(), current: el.currentFrame, last: el.events[el.events.length - 1] };
      const seen = el.events.length;
      play.click();
      out.resumed = state();
      await until(() => el.events.length >= seen + 3, 5000);
      out.framesAfter = el.events.length - seen;
      el.pause();
      return out;
    });
    const n = card.pictures.length;
    assert.equal(r.bar, 'flex');
    assert.equal(r.bareBar, 'none');
    assert.equal(r.playing.button, 'Pause');
    assert.equal(r.playing.stepOff, true);
    const { current, ...pausedState } = r.pausedAt;
    assert.deepEqual(pausedState, { button: 'Play', stepOff: false, count: `${current} / ${n}`, paused: true });
    assert.equal(r.stillAt, current, 'paused, the frame stays');
    const next = current === n ? 1 : current + 1;
    assert.equal(r.stepped.current, next);
    assert.equal(r.stepped.count, `${next} / ${n}`);
    assert.equal(r.stepped.paused, true);
    const { count: _, ...resumed } = r.resumed;
    assert.deepEqual(resumed, { button: 'Pause', stepOff: true, paused: false });
    assert.ok(r.framesAfter >= 3);
    assertNoPageErrors();
  });
});

describe('<flic-player> draws only when seen', { timeout: 120_000 }, () => {
  test('off screen (scrolled away) it stops, and goes on when scrolled back', { timeout: 30_000 }, async () => {
    await clearPage();
    const r = await page.evaluate(async () => {
      const el = make({ src: '/card.flc' });
      const spacer = document.createElement('div');
      spacer.style.height = '5000px';
      document.body.append(spacer);
      await el.settled;
      await until(() => el.events.length >= 5, 5000);
      window.scrollTo(0, 4000);
      await sleep(150); // the observer's report, and a frame in flight
      const away = el.events.length;
      await sleep(300);
      const stillAway = el.events.length;
      window.scrollTo(0, 0);
      await sleep(300);
      const back = el.events.length;
      el.pause();
      return { away, stillAway, back };
    });
    assert.equal(r.stillAway, r.away, 'no frames while off screen');
    assert.ok(r.back >= r.stillAway + 5, `frames again once back: ${r.back - r.stillAway}`);
    assertNoPageErrors();
  });

  test('in a hidden tab it stops, and goes on when shown', { timeout: 30_000 }, async (t) => {
    await clearPage();
    await page.evaluate(async () => {
      const el = make({ src: '/card.flc' });
      el.id = 'playing';
      await el.settled;
      await until(() => el.events.length >= 5, 5000);
    });
    const other = await browser.newPage();
    try {
      await other.bringToFront();
      await new Promise((resolve) => setTimeout(resolve, 200));
      const hidden = await page.evaluate(() => document.visibilityState);
      if (hidden !== 'hidden') {
        t.skip(`a tab behind another is ${hidden} in this browser`);
        return;
      }
      const away = await page.evaluate(() => document.getElementById('playing').events.length);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const stillAway = await page.evaluate(() => document.getElementById('playing').events.length);
      assert.equal(stillAway, away, 'no frames while hidden');
    } finally {
      await other.close();
    }
    await page.bringToFront();
    const back = await page.evaluate(async () => {
      const el = document.getElementById('playing');
      const seen = el.events.length;
      await until(() => el.events.length >= seen + 5, 5000);
      el.pause();
      return el.events.length - seen;
    });
    assert.ok(back >= 5, 'frames again once shown');
    assertNoPageErrors();
  });
});

describe('<flic-player> in a page opened from disk', { timeout: 60_000 }, () => {
  let dir;
  let diskPage;
  const diskErrors = [];
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kineshow-disk-'));
    fs.copyFileSync(distScript, path.join(dir, 'kineshow.js'));
    fs.writeFileSync(path.join(dir, 'page.html'), pageHtml.replace('SCRIPT', 'kineshow.js'));
    fs.writeFileSync(path.join(dir, 'card.flc'), card.bytes);
  });
  after(async () => {
    await diskPage?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('load(bytes) draws; src fires error saying why', { timeout: 30_000 }, async () => {
    diskPage = await browser.newPage();
    diskPage.on('pageerror', (error) => diskErrors.push(error.message));
    await diskPage.goto(pathToFileURL(path.join(dir, 'page.html')).href);
    const r = await diskPage.evaluate(async (bytes) => {
      const el = make({ autoplay: 'false' });
      el.load(Uint8Array.from(bytes));
      const loaded = await el.settled;
      const canvas = base64(canvasRgba(el));
      const fromSrc = make({ src: 'card.flc' });
      const src = await fromSrc.settled;
      return { protocol: location.protocol, loaded, canvas, events: el.events.length, src, srcFrames: fromSrc.events.length };
    }, Array.from(card.bytes));
    assert.equal(r.protocol, 'file:');
    assert.ok(r.loaded.ok, r.loaded.message);
    assert.equal(r.events, 1);
    const canvas = Buffer.from(r.canvas, 'base64');
    assert.ok(canvas.equals(expectedRgba(card.pictures[0], card.colors[0])), 'frame 1 on the canvas');
    assert.equal(r.src.ok, false);
    assert.match(r.src.message, /opened from disk/);
    assert.equal(r.srcFrames, 0);
    assert.deepEqual(diskErrors, []);
  });
});
