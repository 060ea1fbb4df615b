// What the package's tests share: the pictures, written as PNG files for
// luimake, and luimake and luiview themselves, the references every result
// is held to. run.mjs sets the environment.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { deflateSync } from 'node:zlib';

export const root = process.env.GRAYPAK_ROOT;
export const luimake = process.env.LUIMAKE;
export const luiview = process.env.LUIVIEW;
export const webModules = process.env.WEB_MODULES;

export const work = mkdtempSync(join(tmpdir(), 'graypak-npm-test-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
let files = 0;
export const scratch = (name) => join(work, `${files++}-${name}`);

// --- Pictures ---------------------------------------------------------------------

// A picture with nothing symmetric about it, so that a flip, a turn or two
// channels swapped show: red across, green down, blue along a diagonal,
// grain from a fixed sequence, a dark block in the top left, and with
// alpha, a ramp along the right third and a hole that is fully transparent.
export function scene(width, height, channels = 4) {
  const out = new Uint8Array(width * height * channels);
  let seed = 12345;
  const grain = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) % 24;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const block = x < width / 3 && y < height / 4;
      const r = block ? 20 : Math.min(255, (255 * x) / width + grain());
      const g = block ? 40 : Math.min(255, (255 * y) / height + grain());
      const b = (255 * ((x + 2 * y) % (width + 2 * height))) / (width + 2 * height);
      const hole = Math.abs(x - (3 * width) / 4) < width / 12 && Math.abs(y - height / 2) < height / 8;
      const a = hole ? 0 : x > (2 * width) / 3 ? 255 - (180 * (3 * x - 2 * width)) / width : 255;
      const gray = (r * 3 + g * 6 + b) / 10;
      const px = [[gray], [gray, a], [r, g, b], [r, g, b, a]][channels - 1];
      out.set(px.map(Math.round), (y * width + x) * channels);
    }
  }
  return out;
}

// The repository's sample photo, 320x240 RGB, for content that dithers as a
// photo does.
export function photo() {
  const bmp = readFileSync(join(root, 'examples/photo.bmp'));
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const stride = (width * 3 + 3) & ~3;
  const pixels = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      pixels.set([bmp[row + 3 * x + 2], bmp[row + 3 * x + 1], bmp[row + 3 * x]], (y * width + x) * 3);
    }
  }
  return { width, height, pixels };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An 8-bit PNG of the pixels (gray, gray and alpha, RGB or RGBA) with no
// chunk a decoder could act on, so that luimake reads the values stored.
export function png(pixels, width, height, channels) {
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(kind, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, [0, 4, 2, 6][channels - 1], 0, 0, 0], 8);
  const stride = width * channels;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) raw.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// --- luimake and luiview --------------------------------------------------------------

// The package's make options as luimake's command line.
export function luimakeFlags(options) {
  const flags = [];
  const valued = {
    size: (v) => (Array.isArray(v) ? v.join('x') : v), fit: String, gravity: String, resize: String,
    rotate: String, background: String, gray: String, gamma: String, contrast: String, brightness: String,
    quantizer: String, light: String, method: String, panel: String, levels: (v) => v.join(','),
  };
  for (const [key, v] of Object.entries(options)) {
    if (key === 'channels') continue;
    if (valued[key]) flags.push(key === 'quantizer' ? '-q' : `--${key}`, valued[key](v));
    else if (key === 'enlarge') flags.push(...(v ? [] : ['--no-enlarge']));
    else if (v) flags.push(`--${key}`);
  }
  return flags;
}

// What luimake makes of the picture with these options: the .lui file, its
// C header, and its report line's fields (size, quantizer, method, bytes).
export function luimakeMake(pixels, width, height, options = {}) {
  const channels = options.channels ?? 4;
  const picture = `${scratch('picture')}.png`;
  writeFileSync(picture, png(pixels, width, height, channels));
  const out = `${scratch('photo')}.lui`;
  const args = [...luimakeFlags(options), '--c', '-o', out, picture];
  const run = spawnSync(luimake, args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`luimake ${args.join(' ')}: ${run.stderr}`);
  const [, w, h, quantizer, method, bytes] = /: (\d+)x(\d+), (\S+), (\S+), (\d+) bytes\n$/.exec(run.stderr);
  return {
    lui: new Uint8Array(readFileSync(out)), name: basename(out),
    header: readFileSync(out.replace(/\.lui$/, '.h'), 'utf8'),
    width: Number(w), height: Number(h), quantizer, method, bytes: Number(bytes),
  };
}

// luimake's band files of the picture with these options, top first, as
// the band table it writes beside them lists them.
export function luimakeBands(pixels, width, height, options = {}) {
  const picture = `${scratch('picture')}.png`;
  writeFileSync(picture, png(pixels, width, height, options.channels ?? 4));
  const out = mkdtempSync(join(work, 'bands-'));
  const args = [...luimakeFlags(options), '--quiet', '-o', join(out, 'made.lui'), picture];
  const run = spawnSync(luimake, args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`luimake ${args.join(' ')}: ${run.stderr}`);
  const [head, ...lines] = readFileSync(join(out, 'made.bands'), 'utf8').trim().split('\n');
  if (!head.startsWith('lui-bands ')) throw new Error(`not a band table: ${head}`);
  return lines.filter((l) => !l.startsWith('#')).map((l) => new Uint8Array(readFileSync(join(out, l.split(' ')[1]))));
}

// luiview's summary of a good file: its size, method (as reports name it)
// and the background value of the delta methods (else 0).
export function luiviewCheck(bytes) {
  const line = execFileSync(luiview, ['--check', luiFile(bytes)], { encoding: 'utf8' });
  const [, w, h, method, background] = /: (\d+)x(\d+), ([^,]+)(?:, background 0x([0-9A-F]{2}))?, /.exec(line);
  return { width: Number(w), height: Number(h), method, background: background ? parseInt(background, 16) : 0 };
}

// A program's refusal: its exit status and the first line of what it said,
// less the program's name.
export function refusal(program, args) {
  try {
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    return { status: 0, message: '' };
  } catch (err) {
    return { status: err.status, message: String(err.stderr).split('\n')[0].replace(/^\w+: /, '') };
  }
}

// A .lui file written where luiview can read it.
export function luiFile(bytes, name = 'file.lui') {
  const path = join(mkdtempSync(join(work, 'lui-')), name);
  writeFileSync(path, bytes);
  return path;
}
