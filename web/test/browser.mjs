// The web page in a real browser: headless Chromium, driven by
// puppeteer-core, opens the page as a person would, through its file input,
// its controls and its download buttons, and every .lui it downloads is
// compared byte for byte with luimake's for the same picture and settings.
// Prints "N passed, M failed" and exits non-zero on any failure.
//
//   node web/test/browser.mjs
//
// It needs the page built (web/build, in build-web/ or $WEB_BUILD), luimake
// and luiview built (in build/ or $NATIVE_BUILD), Chromium and python3.
// SHOTS_DIR=docs keeps the screenshots as the README's pictures (by default
// they go to the web build's shots/ folder).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { report } from '../tools/weight.mjs';

const root = resolve(import.meta.dirname, '../..');
const webBuild = resolve(root, process.env.WEB_BUILD || 'build-web');
const nativeBuild = resolve(root, process.env.NATIVE_BUILD || 'build');
const luimake = join(nativeBuild, 'luimake');
const luiview = join(nativeBuild, 'luiview');
const shots = resolve(root, process.env.SHOTS_DIR || join(webBuild, 'shots'));
const work = mkdtempSync(join(tmpdir(), 'graypak-web-'));
const fixtures = join(work, 'fixtures');
const downloads = join(work, 'downloads');
execFileSync('python3', [join(root, 'web/test/make_fixtures.py'), fixtures]);

// --- Reporting ----------------------------------------------------------------

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${!ok && detail ? `\n       ${detail}` : ''}`);
}
function firstDifference(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) if (a[i] !== b[i]) return i;
  return -1;
}
function sameBytes(page, want, what) {
  const at = firstDifference(page, want);
  check(at < 0, what, `${page.length} bytes from the page, ${want.length} from luimake; first difference at byte ${at}`);
}

// --- The command-line programs --------------------------------------------------

// luimake as the page should match it: the built-in table of panels alone,
// whatever table of its own the user running the test keeps.
const luimakeEnv = { ...process.env, XDG_CONFIG_HOME: join(work, 'no-config') };

// luimake's .lui (and C header) for a picture; `flags` as on its command line.
function luimakeFile(fixture, size, quantizer, flags, withHeader = false) {
  const dir = mkdtempSync(join(work, 'luimake-'));
  const out = join(dir, fixture.replace(/\.png$/, '.lui'));
  execFileSync(luimake, ['--quiet', ...(size ? ['--size', size] : []), '-q', quantizer, ...flags, ...(withHeader ? ['--c'] : []),
    '-o', out, join(fixtures, fixture)], { env: luimakeEnv });
  return { lui: readFileSync(out), header: withHeader ? readFileSync(out.replace(/\.lui$/, '.h'), 'utf8') : '' };
}

// What a program says on standard error when it refuses, less its name.
function refusal(program, args) {
  try {
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'], env: luimakeEnv });
    return '';
  } catch (err) {
    return String(err.stderr).split('\n')[0].replace(/^\w+: /, '');
  }
}

// --- A static server, as the README serves the page -------------------------------

function serve(dir) {
  return new Promise((resolvePromise, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', dir],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    server.stdout.on('data', (d) => {
      const port = /port (\d+)/.exec(String(d));
      if (port) resolvePromise({ server, origin: `http://127.0.0.1:${port[1]}` });
    });
    server.on('exit', () => reject(new Error('the static server stopped')));
  });
}

// Every request the test's pages (and their workers) send anywhere but this
// machine goes through this proxy, which refuses and records it. The
// browser's own services do not use it: their requests are not the page's.
function recordingProxy() {
  const seen = [];
  const proxy = createServer((req, res) => { seen.push(req.url); res.writeHead(403).end(); });
  proxy.on('connect', (req, socket) => { seen.push(`CONNECT ${req.url}`); socket.destroy(); });
  return new Promise((r) => proxy.listen(0, '127.0.0.1', () => r({ proxy, seen, port: proxy.address().port })));
}

// --- The page -------------------------------------------------------------------

