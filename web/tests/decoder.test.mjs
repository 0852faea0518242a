// The decoder in WebAssembly under Node: the samples against their
// digests, the RGBA fast path against the plain widening, seek, rewind and
// the ring frame, the header facts and the screen a picture is shown on.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openFlic, screenFor, version, KineshowError } from '../dist/index.mjs';
import { testCard } from './support/flics.mjs';
import { digestOf, firstDifference, md5, noSamples, realSamples, sample, widened } from './support/samples.mjs';

const samples = realSamples();

// Every frame of one pass as { number, isRing, idx, pal }, with a cap so
// that a fault cannot loop for ever.
function pass(flic, { rgba = false, onFrame = () => {} } = {}) {
  const frames = [];
  const cap = flic.info.frames + 2;
  for (let frame; frames.length <= cap && (frame = flic.next({ rgba })); ) {
    onFrame(frame);
    frames.push({ number: frame.number, isRing: frame.isRing, ...digestOf(frame) });
  }
  return frames;
}

function assertRgbaIsWidened(frame, where) {
  assert.ok(frame.rgba, `${where}: no rgba`);
  const plain = widened(frame);
  const at = firstDifference(frame.rgba, plain);
  assert.equal(at, -1, `${where}: rgba differs from the widened indices at byte ${at}`);
}

describe('the samples against their digests', { skip: noSamples }, () => {
  for (const { name, bytes, digests } of samples) {
    test(name, async () => {
      const flic = await openFlic(bytes);
      try {
        assert.equal(flic.info.width, digests.width);
        assert.equal(flic.info.height, digests.height);
        assert.equal(flic.info.frames, digests.frames);
        const frames = pass(flic);
        const expected = digests.per_frame.map(({ idx, pal }) => ({ idx, pal }));
        if (digests.ring) expected.push({ idx: digests.ring.idx, pal: digests.ring.pal });
        assert.equal(frames.length, expected.length, 'frames in a pass');
        frames.forEach((frame, i) => {
          assert.equal(frame.idx, expected[i].idx, `indices after frame ${i + 1}`);
          assert.equal(frame.pal, expected[i].pal, `colours after frame ${i + 1}`);
          assert.equal(frame.isRing, i === digests.frames, `frame ${i + 1} is the ring frame`);
        });
        assert.equal(flic.ended, 'end');
        assert.equal(flic.next(), null, 'still at the end');
      } finally {
        flic.close();
      }
    });
  }
});

describe('header facts of the samples', { skip: noSamples }, () => {
  const cases = [
    { name: 'a.fli', kind: 'FLI', width: 320, height: 200, frames: 384, frameMs: 71, frameUnits: 5 },
    { name: '2422.flc', kind: 'FLC', width: 320, height: 200, frames: 27, frameMs: 171, firstFrameOffset: 2906 },
    { name: 'hopper.fli', kind: 'FLC', width: 128, height: 128, frames: 1, frameMs: 40 },
    { name: 'hopper_palette_chunk_second.fli', kind: 'FLC', width: 128, height: 128, frames: 1, frameMs: 40 },
  ];
  for (const { name, ...facts } of cases) {
    test(name, async () => {
      const flic = await openFlic(sample(name));
      try {
        for (const [key, value] of Object.entries(facts)) assert.equal(flic.info[key], value, key);
        assert.equal(flic.info.unitsPerSecond, facts.kind === 'FLI' ? 70 : 1000, 'an FLI counts in 1/70 s');
      } finally {
        flic.close();
      }
    });
  }
});

