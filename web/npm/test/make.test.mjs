// make() against luimake built from the same tree: for the same pixels
// (written as a PNG for luimake) and the same options, the same bytes, the
// same size and method as luimake reports, and the background luiview reads;
// makeBands against luimake's bands, panels against its --list-panels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { describe, test } from 'node:test';
import { make, makeBands, makeDetailed, panels, tables } from 'graypak';
import { luimake, luimakeBands, luimakeMake, luiviewCheck, photo, scene } from './helpers.mjs';

const sample = photo();
const pictures = {
  photo: { ...sample, channels: 3 },
  scene250x122: { width: 250, height: 122, pixels: scene(250, 122, 4), channels: 4 },
  scene900x500: { width: 900, height: 500, pixels: scene(900, 500, 3), channels: 3 },
  scene37x23: { width: 37, height: 23, pixels: scene(37, 23, 4), channels: 4 },
  scene700x500: { width: 700, height: 500, pixels: scene(700, 500, 4), channels: 4 },
  scene1x1: { width: 1, height: 1, pixels: scene(1, 1, 4), channels: 4 },
};
for (const c of [1, 2, 3, 4]) pictures[`scene64x40/${c}`] = { width: 64, height: 40, pixels: scene(64, 40, c), channels: c };

const names = (table) => tables[table].map((r) => r.name);
const cases = [
  // Every quantizer on the photo at its own size.
  ...names('quantizers').map((quantizer) => ['photo', { quantizer }]),
  // Every light the halftones mix in, and every method.
  ...names('lights').flatMap((light) => [['photo', { light, quantizer: 'floyd' }], ['scene250x122', { light }]]),
  ...names('methods').map((method) => ['photo', { method, quantizer: 'nodither' }]),
  // Rows that start inside a byte (250 wide), over every background kind.
  ['scene250x122', {}],
  ['scene250x122', { background: 'black', quantizer: 'ordered8' }],
  ['scene250x122', { background: '#3366cc', gray: 'average' }],
  ['scene250x122', { background: 'grey', light: 'linear', quantizer: 'atkinson' }],
  // The tone options, at the ends of their ranges too.
  ['photo', { normalize: true, quantizer: 'sierra' }],
  ['photo', { gamma: 2.2, contrast: 40, brightness: -20 }],
  ['photo', { gamma: 0.1, contrast: -100, brightness: 100, quantizer: 'bluenoise' }],
  ['photo', { gamma: 10, contrast: 100, brightness: -100, invert: true, quantizer: 'diffuse' }],
  ['photo', { invert: true, gray: 'average', method: 'rle', quantizer: 'ordered' }],
  // Resized by the core: every fit, where cover crops, turns.
  ...names('fits').map((fit) => ['scene900x500', { size: '296x128', fit }]),
  ['scene900x500', { size: [296, 128], fit: 'cover', gravity: 'attention' }],
  ['scene900x500', { size: '296x128', fit: 'cover', gravity: 'bottom', rotate: 270 }],
  ['scene900x500', { size: '128x296', fit: 'cover', gravity: 'left', rotate: 90 }],
  ['photo', { size: '240x320', rotate: 90, light: 'linear' }],
  ['photo', { size: '320x240', rotate: 180 }],
  // Enlarged: smoothly, by whole pixels, and not at all.
  ['scene37x23', { size: '250x122' }],
  ['scene37x23', { size: '250x122', fit: 'cover', resize: 'nearest' }],
  ['scene37x23', { size: '250x122', enlarge: false }],
  ['scene37x23', { size: '250x124', enlarge: false, fit: 'stretch', background: 'black' }],
  // No size: the picture's own, trimmed to a multiple of 4 pixels, or the
  // largest within 320x240 of its shape, or widened.
  ['scene37x23', {}],
  ['scene700x500', {}],
  ['scene1x1', {}],
  // Panels of the table: the file is the RAM's size, the picture laid out
  // as the panel is seen and turned into the RAM's order (90, 270, none),
  // the gravity and the rotation taken as seen.
  ['scene900x500', { panel: 'waveshare-2.9-v2' }],
  ['scene900x500', { panel: 'waveshare-2.9-v2', fit: 'cover', gravity: 'top' }],
  ['photo', { panel: 'waveshare-3.7', fit: 'cover', rotate: 90 }],
  ['scene250x122', { panel: 'ssd1322-256x64', quantizer: 'nodither' }],
  // The panel's own grays: uneven, and close to white and black.
  ['photo', { levels: [232, 205, 80, 30] }],
  ['scene900x500', { size: '296x128', levels: [255, 254, 1, 0], quantizer: 'floyd' }],
  // Gray, gray and alpha, RGB and RGBA pixels of the same picture.
  ...[1, 2, 3, 4].map((c) => [`scene64x40/${c}`, { channels: c, size: '120x80', fit: 'cover' }]),
];