const defaults = {
  panel: '320x240', width: '', height: '', fit: 'contain', rotate: '0', gravity: 'centre', resize: 'lanczos3',
  enlarge: true, brightness: '0', contrast: '0',
  gamma: '1', invert: false, normalize: false, gray: 'luma', background: '#ffffff', light: 'linear',
  method: 'smallest',
};

async function openPage(context, url, viewport = null) {
  const page = await context.newPage();
  if (viewport) await page.setViewport(viewport);
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 20000 });
  return { page, requests, errors };
}

// Sets the controls as a person would leave them, with no picture open yet.
async function setControls(page, settings) {
  await page.evaluate((s) => {
    const $ = (id) => document.getElementById(id);
    $('custom').hidden = s.panel !== 'custom';
    for (const [id, v] of Object.entries(s)) {
      if (typeof v === 'boolean') $(id).checked = v;
      else if (v !== '') $(id).value = v;
    }
  }, { ...defaults, ...settings });
}

async function counter(page, name) {
  return page.evaluate((n) => Number(document.body.dataset[n] || 0), name);
}
async function waitCounter(page, name, above) {
  await page.waitForFunction((n, a) => Number(document.body.dataset[n] || 0) > a, { timeout: 30000 }, name, above);
}

// Opens a file through the file input and waits for the page to show it.
async function openFile(page, path, what = 'conversions') {
  const before = await counter(page, what);
  const input = await page.$('#file');
  await input.uploadFile(path);
  await waitCounter(page, what, before);
}

// Changes one control as typing or dragging it would, and waits for the
// conversion it starts.
async function change(page, id, value) {
  const before = await counter(page, 'conversions');
  await page.evaluate((i, v) => {
    const el = document.getElementById(i);
    el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, id, value);
  await waitCounter(page, 'conversions', before);
}

async function quantizerNames(page) {
  return page.$$eval('#cards .card', (cards) => cards.map((c) => c.dataset.quantizer));
}

async function choose(page, name) {
  await page.click(`#cards .card[data-quantizer="${name}"] button`);
  await page.waitForFunction((n) => document.getElementById('output').dataset.quantizer === n, {}, name);
}

// Clicks a download button and reads the file the browser saved.
async function download(page, button, name) {
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads);
  await page.click(button);
  const path = join(downloads, name);
  for (let i = 0; i < 200; i++) {
    const files = readdirSync(downloads);
    if (files.includes(name) && !files.some((f) => f.endsWith('.crdownload'))) {
      const size = statSync(path).size;
      await new Promise((r) => setTimeout(r, 50));
      if (statSync(path).size === size) return readFileSync(path);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download of ${name}`);
}

// Clicks a download button that saves several files and reads them all.
async function downloadAll(page, button, names) {
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads);
  await page.click(button);
  for (let i = 0; i < 200; i++) {
    const files = readdirSync(downloads);
    if (names.every((n) => files.includes(n)) && !files.some((f) => f.endsWith('.crdownload'))) {
      await new Promise((r) => setTimeout(r, 100));
      return names.map((n) => readFileSync(join(downloads, n)));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download of ${names.join(', ')}: ${readdirSync(downloads).join(', ')}`);
}

// Drops files on the page together, as a drag of several from the desktop.
async function dropMany(page, files) {
  const before = await counter(page, 'checks');
  await page.evaluate((all) => {
    const transfer = new DataTransfer();
    for (const f of all) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    document.getElementById('open').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map((f) => ({ name: f.name, bytes: [...f.bytes] })));
  await waitCounter(page, 'checks', before);
  return page.$eval('#check-result', (e) => e.textContent);
}

// Drops a file on the page as a drag from the desktop would.
async function drop(page, name, bytes) {
  const before = await counter(page, 'checks');
  await page.evaluate((n, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], n));
    document.getElementById('open').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, [...bytes]);
  await waitCounter(page, 'checks', before);
  return page.$eval('#check-result', (e) => e.textContent);
}

// --- The cases ------------------------------------------------------------------

