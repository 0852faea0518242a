// Types of the kineshow package: FLIC animations decoded in WebAssembly,
// and the <flic-player> element.

/** Header facts of an open flic. */
export interface FlicInfo {
  /** 'FLI' (320 x 200, the frame time in 1/70 s) or 'FLC' (any size, the frame time in ms). */
  kind: 'FLI' | 'FLC';
  /** The file type word of the header (0xAF11 for an FLI, 0xAF12 for an FLC). */
  type: number;
  width: number;
  height: number;
  /** Frames in one pass, the ring frame not counted. */
  frames: number;
  depth: number;
  flags: number;
  /** The frame time as the header gives it, in units of 1 / unitsPerSecond s. */
  frameUnits: number;
  unitsPerSecond: number;
  /** Milliseconds a frame is shown, as the player times it. */
  frameMs: number;
  aspectDx: number;
  aspectDy: number;
  creator: number;
  created: number;
  updater: number;
  updated: number;
  firstFrameOffset: number;
  secondFrameOffset: number;
  firstFrameAfterHeader: boolean;
}

/** A rectangle of the picture, in pixels. */
export interface FlicRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A chunk of a frame: its type, where it starts in the file and its size in bytes. */
export interface FlicChunk {
  type: number;
  offset: number;
  size: number;
}

/** Something wrong ('problem') or worth telling ('note') found in a frame. */
export interface FlicProblem {
  kind: 'problem' | 'note';
  offset: number;
  text: string;
}

/**
 * A frame as it stands after it is drawn. Its arrays are views of the
 * module's memory, valid until the next call on the flic that gave it:
 * copy what is to be kept.
 */
export interface FlicFrame {
  /** 1 to info.frames; the ring frame is 1 again. */
  number: number;
  /** The frame after the last, which turns the picture back into frame 1. */
  isRing: boolean;
  /** The frame ended before its size said. */
  cutShort: boolean;
  /** What this frame drew. */
  changed: FlicRect;
  colorsChanged: boolean;
  /** Where the frame starts in the file. */
  offset: number;
  width: number;
  height: number;
  /** Bytes from one row of pixels to the next. */
  stride: number;
  /** The colour index of every pixel, row after row. */
  pixels: Uint8Array;
  /** The colour table, 256 entries of red, green, blue, 8 bits each. */
  colors: Uint8Array;
  /** The colour table as the file holds it, 6 bits each (0 to 63). */
  colors6: Uint8Array;
  /** The picture as RGBA, ready for an ImageData; null unless asked for. */
  rgba: Uint8ClampedArray | null;
  chunks: FlicChunk[];
  problems: FlicProblem[];
}

export interface FrameOptions {
  /** Fill frame.rgba too. */
  rgba?: boolean;
}

/** An open flic: its header facts, and its frames one after another. */
export declare class Flic {
  private constructor();
  readonly info: FlicInfo;
  /** null while frames remain; 'end' after the last, 'ends-early' when the file ends before it. */
  readonly ended: null | 'end' | 'ends-early';
  readonly closed: boolean;
  /** The next frame, or null at the end of the pass (then see ended). */
  next(options?: FrameOptions): FlicFrame | null;
  /** Frame n (1 to info.frames). */
  seek(n: number, options?: FrameOptions): FlicFrame;
  /** Back to before frame 1. */
  rewind(): void;
  /** Whether the ring frame comes after the last one (it does unless set off). */
  setRing(ring: boolean): void;
  /** Frees what the flic holds; every later call throws. */
  close(): void;
}

/** A failure of the library, or of the module itself. */
export declare class KineshowError extends Error {
  constructor(message: string, status: number);
  readonly name: 'KineshowError';
  /** The library's status, a negative number (-3 not a flic, -11 too large, -20 too many pixels, ...). */
  readonly status: number;
  /** surveyFlic's report of bytes that are no flic. */
  report?: FlicReport;
}

export type FlicSource = ArrayBuffer | ArrayBufferView | Blob;

export interface OpenOptions {
  /** The most pixels a picture may have (default 2^26). */
  maxPixels?: number;
}

/** Opens a flic from its bytes, which are copied (at most 2^28 of them). */
export declare function openFlic(source: FlicSource, options?: OpenOptions): Promise<Flic>;

