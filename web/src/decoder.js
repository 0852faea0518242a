// The library's C API for JavaScript: flics opened from bytes, their header
// facts, their frames one after the other (colour indices and colour table,
// or RGBA ready for a canvas), and flicinfo's report as an object.
//
// This file is one part of the script that web/bundle.cmake joins: the
// WebAssembly module's loader before it defines createKineshowWasm, and
// what it defines here is shared with the parts after it.

/** A failure of the library, or of the module itself, as an Error. */
class KineshowError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'KineshowError';
    /** The library's status: a negative number, see kineshow_status. */
    this.status = status;
  }
}

const statusNoMemory = -2;
const statusUnspecified = -1;
const statusBadFile = -3;
const statusTooLarge = -11;
const statusEnd = 1;
const statusEndsEarly = 2;

// What is ever held in memory by the library: bytes beyond are refused
// before they are copied into the module.
const mostBytesHeld = 2 ** 28;

// One instance of the module serves every flic. A trap (a fault inside the
// module) leaves its memory in no known state, so the instance is dropped,
// every flic opened in it is closed, and the next open makes a new one.
let instance = null;

function loadModule() {
  if (instance === null) {
    const loading = { module: null, flics: new Set(), broken: false };
    loading.ready = createKineshowWasm().then((module) => {
      loading.module = module;
      loading.scratch = module._malloc(8 * 32);
      return loading;
    });
    loading.ready.catch(() => {
      if (instance === loading) instance = null;
    });
    instance = loading;
  }
  return instance.ready;
}

function dropInstance(held) {
  held.broken = true;
  for (const flic of held.flics) flic.closed = true;
  held.flics.clear();
  if (instance === held) instance = null;
}

// The error for a failed status: the library's own line of why.
function failure(held, status) {
  const m = held.module;
  const text = m.UTF8ToString(m._kineshow_last_error()) || m.UTF8ToString(m._kineshow_status_text(status));
  return new KineshowError(text, status);
}

// Runs call(module) and turns a trap into a KineshowError.
function guarded(held, call) {
  if (held.broken) throw new KineshowError('the decoder stopped after an earlier fault', statusUnspecified);
  try {
    return call(held.module);
  } catch (error) {
    if (error instanceof KineshowError) throw error;
    dropInstance(held);
    const why = error && error.message ? error.message : String(error);
    throw new KineshowError(`the decoder stopped: ${why}`, statusUnspecified);
  }
}

async function bytesOf(source) {
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (source && typeof source.arrayBuffer === 'function') return new Uint8Array(await source.arrayBuffer());
  throw new KineshowError('not bytes: give an ArrayBuffer, a typed array or a Blob', -21);
}

// Copies bytes into the module; the caller frees the address.
function copyIn(held, bytes) {
  if (bytes.length > mostBytesHeld)
    throw new KineshowError(`file too large: ${bytes.length} bytes`, statusTooLarge);
  return guarded(held, (m) => {
    const at = m._malloc(Math.max(bytes.length, 1));
    if (at === 0) throw new KineshowError(`out of memory: ${bytes.length} bytes`, statusNoMemory);
    m.HEAPU8.set(bytes, at);
    return at;
  });
}

function factsAt(m, address, count) {
  return m.HEAPF64.subarray(address / 8, address / 8 + count);
}

const kinds = { 1: 'FLI', 2: 'FLC' };

function infoOf(f) {
  return {
    kind: kinds[f[0]],
    type: f[1],
    width: f[2],
    height: f[3],
    frames: f[4],
    depth: f[5],
    flags: f[6],
    frameUnits: f[7],
    unitsPerSecond: f[8],
    frameMs: f[9],
    aspectDx: f[10],
    aspectDy: f[11],
    creator: f[12],
    created: f[13],
    updater: f[14],
    updated: f[15],
    firstFrameOffset: f[16],
    secondFrameOffset: f[17],
    firstFrameAfterHeader: f[18] !== 0,
  };
}

// The video modes the player can switch to, smallest first, with the shape
// of the monitor that showed each; a bigger picture has square pixels.
const videoModes = [
  [320, 200, 4, 3],
  [320, 240, 4, 3],
  [640, 400, 4, 3],
  [640, 480, 4, 3],
  [800, 600, 4, 3],
  [1024, 768, 4, 3],
  [1280, 1024, 5, 4],
];