// Pictures already at the panel's size (or, rotated, turned to it), each
// with settings of the page and the same settings as luimake's flags.
const sameBytesCases = [
  { fixture: 'photo-320x240.png', size: '320x240', page: {}, flags: [] },
  { fixture: 'photo-250x122.png', size: '250x122', page: { panel: '250x122', invert: true, light: 'gamma' },
    flags: ['--invert', '--light', 'gamma'] },
  { fixture: 'photo-296x128.png', size: '296x128', page: { panel: '296x128', brightness: '20', contrast: '-30', gamma: '1.8' },
    flags: ['--brightness', '20', '--contrast', '-30', '--gamma', '1.8'] },
  { fixture: 'photo-240x320.png', size: '320x240', page: { rotate: '90', fit: 'cover', light: 'linear' },
    flags: ['--rotate', '90', '--fit', 'cover', '--light', 'linear'] },
  { fixture: 'photo-400x300.png', size: '400x300', page: { panel: '400x300', gray: 'average', normalize: true, method: 'rle' },
    flags: ['--gray', 'average', '--normalize', '--method', 'rle'] },
  // No size chosen: the picture's own, as luimake gives it.
  { fixture: 'photo-296x128.png', size: null, page: { panel: 'picture' }, flags: [] },
  // Margins: the picture centred on a taller panel, over a coloured background.
  { fixture: 'photo-250x122.png', size: '250x124', page: { panel: 'custom', width: '250', height: '124', background: '#336699' },
    flags: ['--background', '#336699'] },
  // Resized by the core's resampler in the page as in luimake: shrunk and
  // enlarged, every fit, turned. The resize does not depend on the
  // quantizer, so one quantizer each is enough.
  ...[['contain', 0], ['cover', 0], ['stretch', 0], ['cover', 90]].map(([fit, rotate]) => (
    { fixture: 'photo-900x500.png', size: '296x128', only: 1, page: { panel: '296x128', fit, rotate: String(rotate) },
      flags: ['--fit', fit, '--rotate', String(rotate)] })),
  ...['contain', 'cover', 'stretch'].map((fit) => (
    { fixture: 'photo-250x122.png', size: '400x300', only: 1, page: { panel: '400x300', fit }, flags: ['--fit', fit] })),
  { fixture: 'photo-900x500.png', size: '296x128', only: 1, page: { panel: '296x128', fit: 'cover', gravity: 'attention' },
    flags: ['--fit', 'cover', '--gravity', 'attention'] },
  { fixture: 'photo-900x500.png', size: '296x128', only: 1, page: { panel: '296x128', fit: 'cover', gravity: 'bottom', rotate: '270' },
    flags: ['--fit', 'cover', '--gravity', 'bottom', '--rotate', '270'] },
  { fixture: 'photo-250x122.png', size: '400x300', only: 1, page: { panel: '400x300', resize: 'nearest' }, flags: ['--resize', 'nearest'] },
  { fixture: 'photo-250x122.png', size: '400x300', only: 1, page: { panel: '400x300', enlarge: false }, flags: ['--no-enlarge'] },
  // Panels of the table: a landscape panel whose RAM rows are 128 pixels
  // gets a 128x296 file with the picture turned into it; one whose RAM runs
  // the other way, mounted upside down and covered with the top kept as
  // the panel is seen.
  { fixture: 'photo-296x128.png', size: null, only: 1, page: { panel: 'panel:waveshare-2.9-v2' },
    flags: ['--panel', 'waveshare-2.9-v2'] },
  { fixture: 'photo-900x500.png', size: null, only: 1,
    page: { panel: 'panel:adafruit-2.9-gray-t5', fit: 'cover', gravity: 'top', rotate: '180' },
    flags: ['--panel', 'adafruit-2.9-gray-t5', '--fit', 'cover', '--gravity', 'top', '--rotate', '180'] },
];

async function testSameBytes(context, url, cases, label) {
  const all = [];
  for (const c of cases) {
    const { page } = await openPage(context, url);
    await setControls(page, c.page);
    await openFile(page, join(fixtures, c.fixture));
    const names = await quantizerNames(page);
    all.push(...names);
    for (const name of c.only ? names.slice(-c.only) : names) {
      await choose(page, name);
      const lui = await download(page, '#download-lui', c.fixture.replace(/\.png$/, '.lui'));
      const want = luimakeFile(c.fixture, c.size, name, c.flags).lui;
      const on = c.size ? `on ${c.size}` : c.flags.includes('--panel') ? 'for the panel' : 'on its own size';
      sameBytes(lui, want, `${label}${c.fixture} ${on} ${c.flags.join(' ') || '(defaults)'}, ${name}: the .lui is luimake's`);
    }
    await page.close();
  }
  return [...new Set(all)];
}

