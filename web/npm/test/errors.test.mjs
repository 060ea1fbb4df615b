// Wrong input: a TypeError for a value of the wrong kind, a RangeError for
// one out of range, with a message that says what was wanted, and never a
// result. Where luimake has the same option, it refuses the same value, in
// the same words where the message can be the same.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { cHeader, decode, init, make, makeBands } from 'graypak';
import { luimake, luimakeFlags, luimakeMake, png, refusal, scene, scratch } from './helpers.mjs';

const pixels = scene(8, 6);
const picture = `${scratch('picture')}.png`;
writeFileSync(picture, png(pixels, 8, 6, 4));
const good = make(pixels, 8, 6);

// A message less what tells make's from luimake's: the dashes before an
// option and the quotes around a value (luimake's values are all text).
const plain = (m) => m.replace(/^--/, '').replace(/'/g, '');

// [what, call, error, message: a string (exact, after 'make: ') or a RegExp]
const badCalls = [
  ['pixels in a plain array', () => make([...pixels], 8, 6), TypeError, /pixels must be a Uint8Array or a Uint8ClampedArray/],
  ['pixels of 16 bits', () => make(new Uint16Array(pixels), 8, 6), TypeError, /pixels must be a Uint8Array/],
  ['a width given as text', () => make(pixels, '8', 6), TypeError, /width must be a number of pixels, not '8'/],
  ['a width of 0', () => make(pixels, 0, 6), RangeError, /width must be a whole number of pixels, at least 1, not 0/],
  ['a height of 2.5', () => make(pixels, 8, 2.5), RangeError, /height must be a whole number .* not 2.5/],
  ['a width of NaN', () => make(pixels, NaN, 6), RangeError, /width must be a whole number/],
  ['a byte short', () => make(pixels.subarray(1), 8, 6), RangeError, 'a 8x6 picture of 4 channels is 192 bytes, not 191'],
  ['RGBA pixels said to be RGB', () => make(pixels, 8, 6, { channels: 3 }), RangeError, /of 3 channels is 144 bytes, not 192/],
  ['a picture too large to address', () => make(pixels, 70000, 70000), RangeError, /a 70000x70000 picture is too large/],
  ['options as text', () => make(pixels, 8, 6, 'fast'), TypeError, /the options must be an object, not 'fast'/],
  ['options null', () => make(pixels, 8, 6, null), TypeError, /the options must be an object/],
  ['decode of text', () => decode('luim'), TypeError, /decode: the file must be a Uint8Array or an ArrayBuffer/],
  ['decode of 16-bit words', () => decode(new Uint16Array(good)), TypeError, /the file must be a Uint8Array/],
  ['a layout luidec does not have', () => decode(good, { layout: 'rgb888' }), RangeError,
    /decode: layout must be packed, packed-inverted, planes, gray8, level8, planes-inverted, .*, rgb565-be or rgb565-le, not 'rgb888'/],
  ['an unknown decode option', () => decode(good, { layuot: 'planes' }), TypeError, /decode: unknown option 'layuot' \(decode takes layout\)/],
  ['cHeader with no name', () => cHeader(good), TypeError, /cHeader: the name must be a file's name/],
  ['cHeader of a folder', () => cHeader(good, 'pics/'), TypeError, /the name must be a file's name/],
  ['cHeader of a name with a NUL in it', () => cHeader(good, 'a\0b.lui'), TypeError, /the name must be a file's name/],
  ['an array name that is no C identifier', () => cHeader(good, 'a.lui', { array: '2x' }), RangeError, /cHeader: array must be a C identifier, not '2x'/],
  ['an array name as a number', () => cHeader(good, 'a.lui', { array: 7 }), TypeError, /array must be a C identifier/],
];

// [what, make's options, error, message, and whether luimake, given the
// same value, refuses it in the same words (true) or others (false)]
const badOptions = [
  ['an unknown option', { sise: '10x10' }, TypeError, /unknown option 'sise' \(make takes size, fit,/],
  ['a size a file cannot hold', { size: '250x121' }, RangeError, /cannot hold 250x121/, true],
  ['a size of 0 rows', { size: '0x10' }, RangeError, /size must be 'WIDTHxHEIGHT' or \[width, height\], each 1 to 65535, not '0x10'/, false],
  ['a size of three numbers', { size: '8x8x8' }, RangeError, /size must be/, false],
  ['a size of one number', { size: [320] }, RangeError, /size must be/],
  ['a size as an object', { size: { width: 8, height: 8 } }, TypeError, /size must be/],
  ['an unknown fit', { fit: 'fill' }, RangeError, /fit must be contain, cover or stretch, not 'fill'/, true],
  ['a fit by number', { fit: 1 }, TypeError, /fit must be contain, cover or stretch, not 1/],
  ['an unknown gravity', { gravity: 'middle' }, RangeError, /gravity must be centre, /, true],
  ['an unknown resize', { resize: 'bicubic' }, RangeError, /resize must be lanczos3 or nearest/, true],
  ['an unknown gray mode', { gray: 'max' }, RangeError, /gray must be luma or average/, true],
  ['an unknown light', { light: 'dark' }, RangeError, /light must be linear, balanced or gamma, not 'dark'/, true],
  ['an unknown method', { method: 'lzw' }, RangeError, /method must be raw, rle, delta1 or delta2/, true],
  ['an unknown quantizer', { quantizer: 'floyd-steinberg' }, RangeError, /quantizer must be search, floyd, /, false],
  ['a turn of 45 degrees', { rotate: 45 }, RangeError, /rotate must be 90, 180 or 270, not 45/, true],
  ['a turn given as text', { rotate: '90' }, TypeError, /rotate must be 90, 180 or 270/],
  ['a gamma below 0.1', { gamma: 0.09 }, RangeError, /gamma must be a number from 0.1 to 10, not 0.09/, true],
  ['a gamma above 10', { gamma: 10.5 }, RangeError, /gamma must be a number from 0.1 to 10/, true],
  ['a gamma of NaN', { gamma: NaN }, RangeError, /gamma must be a number from 0.1 to 10, not NaN/, false],
  ['a gamma given as text', { gamma: '2' }, TypeError, /gamma must be a number/],
  ['a contrast above 100', { contrast: 101 }, RangeError, /contrast must be a number from -100 to 100, not 101/, true],
  ['a brightness below -100', { brightness: -100.5 }, RangeError, /brightness must be a number from -100 to 100/, true],
  ['an unknown colour', { background: 'purple' }, RangeError, /background must be white, black, gray or #rrggbb, not 'purple'/, true],
  ['a colour of five digits', { background: '#12345' }, RangeError, /background must be/, true],
  ['a colour as a number', { background: 0xffffff }, TypeError, /background must be/],
  ['invert given as text', { invert: 'yes' }, TypeError, /invert must be true or false, not 'yes'/],
  ['enlarge given as 0', { enlarge: 0 }, TypeError, /enlarge must be true or false/],
  ['5 channels', { channels: 5 }, RangeError, /channels must be 1 \(gray\), 2 .* not 5/],
  ['levels rising', { levels: [0, 85, 170, 255] }, RangeError, /levels must fall from level 0 to level 3/, false],
  ['levels two alike', { levels: [255, 170, 170, 0] }, RangeError, /levels must fall from level 0 to level 3/, false],
  ['three levels', { levels: [255, 170, 85] }, RangeError, /levels must be four grays from 0 to 255/, false],
  ['a level above 255', { levels: [256, 170, 85, 0] }, RangeError, /levels must be four grays from 0 to 255/, false],
  ['levels as text', { levels: '255,170,85,0' }, TypeError, /levels must be four grays from 0 to 255/],
  ['a panel by number', { panel: 4 }, TypeError, /panel must be the name of a panel of the table \(panels lists them\), not 4/],
  ['an unknown panel', { panel: 'waveshare-2.9' }, RangeError,
    'no panel \'waveshare-2.9\'; the closest are waveshare-2.9-v2, waveshare-2.7 or waveshare-4.2 (panels lists them all)', false],
  ['a panel and a size', { panel: 'waveshare-4.2', size: '400x300' }, TypeError, 'panel gives the size: not with size', false],
  ['a panel stored as bands', { panel: 'waveshare-4.26' }, RangeError, '800x480 is stored as bands, several files: makeBands makes them', false],
  ['a size stored as bands', { size: [800, 480] }, RangeError, '800x480 is stored as bands, several files: makeBands makes them', false],
];

const bad = [...badCalls, ...badOptions.map(([what, options, kind, message, luimakeSays]) =>
  [what, () => make(pixels, 8, 6, options), kind, message, luimakeSays, options])];

describe('wrong input is refused', () => {
  for (const [what, call, kind, message, luimakeSays, options] of bad) {
    test(what, () => {
      let thrown = null;
      assert.throws(call, (err) => {
        thrown = err;
        return true;
      });
      assert.equal(thrown.constructor, kind, `${thrown.constructor.name}: ${thrown.message}`);
      if (typeof message === 'string') assert.equal(thrown.message, `make: ${message}`);
      else assert.match(thrown.message, message);
      if (luimakeSays === undefined) return;
      const flags = luimakeFlags(options);
      const { status, message: said } = refusal(luimake, [...flags, '-o', '-', picture]);
      assert.equal(status, 2, `luimake ${flags.join(' ')}: ${said}`);
      if (luimakeSays) assert.equal(plain(thrown.message), `make: ${plain(said)}`);
    });
  }
});

// luimake's words for a panel, less the dashes and where it lists its table.
test('a panel is refused in luimake\'s words', () => {
  for (const [options, flags] of [
    [{ panel: 'waveshare-2.9' }, ['--panel', 'waveshare-2.9']],
    [{ panel: 'Waveshare-4.2' }, ['--panel', 'Waveshare-4.2']],
    [{ panel: 'waveshare-4.2', size: '400x300' }, ['--panel', 'waveshare-4.2', '--size', '400x300']],
  ]) {
    const { status, message } = refusal(luimake, [...flags, '-o', '-', picture]);
    assert.equal(status, 2);
    assert.throws(() => make(pixels, 8, 6, options), (err) => err.message === `make: ${message.replaceAll('--', '')
      .replace(' (luimake list-panels shows them all)', ' (panels lists them all)')}`, message);
  }
  assert.throws(() => makeBands(pixels, 8, 6, { panel: 'waveshare-2.9' }), /^RangeError: makeBands: no panel 'waveshare-2.9'/);
});

test('a picture whose payload the method asked for cannot hold is refused in luimake\'s words', () => {
  let seed = 7;
  const noise = Uint8Array.from({ length: 510 * 510 * 4 }, (_, i) => (i % 4 === 3 ? 255 : (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24));
  const options = { method: 'rle', quantizer: 'nodither' };
  const path = `${scratch('noise')}.png`;
  writeFileSync(path, png(noise, 510, 510, 4));
  const { status, message } = refusal(luimake, ['--method', 'rle', '-q', 'nodither', '-o', '-', path]);
  assert.equal(status, 1);
  assert.throws(() => make(noise, 510, 510, options), (err) => err instanceof RangeError &&
    err.message === `make: ${message.slice(message.indexOf(': ') + 2)}`);
  assert.equal(make(noise, 510, 510, { quantizer: 'nodither' }).length > 65535, false, 'the smallest method still stores it');
});

test('after every refusal the core goes on making luimake\'s files', async () => {
  await init();
  for (let round = 0; round < 20; round++) {
    for (const [, call] of bad) assert.throws(call);
  }
  const want = luimakeMake(pixels, 8, 6, { size: '16x12', quantizer: 'floyd' });
  assert.deepEqual(make(pixels, 8, 6, { size: '16x12', quantizer: 'floyd' }), want.lui);
  assert.throws(() => decode(good.subarray(0, 30)));
  assert.deepEqual(decode(good).width, 8);
});
