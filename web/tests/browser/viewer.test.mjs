// The viewer page in headless Chromium: flics opened through the file input
// or dropped are listed and reported, frames are stepped through, gone to
// and saved as PNG, nothing the page is given leaves it, and the page works
// opened from disk.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { haveSamples, launchBrowser, samplesRoot, startServer, webRoot } from './browser.mjs';
import { testCard } from '../support/flics.mjs';
import { readPng } from '../support/png.mjs';

const card = testCard({ width: 64, height: 40, frameCount: 8, speedMs: 50 });
const noSamples = haveSamples ? false : `no sample flics in ${samplesRoot}`;
const damagedSample = path.join(samplesRoot, 'malformed', 'oob-03r02.fli');

let server;
let browser;
let dir;
const files = {};

before(async () => {
  assert.ok(fs.existsSync(path.join(webRoot, 'dist', 'kineshow.js')), 'build web/dist first (see web/README.md)');
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kineshow-viewer-'));
  const write = (name, bytes) => {
    files[name] = path.join(dir, name);
    fs.writeFileSync(files[name], bytes);
  };
  write('card.flc', card.bytes);
  // The card cut inside its fourth frame (a frame's header, its colour
  // chunk, its literal chunk): a flic that ends early.
  const frameSize = 16 + (6 + 4 + 768) + (6 + card.width * card.height);
  write('cut.flc', card.bytes.subarray(0, 128 + 3 * frameSize + 40));
  write('notes.txt', new TextEncoder().encode('These are notes, not a flic.\n'));
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The viewer at url, with every request it makes after it has loaded.
async function openViewer(url = `${server.url}index.html`) {
  const page = await browser.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => globalThis.kineshow && customElements.get('flic-player'));
  // What would leave the page: any request but to the page's own data: and
  // blob: URLs (the decoder's WebAssembly inside the script, a saved frame).
  const requests = [];
  page.on('request', (request) => {
    const url = request.url();
    const own = url.startsWith('data:') || url.startsWith(`blob:${new URL(page.url()).origin}/`);
    if (!own || request.method() !== 'GET') requests.push(`${request.method()} ${url.slice(0, 80)}`);
  });
  return { page, requests, errors };
}

async function openFiles(page, ...paths) {
  const input = await page.$('#open-files');
  await input.uploadFile(...paths);
}

const listed = (page) => page.$$eval('#files button', (buttons) => buttons.map((b) => b.firstChild.textContent));
const chosenName = (page) => page.$eval('#files button[aria-pressed="true"]', (b) => b.firstChild.textContent);

// The report's header facts, term to text, once they show the file's name.
// Damaged flics with pictures of huge claimed sizes keep the page busy:
// their reports may take seconds.
async function facts(page, name) {
  const shown = (n) => document.querySelector('#facts dd')?.textContent.startsWith(`${n},`);
  await page.waitForFunction(shown, { timeout: 30000 }, name);
  return page.$$eval('#facts dt', (terms) =>
    Object.fromEntries(terms.map((t) => [t.textContent, t.nextElementSibling.textContent])),
  );
}

const problemTexts = (page) => page.$$eval('#problems tbody tr', (rows) => rows.map((r) => r.lastChild.textContent));

const counter = (page) => page.$eval('flic-player >>> .count', (c) => c.textContent);

// The canvas's pixels, as RGBA.
async function canvasPixels(page) {
  const data = await page.$eval('#player', (player) => {
    const { width, height } = player.canvas;
    return Array.from(player.canvas.getContext('2d').getImageData(0, 0, width, height).data);
  });
  return Uint8Array.from(data);
}

// Frame n of the card in RGBA, from the card's own pictures and colours.
function cardRgba(n) {
  const picture = card.pictures[n - 1];
  const colors = card.colors[n - 1];
  const out = new Uint8Array(picture.length * 4);
  const widen = (c) => (c << 2) | (c >> 4);
  picture.forEach((index, i) => {
    out.set([widen(colors[3 * index]), widen(colors[3 * index + 1]), widen(colors[3 * index + 2]), 255], 4 * i);
  });
  return out;
}

async function waitForFile(file) {
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(file)) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`no download ${file}; in the folder: ${fs.readdirSync(path.dirname(file)).join(', ')}`);
}