async function testOutputs(context, url) {
  const { page } = await openPage(context, url);
  await openFile(page, join(fixtures, 'photo-320x240.png'));
  const names = await quantizerNames(page);
  const name = names[names.length - 1];
  await choose(page, name);
  const want = luimakeFile('photo-320x240.png', '320x240', name, [], true);
  const header = String(await download(page, '#download-h', 'photo-320x240.h'));
  check(header === want.header, `the C header is luimake --c's, ${name}`,
    `first difference at character ${firstDifference(header, want.header)}`);
  const shown = await page.$eval('#header-text', (e) => e.textContent);
  check(shown === want.header, 'the header shown on the page is the same text');

  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied === want.header, '"Copy C array" puts the header on the clipboard');

  const png = await download(page, '#download-png', 'photo-320x240.lui.png');
  const isPng = png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  check(isPng && png.readUInt32BE(16) === 320 && png.readUInt32BE(20) === 240, 'the PNG preview is a 320x240 PNG');

  // Every quantizer of the core's table is offered, with what it is good for.
  const goodFor = await page.$$eval('#cards .good', (e) => e.map((x) => x.textContent));
  const help = execFileSync(luimake, ['--help'], { encoding: 'utf8' });
  check(names.length >= 3 && names.every((n) => new RegExp(`^\\s+${n}\\b`, 'm').test(help)) &&
    goodFor.every((g) => g.length > 0), `every quantizer luimake offers is shown: ${names.join(', ')}`);

  // Each card says how close its picture looks to the source, by the core's measure.
  const figures = await page.$$eval('#cards .quality', (e) => e.map((x) => x.textContent));
  const parsed = figures.map((f) => /^PSNR ([\d.]+) dB · SSIM (-?[\d.]+)$/.exec(f)).filter(Boolean);
  check(parsed.length === names.length && parsed.every((m) => Number(m[2]) <= 1 && Number(m[1]) > 5) &&
    new Set(parsed.map((m) => m[2])).size > 1, 'every quantizer shows its PSNR and SSIM', figures.join(' | '));

  // A change of a setting converts again at once, and only the chosen card is pressed.
  const sizeBefore = await page.$eval('#cards .card .size', (e) => e.textContent);
  await change(page, 'brightness', '60');
  const sizeAfter = await page.$eval('#cards .card .size', (e) => e.textContent);
  const pressed = await page.$$eval('#cards button[aria-pressed=true]', (e) => e.length);
  check(sizeBefore !== sizeAfter && pressed === 1, 'brightness 60 converts again and one quantizer stays chosen',
    `${sizeBefore} -> ${sizeAfter}, ${pressed} pressed`);

  // A panel that cannot be stored: the core's message, as luimake gives it.
  await page.select('#panel', 'custom');
  await page.evaluate(() => { document.getElementById('width').value = '250'; });
  await change(page, 'height', '121');
  const message = await page.$eval('#size-message', (e) => e.textContent);
  const luimakeMessage = refusal(luimake, ['--size', '250x121', join(fixtures, 'photo-320x240.png')]);
  check(message === luimakeMessage && message.includes('250x120 or 250x122'),
    'a custom size of 250x121 is refused with the sizes that work', `page: ${message}\n       luimake: ${luimakeMessage}`);
  await change(page, 'height', '122');
  check(await page.$eval('#size-message', (e) => e.textContent) === '', '250x122 is taken and the message goes');

  // The panel menu is the core's table, in luimake's order, and a panel
  // larger than a file is taken, to be stored as bands (whose bytes the
  // custom 800x480 panel below holds to luimake's).
  const listed = execFileSync(luimake, ['--list-panels'], { encoding: 'utf8', env: luimakeEnv })
    .split('\n').filter((l) => /^\S+: RAM /.test(l)).map((l) => l.slice(0, l.indexOf(':')));
  const offered = await page.$$eval('#panel-table option', (o) => o.map((x) => x.value.replace(/^panel:/, '')));
  check(listed.length > 10 && offered.join() === listed.join(), `the panel menu is luimake's table of ${listed.length} panels`,
    `page: ${offered.join(', ')}\n       luimake: ${listed.join(', ')}`);
  await change(page, 'panel', 'panel:waveshare-4.26');
  const big = await page.$eval('#size-message', (e) => e.textContent);
  check(big === '', 'an 800x480 panel is taken, as luimake takes it, to be stored as bands', `page: ${big}`);
  const note = await page.$eval('#panel-note', (e) => e.textContent);
  check(note.includes('0x24 LUIDEC_PLANE_LOW, 0x26 LUIDEC_PLANE_HIGH'), 'a chosen panel shows the layout of each RAM write', note);
  await page.close();
}

