// The viewer page: flics opened or dropped are listed, and the one chosen
// plays in a <flic-player> beside flicinfo's report of it. The files are
// read in the page and never leave it: nothing here makes a request.
//
// A classic script after dist/kineshow.js, so that the page works opened
// from disk as well as from a web server.

(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const openInput = byId('open-files');
  const fileList = byId('files');
  const player = byId('player');
  const frameInput = byId('frame-number');
  const saveButton = byId('save');
  const status = byId('status');
  const errorBox = byId('error');

  const entries = []; // { file, button }
  let chosen = null;
  let choosing = 0; // counts choices, so that an older one's report is dropped
  let frameRows = [];

  // An element with its text and attributes.
  function make(tag, text, attributes = {}) {
    const element = document.createElement(tag);
    if (text !== undefined && text !== null) element.textContent = String(text);
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    return element;
  }

  const number = (value) => (typeof value === 'number' ? value.toLocaleString('en') : String(value));
  const rounded = (value, places = 2) => (typeof value === 'number' ? String(+value.toFixed(places)) : '–');
  const hex = (value) => `0x${(value >>> 0).toString(16).toUpperCase().padStart(4, '0')}`;
  const offsetText = (value) => (typeof value === 'number' ? `${number(value)} (${hex(value)})` : '–');

  // ---- files ------------------------------------------------------------

  function addFiles(files) {
    const added = [];
    for (const file of files) {
      const item = make('li');
      const button = make('button', file.name, { type: 'button', 'aria-pressed': 'false' });
      button.append(make('span', ` ${number(file.size)} bytes`, { class: 'size' }));
      const entry = { file, button };
      button.addEventListener('click', () => choose(entry));
      item.append(button);
      fileList.append(item);
      entries.push(entry);
      added.push(entry);
    }
    byId('no-files').hidden = entries.length > 0;
    if (added.length > 0) choose(added[0]);
  }

  openInput.addEventListener('change', () => {
    addFiles(Array.from(openInput.files));
    openInput.value = '';
  });

  // Files dropped anywhere on the page.
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    ++dragDepth;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      document.body.classList.remove('dragging');
    }
  });
  document.addEventListener('drop', (event) => {
    dragDepth = 0;
    document.body.classList.remove('dragging');
    if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    addFiles(Array.from(event.dataTransfer.files));
  });

  // ---- the file chosen --------------------------------------------------

  async function choose(entry) {
    const choice = ++choosing;
    chosen = entry;
    for (const other of entries) other.button.setAttribute('aria-pressed', String(other === entry));
    byId('view').hidden = false;
    byId('view-name').textContent = entry.file.name;
    showError(null);
    status.textContent = '';
    player.pause(); // the file before shows no more frames
    enableTools(false); // until the file's first frame shows
    framesShown = 0;
    frameInput.value = '';
    clearReport();
    // The file is read once, for the player and the report both. The report
    // is made once the first frame shows, before the second: a damaged flic
    // that plays with no wait keeps the page busy between its frames.
    let bytes;
    try {
      bytes = new Uint8Array(await entry.file.arrayBuffer());
    } catch (error) {
      if (choice === choosing) showError(`This file cannot be read: ${error.message}`);
      return;
    }
    if (choice !== choosing) return;
    await player.load(bytes);
    if (choice !== choosing) return;
    try {
      const report = await kineshow.surveyFlic(bytes, entry.file.name);
      if (choice === choosing) showReport(report);
    } catch (error) {
      // Bytes that are no flic still come with the library's report of why.
      if (choice !== choosing) return;
      if (error.report) showReport(error.report);
      else showReportError(`No report: ${error.message}`);
    }
  }

  function enableTools(yes) {
    for (const control of byId('tools').elements) control.disabled = !yes;
  }

  function showError(text) {
    errorBox.hidden = text === null;
    errorBox.textContent = text === null ? '' : text;
  }

  // What cannot be played is not shown: the canvas would still hold the
  // picture of the file before.
  // A flic that fails on a later frame stays on the last it showed, which
  // can still be saved.
  let framesShown = 0; // of the file chosen

  player.addEventListener('load', (event) => {
    frameInput.max = String(event.detail.frames);
    showError(null);
    player.hidden = false;
    enableTools(true);
  });

  player.addEventListener('error', (event) => {
    player.hidden = framesShown === 0;
    enableTools(false);
    saveButton.disabled = framesShown === 0;
    const after = framesShown === 0 ? '' : ` on after frame ${player.currentFrame}`;
    showError(`This file cannot be played${after}: ${event.detail.message}`);
  });

  // The form and the table follow the frame shown, but for a number being typed.
  player.addEventListener('frame', (event) => {
    ++framesShown;
    if (document.activeElement !== frameInput) frameInput.value = String(event.detail.number);
    markFrame(event.detail.number);
  });

  byId('previous').addEventListener('click', () => {
    if (player.info && player.currentFrame > 1) player.seek(player.currentFrame - 1);
    else if (player.info) player.seek(1);
  });

  byId('tools').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!player.info) return;
    const n = Math.trunc(Number(frameInput.value));
    if (!(n >= 1 && n <= player.info.frames)) {
      status.textContent = `There are frames 1 to ${player.info.frames}.`;
      return;
    }
    status.textContent = '';
    player.seek(n);
  });

  // Keys, when no field, button or table has them: space plays or pauses,
  // the arrows step back and on, Home goes to frame 1.
  document.addEventListener('keydown', (event) => {
    if (!player.info || player.hidden || event.defaultPrevented) return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.target !== document.body && event.target !== document.documentElement) return;
    const keys = {
      ' ': () => (player.paused ? player.play() : player.pause()),
      ArrowLeft: () => byId('previous').click(),
      ArrowRight: () => (player.paused ? player.step() : player.pause()),
      Home: () => player.seek(1),
    };
    if (!(event.key in keys)) return;
    event.preventDefault();
    keys[event.key]();
  });

  // The frame shown, as a PNG of the picture's size, saved as a download.
  saveButton.addEventListener('click', () => {
    if (!chosen || player.currentFrame < 1) return;
    const stem = chosen.file.name.replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'flic';
    const name = `${stem}-frame-${String(player.currentFrame).padStart(4, '0')}.png`;
    player.canvas.toBlob((blob) => {
      if (!blob) {
        status.textContent = 'The frame could not be made into a PNG.';
        return;
      }
      const url = URL.createObjectURL(blob);
      const link = make('a', null, { href: url, download: name });
      link.hidden = true;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
      status.textContent = `Saved ${name}.`;
    }, 'image/png');
  });

  // ---- the report -------------------------------------------------------

  function clearReport() {
    byId('report-error').hidden = true;
    byId('facts').replaceChildren();
    byId('problems').tBodies[0].replaceChildren();
    byId('problems').hidden = true;
    byId('no-problems').hidden = false;
    byId('frames').tBodies[0].replaceChildren();
    byId('frames-box').hidden = false;
    byId('no-frames').hidden = true;
    frameRows = [];
  }

  function showReportError(text) {
    const line = byId('report-error');
    line.textContent = text;
    line.hidden = false;
  }

  function showReport(report) {
    if (report.error) showReportError(`${report.file}: ${report.error}`);
    showFacts(report);
    showProblems(report);
    showFrames(report);
  }

  function showFacts(r) {
    const facts = byId('facts');
    const add = (term, value) => {
      if (value === undefined) return;
      facts.append(make('dt', term), make('dd', value));
    };
    add('File', `${r.file}, ${number(r.file_size)} bytes`);
    if (r.kind === null || r.kind === undefined) return;
    add('Kind', `${r.kind} (type ${hex(r.type)})`);
    add('Size field', `${number(r.size)} bytes`);
    add('Picture', `${r.width} × ${r.height}, depth ${r.depth}`);
    const screen = kineshow.screenFor(r.width, r.height);
    add('Shown as', `${screen.width} × ${screen.height} screen, shape ${rounded(screen.aspect, 3)}`);
    add('Frames', `${number(r.frames)} in the header, ${number(r.frames_found)} found`);
    const restores = r.ring_restores_first === false ? ', but it does not bring back frame 1' : '';
    add('Ring frame', r.ring_frame ? `yes${restores}` : 'no');
    const pace = (ms, perSecond, pass) => {
      const rate = perSecond === null ? 'no wait' : `${rounded(perSecond)} frames a second`;
      return `${rounded(ms)} ms a frame, ${rate}, ${rounded(pass / 1000)} s a pass`;
    };
    add('Speed', `${r.speed}: ${pace(r.frame_ms, r.frames_per_second, r.duration_ms)}`);
    add('The player’s pace', pace(r.player_frame_ms, r.player_frames_per_second, r.player_duration_ms));
    add('Colours change in', `${number(r.colors_changed_frames)} frames`);
    const counts = Object.entries(r.chunk_counts || {}).map(([name, count]) => `${name} × ${count}`);
    add('Chunks', counts.length ? counts.join(', ') : 'none');
    add('Flags', hex(r.flags));
    add('Aspect', `${r.aspect_dx} : ${r.aspect_dy}`);
    add('Created', `${r.created} by ${hex(r.creator)}`);
    add('Updated', `${r.updated} by ${hex(r.updater)}`);
    add('First frames at', `${offsetText(r.oframe1)}, ${offsetText(r.oframe2)}`);
    if (r.prefix_size) add('Prefix', `${number(r.prefix_size)} bytes`);
  }

  // Every problem and note, and for each frame those of it.
  function showProblems(r) {
    const table = byId('problems');
    const body = table.tBodies[0];
    const all = [
      ...(r.problems || []).map((p) => ({ kind: 'problem', ...p })),
      ...(r.notes || []).map((p) => ({ kind: 'note', ...p })),
    ];
    for (const p of all) {
      const row = make('tr', null, { class: p.kind });
      const frame = p.frame ?? 'header';
      row.append(make('td', p.kind), make('td', frame), make('td', offsetText(p.offset)), make('td', p.text));
      body.append(row);
    }
    table.hidden = all.length === 0;
    byId('no-problems').hidden = all.length > 0;
  }

  function showFrames(r) {
    const byFrame = new Map();
    for (const [kind, list] of [['problem', r.problems], ['note', r.notes]])
      for (const p of list || []) {
        if (p.frame === null || p.frame === undefined) continue;
        if (!byFrame.has(p.frame)) byFrame.set(p.frame, []);
        byFrame.get(p.frame).push({ kind, ...p });
      }
    const rows = document.createDocumentFragment();
    const listed = new Set();
    for (const f of r.frame_list || []) {
      listed.add(f.index);
      rows.append(frameRow(f, byFrame.get(f.index) || []));
    }
    // Problems of frames the file ends before (a frame count past the end).
    for (const [index, list] of byFrame)
      if (!listed.has(index))
        rows.append(frameRow({ index, offset: null, size: null, chunks: [], changed: null }, list));
    byId('frames').tBodies[0].append(rows);
    byId('frames-box').hidden = listed.size === 0 && byFrame.size === 0;
    byId('no-frames').hidden = !byId('frames-box').hidden;
  }

  function frameRow(f, problems) {
    const row = make('tr');
    row.dataset.frame = String(f.index);
    if (problems.some((p) => p.kind === 'problem')) row.classList.add('problem');
    const first = make('td');
    const show = make('button', f.index, { type: 'button', class: 'link', 'aria-label': `Show frame ${f.index}` });
    show.addEventListener('click', () => {
      if (player.info && f.index <= player.info.frames) player.seek(f.index);
    });
    first.append(show);
    const chunks = make('td');
    if (f.chunks.length === 0) chunks.textContent = f.offset === null ? '–' : 'none';
    for (const c of f.chunks)
      chunks.append(make('div', `${c.name || c.type} at ${number(c.offset)}, ${number(c.size)} bytes`));
    if (f.colors_changed) chunks.append(make('div', 'colours change', { class: 'quiet' }));
    const changed = f.changed ? `${f.changed[0]},${f.changed[1]} – ${f.changed[2]},${f.changed[3]}` : 'nothing';
    const said = make('td');
    for (const p of problems)
      said.append(make('div', `${p.kind === 'note' ? 'Note' : 'Problem'} at ${number(p.offset)}: ${p.text}`));
    const orDash = (value) => (value === null ? '–' : number(value));
    row.append(first, make('td', orDash(f.offset)), make('td', orDash(f.size)), chunks, make('td', changed), said);
    frameRows[f.index] = row;
    return row;
  }

  // The row of the frame shown.
  let marked = null;
  function markFrame(n) {
    if (marked) marked.removeAttribute('aria-current');
    marked = frameRows[n] || null;
    if (marked) marked.setAttribute('aria-current', 'true');
  }

  // What the page's own code cannot run in: a browser without custom elements.
  if (typeof kineshow === 'undefined') {
    showError('The decoder (dist/kineshow.js) did not load.');
    byId('view').hidden = false;
  }
})();
