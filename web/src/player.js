// <flic-player>: a flic on a page, as the player shows it. The canvas has
// the picture's size and is shown in the shape the picture had on the
// monitor of its video mode, with sharp pixels, at the pace the file asks,
// looping through the ring frame.
//
// Attributes: src, autoplay (on unless "false"), loop (on unless "false"),
// vga (the whole 320 x 200 screen, the picture centred on it), controls.
// Events: load (detail: the header's facts; before frame 1 is drawn), frame
// (detail: number, isRing; after each frame is drawn), error (detail:
// message, status).

const ElementBase = typeof HTMLElement === 'undefined' ? class {} : HTMLElement;

const playerStyle = `
:host { display: inline-block; width: var(--flic-width, 320px); vertical-align: top; }
:host([hidden]) { display: none; }
canvas { display: block; width: 100%; height: auto; background: #000;
  image-rendering: pixelated; }
.bar { display: none; align-items: center; gap: 0.5em; padding: 0.25em 0;
  font: 0.85em system-ui, sans-serif; }
:host([controls]) .bar { display: flex; }
.bar button { min-width: 4.5em; }
.count { font-variant-numeric: tabular-nums; }
`;

// Attributes that are on unless set to "false".
function onUnlessFalse(element, name) {
  const value = element.getAttribute(name);
  return value === null || value !== 'false';
}