async function testChecking(context, url) {
  const { page } = await openPage(context, url);
  const good = luimakeFile('photo-320x240.png', '320x240', 'ordered', ['--method', 'rle']).lui;
  const shown = await drop(page, 'good.lui', good);
  check(shown === `good.lui: 320 × 240, RLE, ${good.length} bytes`, 'a good .lui dropped on the page is shown with its size and method', shown);
  const badCount = Buffer.from(good);
  badCount[20] = 0;
  const faults = [
    { name: 'count.lui', bytes: badCount },
    { name: 'short.lui', bytes: good.subarray(0, good.length - 1) },
    { name: 'magic.lui', bytes: Buffer.concat([Buffer.from('luix'), good.subarray(4)]) },
    { name: 'tiny.lui', bytes: good.subarray(0, 11) },
  ];
  const dir = mkdtempSync(join(work, 'bad-'));
  for (const f of faults) {
    writeFileSync(join(dir, f.name), f.bytes);
    const want = refusal(luiview, ['--check', join(dir, f.name)]).replace(/^.*?: /, '');
    const got = await drop(page, f.name, f.bytes);
    const cls = await page.$eval('#check-result', (e) => e.className);
    check(got === `${f.name}: ${want}` && cls === 'bad', `a malformed ${f.name} is refused with the decoder's fault and offset: ${want}`,
      `page: ${got}`);
  }
  // Through the file input too, which a .lui opens as well as a picture.
  writeFileSync(join(dir, 'good.lui'), good);
  await openFile(page, join(dir, 'good.lui'), 'checks');
  check((await page.$eval('#check-result', (e) => e.textContent)).startsWith('good.lui: 320 × 240'), 'a .lui opened with the file chooser is checked');
  await page.close();
}