describe('the RGBA fast path equals the indices widened in JavaScript', () => {
  test('every frame of the test card, the ring frame included', async () => {
    const card = testCard({ frameCount: 9 });
    const flic = await openFlic(card.bytes);
    try {
      let count = 0;
      pass(flic, {
        rgba: true,
        onFrame: (frame) => {
          assertRgbaIsWidened(frame, `frame ${frame.number}`);
          const picture = card.pictures[count % card.pictures.length];
          assert.equal(md5(frame.pixels), md5(picture), `indices of frame ${count + 1}`);
          count += 1;
        },
      });
      assert.equal(count, 10);
    } finally {
      flic.close();
    }
  });

  test('after seek and rewind on the test card', async () => {
    const card = testCard({ frameCount: 9 });
    const flic = await openFlic(card.bytes);
    try {
      for (const n of [5, 2, 9, 1, 7]) {
        const frame = flic.seek(n, { rgba: true });
        assert.equal(frame.number, n);
        assert.equal(md5(frame.pixels), md5(card.pictures[n - 1]), `indices of frame ${n}`);
        assertRgbaIsWidened(frame, `seek(${n})`);
        assertRgbaIsWidened(flic.next({ rgba: true }), `next after seek(${n})`);
      }
      flic.rewind();
      assertRgbaIsWidened(flic.next({ rgba: true }), 'next after rewind');
    } finally {
      flic.close();
    }
  });

  test('rgba asked for only now and then is still the whole picture', async () => {
    const card = testCard({ frameCount: 9 });
    const flic = await openFlic(card.bytes);
    try {
      for (let n = 1, frame; (frame = flic.next({ rgba: n % 3 === 0 })); ++n) {
        if (n % 3 === 0) assertRgbaIsWidened(frame, `frame ${n}`);
        else assert.equal(frame.rgba, null);
      }
    } finally {
      flic.close();
    }
  });

  for (const { name, bytes } of samples) {
    test(`every frame of ${name}, then after seek and rewind`, async () => {
      const flic = await openFlic(bytes);
      try {
        pass(flic, { rgba: true, onFrame: (frame) => assertRgbaIsWidened(frame, `${name} frame ${frame.number}`) });
        const last = flic.info.frames;
        for (const n of new Set([Math.ceil(last / 2), last, 1])) {
          assertRgbaIsWidened(flic.seek(n, { rgba: true }), `${name} seek(${n})`);
          if (n < last) assertRgbaIsWidened(flic.next({ rgba: true }), `${name} next after seek(${n})`);
        }
        flic.rewind();
        assertRgbaIsWidened(flic.next({ rgba: true }), `${name} next after rewind`);
      } finally {
        flic.close();
      }
    });
  }
});

describe('seek, rewind and the ring frame', { skip: noSamples }, () => {
  test('seek(n) is the n-th frame of a pass, and next goes on from there', async () => {
    const flic = await openFlic(sample('a.fli'));
    try {
      const frames = pass(flic);
      for (const n of [1, 2, 57, 200, 383, 384, 100, 3]) {
        const frame = flic.seek(n);
        assert.equal(frame.number, n);
        assert.deepEqual(digestOf(frame), { idx: frames[n - 1].idx, pal: frames[n - 1].pal }, `seek(${n})`);
        assert.equal(flic.ended, null);
        const after = flic.next();
        assert.deepEqual(digestOf(after), { idx: frames[n].idx, pal: frames[n].pal }, `next after seek(${n})`);
        assert.equal(after.isRing, n === 384);
      }
    } finally {
      flic.close();
    }
  });

  test('seek past the last frame is refused', async () => {
    const flic = await openFlic(sample('a.fli'));
    try {
      assert.throws(() => flic.seek(385), KineshowError);
      assert.throws(() => flic.seek(0), KineshowError);
      assert.equal(flic.seek(3).number, 3, 'the flic still works');
    } finally {
      flic.close();
    }
  });

  test('rewind, then next is frame 1 again', async () => {
    const flic = await openFlic(sample('2422.flc'));
    try {
      const first = digestOf(flic.next());
      for (let i = 0; i < 10; ++i) flic.next();
      flic.rewind();
      const again = flic.next();
      assert.equal(again.number, 1);
      assert.deepEqual(digestOf(again), first);
      while (flic.next());
      assert.equal(flic.ended, 'end');
      flic.rewind();
      assert.equal(flic.ended, null);
      assert.deepEqual(digestOf(flic.next()), first);
    } finally {
      flic.close();
    }
  });

  test('setRing(false) has no ring frame', async () => {
    for (const name of ['a.fli', '2422.flc']) {
      const flic = await openFlic(sample(name));
      try {
        flic.setRing(false);
        const frames = pass(flic);
        assert.equal(frames.length, flic.info.frames, name);
        assert.ok(frames.every((frame) => !frame.isRing), name);
        assert.equal(flic.ended, 'end');
      } finally {
        flic.close();
      }
    }
  });
});

