// The package's entry for browsers, in headless Chromium: the page imports
// the module the exports map gives browsers, init() loads the wasm from each
// kind of source it takes, and make and decode give what luimake and
// luiview give. The scratch project is served as it is installed.
import assert from 'node:assert/strict';
import { createReadStream, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';
import { luiFile, luimakeMake, luiview, refusal, scene, webModules, work } from './helpers.mjs';

const project = process.cwd();
const pkg = JSON.parse(readFileSync(join(project, 'node_modules/graypak/package.json'), 'utf8'));
const browserEntry = `/node_modules/graypak/${pkg.exports['.'].browser.default.replace(/^\.\//, '')}`;
const wasm = '/node_modules/graypak/dist/graypak-core.wasm';

let server;
let origin;
let browser;
before(async () => {
  const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
  server = createServer((req, res) => {
    const path = normalize(join(project, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (req.url === '/') {
      res.writeHead(200, { 'content-type': 'text/html' }).end(
        `<!doctype html><link rel="icon" href="data:,"><script type="importmap">{"imports": {"graypak": "${browserEntry}"}}</script>`);
    } else if (!path.startsWith(project) || !types[extname(path)]) {
      res.writeHead(404).end();
    } else {
      res.writeHead(200, { 'content-type': types[extname(path)] });
      createReadStream(path).on('error', () => res.end()).pipe(res);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const puppeteer = createRequire(join(webModules, 'package.json'))('puppeteer-core');
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', `--user-data-dir=${join(work, 'profile')}`,
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
});
after(async () => {
  await browser?.close();
  server?.close();
});

const pixels = scene(250, 122);
const options = { size: '296x128', fit: 'cover', quantizer: 'floyd', background: '#204060' };

// In a new page: what make and decode give once init(source) has resolved,
// and what make said before it.
async function inPage(source) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/`);
  const got = await page.evaluate(async (source, wasm, pixels, options) => {
    const graypak = await import('graypak');
    let early = '';
    try {
      graypak.make(new Uint8Array(4), 1, 1);
    } catch (err) {
      early = err.message;
    }
    const sources = {
      default: undefined,
      url: () => new URL(wasm, location.href),
      text: () => wasm,
      response: () => fetch(wasm),
      bytes: async () => new Uint8Array(await (await fetch(wasm)).arrayBuffer()),
      module: async () => WebAssembly.compile(await (await fetch(wasm)).arrayBuffer()),
    };
    await graypak.init(await sources[source]?.());
    await graypak.init();
    const bytes = graypak.make(new Uint8Array(pixels), 250, 122, options);
    let fault = null;
    try {
      graypak.decode(bytes.subarray(0, 40));
    } catch (err) {
      fault = { kind: err.name, message: err.message, code: err.code, isError: err instanceof graypak.LuiFormatError };
    }
    return { early, bytes: Array.from(bytes), levels: Array.from(graypak.decode(bytes).data), fault };
  }, source, wasm, Array.from(pixels), options);
  await page.close();
  assert.deepEqual(errors, []);
  return got;
}

test('in a browser, init() loads the core from each source it takes, and make gives luimake\'s file', async () => {
  const want = luimakeMake(pixels, 250, 122, options);
  const { decode } = await import('graypak');
  const fault = refusal(luiview, ['--check', luiFile(want.lui.subarray(0, 40))]).message.replace(/^.*?: /, '');
  for (const source of ['default', 'url', 'text', 'response', 'bytes', 'module']) {
    const got = await inPage(source);
    assert.match(got.early, /not loaded yet: await init\(\) first/, source);
    assert.deepEqual(Uint8Array.from(got.bytes), want.lui, source);
    assert.deepEqual(Uint8Array.from(got.levels), decode(want.lui).data, source);
    assert.deepEqual(got.fault, { kind: 'LuiFormatError', message: fault, code: 'LUIDEC_LENGTH_MISMATCH', isError: true }, source);
  }
});
