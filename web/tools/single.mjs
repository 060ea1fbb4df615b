// Makes the one-file page: index.html with its style sheet, its script and
// the worker (the module, with the WebAssembly inside it, then worker.js)
// written into it, so that it opens straight from disk.
//
//   node single.mjs PAGE_DIR SINGLE_MODULE_JS OUT_HTML
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [pageDir, moduleJs, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
const worker = read(moduleJs) + '\n' + read(join(pageDir, 'worker.js'));
for (const [name, text] of [['the worker', worker], ['app.js', read(join(pageDir, 'app.js'))]]) {
  if (/<\/script/i.test(text)) throw new Error(`${name} holds "</script", which would end its element`);
}

let html = read(join(pageDir, 'index.html'));
const swap = (from, to) => {
  if (!html.includes(from)) throw new Error(`index.html no longer holds ${from}`);
  html = html.replace(from, () => to);
};
// Inline code needs its own policy; the worker is started from a blob.
swap(/content="default-src[^"]*"/.exec(html)[0],
  'content="default-src \'none\'; script-src \'unsafe-inline\' \'wasm-unsafe-eval\'; ' +
  'worker-src blob:; img-src blob: data:; style-src \'unsafe-inline\'"');
swap('<link rel="stylesheet" href="style.css">', `<style>\n${read(join(pageDir, 'style.css'))}</style>`);
swap('<script src="app.js" defer></script>\n', '');
swap('</body>', `<script type="text/plain" id="worker-source">${worker}</script>\n` +
  `<script>\n${read(join(pageDir, 'app.js'))}</script>\n</body>`);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