// A custom panel larger than a file holds: the page's bands and their table
// are luimake's, and bands dropped on the page are checked as luiview checks
// them and shown as one picture.
async function testBands(context, url) {
  const fixture = 'photo-900x500.png';
  const stem = fixture.replace(/\.png$/, '');
  const { page } = await openPage(context, url);
  await setControls(page, { panel: 'custom', width: '800', height: '480' });
  await openFile(page, join(fixtures, fixture));
  const names = [`${stem}.0.lui`, `${stem}.1.lui`, `${stem}.bands`];
  let made = null;
  for (const name of ['search', 'floyd']) {
    await choose(page, name);
    const size = await page.$eval(`#cards .card[data-quantizer="${name}"] .size`, (e) => e.textContent);
    const files = await downloadAll(page, '#download-lui', names);
    const dir = mkdtempSync(join(work, 'bands-'));
    execFileSync(luimake, ['--quiet', '--size', '800x480', '-q', name, '--c', '-o', join(dir, `${stem}.lui`), join(fixtures, fixture)],
      { env: luimakeEnv });
    made = dir;
    names.forEach((n, i) => sameBytes(files[i], readFileSync(join(dir, n)), `800x480 custom panel, ${name}: ${n} is luimake's`));
    check(/ in 2 bands · /.test(size), `the ${name} card says the picture is stored in 2 bands`, size);
    // The bands' C header, downloaded and shown, is luimake --c's.
    const want = readFileSync(join(dir, `${stem}.h`), 'utf8');
    const header = String(await download(page, '#download-h', `${stem}.h`));
    const shown = await page.$eval('#header-text', (e) => e.textContent);
    check(header === want && shown === want, `800x480 custom panel, ${name}: the bands' C header is luimake --c's`,
      `first difference at character ${firstDifference(header, want)} (shown: ${firstDifference(shown, want)})`);
  }
  const png = await download(page, '#download-png', `${stem}.bands.png`);
  check(png.readUInt32BE(16) === 800 && png.readUInt32BE(20) === 480, 'the PNG preview of bands is the whole 800x480 picture');

  // luimake's bands back into the page, with their table and alone.
  const file = (n) => ({ name: n, bytes: readFileSync(join(made, n)) });
  const view = execFileSync(luiview, ['--check', join(made, `${stem}.bands`)], { encoding: 'utf8' });
  const bytes = readFileSync(join(made, names[0])).length + readFileSync(join(made, names[1])).length;
  const shown = await dropMany(page, [file(names[2]), file(names[1]), file(names[0])]);
  const canvas = await page.$eval('#check-canvas', (c) => [c.width, c.height]);
  check(shown === `${stem}.bands: 800 × 480 in 2 bands, ${bytes} bytes` && canvas.join('x') === '800x480' &&
    view.includes(': 800x480 in 2 bands,'), 'a band table dropped with its bands is checked and shown as one picture', `${shown}; luiview: ${view}`);
  const alone = await dropMany(page, [file(names[1]), file(names[0])]);
  check(alone === `${names[1]}, ${names[0]}: 800 × 480 in 2 bands, ${bytes} bytes`, 'the bands dropped alone are the same picture', alone);

  // A band of another picture: luiview's fault, the table's line and the band named.
  const other = luimakeFile('photo-320x240.png', '320x240', 'floyd', []).lui;
  const bad = mkdtempSync(join(work, 'badbands-'));
  for (const n of names) writeFileSync(join(bad, n), n === names[1] ? other : readFileSync(join(made, n)));
  const want = refusal(luiview, ['--check', join(bad, names[2])]).replace(/^.*?\.bands: /, '');
  const got = await dropMany(page, names.map((n) => ({ name: n, bytes: readFileSync(join(bad, n)) })));
  check(got === `${names[2]}: ${want}` && want.startsWith('line 4: ') &&
    await page.$eval('#check-result', (e) => e.className) === 'bad', `a band of another width is refused as luiview refuses it: ${want}`, `page: ${got}`);
  const missing = await dropMany(page, [file(names[2]), file(names[0])]);
  check(missing === `${names[2]}: line 4: ${names[1]}: not among the files opened`, 'a band the table names but not dropped is named', missing);
  await page.close();
}

// A picture comes in by every way the page offers, not only the file input.
async function testWaysIn(context, url) {
  const bytes = [...readFileSync(join(fixtures, 'photo-296x128.png'))];
  for (const way of ['drop', 'paste']) {
    const { page } = await openPage(context, url);
    const before = await counter(page, 'conversions');
    await page.evaluate((w, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'shot.png', { type: 'image/png' }));
      const event = w === 'drop' ? new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true })
        : new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
    }, way, bytes);
    await waitCounter(page, 'conversions', before);
    const status = await page.$eval('#status', (e) => e.textContent);
    check(status.startsWith('shot: 320 × 240'), `a picture comes in by ${way === 'drop' ? 'drag and drop' : 'pasting'}`, status);
    await page.close();
  }
}

