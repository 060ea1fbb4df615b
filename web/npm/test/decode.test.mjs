// decode() and cHeader() against luiview: the levels of its BMP preview, its
// summary line, its faults with their byte offsets, its C headers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { cHeader, decode, LuiFormatError, make, tables } from 'graypak';
import { luiFile, luimakeMake, luiview, luiviewCheck, refusal, scene, scratch } from './helpers.mjs';

// luiview's 24-bit BMP preview read back as levels, one a pixel: its grays
// are 255, 170, 85 and 0 for the levels 0 to 3.
function luiviewLevels(bytes) {
  const out = `${scratch('preview')}.bmp`;
  execFileSync(luiview, ['--bmp', '-o', out, luiFile(bytes)]);
  const bmp = readFileSync(out);
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const stride = (width * 3 + 3) & ~3;
  const levels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) levels[y * width + x] = [255, 170, 85, 0].indexOf(bmp[offset + (height - 1 - y) * stride + 3 * x]);
  }
  return levels;
}

// Rows of `bits`-bit values, as many as fill a `unit`-bit unit, the first
// in the unit's top bits (or its bottom ones, lowFirst), each unit sent high
// byte first (or low byte first, little); each row from a unit of its own,
// the bits past its end 0. One run of units a row for each function.
const units = (bits, { unit = 8, lowFirst = false, little = false } = {}, ...fields) => (levels, width) => {
  const per = unit / bits;
  const count = Math.ceil(width / per);
  const rowBytes = (count * unit) / 8;
  const height = levels.length / width;
  const out = new Uint8Array(height * rowBytes * fields.length);
  for (let y = 0; y < height; y++) {
    fields.forEach((field, f) => {
      for (let u = 0; u < count; u++) {
        let word = 0;
        for (let i = 0; i < per && u * per + i < width; i++) {
          word += field(levels[y * width + u * per + i]) * 2 ** (bits * (lowFirst ? i : per - 1 - i));
        }
        for (let b = 0; b < unit / 8; b++) {
          const at = (y * fields.length + f) * rowBytes + (u * unit) / 8 + (little ? b : unit / 8 - 1 - b);
          out[at] = Math.floor(word / 2 ** (8 * b)) & 0xff;
        }
      }
    });
  }
  return out;
};

// Every layout of luidec's, as device/src/luidec.h draws it, from the levels
// (0 lightest): "-inverted" is 3 - level, the 4-bit, word and RGB565 layouts
// are of grays, white the largest.
const high = (v) => v >> 1;
const low = (v) => v & 1;
const inverted = (fn) => (v) => fn(3 - v);
const rgb565 = (v) => [0xffff, 0xad55, 0x52aa, 0][v];
const layouts = {
  'packed': units(2, {}, (v) => v),
  'packed-inverted': units(2, {}, inverted((v) => v)),
  'planes': units(1, {}, high, low),
  'gray8': units(8, {}, (v) => [255, 170, 85, 0][v]),
  'level8': units(8, {}, (v) => v),
  'planes-inverted': units(1, {}, inverted(high), inverted(low)),
  'plane-high': units(1, {}, high),
  'plane-low': units(1, {}, low),
  'plane-high-inverted': units(1, {}, inverted(high)),
  'plane-low-inverted': units(1, {}, inverted(low)),
  'nibble-high-first': units(4, {}, (v) => 15 - 5 * v),
  'nibble-low-first': units(4, { lowFirst: true }, (v) => 15 - 5 * v),
  'word16-le': units(2, { unit: 16, lowFirst: true, little: true }, (v) => 3 - v),
  'word16-be': units(2, { unit: 16, lowFirst: true }, (v) => 3 - v),
  'rgb565-be': units(16, { unit: 16 }, rgb565),
  'rgb565-le': units(16, { unit: 16, little: true }, rgb565),
};

const files = [
  ['320x240 delta2', 320, 240, {}],
  ['250x122 delta1', 250, 122, { quantizer: 'ordered8' }],
  ['36x5 rle', 36, 5, { method: 'rle' }],
  ['13x4 raw', 13, 4, { method: 'raw' }],
].map(([what, w, h, options]) => [what, make(scene(w, h), w, h, options)]);