/**
 * What flicinfo --json tells of a flic: the header, every frame with its
 * chunks and changed rectangle, the problems and notes. When the flic
 * cannot be read to its end, "error" says why.
 */
export interface FlicReport {
  file: string;
  file_size: number;
  kind: 'FLI' | 'FLC' | null;
  error?: string;
  frames?: number;
  width?: number;
  height?: number;
  frame_ms?: number;
  frame_list: Array<Record<string, unknown>>;
  problems: Array<{ frame: number | null; offset: number; text: string }>;
  notes: Array<{ frame: number | null; offset: number; text: string }>;
  [key: string]: unknown;
}

/** flicinfo's report of a flic's bytes; name is the file's name in it. Bytes that are no flic throw. */
export declare function surveyFlic(source: FlicSource, name?: string): Promise<FlicReport>;

/** The screen a picture is shown on: the video mode that holds it and the picture's shape there (width / height). */
export interface FlicScreen {
  width: number;
  height: number;
  aspect: number;
}

/** The player's video mode for a picture (mode 13h, 320 x 200, when vga is set). */
export declare function screenFor(width: number, height: number, vga?: boolean): FlicScreen;

/** The library's version, "MAJOR.MINOR.PATCH". */
export declare function version(): Promise<string>;

export interface FlicPlayerEventMap extends HTMLElementEventMap {
  /** The flic is open and its first frame drawn; detail: its header facts. */
  load: CustomEvent<FlicInfo>;
  /** A frame was drawn. */
  frame: CustomEvent<{ number: number; isRing: boolean }>;
  /** The flic cannot be loaded or shown. */
  error: CustomEvent<{ message: string; status: number }>;
}

/**
 * <flic-player src="intro.fli" controls>: a flic in a canvas at the
 * picture's size, in its monitor's shape, at the file's pace, looping.
 * Attributes: src, autoplay (on unless "false"), loop (on unless "false"),
 * vga, controls.
 */
export declare class FlicPlayer extends HTMLElement {
  src: string;
  readonly loop: boolean;
  readonly autoplay: boolean;
  readonly vga: boolean;
  readonly paused: boolean;
  /** The number of the frame shown (1 for the ring frame), 0 before any. */
  readonly currentFrame: number;
  /** The header facts of the flic shown, null before one is loaded. */
  readonly info: FlicInfo | null;
  /** The number of frames the header counts, 0 before a flic is loaded. */
  readonly frames: number;
  /** Whether it stopped on its last frame: a flic that does not loop, or a file that ends early (play() starts it again). */
  readonly ended: boolean;
  readonly canvas: HTMLCanvasElement;
  /** Shows a flic from a URL or its bytes; resolves once its first frame is drawn. */
  load(source: string | FlicSource): Promise<void>;
  play(): void;
  pause(): void;
  /** The next frame, when paused. */
  step(): void;
  /** Pauses on frame n (1 to frames), drawn whole. */
  seek(n: number): void;
  addEventListener<K extends keyof FlicPlayerEventMap>(
    type: K,
    listener: (this: FlicPlayer, event: FlicPlayerEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions,
  ): void;
  addEventListener(
    type: string,
    listener: EventListenerOrEventListenerObject,
    options?: boolean | AddEventListenerOptions,
  ): void;
  removeEventListener<K extends keyof FlicPlayerEventMap>(
    type: K,
    listener: (this: FlicPlayer, event: FlicPlayerEventMap[K]) => unknown,
    options?: boolean | EventListenerOptions,
  ): void;
  removeEventListener(
    type: string,
    listener: EventListenerOrEventListenerObject,
    options?: boolean | EventListenerOptions,
  ): void;
}

declare global {
  interface HTMLElementTagNameMap {
    'flic-player': FlicPlayer;
  }
  // What the classic script kineshow.js defines for a page.
  // eslint-disable-next-line no-var
  var kineshow: Kineshow;
}

export interface Kineshow {
  openFlic: typeof openFlic;
  surveyFlic: typeof surveyFlic;
  screenFor: typeof screenFor;
  version: typeof version;
  KineshowError: typeof KineshowError;
  Flic: typeof Flic;
  FlicPlayer: typeof FlicPlayer;
}

declare const kineshow: Kineshow;
export default kineshow;
