// The page's speed beside the native build's, in one run on this machine:
// a 320x240 picture converted with each quantizer (tone, quantize, pack,
// encode: the call the page's worker makes) in headless Chromium, and by the
// same binding compiled natively, on the same pixels. Prints a table.
//
//   node web/test/bench.mjs          (TURNS, ROUNDS and REPS set the work)
//
// It needs the page built (web/build, in build-web/ or $WEB_BUILD) and the
// native build (build/ or $NATIVE_BUILD, which has graypak_web_bench).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

const root = resolve(import.meta.dirname, '../..');
const webBuild = resolve(root, process.env.WEB_BUILD || 'build-web');
const nativeBench = join(resolve(root, process.env.NATIVE_BUILD || 'build'), 'programs/web/graypak_web_bench');
const rounds = Number(process.env.ROUNDS || 15);
const reps = Number(process.env.REPS || 20);
const trials = Number(process.env.TURNS || 5);
const work = mkdtempSync(join(tmpdir(), 'graypak-web-bench-'));
execFileSync('python3', [join(root, 'web/test/make_fixtures.py'), work]);

const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', join(webBuild, 'site')],
  { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, PYTHONUNBUFFERED: '1' } });
const origin = await new Promise((r) => server.stdout.on('data', (d) => {
  const port = /port (\d+)/.exec(String(d));
  if (port) r(`http://127.0.0.1:${port[1]}`);
}));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${join(work, 'profile')}`],
});
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/index.html`);
  // The page's own worker, asked directly: the picture, then the timing.
  const picture = [...readFileSync(join(work, 'photo-320x240.png'))];
  const rgba = await page.evaluate(async (bytes) => {
    const worker = new Worker('worker.js');
    window.ask = (m) => new Promise((done) => { worker.onmessage = (e) => done(e.data); worker.postMessage(m); });
    await window.ask({ id: 1, type: 'picture', file: new Blob([new Uint8Array(bytes)], { type: 'image/png' }) });
    return [...(await window.ask({ id: 2, type: 'bench', width: 320, height: 240, rounds: 1, reps: 1 })).rgba];
  }, picture);
  writeFileSync(join(work, 'pixels.rgba'), Buffer.from(rgba));
  // The page and the native build take turns, so that a change in what else
  // the machine is doing falls on both; each figure is the median of the turns.
  const turns = { page: {}, native: {} };
  for (let turn = 0; turn < trials; turn++) {
    const reply = await page.evaluate((r) => window.ask({ id: 3, type: 'bench', width: 320, height: 240, ...r }), { rounds, reps });
    for (const { name, ms } of reply.times) (turns.page[name] ||= []).push(ms);
    execFileSync(nativeBench, [join(work, 'pixels.rgba'), '320', '240', String(rounds), String(reps)], { encoding: 'utf8' })
      .trim().split('\n').map((l) => l.split(' ')).forEach(([name, ms]) => (turns.native[name] ||= []).push(Number(ms)));
  }
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

  const browserVersion = await browser.version();
  console.log(`320x240, each quantizer: ${trials} turns each, a turn the median of ${rounds} rounds of ${reps} conversions; ${browserVersion}; load ${execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ')}`);
  console.log('| Quantizer | page (WebAssembly) | native | page / native |');
  console.log('|---|---|---|---|');
  for (const name of Object.keys(turns.page)) {
    const [ms, nat] = [median(turns.page[name]), median(turns.native[name])];
    console.log(`| ${name} | ${ms.toFixed(3)} ms | ${nat.toFixed(3)} ms | ${(ms / nat).toFixed(2)}x |`);
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