test('every layout of the core\'s table is held to luidec.h\'s drawing of it', () => {
  assert.deepEqual(tables.layouts.map((r) => r.name), Object.keys(layouts), 'all sixteen, in luidec\'s order');
});

describe('decode hands out the levels luiview shows', () => {
  for (const [what, bytes] of files) {
    test(what, () => {
      const levels = luiviewLevels(bytes);
      const summary = luiviewCheck(bytes);
      for (const [layout, rows] of Object.entries(layouts)) {
        const d = decode(bytes, { layout });
        assert.deepEqual(d.data, rows(levels, summary.width), layout);
        assert.deepEqual([d.width, d.height, d.background], [summary.width, summary.height, summary.background]);
        assert.equal(tables.methods.find((m) => m.name === d.method).name, d.method);
      }
      assert.deepEqual(decode(bytes).data, levels, 'level8 by default');
      assert.deepEqual(decode(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)).data, levels, 'an ArrayBuffer');
    });
  }
});

test('a raw file\'s payload is the packed rows, where each row ends on a byte', () => {
  const bytes = make(scene(64, 12), 64, 12, { method: 'raw' });
  assert.equal(decode(bytes).method, 'raw');
  assert.deepEqual(decode(bytes, { layout: 'packed' }).data, bytes.subarray(20));
});

// Malformed files, each with the fault luidec.h says it has.
const good = make(scene(40, 8), 40, 8, { method: 'rle', quantizer: 'ordered' });
const delta = make(scene(40, 8), 40, 8, { method: 'delta1' });
const edited = (bytes, at, ...values) => {
  const b = new Uint8Array(bytes);
  b.set(values, at);
  return b;
};
const malformed = [
  ['an RLE count of 0', edited(good, 20, 0), 'LUIDEC_BAD_COUNT'],
  ['a payload one byte short', good.subarray(0, good.length - 1), 'LUIDEC_LENGTH_MISMATCH'],
  ['a wrong magic', edited(good, 3, 0x78), 'LUIDEC_BAD_MAGIC'],
  ['11 bytes', good.subarray(0, 11), 'LUIDEC_TOO_SHORT'],
  ['no bytes at all', new Uint8Array(0), 'LUIDEC_TOO_SHORT'],
  ['method 7', edited(good, 13, 7), 'LUIDEC_BAD_METHOD'],
  ['a width of 0', edited(good, 4, 0, 0), 'LUIDEC_ZERO_SIZE'],
  ['39 x 9 pixels', edited(good, 4, 0, 39, 0, 9), 'LUIDEC_BAD_PIXEL_COUNT'],
  ['a delta token 0x00', edited(delta, 20, 0), 'LUIDEC_BAD_TOKEN'],
];

describe('a malformed file is refused with luiview\'s fault and offset', () => {
  for (const [what, bytes, code] of malformed) {
    test(what, () => {
      const { status, message } = refusal(luiview, ['--check', luiFile(bytes)]);
      const want = message.replace(/^.*?: /, '');
      assert.equal(status, 1);
      const expected = (err) => {
        assert.ok(err instanceof LuiFormatError && err instanceof Error);
        assert.equal(err.message, want);
        assert.equal(err.code, code);
        assert.equal(`${err.text} at byte ${err.offset}`, want);
        return true;
      };
      assert.throws(() => decode(bytes), expected);
      assert.throws(() => decode(bytes, { layout: 'planes' }), expected);
      assert.throws(() => cHeader(bytes, 'bad.lui'), expected, 'cHeader checks the file as luiview --c does');
    });
  }
});

test('cHeader is luimake\'s --c header, and luiview\'s with --name', () => {
  const pixels = scene(250, 122);
  const made = luimakeMake(pixels, 250, 122, { quantizer: 'floyd' });
  assert.equal(cHeader(made.lui, made.name), made.header);
  for (const [name, array] of [['pics/2nd shot.lui', undefined], ['logo.lui', 'logo'], ['frame', 'frame_7']]) {
    const path = luiFile(made.lui, name.split('/').pop());
    const want = execFileSync(luiview, ['--c', ...(array ? ['--name', array] : []), '-o', '-', path], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    assert.equal(cHeader(made.lui, name, { array }), want, name);
    assert.equal(cHeader(made.lui.buffer.slice(0), name, { array }), want, `${name} from an ArrayBuffer`);
  }
});