// Zoom changes only the view: whole pixels, unsmoothed. The panel's own
// colours are drawn for each level, and the quantizers aim at their grays.
async function testView(context, url) {
  const { page } = await openPage(context, url);
  await openFile(page, join(fixtures, 'photo-320x240.png'));
  await page.evaluate(() => {
    const zoom = document.getElementById('zoom');
    zoom.value = '8';
    zoom.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const shown = await page.$eval('#cards canvas', (c) => [c.getBoundingClientRect().width, getComputedStyle(c).imageRendering]);
  check(shown[0] === 8 * 320 && shown[1] === 'pixelated', 'zoom 8x shows each pixel as an 8x8 square, unsmoothed', shown.join(' '));
  const colourOf = () => page.$$eval('#cards canvas', (cs) => {
    const c = cs[cs.length - 1];
    return [...c.getContext('2d').getImageData(0, 0, c.width, c.height).data];
  });
  const before = await counter(page, 'conversions');
  await page.evaluate(() => {
    document.getElementById('palette-custom').click();
  });
  await waitCounter(page, 'conversions', before);
  const custom = await colourOf();
  const colours = await page.$$eval('#colours input', (inputs) => inputs.map((i) => i.value));
  const hex = (px, i) => '#' + px.slice(4 * i, 4 * i + 3).map((v) => v.toString(16).padStart(2, '0')).join('');
  let inColours = true;
  const used = new Set();
  for (let i = 0; i < custom.length / 4; i++) {
    inColours = inColours && colours.includes(hex(custom, i));
    used.add(hex(custom, i));
  }
  check(inColours && used.size >= 2 && !(await page.$eval('#colours', (e) => e.hidden)),
    'the panel\'s colours draw each level in its colour', [...used].join(' '));
  await page.close();
}

// The panel's own colours: the quantizers aim at the core's gray of each,
// which the page says, so every quantizer's .lui is luimake's with those
// grays as --levels, for grays and for tints alike; colours whose grays do
// not fall from level 0 to level 3 are refused with the reason.
async function testPanelGrays(context, url) {
  const cases = [
    { colours: ['#e6e6e6', '#969696', '#5a5a5a', '#141414'], grays: '230,150,90,20' },
    { colours: ['#dfe8c8', '#9aaa78', '#4c5a38', '#1a2412'], grays: null },
  ];
  for (const c of cases) {
    const { page } = await openPage(context, url);
    await page.evaluate((cs) => {
      document.getElementById('palette-custom').checked = true;
      document.getElementById('colours').hidden = false;
      cs.forEach((v, i) => { document.getElementById('colour' + i).value = v; });
    }, c.colours);
    await openFile(page, join(fixtures, 'photo-320x240.png'));
    const note = await page.$eval('#colours-note', (e) => e.textContent);
    const said = /aim at their grays: (\d+), (\d+), (\d+), (\d+)\./.exec(note);
    const grays = said ? said.slice(1).join(',') : '';
    check(said && (c.grays === null || grays === c.grays), `the page says which grays it aims at: ${grays}`, note);
    for (const name of await quantizerNames(page)) {
      await choose(page, name);
      const lui = await download(page, '#download-lui', 'photo-320x240.lui');
      const want = luimakeFile('photo-320x240.png', '320x240', name, ['--levels', grays]).lui;
      sameBytes(lui, want, `the panel's colours ${c.colours.join(' ')}, ${name}: the .lui is luimake --levels ${grays}'s`);
    }
    await page.close();
  }
  const { page } = await openPage(context, url);
  await openFile(page, join(fixtures, 'photo-320x240.png'));
  await page.evaluate(() => {
    document.getElementById('colour0').value = '#404040';
    document.getElementById('colour1').value = '#808080';
  });
  const before = await counter(page, 'conversions');
  await page.evaluate(() => document.getElementById('palette-custom').click());
  await waitCounter(page, 'conversions', before);
  const message = await page.$eval('#colours-message', (e) => e.textContent);
  check(message.startsWith('The colours\' grays, 64, 128,') && message.includes('must fall from level 0 to level 3'),
    'colours whose grays rise are refused with the reason', message);
  await page.close();
}

async function testKeyboard(context, url) {
  const { page } = await openPage(context, url);
  await openFile(page, join(fixtures, 'photo-320x240.png'));
  // Every control has a name a screen reader can say.
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input:not([hidden]), select, canvas')]
    .filter((el) => el.offsetParent !== null)
    .filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label') && !el.textContent.trim())
    .map((el) => el.id || el.outerHTML.slice(0, 60)));
  check(unnamed.length === 0, 'every visible control has a label', unnamed.join(', '));
  // Tab reaches the controls in reading order, each with a visible focus ring.
  await page.focus('body');
  const order = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return { id: el.id || (el.closest('.card') ? `card:${el.closest('.card').dataset.quantizer}` : el.tagName),
        ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 };
    }));
  }
  const ids = order.map((o) => o.id);
  const at = (id) => ids.indexOf(id);
  const firstCard = ids.find((id) => id.startsWith('card:'));
  check(at('choose') === 0 && at('choose') < at('panel') && at('panel') < at('brightness') && at('method') < ids.indexOf(firstCard),
    'Tab goes from "Open a file" through the settings to the quantizers', ids.join(' '));
  const controls = order.filter((o) => o.id !== 'BODY');
  check(controls.every((o) => o.ring), 'every focused control shows a focus ring',
    controls.filter((o) => !o.ring).map((o) => o.id).join(' '));
  // A quantizer is chosen from the keyboard.
  const second = (await quantizerNames(page))[1];
  await page.focus(`#cards .card[data-quantizer="${second}"] button`);
  await page.keyboard.press('Enter');
  const chosen = await page.waitForFunction((n) => document.getElementById('output').dataset.quantizer === n,
    { timeout: 5000 }, second).then(() => true, () => false);
  check(chosen, `Enter on a quantizer's button chooses it (${second})`);
  await page.close();
}