test('files opened are listed and reported; damaged ones show their problems', { timeout: 60000 }, async () => {
  const { page, requests, errors } = await openViewer();
  const names = ['card.flc', 'cut.flc', 'notes.txt'];
  await openFiles(page, ...names.map((n) => files[n]));
  assert.deepEqual(await listed(page), names);
  assert.equal(await chosenName(page), 'card.flc', 'the first file opened is chosen');
  const card8 = await facts(page, 'card.flc');
  assert.equal(card8.Kind, 'FLC (type 0xAF12)');
  assert.equal(card8.Picture, '64 × 40, depth 8');
  assert.equal(card8.Frames, '8 in the header, 9 found');
  assert.equal(card8['Ring frame'], 'yes');
  assert.equal(await page.$eval('#frames tbody', (b) => b.rows.length), 9, 'a row a frame, the ring frame too');
  assert.deepEqual(await problemTexts(page), []);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);

  await page.click('#files li:nth-child(2) button');
  await facts(page, 'cut.flc');
  await page.waitForFunction(() => document.querySelectorAll('#problems tbody tr.problem').length > 0);
  const cutProblems = await problemTexts(page);
  assert.ok(cutProblems.includes('the file ends after frame 4 of 8'), cutProblems.join('\n'));
  assert.ok(await page.$('#frames tbody tr.problem'), 'the frames with problems are marked in the table');

  await page.click('#files li:nth-child(3) button');
  await facts(page, 'notes.txt');
  await page.waitForFunction(() => !document.querySelector('#error').hidden);
  assert.match(await page.$eval('#error', (e) => e.textContent), /cannot be played: .*not a flic/);
  assert.match(await page.$eval('#report-error', (e) => e.textContent), /notes\.txt: not a flic/);
  assert.ok((await problemTexts(page)).some((t) => t.startsWith('not a flic')));
  assert.equal(await page.$eval('#player', (p) => p.hidden), true, 'the picture of the file before is not shown');
  assert.equal(await page.$eval('#no-frames', (p) => p.hidden), false, 'no frames, said so');
  assert.equal(await page.$eval('#save', (b) => b.disabled), true);
  await page.click('#files li:nth-child(1) button');
  const playable = () => !document.querySelector('#player').hidden && !document.querySelector('#save').disabled;
  await page.waitForFunction(playable);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);

  assert.deepEqual(errors, []);
  assert.deepEqual(requests, [], 'no request after the page has loaded');
  await page.close();
});

test('a.fli and a damaged sample are reported, frame by frame', { timeout: 60000, skip: noSamples }, async () => {
  const { page, requests, errors } = await openViewer();
  await openFiles(page, path.join(samplesRoot, 'real', 'a.fli'), damagedSample);
  assert.deepEqual(await listed(page), ['a.fli', 'oob-03r02.fli']);
  const a = await facts(page, 'a.fli');
  assert.equal(a.Picture, '320 × 200, depth 8');
  assert.equal(a.Frames, '384 in the header, 385 found');
  assert.equal(a['Shown as'], '320 × 200 screen, shape 1.333');
  const row = (n) => page.$eval(`#frames tr[data-frame="${n}"]`, (r) => Array.from(r.cells, (c) => c.textContent));
  assert.equal(await page.$eval('#frames tbody', (b) => b.rows.length), 385);
  assert.deepEqual(await row(8), ['8', '6,284', '52', 'DELTA_FLI at 6,300, 36 bytes', '146,66 – 152,70', '']);
  assert.deepEqual((await row(2)).slice(3, 5), ['none', 'nothing']);

  await page.click('#files li:nth-child(2) button');
  await facts(page, 'oob-03r02.fli');
  await page.waitForFunction(() => document.querySelectorAll('#problems tbody tr').length > 0);
  assert.ok((await problemTexts(page)).includes('the file ends after frame 1 of 2'));
  const frame2 = await row(2);
  assert.match(frame2[5], /^Problem at 386: the file ends after frame 1 of 2/, 'a frame past the end is listed');
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, [], 'no request after the page has loaded');
  await page.close();
});

