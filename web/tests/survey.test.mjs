// flicinfo's report in WebAssembly: the same JSON as the native flicinfo,
// the test card's report, what is no flic, and the survey and the decoder
// used side by side.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { openFlic, surveyFlic, KineshowError } from '../dist/index.mjs';
import { testCard } from './support/flics.mjs';
import { digestOf, noSamples, realSamples, repoRoot, sample } from './support/samples.mjs';

const flicinfo = path.join(repoRoot, 'build', 'flicinfo');
const noFlicinfo = fs.existsSync(flicinfo) ? false : `no native build: ${flicinfo} is missing`;

function withoutFile(report) {
  const { file, ...rest } = report;
  return rest;
}

describe('the survey equals flicinfo --json of the native build', { skip: noSamples || noFlicinfo }, () => {
  for (const { name, file, bytes } of realSamples()) {
    test(name, async () => {
      // flicinfo reports on every file it is given, as a list.
      const [native] = JSON.parse(execFileSync(flicinfo, ['--json', file], { encoding: 'utf8' }));
      const web = await surveyFlic(bytes, name);
      assert.equal(web.file, name);
      assert.deepEqual(withoutFile(web), withoutFile(native));
    });
  }
});

describe('the survey', () => {
  test('of the test card counts its frames', async () => {
    for (const frameCount of [1, 3, 12]) {
      const card = testCard({ frameCount, speedMs: 40 });
      const report = await surveyFlic(card.bytes, 'card.flc');
      assert.equal(report.file, 'card.flc');
      assert.equal(report.kind, 'FLC');
      assert.equal(report.frames, frameCount);
      assert.equal(report.width, card.width);
      assert.equal(report.height, card.height);
      assert.equal(report.frame_ms, 40);
    }
  });

  test('keeps a name of any letters', async () => {
    const report = await surveyFlic(testCard().bytes, 'Zeichentrick – ärger.flc');
    assert.equal(report.file, 'Zeichentrick – ärger.flc');
  });

  const notFlics = [
    ['no bytes', new Uint8Array(0)],
    ['a few bytes', Uint8Array.from([1, 2, 3, 4, 5])],
    ['a PNG header', Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Array(200).fill(0)])],
    ['128 zero bytes', new Uint8Array(128)],
  ];
  for (const [name, bytes] of notFlics) {
    test(`of ${name} throws KineshowError`, async () => {
      await assert.rejects(surveyFlic(bytes, 'x'), (error) => {
        assert.ok(error instanceof KineshowError, String(error));
        assert.ok(error.status < 0, `status ${error.status}`);
        assert.ok(error.message.length > 0);
        assert.equal(error.report.error, error.message, 'the report comes with the error');
        return true;
      });
      await assert.rejects(openFlic(bytes), KineshowError);
    });
  }

  test('takes an ArrayBuffer, a typed array and a Blob', async () => {
    const { bytes } = testCard({ frameCount: 2 });
    const inside = new Uint8Array(bytes.length + 10);
    inside.set(bytes, 5);
    for (const source of [bytes.buffer, bytes, inside.subarray(5, 5 + bytes.length), new Blob([bytes])])
      assert.equal((await surveyFlic(source)).frames, 2);
    await assert.rejects(surveyFlic('card.flc'), KineshowError);
  });
});

describe('the survey and the decoder survive each other', () => {
  test('open, survey and next interleaved, on two flics at once', async () => {
    const card = testCard({ frameCount: 6 });
    const other = testCard({ width: 20, height: 10, frameCount: 3 });
    const one = await openFlic(card.bytes);
    const two = await openFlic(other.bytes);
    try {
      const seen = [];
      for (let i = 0; i < 6; ++i) {
        const frame = one.next();
        seen.push(digestOf(frame));
        const report = await surveyFlic(i % 2 ? other.bytes : card.bytes);
        assert.equal(report.frames, i % 2 ? 3 : 6);
        if (i < 3) assert.equal(two.next().number, i + 1);
        await assert.rejects(surveyFlic(new Uint8Array(7)), KineshowError);
      }
      one.rewind();
      for (let i = 0; i < 6; ++i) assert.deepEqual(digestOf(one.next()), seen[i], `frame ${i + 1} again`);
      assert.equal(two.next().isRing, true);
    } finally {
      one.close();
      two.close();
    }
  });

  test('a sample decoded while others are surveyed', { skip: noSamples }, async () => {
    const flic = await openFlic(sample('a.fli'));
    const alone = await openFlic(sample('a.fli'));
    try {
      for (let n = 1; n <= 40; ++n) {
        const frame = flic.next();
        if (n % 10 === 0) await surveyFlic(sample(n % 20 ? '2422.flc' : 'hopper.fli'));
        assert.deepEqual(digestOf(frame).idx, digestOf(alone.next()).idx, `frame ${n}`);
      }
    } finally {
      flic.close();
      alone.close();
    }
  });
});