describe('the ring frame of the test card', () => {
  test('comes after the last and can be turned off', async () => {
    const card = testCard({ frameCount: 4 });
    const flic = await openFlic(card.bytes);
    try {
      const withRing = pass(flic);
      assert.deepEqual(
        withRing.map((frame) => frame.isRing),
        [false, false, false, false, true],
      );
      assert.equal(withRing[4].idx, md5(card.pictures[0]));
      flic.rewind();
      flic.setRing(false);
      assert.equal(pass(flic).length, 4);
    } finally {
      flic.close();
    }
  });
});

describe('screenFor: the video mode and the monitor shape', () => {
  const cases = [
    { name: '320 x 200 on mode 13h, 4:3', args: [320, 200], width: 320, height: 200, aspect: 4 / 3 },
    { name: '128 x 128 on mode 13h', args: [128, 128], width: 320, height: 200, aspect: (4 / 3) * (200 / 320) },
    { name: '320 x 240, 4:3', args: [320, 240], width: 320, height: 240, aspect: 4 / 3 },
    { name: '640 x 480, 4:3', args: [640, 480], width: 640, height: 480, aspect: 4 / 3 },
    { name: '1280 x 1024, 5:4', args: [1280, 1024], width: 1280, height: 1024, aspect: 5 / 4 },
    { name: '3000 x 2000 has square pixels', args: [3000, 2000], width: 3000, height: 2000, aspect: 1.5 },
    { name: 'vga: 640 x 480 on mode 13h', args: [640, 480, true], width: 320, height: 200, aspect: 4 / 3 },
    { name: 'vga: 128 x 128 fills mode 13h', args: [128, 128, true], width: 320, height: 200, aspect: 4 / 3 },
  ];
  for (const { name, args, width, height, aspect } of cases) {
    test(name, () => {
      const screen = screenFor(...args);
      assert.equal(screen.width, width);
      assert.equal(screen.height, height);
      assert.ok(Math.abs(screen.aspect - aspect) < 1e-12, `aspect ${screen.aspect}, not ${aspect}`);
    });
  }
});

describe('the frame record', () => {
  test('tells the changed rectangle, the chunks and the colours', async () => {
    const card = testCard({ width: 16, height: 8, frameCount: 3 });
    const flic = await openFlic(card.bytes);
    try {
      const first = flic.next();
      assert.deepEqual(first.changed, { x: 0, y: 0, width: 16, height: 8 });
      assert.equal(first.colorsChanged, true);
      assert.equal(first.offset, 128);
      assert.deepEqual(
        first.chunks.map((c) => c.type),
        [4, 16],
      );
      assert.deepEqual(Array.from(first.colors6.subarray(0, 18)), card.colors[0].slice(0, 18));
      assert.deepEqual(Array.from(first.colors.subarray(3, 6)), [255, 0, 0], 'six bits widened to eight');
      assert.deepEqual(first.problems, []);
      assert.equal(first.cutShort, false);
    } finally {
      flic.close();
    }
  });

  test('a closed flic refuses every call', async () => {
    const flic = await openFlic(testCard().bytes);
    flic.close();
    flic.close();
    for (const call of [() => flic.next(), () => flic.seek(1), () => flic.rewind(), () => flic.setRing(true)])
      assert.throws(call, KineshowError);
  });

  test('version is the library\'s', async () => {
    assert.match(await version(), /^\d+\.\d+\.\d+$/);
  });
});