test('frames are stepped through, gone to and saved as PNG; nothing leaves the page', { timeout: 60000 }, async () => {
  const { page, requests, errors } = await openViewer();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
  await openFiles(page, files['card.flc']);
  await page.waitForFunction(() => document.querySelector('#player').currentFrame >= 2, {}, 'it plays');

  // The element's own bar pauses; the page's form goes to a frame, from the keyboard.
  await page.click('flic-player >>> .play');
  assert.equal(await page.$eval('#player', (p) => p.paused), true);
  await page.click('#frame-number', { clickCount: 3 });
  await page.keyboard.type('3');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 3);
  assert.equal(await counter(page), '3 / 8');
  assert.deepEqual(await canvasPixels(page), cardRgba(3));
  assert.equal(await page.$eval('#frames tr[aria-current="true"]', (r) => r.dataset.frame), '3');

  await page.click('flic-player >>> .step');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 4);
  assert.equal(await counter(page), '4 / 8');
  assert.equal(await page.$eval('#frame-number', (i) => i.value), '4');
  assert.deepEqual(await canvasPixels(page), cardRgba(4));

  // And back: the previous frame, twice, drawn whole.
  await page.click('#previous');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 3);
  await page.click('#previous');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 2);
  assert.equal(await counter(page), '2 / 8');
  assert.deepEqual(await canvasPixels(page), cardRgba(2));
  await page.click('flic-player >>> .step');
  await page.click('flic-player >>> .step');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 4);
  const shown = await canvasPixels(page);
  assert.deepEqual(shown, cardRgba(4));

  // A frame out of range is refused with a word, the frame shown stays.
  await page.click('#frame-number', { clickCount: 3 });
  await page.keyboard.type('9');
  await page.click('#go');
  await page.waitForFunction(() => /frames 1 to 8/.test(document.querySelector('#status').textContent));
  assert.equal(await page.$eval('#player', (p) => p.currentFrame), 4);

  // The table's frame numbers show their frame.
  await page.click('#frames tr[data-frame="6"] button');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 6);
  await page.click('#frames tr[data-frame="4"] button');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 4);

  // The keys, with the focus on the page: back, on, home, play and pause.
  // (The player plays only when seen: the table's rows scrolled it away.)
  await page.evaluate(() => {
    document.activeElement.blur();
    window.scrollTo(0, 0);
  });
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 3);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 4);
  await page.keyboard.press('Home');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 1);
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#player', (p) => p.paused), false, 'space plays');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame >= 2);
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#player', (p) => p.paused), true, 'space pauses');
  await page.click('#frames tr[data-frame="4"] button');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame === 4);

  await page.click('#save');
  const png = readPng(await waitForFile(path.join(dir, 'card-frame-0004.png')));
  assert.equal(png.width, card.width);
  assert.equal(png.height, card.height);
  assert.deepEqual(png.rgba, shown, 'the PNG holds the canvas');
  await page.waitForFunction(() => /Saved card-frame-0004\.png/.test(document.querySelector('#status').textContent));

  assert.deepEqual(requests, [], 'no request after the page has loaded');
  assert.deepEqual(errors, []);
  await page.close();
});

