// Writes the npm package's folder from its sources and the two builds of the
// module (web/CMakeLists.txt runs it):
//
//   node assemble.mjs NPM_SOURCES PROJECT_VERSION ESM_GLUE CJS_GLUE OUT_DIR
//
// OUT_DIR/package.json and README.md, and in dist/ the entries, the API as
// an ES module and as CommonJS (written from the one source), the types for
// each, the two glues and the wasm they share.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

const [sources, projectVersion, esmGlue, cjsGlue, out] = process.argv.slice(2);
const fail = (why) => {
  console.error(`assemble.mjs: ${why}`);
  process.exit(1);
};

// The package's version is the project's, in the three parts npm wants.
const pkg = JSON.parse(readFileSync(join(sources, 'package.json'), 'utf8'));
const want = projectVersion.split('.').concat(['0', '0']).slice(0, 3).join('.');
if (pkg.version !== want) fail(`web/npm/package.json says version ${pkg.version}; the project is ${projectVersion}, so ${want}`);

// Both glues were linked from the same objects, for the one wasm shipped.
const wasmOf = (glue) => join(dirname(glue), basename(glue).replace(/\.m?js$/, '.wasm'));
if (!readFileSync(wasmOf(esmGlue)).equals(readFileSync(wasmOf(cjsGlue)))) fail('the two builds made different wasm');

// The API's CommonJS copy: the source imports nothing and ends in its one
// export list, which becomes module.exports.
const api = readFileSync(join(sources, 'src/api.mjs'), 'utf8');
const exportList = /\nexport (\{[^}]*\});\n$/.exec(api);
if (!exportList || /^\s*(import|export)\b/m.test(api.slice(0, exportList.index))) {
  fail('src/api.mjs must import nothing and end in one export list');
}
const apiCjs = `'use strict';\n${api.slice(0, exportList.index)}\nmodule.exports = ${exportList[1]};\n`;

rmSync(out, { recursive: true, force: true });
const dist = join(out, 'dist');
mkdirSync(dist, { recursive: true });
copyFileSync(join(sources, 'package.json'), join(out, 'package.json'));
copyFileSync(join(sources, 'README.md'), join(out, 'README.md'));
for (const f of ['api.mjs', 'node.mjs', 'node.cjs', 'browser.mjs']) copyFileSync(join(sources, 'src', f), join(dist, f));
writeFileSync(join(dist, 'api.cjs'), apiCjs);
// The same declarations describe both: the .d.mts for import, the .d.cts for
// require, so that TypeScript takes each module for what it is.
copyFileSync(join(sources, 'index.d.ts'), join(dist, 'index.d.mts'));
copyFileSync(join(sources, 'index.d.ts'), join(dist, 'index.d.cts'));
copyFileSync(esmGlue, join(dist, 'graypak-core.mjs'));
copyFileSync(cjsGlue, join(dist, 'graypak-core.cjs'));
copyFileSync(wasmOf(esmGlue), join(dist, 'graypak-core.wasm'));