class FlicPlayer extends ElementBase {
  static get observedAttributes() {
    return ['src', 'vga', 'loop'];
  }

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = `<style>${playerStyle}</style><canvas part="canvas"></canvas>
<div class="bar" part="controls"><button class="play" type="button">Play</button>
<button class="step" type="button">Step</button><span class="count"></span></div>`;
    this.canvas = root.querySelector('canvas');
    this.context = this.canvas.getContext('2d');
    this.playButton = root.querySelector('.play');
    this.stepButton = root.querySelector('.step');
    this.counter = root.querySelector('.count');
    this.playButton.addEventListener('click', () => (this.paused ? this.play() : this.pause()));
    this.stepButton.addEventListener('click', () => this.step());
    this.flic = null;
    this.info = null;
    this.screen = null;
    this.picture = null; // the frame's RGBA as an ImageData, over the module's memory
    this.border = null; // the vga screen's colour 0 around the picture, as drawn
    this.frameNumber = 0;
    this.paused = true;
    this.timer = 0;
    this.deadline = 0;
    this.onScreen = true;
    this.loading = 0; // counts loads, so that an older one's result is dropped
    this.onVisibility = () => this.reschedule();
  }

  connectedCallback() {
    document.addEventListener('visibilitychange', this.onVisibility);
    if (typeof IntersectionObserver !== 'undefined') {
      this.observer = new IntersectionObserver((entries) => {
        this.onScreen = entries[entries.length - 1].isIntersecting;
        this.reschedule();
      });
      this.observer.observe(this);
    }
    // The module starts while a src is fetched, or before bytes are given.
    loadModule().catch(() => {});
    if (this.flic === null && this.hasAttribute('src')) this.load(this.getAttribute('src'));
    this.reschedule();
  }

  disconnectedCallback() {
    document.removeEventListener('visibilitychange', this.onVisibility);
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    this.stopTimer();
  }

  attributeChangedCallback(name, before, after) {
    if (before === after) return;
    if (name === 'src' && after !== null && this.isConnected) this.load(after);
    else if (name === 'vga' && this.flic) this.shapeCanvas();
    else if (name === 'loop' && this.flic) this.flic.setRing(this.loop);
  }

  get src() {
    return this.getAttribute('src') || '';
  }
  set src(value) {
    this.setAttribute('src', value);
  }
  get loop() {
    return onUnlessFalse(this, 'loop');
  }
  get autoplay() {
    return onUnlessFalse(this, 'autoplay');
  }
  get vga() {
    return this.hasAttribute('vga');
  }
  /** The number of the frame shown (1 for the ring frame), 0 before any. */
  get currentFrame() {
    return this.frameNumber;
  }
  /**
   * Whether it stopped on its last frame: a flic that does not loop, one of a
   * single frame, or a file that ends early (play() starts it again).
   */
  get ended() {
    const ended = this.flic === null ? null : this.flic.ended;
    return ended !== null && (!this.loop || ended === 'ends-early' || this.info.frames < 2);
  }
  /** The number of frames the header counts, 0 before a flic is loaded. */
  get frames() {
    return this.info ? this.info.frames : 0;
  }

  /**
   * Shows a flic: a URL, or its bytes (an ArrayBuffer, a typed array or a
   * Blob such as a File). Resolves once its first frame is drawn.
   */
  async load(source) {
    const load = ++this.loading;
    this.stopTimer();
    this.close();
    this.info = null;
    this.frameNumber = 0;
    try {
      const bytes = typeof source === 'string' ? await fetchBytes(new URL(source, document.baseURI)) : source;
      const flic = await openFlic(bytes);
      if (load !== this.loading) {
        flic.close();
        return;
      }
      this.flic = flic;
      this.info = flic.info;
      flic.setRing(this.loop);
      this.shapeCanvas();
      this.dispatchEvent(new CustomEvent('load', { detail: this.info }));
      if (load !== this.loading || !this.showNext()) return;
      if (this.autoplay) this.play();
      else this.updateBar();
    } catch (error) {
      if (load === this.loading) this.fail(error);
    }
  }

  /** Plays on; after the last frame of a flic that does not loop, from frame 1 again. */
  play() {
    if (!this.flic) return;
    if (this.ended && !this.restart()) return;
    this.paused = false;
    this.deadline = performance.now() + this.info.frameMs;
    this.updateBar();
    this.reschedule();
  }

  pause() {
    this.paused = true;
    this.stopTimer();
    this.updateBar();
  }

  /** The next frame, when paused. */
  step() {
    if (!this.flic || !this.paused) return;
    this.showNext();
  }

  /** Shows frame n (kept to 1 to info.frames) and pauses there. */
  seek(n) {
    if (!this.flic) return;
    this.pause();
    try {
      const frame = this.flic.seek(Math.min(Math.max(1, Math.trunc(n) || 1), this.info.frames), { rgba: true });
      if (frame === null) return;
      this.picture = null; // the whole picture, not the frame's changes
      this.draw(frame);
    } catch (error) {
      this.fail(error);
    }
  }

  close() {
    if (this.flic) this.flic.close();
    this.flic = null;
    this.picture = null;
  }

  // Back to frame 1, drawn.
  restart() {
    try {
      this.flic.rewind();
    } catch (error) {
      this.fail(error);
      return false;
    }
    return this.showNext();
  }

  fail(error) {
    this.pause();
    this.close();
    const status = error && typeof error.status === 'number' ? error.status : -1;
    const message = error && error.message ? error.message : String(error);
    this.counter.textContent = message;
    this.dispatchEvent(new CustomEvent('error', { detail: { message, status } }));
  }

  // The canvas at the picture's size (the screen's, for vga), shown in the
  // shape of its video mode's monitor.
  shapeCanvas() {
    const { width, height } = this.info;
    const screen = screenFor(width, height, this.vga);
    this.screen = this.vga ? screen : { width, height, aspect: screen.aspect };
    this.canvas.width = this.screen.width;
    this.canvas.height = this.screen.height;
    this.canvas.style.aspectRatio = String(this.screen.aspect);
    this.style.setProperty('--flic-width', `${this.screen.width}px`);
    // A canvas given its size again is cleared: the picture shown is drawn anew.
    this.border = null;
    this.repaint();
  }

  // Decodes and draws the next frame, going on after the last as the loop
  // asks: after the ring frame, which shows frame 1 again, comes frame 2.
  // A file that ends before its last frame has no ring frame to go round
  // by: it stops on the last frame it holds, rather than decoding its
  // frames again and again.
  showNext() {
    try {
      let frame = this.flic.next({ rgba: true });
      if (frame === null && this.loop && this.flic.ended === 'end' && this.info.frames >= 2)
        frame = this.flic.seek(2, { rgba: true });
      if (frame === null) {
        this.pause();
        return false;
      }
      this.draw(frame);
      return true;
    } catch (error) {
      this.fail(error);
      return false;
    }
  }

  draw(frame) {
    const whole = this.picture === null || frame.colorsChanged || this.picture.data.buffer !== frame.rgba.buffer;
    if (whole) this.picture = new ImageData(frame.rgba, frame.width, frame.height);
    this.colour0 = frame.colors.slice(0, 3);
    this.paint(whole ? null : frame.changed);
    this.frameNumber = frame.number;
    this.updateBar();
    this.dispatchEvent(new CustomEvent('frame', { detail: { number: frame.number, isRing: frame.isRing } }));
  }

  // Puts the picture on the canvas: the rectangle changed, or all of it
  // (changed null). On the vga screen it is centred and cut by the screen's
  // edges as the player puts it, with colour 0 around it.
  paint(changed) {
    const { width, height } = this.picture;
    const x = this.vga ? Math.trunc((this.screen.width - width) / 2) : 0;
    const y = this.vga ? Math.trunc((this.screen.height - height) / 2) : 0;
    if (this.vga && (changed === null || this.border === null)) this.drawBorder();
    if (changed === null) this.context.putImageData(this.picture, x, y);
    else if (changed.width > 0)
      this.context.putImageData(this.picture, x, y, changed.x, changed.y, changed.width, changed.height);
  }

  // The picture shown, drawn again on a cleared canvas. Its pixels are in the
  // module's memory; once that memory has grown they are not, and the next
  // frame draws the whole picture.
  repaint() {
    if (this.picture === null) return;
    if (this.picture.data.byteLength === 0) this.picture = null;
    else this.paint(null);
  }

  // Around a picture smaller than the vga screen, the screen's colour 0.
  drawBorder() {
    const [r, g, b] = this.colour0;
    this.border = `rgb(${r}, ${g}, ${b})`;
    this.context.fillStyle = this.border;
    this.context.fillRect(0, 0, this.screen.width, this.screen.height);
  }

  updateBar() {
    this.playButton.textContent = this.paused ? 'Play' : 'Pause';
    this.stepButton.disabled = !this.paused || !this.flic;
    if (this.info) this.counter.textContent = `${this.frameNumber} / ${this.info.frames}`;
  }

  stopTimer() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = 0;
  }

  // Frames are drawn while playing and seen: not off screen, not in a
  // hidden tab. Coming back, the pace starts again from the frame shown.
  reschedule() {
    this.stopTimer();
    const seen = this.onScreen && (typeof document === 'undefined' || document.visibilityState !== 'hidden');
    if (this.paused || !this.flic || !seen) {
      this.behind = true;
      return;
    }
    if (this.behind) {
      this.behind = false;
      this.deadline = Math.max(this.deadline, performance.now());
    }
    this.timer = setTimeout(() => this.tick(), Math.max(0, this.deadline - performance.now()));
  }

  // One frame at its deadline; the next is due one frame's time after this
  // one was due, so that the pace does not drift with the timer's delays.
  tick() {
    this.timer = 0;
    if (!this.showNext()) return;
    this.deadline += this.info.frameMs;
    // Far behind (a busy page, a slow machine): go on from now.
    const now = performance.now();
    if (now - this.deadline > 1000) this.deadline = now;
    this.reschedule();
  }
}

async function fetchBytes(url) {
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    // Browsers let a page opened from disk read no other file.
    const why =
      url.protocol === 'file:'
        ? 'a page opened from disk cannot read files: serve it over HTTP, or give load() the file'
        : error.message;
    throw new KineshowError(`${url}: ${why}`, -5);
  }
  if (!response.ok) throw new KineshowError(`${url}: ${response.status} ${response.statusText}`, -5);
  return new Uint8Array(await response.arrayBuffer());
}

if (typeof customElements !== 'undefined' && !customElements.get('flic-player'))
  customElements.define('flic-player', FlicPlayer);