/**
 * The screen the player shows a picture of width x height on: the first
 * video mode that holds it (mode 13h, 320 x 200, when vga is set), and the
 * shape the picture takes on that mode's monitor, as width / height.
 */
function screenFor(width, height, vga = false) {
  const mode = vga
    ? videoModes[0]
    : videoModes.find(([w, h]) => width <= w && height <= h) || [width, height, width, height];
  const [modeWidth, modeHeight, shapeX, shapeY] = mode;
  const shown = vga ? [modeWidth, modeHeight] : [width, height];
  return {
    width: modeWidth,
    height: modeHeight,
    aspect: (shown[0] * shapeX * modeHeight) / (shown[1] * shapeY * modeWidth),
  };
}

/** An open flic: its header facts, and its frames one after another. */
class Flic {
  constructor(held, handle) {
    this.held = held;
    this.handle = handle;
    this.closed = false;
    /** null while frames remain; 'end' after the last, 'ends-early' when the file ends before it. */
    this.ended = null;
    this.views = { buffer: null }; // the arrays frames show, see viewsOf
    this.info = guarded(held, (m) => {
      const status = m._web_info(handle, held.scratch);
      if (status !== 0) throw failure(held, status);
      return infoOf(factsAt(m, held.scratch, 19));
    });
    held.flics.add(this);
  }

  check() {
    if (this.closed) throw new KineshowError('the flic is closed', -21);
  }

  /** Whether the ring frame, which turns the last frame back into the first, comes after the last. */
  setRing(ring) {
    this.check();
    guarded(this.held, (m) => m._web_set_ring(this.handle, ring ? 1 : 0));
  }

  /**
   * The next frame, or null at the end of the pass (then see ended). With
   * rgba, frame.rgba holds the picture in RGBA. What the frame's arrays
   * show stays valid until the next call on this flic.
   */
  next({ rgba = false } = {}) {
    this.check();
    return this.frame((m, facts) => m._web_next(this.handle, rgba ? 1 : 0, facts), rgba);
  }

  /** Frame n (1 to info.frames), decoded from the nearest earlier point. */
  seek(n, { rgba = false } = {}) {
    this.check();
    this.ended = null;
    return this.frame((m, facts) => m._web_seek(this.handle, n >>> 0, rgba ? 1 : 0, facts), rgba);
  }

  /** Back to before frame 1. */
  rewind() {
    this.check();
    this.ended = null;
    guarded(this.held, (m) => {
      const status = m._web_rewind(this.handle);
      if (status !== 0) throw failure(this.held, status);
    });
  }

  frame(decode, rgba) {
    const held = this.held;
    return guarded(held, (m) => {
      const at = held.scratch;
      const status = decode(m, at);
      if (status === statusEnd || status === statusEndsEarly) {
        this.ended = status === statusEnd ? 'end' : 'ends-early';
        return null;
      }
      if (status !== 0) throw failure(held, status);
      return frameOf(m, this, at, rgba);
    });
  }

  /** Frees what the flic holds in the module. */
  close() {
    if (this.closed) return;
    this.closed = true;
    this.held.flics.delete(this);
    if (!this.held.broken) guarded(this.held, (m) => m._web_close(this.handle));
  }
}

// The frame's arrays: views of the module's memory, made again only when
// the memory has grown or a picture has moved, since each costs more than
// a small frame's decoding.
function viewsOf(m, views, pixels, size, colors6, colors8, rgbaAt) {
  const buffer = m.HEAPU8.buffer;
  if (views.buffer !== buffer || views.pixelsAt !== pixels || views.size !== size) {
    views.buffer = buffer;
    views.pixelsAt = pixels;
    views.size = size;
    views.pixels = m.HEAPU8.subarray(pixels, pixels + size);
    views.colorsAt = -1;
    views.rgbaAt = -1;
  }
  if (views.colorsAt !== colors8 || views.colors6At !== colors6) {
    views.colorsAt = colors8;
    views.colors6At = colors6;
    views.colors = m.HEAPU8.subarray(colors8, colors8 + 768);
    views.colors6 = m.HEAPU8.subarray(colors6, colors6 + 768);
  }
  if (rgbaAt !== 0 && views.rgbaAt !== rgbaAt) {
    views.rgbaAt = rgbaAt;
    views.rgba = new Uint8ClampedArray(buffer, rgbaAt, size * 4);
  }
  return views;
}

