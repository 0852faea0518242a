// The web tests' own flics, written from tables: FLC files of whole
// pictures (a colour chunk and a literal chunk a frame), with the ring frame
// after the last. Independent of the library: it is what the tests check
// the library against.

class Bytes {
  constructor() {
    this.parts = [];
  }
  u8(v) {
    this.parts.push(v & 0xff);
    return this;
  }
  u16(v) {
    return this.u8(v).u8(v >>> 8);
  }
  u32(v) {
    return this.u16(v & 0xffff).u16(v >>> 16);
  }
  bytes(list) {
    for (const v of list) this.u8(v);
    return this;
  }
  get length() {
    return this.parts.length;
  }
  done() {
    return Uint8Array.from(this.parts);
  }
}

const chunkColor256 = 4;
const chunkLiteral = 16;
const frameMagic = 0xf1fa;
const flcMagic = 0xaf12;

function chunk(type, payload) {
  return new Bytes().u32(6 + payload.length).u16(type).bytes(payload).done();
}

function frame(chunks) {
  const body = chunks.flatMap((c) => Array.from(c));
  return new Bytes().u32(16 + body.length).u16(frameMagic).u16(chunks.length).bytes(new Array(8).fill(0)).bytes(body).done();
}

// One packet of all 256 entries, eight bits a component as an FLC stores
// them (the reader keeps the top six).
function colorPayload(colors8) {
  return new Bytes().u16(1).u8(0).u8(0).bytes(colors8).done();
}

/**
 * An FLC of the given pictures (each width * height colour indices) and
 * colour tables (each 768 bytes, six bits a component), speedMs a frame.
 * The ring frame brings back picture 1 and its colours.
 */
export function makeFlc({ width, height, speedMs, pictures, colors }) {
  const frames = pictures.map((picture, i) =>
    frame([chunk(chunkColor256, colorPayload(colors[i].map((c) => c << 2))), chunk(chunkLiteral, picture)]),
  );
  frames.push(frame([chunk(chunkColor256, colorPayload(colors[0].map((c) => c << 2))), chunk(chunkLiteral, pictures[0])]));
  const body = frames.flatMap((f) => Array.from(f));
  const header = new Bytes()
    .u32(128 + body.length)
    .u16(flcMagic)
    .u16(pictures.length)
    .u16(width)
    .u16(height)
    .u16(8)
    .u16(3)
    .u32(speedMs);
  header.bytes(new Array(80 - header.length).fill(0));
  header.u32(128).u32(128 + frames[0].length);
  header.bytes(new Array(128 - header.length).fill(0));
  return Uint8Array.from([...header.done(), ...body]);
}

/** The test card's colour table, six bits a component: black, red, green, blue, yellow, white, then black. */
export function cardColors() {
  const colors = new Array(768).fill(0);
  const table = [
    [0, 0, 0],
    [63, 0, 0],
    [0, 63, 0],
    [0, 0, 63],
    [63, 63, 0],
    [63, 63, 63],
  ];
  table.forEach((rgb, i) => colors.splice(3 * i, 3, ...rgb));
  return colors;
}

/**
 * A test card of frameCount frames: the picture's four quarters in colours
 * 1 to 4, a bar of colour 5 that moves one column each frame, and a colour
 * table that is the same in every frame. Returns the flic and, for each
 * frame, its picture and colours.
 */
export function testCard({ width = 64, height = 40, frameCount = 8, speedMs = 50 } = {}) {
  const colors = cardColors();
  const pictures = [];
  for (let f = 0; f < frameCount; ++f) {
    const picture = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x)
        picture[y * width + x] = x === f % width ? 5 : 1 + (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
    pictures.push(picture);
  }
  const tables = pictures.map(() => colors.slice());
  return { bytes: makeFlc({ width, height, speedMs, pictures, colors: tables }), pictures, colors: tables, width, height, speedMs };
}