test('flics dropped on the page are opened', { timeout: 60000 }, async () => {
  const { page, requests, errors } = await openViewer();
  const prevented = await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(bytes)], 'dropped.flc'));
    transfer.items.add(new File([new TextEncoder().encode('no flic')], 'other.fli'));
    const fire = (type) => {
      const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.querySelector('main').dispatchEvent(event);
      return event.defaultPrevented;
    };
    const shown = [fire('dragenter'), fire('dragover')];
    shown.push(document.body.classList.contains('dragging'));
    shown.push(fire('drop'));
    shown.push(document.body.classList.contains('dragging'));
    return shown;
  }, Array.from(card.bytes));
  assert.deepEqual(prevented, [true, true, true, true, false], 'dragenter, dragover, the hint, drop, the hint gone');
  assert.deepEqual(await listed(page), ['dropped.flc', 'other.fli']);
  assert.equal((await facts(page, 'dropped.flc')).Picture, '64 × 40, depth 8');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame >= 1);
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, []);
  await page.close();
});

test('the page works opened from disk', { timeout: 60000 }, async () => {
  const { page, requests, errors } = await openViewer(pathToFileURL(path.join(webRoot, 'index.html')).href);
  await openFiles(page, files['card.flc']);
  const shown = await facts(page, 'card.flc');
  assert.equal(shown.Frames, '8 in the header, 9 found');
  // It plays: frames go by, at least as far as frame 3.
  await page.waitForFunction(() => document.querySelector('#player').currentFrame >= 3);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, []);
  await page.close();
});

test('every field has a label, and the page fits a phone', { timeout: 30000 }, async () => {
  const { page } = await openViewer();
  const unlabelled = await page.$$eval('input', (all) => all.filter((i) => i.labels.length === 0).map((i) => i.id));
  assert.deepEqual(unlabelled, []);
  assert.equal(await page.title(), 'KINESHOW viewer');
  // At phone width nothing is wider than the screen.
  await page.setViewport({ width: 360, height: 700 });
  await openFiles(page, files['card.flc']);
  await facts(page, 'card.flc');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360), 'no sideways scrolling at 360 px');
  await page.close();
});

// Fuzzers' finds of every kind: a crash, an overflow, a read past the end, former hangs.
const damaged = [
  'crash-5762152299364352.fli',
  'fli_overflow.fli',
  'oob-02r03.fli',
  'oob-06r04.fli',
  'timeout-9139147ce93e20eb14088fe238e541443ffd64b3.fli',
  'timeout-bff0a9dc7243a8e6ede2408d2ffa6a9964698b87.fli',
];

test('damaged samples show their problems, and the page goes on', { timeout: 120000, skip: noSamples }, async () => {
  const { page, errors } = await openViewer();
  for (const name of damaged) {
    await openFiles(page, path.join(samplesRoot, 'malformed', name));
    await facts(page, name);
    await page.waitForFunction(() => document.querySelectorAll('#problems tbody tr.problem').length > 0);
    // It plays, or it says why not.
    const state = await page.evaluate(() => ({
      shown: !document.querySelector('#player').hidden,
      error: document.querySelector('#error').hidden ? null : document.querySelector('#error').textContent,
    }));
    assert.ok(state.shown || /^This file cannot be played: ./.test(state.error), `${name}: ${JSON.stringify(state)}`);
  }
  assert.deepEqual(await listed(page), damaged);
  // One that fails after its first frame keeps showing that frame, which can be saved.
  await page.click('#files li:nth-child(2) button');
  await facts(page, 'fli_overflow.fli');
  const failedAfterOne = () => /cannot be played on after frame 1: /.test(document.querySelector('#error').textContent);
  await page.waitForFunction(failedAfterOne);
  assert.equal(await page.$eval('#player', (p) => p.hidden), false);
  assert.equal(await page.$eval('#save', (b) => b.disabled), false);
  assert.equal(await page.$eval('#go', (b) => b.disabled), true);
  // And a sound file after them plays.
  await openFiles(page, files['card.flc']);
  await facts(page, 'card.flc');
  await page.waitForFunction(() => document.querySelector('#player').currentFrame >= 1);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});
