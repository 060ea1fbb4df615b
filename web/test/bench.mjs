// The page's speed beside the native build's, in one run on this machine:
// a 320x240 picture converted with each quantizer (tone, quantize, pack,
// encode: the call the page's worker makes) in headless Chromium, and by the
// same binding compiled natively, on the same pixels. Prints a table.
//
//   node web/test/bench.mjs          (ROUNDS and REPS set the work)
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
  const page320 = await page.evaluate(async (bytes, r) => {
    const worker = new Worker('worker.js');
    const ask = (m) => new Promise((done) => { worker.onmessage = (e) => done(e.data); worker.postMessage(m); });
    await ask({ id: 1, type: 'picture', file: new Blob([new Uint8Array(bytes)], { type: 'image/png' }) });
    const reply = await ask({ id: 2, type: 'bench', width: 320, height: 240, rounds: r.rounds, reps: r.reps });
    return { times: reply.times, rgba: [...reply.rgba], agent: navigator.userAgent };
  }, picture, { rounds, reps });
  writeFileSync(join(work, 'pixels.rgba'), Buffer.from(page320.rgba));
  const native = Object.fromEntries(execFileSync(nativeBench, [join(work, 'pixels.rgba'), '320', '240', String(rounds), String(reps)],
    { encoding: 'utf8' }).trim().split('\n').map((l) => l.split(' ')).map(([n, ms]) => [n, Number(ms)]));

  const browserVersion = await browser.version();
  console.log(`320x240, each quantizer, median of ${rounds} rounds of ${reps} conversions; ${browserVersion}; load ${execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ')}`);
  console.log('| Quantizer | page (WebAssembly) | native | page / native |');
  console.log('|---|---|---|---|');
  for (const { name, ms } of page320.times) {
    console.log(`| ${name} | ${ms.toFixed(3)} ms | ${native[name].toFixed(3)} ms | ${(ms / native[name]).toFixed(2)}x |`);
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
