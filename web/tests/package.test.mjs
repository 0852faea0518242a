// The npm package as a user gets it: npm pack, the tarball installed into
// an empty folder, and Node importing it there to decode a flic.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { testCard } from './support/flics.mjs';
import { haveSamples, md5, realSamples, samplesRoot, webRoot } from './support/samples.mjs';

const expectedFiles = [
  'LICENSE',
  'README.md',
  'dist/index.mjs',
  'dist/kineshow.d.ts',
  'dist/kineshow.js',
  'package.json',
];

function npm(args, cwd) {
  return execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd,
    encoding: 'utf8',
    env: { ...process.env, npm_config_update_notifier: 'false' },
  });
}

describe('the npm package', { timeout: 120_000 }, () => {
  let work;
  let tarball;
  let packed;

  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'kineshow-package-'));
    fs.mkdirSync(path.join(work, 'packed'));
    [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', path.join(work, 'packed')], webRoot));
    tarball = path.join(work, 'packed', packed.filename);
  });

  after(() => work && fs.rmSync(work, { recursive: true, force: true }));

  test('holds exactly what is needed', () => {
    assert.equal(packed.filename, 'kineshow-1.0.0.tgz');
    assert.ok(fs.existsSync(tarball));
    assert.deepEqual(packed.files.map((file) => file.path).sort(), expectedFiles);
    const types = packed.files.find((file) => file.path === 'dist/kineshow.d.ts');
    assert.ok(types.size > 1000, 'the types are written, not a placeholder');
  });

  test('its package.json points at files it holds', () => {
    const manifest = JSON.parse(fs.readFileSync(path.join(webRoot, 'package.json'), 'utf8'));
    const held = new Set(expectedFiles.map((file) => `./${file}`));
    assert.equal(manifest.name, 'kineshow');
    assert.equal(manifest.license, 'MIT');
    assert.equal(manifest.type, 'module');
    assert.deepEqual(manifest.dependencies || {}, {}, 'no dependencies');
    for (const target of [manifest.main, manifest.types, manifest.exports['.'].default, manifest.exports['.'].types])
      assert.ok(held.has(target), target);
    for (const target of Object.values(manifest.exports).filter((value) => typeof value === 'string'))
      assert.ok(held.has(target), target);
  });

  test('its types declare everything the module exports, and the element', async () => {
    const types = fs.readFileSync(path.join(webRoot, 'dist', 'kineshow.d.ts'), 'utf8');
    const declared = new Set([...types.matchAll(/^export declare (?:function|class|const) (\w+)/gm)].map((m) => m[1]));
    const module = await import('../dist/index.mjs');
    const exported = Object.keys(module).filter((name) => name !== 'default');
    assert.deepEqual([...declared].sort(), exported.sort());
    assert.match(types, /^export default kineshow;$/m);
    assert.match(types, /interface HTMLElementTagNameMap \{\s*'flic-player': FlicPlayer;/);
    for (const name of ['FlicInfo', 'FlicFrame', 'FlicReport', 'FlicPlayerEventMap'])
      assert.match(types, new RegExp(`^export interface ${name}\\b`, 'm'), name);
  });

  test('installed into an empty folder, Node imports it and decodes a flic', () => {
    const project = path.join(work, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), '{ "name": "uses-kineshow", "private": true }\n');
    npm(['install', '--offline', tarball], project);
    assert.ok(fs.existsSync(path.join(project, 'node_modules', 'kineshow', 'dist', 'kineshow.js')));

    let flicFile;
    let expected;
    if (haveSamples) {
      flicFile = path.join(samplesRoot, 'real', 'a.fli');
      const { digests } = realSamples().find((s) => s.name === 'a.fli');
      expected = { width: 320, height: 200, frames: 385, last: digests.ring.idx };
    } else {
      const card = testCard({ frameCount: 5 });
      flicFile = path.join(work, 'card.flc');
      fs.writeFileSync(flicFile, card.bytes);
      expected = { width: card.width, height: card.height, frames: 6, last: md5(card.pictures[0]) };
    }
    const script = `
      import { openFlic, version } from 'kineshow';
      import crypto from 'node:crypto';
      import fs from 'node:fs';
      const flic = await openFlic(fs.readFileSync(process.argv[1]));
      let frames = 0, last = '';
      for (let frame; (frame = flic.next({ rgba: true })); ++frames)
        last = crypto.createHash('md5').update(frame.pixels).digest('hex');
      console.log(JSON.stringify({ width: flic.info.width, height: flic.info.height, frames, last, ended: flic.ended,
        version: await version() }));
    `;
    const output = execFileSync(process.execPath, ['--input-type=module', '-e', script, flicFile], {
      cwd: project,
      encoding: 'utf8',
    });
    const { ended, version, ...decoded } = JSON.parse(output);
    assert.deepEqual(decoded, expected);
    assert.equal(ended, 'end');
    assert.match(version, /^\d+\.\d+\.\d+$/);
  });
});
