// The package's types, checked by tsc as a user's program would use them:
// as an ES module and through require(), with neither the DOM's types nor
// Node's, where every name the core's tables (and its table of panels) have
// is a name the types take and no other, and wrong names and options do not
// compile.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { panels, tables } from 'graypak';
import { webModules } from './helpers.mjs';

const program = `
import { cHeader, decode, init, LuiFormatError, make, makeBands, makeDetailed, panels, tables } from 'graypak';
import type { Decoded, Layout, Made, MakeOptions, Panel, PanelName, Quantizer } from 'graypak';

await init();
const pixels = new Uint8ClampedArray(4 * 4 * 4);
const options: MakeOptions = { size: '320x240', fit: 'cover', gravity: 'attention', quantizer: 'floyd', rotate: 90 };
const bytes: Uint8Array = make(pixels, 4, 4, options);
const made: Made = makeDetailed(new Uint8Array(16), 4, 4, { size: [4, 4], method: 'rle', channels: 1, enlarge: false });
const decoded: Decoded = decode(made.bytes.buffer as ArrayBuffer, { layout: 'planes' });
const header: string = cHeader(bytes, 'photo.lui', { array: 'photo' });
const first: Quantizer = tables.quantizers[0].name;
const layout: Layout = tables.layouts[0].name;
const panel: Panel = panels[0];
const name: PanelName = panel.name;
const bands: Uint8Array[] = makeBands(pixels, 4, 4, { panel: 'waveshare-4.26', fit: 'cover' });
const ram: Layout = panel.writes[0].layout;
make(pixels, 4, 4, { panel: 'waveshare-2.9-v2' });
try {
  decode(bytes);
} catch (err) {
  if (err instanceof LuiFormatError) throw new Error(err.code + err.text + (err.offset + 1));
}
export const used = [decoded.data.length, header.length, first, layout, name, bands.length, ram];

// @ts-expect-error: no such quantizer
make(pixels, 4, 4, { quantizer: 'flyod' });
// @ts-expect-error: no such option
make(pixels, 4, 4, { sise: '4x4' });
// @ts-expect-error: quarter turns only
make(pixels, 4, 4, { rotate: 45 });
// @ts-expect-error: a size is 'WxH' or [width, height]
make(pixels, 4, 4, { size: 320 });
// @ts-expect-error: pixels are bytes
make([0, 0, 0, 0], 1, 1);
// @ts-expect-error: no such layout
decode(bytes, { layout: 'nibbles' });
// @ts-expect-error: no such panel
make(pixels, 4, 4, { panel: 'waveshare-2.9' });
`;

const required = `
import graypak = require('graypak');
const bytes: Uint8Array = graypak.make(new Uint8Array(4), 1, 1, { quantizer: 'nodither' });
export const width: number = graypak.decode(bytes).width;
// @ts-expect-error: no such light
graypak.make(new Uint8Array(4), 1, 1, { light: 'dim' });
`;

// Each table's names as the keys of a Record of its union: a name the types
// lack is an excess property, a name only the types have a missing one.
const unions = {
  quantizers: 'Quantizer', lights: 'Light', methods: 'Method', fits: 'Fit', grayModes: 'GrayMode',
  resizes: 'Resize', gravities: 'Gravity', layouts: 'Layout',
};
const exhaustive = `import type { ${Object.values(unions).join(', ')}, PanelName } from 'graypak';\n` +
  Object.entries(unions).map(([table, type]) =>
    `export const ${table}: Record<${type}, true> = { ${tables[table].map((r) => `'${r.name}': true`).join(', ')} };\n`).join('') +
  `export const panels: Record<PanelName, true> = { ${panels.map((p) => `'${p.name}': true`).join(', ')} };\n`;

test('tsc takes the package\'s types, as import and as require, and refuses wrong names', () => {
  assert.deepEqual(Object.keys(unions).sort(), Object.keys(tables).sort(), 'a union for every table');
  const dir = mkdtempSync(join(process.cwd(), 'types-'));
  writeFileSync(join(dir, 'program.mts'), program);
  writeFileSync(join(dir, 'required.cts'), required);
  writeFileSync(join(dir, 'tables.mts'), exhaustive);
  writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022',
      lib: ['es2022'], types: [],
    },
    files: ['program.mts', 'required.cts', 'tables.mts'],
  }));
  const tsc = spawnSync(process.execPath, [join(webModules, 'typescript/bin/tsc'), '-p', dir], { encoding: 'utf8' });
  assert.equal(tsc.status, 0, tsc.stdout + tsc.stderr);
});