describe('make gives luimake\'s file', () => {
  for (const [picture, options] of cases) {
    test(`${picture} ${JSON.stringify(options)}`, () => {
      const { width, height, pixels, channels } = pictures[picture];
      const opts = { ...options, channels: options.channels ?? channels };
      const want = luimakeMake(pixels, width, height, opts);
      const made = makeDetailed(pixels, width, height, opts);
      assert.deepEqual(made.bytes, want.lui);
      assert.deepEqual([made.width, made.height, made.method, made.bytes.length],
        [want.width, want.height, want.method, want.bytes]);
      assert.equal(made.background, luiviewCheck(made.bytes).background);
    });
  }
});

describe('makeBands gives luimake\'s bands of a panel larger than a file', () => {
  for (const options of [
    { panel: 'waveshare-4.26' },
    { panel: 'waveshare-4.26', fit: 'cover', gravity: 'bottom', quantizer: 'floyd' },
    { size: '800x480', method: 'rle', quantizer: 'ordered8' },
  ]) {
    test(JSON.stringify(options), () => {
      const { width, height, pixels } = pictures.photo;
      const opts = { ...options, channels: 3 };
      const want = luimakeBands(pixels, width, height, opts);
      assert.equal(want.length, 2, '800x480: two bands of 240 rows');
      assert.deepEqual(makeBands(pixels, width, height, opts), want);
    });
  }
  test('a panel one file holds is one file, make\'s', () => {
    const { width, height, pixels } = pictures.scene900x500;
    const opts = { panel: 'waveshare-2.9-v2', channels: 3 };
    assert.deepEqual(makeBands(pixels, width, height, opts), [make(pixels, width, height, opts)]);
  });
});

test('panels is the table luimake --list-panels lists', () => {
  const listed = execFileSync(luimake, ['--list-panels'], { encoding: 'utf8' }).trim().split(/\n(?=\S)/);
  assert.deepEqual(panels.map((p) => p.name), listed.map((block) => block.split(':')[0]));
  for (const [i, block] of listed.entries()) {
    const [head, ...lines] = block.split('\n');
    const p = panels[i];
    const grays = p.grays ? `grays ${p.grays.join(',')}` : 'grays not measured';
    assert.equal(head, `${p.name}: RAM ${p.ramWidth}x${p.ramHeight}, seen ${p.seenWidth}x${p.seenHeight} (turn ${p.turn}), ${p.family}, ${grays}`);
    const stored = /^ {4}\(stored as (\d+) bands\)$/.exec(lines[0]);
    assert.equal(p.bands, stored ? Number(stored[1]) : 1, p.name);
    const writes = lines.filter((l) => !l.startsWith('    (')).map((l) => l.trim().split(/ +/));
    assert.deepEqual(writes, p.writes.map((w) => [w.command || 'data', w.layout, w.cName]), p.name);
  }
});

test('make returns makeDetailed\'s bytes, and takes clamped pixels as a canvas gives them', () => {
  const { width, height, pixels } = pictures.scene250x122;
  const detailed = makeDetailed(pixels, width, height, { quantizer: 'floyd' });
  assert.deepEqual(make(new Uint8ClampedArray(pixels), width, height, { quantizer: 'floyd' }), detailed.bytes);
  // A view into a larger buffer is read from its own offset.
  const padded = new Uint8Array(pixels.length + 7);
  padded.set(pixels, 5);
  assert.deepEqual(make(padded.subarray(5, 5 + pixels.length), width, height, { quantizer: 'floyd' }), detailed.bytes);
});

test('require() gives the same package as import', () => {
  const cjs = createRequire(import.meta.url)('graypak');
  const { width, height, pixels } = pictures['scene64x40/3'];
  const options = { channels: 3, quantizer: 'atkinson', size: '96x64', fit: 'cover' };
  assert.deepEqual(cjs.make(pixels, width, height, options), make(pixels, width, height, options));
  assert.deepEqual(cjs.tables, tables);
  assert.equal(typeof cjs.decode, 'function');
  assert.equal(typeof cjs.cHeader, 'function');
});