async function screenshots(context, url) {
  mkdirSync(shots, { recursive: true });
  for (const [name, viewport] of [['web-desktop.png', { width: 1440, height: 900 }], ['web-phone.png', { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }]]) {
    const { page } = await openPage(context, url, viewport);
    await openFile(page, join(fixtures, 'photo-320x240.png'));
    await choose(page, (await quantizerNames(page))[0]);
    if (viewport.isMobile) await page.$eval('#results', (e) => e.scrollIntoView());
    const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
    check(fits, `the page fits a ${viewport.width}-pixel-wide screen without sideways scrolling`);
    await page.screenshot({ path: join(shots, name) });
    await page.close();
  }
  console.log(`     screenshots in ${shots}`);
}

// --- The run --------------------------------------------------------------------

const { proxy, seen: outside, port: proxyPort } = await recordingProxy();
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${join(work, 'profile')}`,
    // The browser's autofill asks its server about every form it sees, in
    // the page's context: a request of the browser's, not of the page.
    '--disable-features=AutofillServerCommunication',
  ],
});
const { server, origin } = await serve(join(webBuild, 'site'));
try {
  const url = `${origin}/index.html`;
  const context = await browser.createBrowserContext({
    proxyServer: `http://127.0.0.1:${proxyPort}`,
    proxyBypassList: ['127.0.0.1'],
    downloadBehavior: { policy: 'allow', downloadPath: downloads },
  });
  await context.overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  // One page kept open through the whole run, with all its requests recorded.
  const { page, requests, errors } = await openPage(context, url);
  await openFile(page, join(fixtures, 'photo-320x240.png'));

  await testSameBytes(context, url, sameBytesCases, '');
  await testOutputs(context, url);
  await testChecking(context, url);
  await testBands(context, url);
  await testWaysIn(context, url);
  await testView(context, url);
  await testPanelGrays(context, url);
  await testKeyboard(context, url);
  await screenshots(context, url);

  const foreign = requests.filter((u) => !u.startsWith(origin + '/') && !/^(data|blob):/.test(u));
  check(foreign.length === 0 && outside.length === 0,
    `nothing is asked of any other origin (the page's own requests: ${[...new Set(requests.map((u) => u.replace(origin + '/', '')))].join(', ')})`,
    [...foreign, ...outside].join(' '));
  check(errors.length === 0, 'no error in the page\'s console', errors.join(' | '));

  // The one-file page, straight from disk.
  const single = pathToFileURL(join(webBuild, 'single/graypak.html')).href;
  await testSameBytes(context, single, sameBytesCases.slice(0, 1), 'one-file page: ');

  const weight = report(join(webBuild, 'site'));
  console.log(weight.text);
  check(weight.total <= 150 * 1024, `the page weighs ${(weight.total / 1024).toFixed(1)} KB gzipped, at most 150 KB`);
} catch (err) {
  check(false, 'the run went to its end', err.stack);
} finally {
  await browser.close();
  server.kill();
  proxy.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
