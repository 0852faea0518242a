// What the browser tests share: a web server on 127.0.0.1 of the test's
// own, and headless Chromium driven by puppeteer-core.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The sample flics beside the checkout, when they are there.
export const samplesRoot = path.resolve(webRoot, '../../shared/flics');
export const haveSamples = fs.existsSync(path.join(samplesRoot, 'real', 'a.fli'));

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
};

/**
 * Serves web/ at /, the samples at /samples/ and the bytes given in
 * extra (a Map of path to Uint8Array) at their paths. Resolves to
 * { url, close }.
 */
export async function startServer(extra = new Map()) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const name = decodeURIComponent(url.pathname);
    const send = (status, body, type) => {
      response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      response.end(body);
    };
    if (extra.has(name)) return send(200, extra.get(name), types[path.extname(name)] || 'application/octet-stream');
    const [root, rest] = name.startsWith('/samples/') ? [samplesRoot, name.slice(9)] : [webRoot, name.slice(1)];
    const file = path.resolve(root, rest || 'index.html');
    if (!file.startsWith(root + path.sep) && file !== root) return send(403, 'outside');
    fs.readFile(file, (error, body) => {
      if (error) send(404, 'not found', 'text/plain');
      else send(200, body, types[path.extname(file)] || 'application/octet-stream');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Chromium from the CHROMIUM setting, else the first on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

/** Starts headless Chromium with a profile of its own; resolves to the browser. */
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no chromium on PATH (set CHROMIUM to its path)');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kineshow-chromium-'));
  const args = [
    '--headless=new',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // Timers of a page in the background are not slowed: the tests time them.
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
  ];
  // Chromium's sandbox refuses to start as root; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, userDataDir, args, ignoreDefaultArgs: ['--headless'] });
  // Chromium may still be writing its profile as it goes.
  browser.once('disconnected', () => {
    try {
      fs.rmSync(userDataDir, { recursive: true, force: true, maxRetries: 5 });
    } catch {}
  });
  return browser;
}
