// Hostile input: broken files, the fuzzers' findings and absurd sizes end
// with frames or a KineshowError, never a fault inside the module nor a
// decoder that does not come back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { Worker } from 'node:worker_threads';
import { openFlic, surveyFlic, KineshowError } from '../dist/index.mjs';
import { testCard } from './support/flics.mjs';
import { repoRoot, samplesRoot } from './support/samples.mjs';

// Frames taken from one file at most; a broken header can claim 65535.
const frameCap = 5000;
// How long one file may take (open, frames, survey) before it counts as a
// hang: the slowest takes some 6 s on one core.
const fileSeconds = 60;

const malformed = path.join(samplesRoot, 'malformed');
const regressions = path.join(repoRoot, 'fuzz', 'regressions', 'fuzz_flic_file');

function filesOf(dir) {
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort().map((name) => path.join(dir, name)) : [];
}

// One worker for the files, made anew after one is stopped.
let worker = null;

function runInWorker(file) {
  if (worker === null) worker = new Worker(new URL('./support/hostile-worker.mjs', import.meta.url));
  const current = worker;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      current.terminate();
      worker = null;
      reject(new Error(`no end after ${fileSeconds} s: a hang`));
    }, fileSeconds * 1000);
    const done = () => {
      clearTimeout(timer);
      current.off('message', onMessage);
      current.off('error', onError);
    };
    const onMessage = (result) => {
      done();
      resolve(result);
    };
    const onError = (error) => {
      done();
      worker = null;
      reject(error);
    };
    current.on('message', onMessage);
    current.on('error', onError);
    current.postMessage({ file, frameCap });
  });
}

after(() => worker && worker.terminate());

function assertClean(error, what) {
  if (error === null) return;
  assert.ok(error.isKineshowError, `${what}: ${error.name}: ${error.message}`);
  assert.ok(error.status < 0, `${what}: status ${error.status}`);
  assert.doesNotMatch(error.message, /the decoder stopped/, `${what}: a fault inside the module`);
}

function hostileSuite(title, files, skip) {
  describe(title, { skip }, () => {
    for (const file of files) {
      test(path.basename(file), { timeout: (fileSeconds + 5) * 1000 }, async () => {
        const result = await runInWorker(file);
        assertClean(result.openError, 'open');
        assertClean(result.frameError, 'next');
        assertClean(result.surveyError, 'survey');
        if (result.openError === null && result.frameError === null)
          assert.ok(result.frames >= frameCap || result.ended !== null, 'frames, then an end');
        assert.ok(result.frames <= frameCap);
      });
    }
  });
}

hostileSuite('every broken sample', filesOf(malformed), fs.existsSync(malformed) ? false : `no ${malformed}`);
hostileSuite('every fuzz regression', filesOf(regressions), false);

test('the fuzz regressions are there', () => {
  assert.ok(filesOf(regressions).length > 0, regressions);
});

describe('limits', () => {
  test('maxPixels refuses a picture bigger than it', async () => {
    const card = testCard({ width: 64, height: 40 });
    await assert.rejects(openFlic(card.bytes, { maxPixels: 64 * 40 - 1 }), (error) => {
      assert.ok(error instanceof KineshowError);
      assert.equal(error.status, -20);
      return true;
    });
    const flic = await openFlic(card.bytes, { maxPixels: 64 * 40 });
    assert.equal(flic.info.width, 64);
    flic.close();
  });

  test('a header that claims 65535 x 65535 is refused by the default limit', async () => {
    const bytes = testCard().bytes.slice();
    new DataView(bytes.buffer).setUint16(8, 65535, true);
    new DataView(bytes.buffer).setUint16(10, 65535, true);
    await assert.rejects(openFlic(bytes), (error) => error instanceof KineshowError && error.status === -20);
  });

  test('more than 2^28 bytes are refused before they are copied', async () => {
    // Node hands out the zeros lazily: the pages are never touched.
    const bytes = new Uint8Array(2 ** 28 + 1);
    for (const call of [() => openFlic(bytes), () => surveyFlic(bytes)])
      await assert.rejects(call(), (error) => error instanceof KineshowError && error.status === -11);
    const flic = await openFlic(testCard().bytes);
    assert.equal(flic.next().number, 1, 'the module still works');
    flic.close();
  });

  test('a flic cut anywhere ends with frames or an error', async () => {
    const { bytes } = testCard({ width: 16, height: 8, frameCount: 3 });
    for (let size = 0; size < bytes.length; size += 7) {
      const cut = bytes.subarray(0, size);
      let flic = null;
      try {
        flic = await openFlic(cut);
      } catch (error) {
        assert.ok(error instanceof KineshowError, `cut at ${size}: ${error}`);
        continue;
      }
      try {
        let frames = 0;
        while (frames < 10 && flic.next()) frames += 1;
        assert.ok(flic.ended !== null, `cut at ${size}: an end`);
      } catch (error) {
        assert.ok(error instanceof KineshowError, `cut at ${size}: ${error}`);
        assert.doesNotMatch(error.message, /the decoder stopped/);
      } finally {
        flic.close();
      }
    }
  });
});

describe('a fault inside the module', () => {
  test('drops the instance: its flics close, and the next open works', async () => {
    const card = testCard({ frameCount: 3 });
    const other = await openFlic(card.bytes);
    const broken = await openFlic(card.bytes);
    other.next();
    // No file makes the module fault (the tests above say so), so one is
    // made by hand: a handle far outside the module's memory, whose reading
    // traps as an out-of-bounds access would.
    broken.handle = 0xffffff00;
    assert.throws(
      () => broken.next(),
      (error) => error instanceof KineshowError && /the decoder stopped/.test(error.message),
    );
    assert.equal(broken.closed, true);
    assert.equal(other.closed, true, 'every flic of the instance is closed');
    assert.throws(() => other.next(), KineshowError);
    other.close();
    const fresh = await openFlic(card.bytes);
    try {
      assert.equal(fresh.next().number, 1);
      assert.equal((await surveyFlic(card.bytes)).frames, 3);
    } finally {
      fresh.close();
    }
  });
});