// The frame's facts stand at the places the bridge's FrameFact gives them
// (web/wasm/bridge.cpp): number 0, ..., pixels 11, stride 12, colours 13
// and 14, RGBA 15.
function frameOf(m, flic, at, rgba) {
  const f = m.HEAPF64;
  const i = at / 8;
  const size = flic.info.width * flic.info.height;
  const views = viewsOf(m, flic.views, f[i + 11], size, f[i + 13], f[i + 14], rgba ? f[i + 15] : 0);
  const chunkCount = f[i + 9];
  const problemCount = f[i + 10];
  const frame = {
    number: f[i],
    isRing: f[i + 1] !== 0,
    cutShort: f[i + 2] !== 0,
    changed: { x: f[i + 3], y: f[i + 4], width: f[i + 5], height: f[i + 6] },
    colorsChanged: f[i + 7] !== 0,
    offset: f[i + 8],
    width: flic.info.width,
    height: flic.info.height,
    stride: f[i + 12],
    pixels: views.pixels,
    colors: views.colors,
    colors6: views.colors6,
    rgba: rgba ? views.rgba : null,
    chunks: [],
    problems: [],
  };
  for (let k = 0; k < chunkCount; ++k) {
    m._web_chunk(flic.handle, k, at);
    frame.chunks.push({ type: f[i], offset: f[i + 1], size: f[i + 2] });
  }
  for (let k = 0; k < problemCount; ++k) {
    const text = m.UTF8ToString(m._web_problem(flic.handle, k, at));
    frame.problems.push({ kind: f[i] === 1 ? 'note' : 'problem', offset: f[i + 1], text });
  }
  return frame;
}

/**
 * Opens a flic from its bytes (an ArrayBuffer, a typed array or a Blob),
 * which are copied. options.maxPixels limits the picture (default 2^26).
 */
async function openFlic(source, { maxPixels = 0 } = {}) {
  const bytes = await bytesOf(source);
  const held = await loadModule();
  const at = copyIn(held, bytes);
  const handle = guarded(held, (m) => {
    try {
      const status = m._web_open(at, bytes.length, maxPixels, held.scratch);
      if (status !== 0) throw failure(held, status);
      return m.HEAP32[held.scratch / 4];
    } finally {
      m._free(at);
    }
  });
  return new Flic(held, handle);
}

/**
 * What flicinfo --json tells of a flic's bytes, as an object; name is the
 * file's name in it. A flic that cannot be read to its end still gives its
 * report, whose "error" says why; what is no flic at all throws a
 * KineshowError, with that report as its report.
 */
async function surveyFlic(source, name = 'flic') {
  const bytes = await bytesOf(source);
  const held = await loadModule();
  const at = copyIn(held, bytes);
  const result = guarded(held, (m) => {
    const nameSize = 4 * name.length + 1;
    const nameAt = m._malloc(nameSize);
    try {
      if (nameAt === 0) throw new KineshowError('out of memory', statusNoMemory);
      m.stringToUTF8(name, nameAt, nameSize);
      const status = m._web_survey(at, bytes.length, nameAt, held.scratch);
      const json = m.HEAP32[held.scratch / 4];
      if (json === 0) throw failure(held, status);
      const report = m.UTF8ToString(json);
      m._kineshow_free(json);
      return { status, report };
    } finally {
      m._free(nameAt);
      m._free(at);
    }
  });
  const report = JSON.parse(result.report);
  if (result.status === statusBadFile) {
    // The library still tells why in a report, but there is no flic to report on.
    const error = new KineshowError(report.error || 'not a flic', result.status);
    error.report = report;
    throw error;
  }
  return report;
}

/** The library's version, "MAJOR.MINOR.PATCH". */
async function version() {
  const held = await loadModule();
  return guarded(held, (m) => m.UTF8ToString(m._kineshow_version()));
}
