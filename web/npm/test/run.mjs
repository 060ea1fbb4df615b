// The npm package's tests, on the package as it would be published: the
// folder web/build assembled is packed with `npm pack`, the tarball is
// installed into a scratch project, and node's test runner runs the tests
// there, so that what they import is what a user's `npm install` gets (the
// files list, the exports map, the wasm inside). Prints the package's size.
//
//   node web/npm/test/run.mjs
//
// It needs web/build's output (build-web/, or $WEB_BUILD), luimake and
// luiview (build/, or $NATIVE_BUILD) and web/node_modules (./deps web:
// typescript for the types, puppeteer-core and Chromium for the browser).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const here = import.meta.dirname;
const root = resolve(here, '../../..');
const webBuild = resolve(root, process.env.WEB_BUILD || 'build-web');
const nativeBuild = resolve(root, process.env.NATIVE_BUILD || 'build');
const work = mkdtempSync(join(tmpdir(), 'graypak-npm-'));

let status = 1;
try {
  const [packed] = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', work],
    { cwd: join(webBuild, 'npm'), encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] }));
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  console.log(`${packed.filename}: ${kb(packed.size)} packed, ${kb(packed.unpackedSize)} unpacked, ` +
    `${packed.entryCount} files: ${packed.files.map((f) => f.path).sort().join(', ')}`);

  const project = join(work, 'project');
  mkdirSync(join(project, 'test'), { recursive: true });
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', join(work, packed.filename)],
    { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });

  const tests = readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort();
  for (const f of [...tests, 'helpers.mjs']) copyFileSync(join(here, f), join(project, 'test', f));
  const run = spawnSync(process.execPath, ['--test', '--test-concurrency=2', '--test-reporter=tap', ...tests.map((f) => join('test', f))], {
    cwd: project,
    stdio: 'inherit',
    env: {
      ...process.env,
      GRAYPAK_ROOT: root,
      LUIMAKE: join(nativeBuild, 'luimake'),
      LUIVIEW: join(nativeBuild, 'luiview'),
      WEB_MODULES: join(root, 'web/node_modules'),
      // The package has the built-in table of panels alone: luimake is kept
      // from a table of the user's own, which it would read over it.
      XDG_CONFIG_HOME: join(work, 'config'),
    },
  });
  status = run.status ?? 1;
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
