// The package's API over one instance of the core compiled to WebAssembly,
// through the web page's binding (web/binding.h): every call writes its
// request into the module's memory, makes one call and reads one result,
// which it frees. Options are checked here, against the core's own tables
// and ranges as the binding gives them, before anything crosses, so a wrong
// input is a TypeError or a RangeError before anything is converted.
//
// One source for both module systems: tools/assemble.mjs writes dist/api.cjs
// from this file, which therefore imports nothing and exports once, at its
// end. The entries (node.mjs, node.cjs, browser.mjs) compile the wasm and
// call attach().

// The binding's structs, at the offsets web/binding.h gives (attach checks
// the sizes against the module's).
const REQUEST_SIZE = 80;
const RESULT_SIZE = 80;
const PLACEMENT_SIZE = 32;

// The core's tables, as web/binding.h numbers them.
const TABLES = {
  quantizers: 0, lights: 1, methods: 2, fits: 3, grayModes: 4, resizes: 5, gravities: 6, layouts: 7,
};

let core = null;
// The rows of each table, {name, goodFor}, filled in place once the module
// is attached (so the CommonJS copy's export sees them too).
const tables = {};
// The core's table of panels (gp_panels), filled in place the same way.
const panels = [];
let limits = null;  // the tone options' ranges

// --- The module ------------------------------------------------------------------

// Starts the core from a compiled WebAssembly.Module. The glue
// (createGraypak, emscripten's) is handed the instance at once instead of
// fetching anything, so everything here runs before attach returns.
function attach(createGraypak, wasmModule) {
  if (core) return;
  let failure = null;
  const m = {
    instantiateWasm(imports, receive) {
      try {
        receive(new WebAssembly.Instance(wasmModule, imports));
      } catch (err) {
        failure = err;
      }
      return {};
    },
  };
  createGraypak(m);
  if (failure) throw failure;
  if (!m.calledRun) throw new Error('graypak: the WebAssembly core did not start');
  if (m._gp_request_size() !== REQUEST_SIZE || m._gp_result_size() !== RESULT_SIZE) {
    throw new Error('graypak: this package and its WebAssembly core disagree on the binding\'s layout');
  }
  core = m;
  for (const [name, t] of Object.entries(TABLES)) {
    const rows = [];
    for (let i = 0; i < core._gp_choice_count(t); i++) {
      rows.push(Object.freeze({ name: text(core._gp_choice_name(t, i)), goodFor: text(core._gp_choice_good_for(t, i)) }));
    }
    tables[name] = Object.freeze(rows);
  }
  Object.freeze(tables);
  const table = take(core._gp_panels());
  if (!table.ok) throw new Error(`graypak: ${table.text}`);
  for (const p of JSON.parse(table.text)) {
    panels.push(Object.freeze({ ...p, grays: p.grays && Object.freeze(p.grays), writes: Object.freeze(p.writes.map(Object.freeze)) }));
  }
  Object.freeze(panels);
  limits = withMemory(24, (p) => {
    core._gp_tone_limits(p);
    const v = view(p, 24);
    return { gammaMin: v.getFloat64(0, true), gammaMax: v.getFloat64(8, true), stepMax: v.getFloat64(16, true) };
  });
}

function need() {
  if (!core) throw new Error('graypak: the WebAssembly core is not loaded yet: await init() first');
}

const text = (pointer) => core.UTF8ToString(pointer);
// The module's memory is replaced when it grows: always read it afresh.
const view = (p, size) => new DataView(core.HEAPU8.buffer, p, size);

function alloc(size, what) {
  const p = core._gp_alloc(size);
  if (!p) throw new RangeError(`graypak: not enough memory for ${what}`);
  return p;
}

function withMemory(size, fn, what = 'a request') {
  const p = alloc(size, what);
  try { return fn(p); } finally { core._gp_free(p); }
}

// A string in the module's memory, NUL-terminated.
const withText = (v, fn) => withBytes(new TextEncoder().encode(`${v}\0`), fn);

function withBytes(bytes, fn) {
  return withMemory(Math.max(bytes.length, 1), (p) => {
    core.HEAPU8.set(bytes, p);
    return fn(p);
  }, `${bytes.length} bytes`);
}

// A result of the binding as a plain object, its bytes copied out; the
// result is freed.
function take(p) {
  try {
    const v = view(p, RESULT_SIZE);
    const at = v.getUint32(48, true);
    return {
      ok: v.getInt32(0, true) === 1, width: v.getInt32(4, true), height: v.getInt32(8, true),
      method: v.getInt32(12, true), background: v.getInt32(16, true),
      bytes: core.HEAPU8.slice(at, at + v.getUint32(20, true)), text: text(v.getUint32(64, true)),
      fault: v.getInt32(72, true), faultOffset: v.getUint32(76, true),
    };
  } finally {
    core._gp_result_free(p);
  }
}

// --- Options ----------------------------------------------------------------------

// "a, b or c", as the core's messages list names.
function nameList(names) {
  return names.length < 2 ? names.join('') : `${names.slice(0, -1).join(', ')} or ${names[names.length - 1]}`;
}

const shown = (v) => (typeof v === 'string' ? `'${v}'` : typeof v === 'bigint' ? `${v}n` : String(v));

// A row of a table by name: its index.
function choice(table) {
  return (v, key) => {
    const names = tables[table].map((r) => r.name);
    const i = typeof v === 'string' ? names.indexOf(v) : -1;
    if (i < 0) {
      const why = `${key} must be ${nameList(names)}, not ${shown(v)}`;
      throw typeof v === 'string' ? new RangeError(why) : new TypeError(why);
    }
    return i;
  };
}

function flag(v, key) {
  if (typeof v !== 'boolean') throw new TypeError(`${key} must be true or false, not ${shown(v)}`);
  return v;
}

function number(lo, hi) {
  return (v, key) => {
    const range = `a number from ${lo()} to ${hi()}`;
    if (typeof v !== 'number') throw new TypeError(`${key} must be ${range}, not ${shown(v)}`);
    if (!(v >= lo() && v <= hi())) throw new RangeError(`${key} must be ${range}, not ${shown(v)}`);
    return v;
  };
}

// "WxH" as luimake takes it, or [width, height]; the core says which sizes
// a file can hold.
function size(v, key) {
  const wants = `${key} must be 'WIDTHxHEIGHT' or [width, height], each 1 to 65535, not ${shown(v)}`;
  const m = typeof v === 'string' ? /^(\d+)x(\d+)$/.exec(v) : null;
  const [w, h] = m ? [Number(m[1]), Number(m[2])] : Array.isArray(v) && v.length === 2 ? v : [];
  if (typeof v !== 'string' && !Array.isArray(v)) throw new TypeError(wants);
  if (![w, h].every((n) => Number.isInteger(n) && n >= 1 && n <= 65535)) throw new RangeError(wants);
  const check = take(core._gp_size_check(w, h));
  if (!check.ok) throw new RangeError(check.text);
  return [w, h];
}

// luimake's --background: white, black, gray (grey) or #rrggbb.
function colour(v, key) {
  const wants = `${key} must be white, black, gray or #rrggbb, not ${shown(v)}`;
  if (typeof v !== 'string') throw new TypeError(wants);
  const named = { white: 0xffffff, black: 0, gray: 0x808080, grey: 0x808080 };
  if (Object.hasOwn(named, v)) return named[v];
  if (!/^#?[0-9a-fA-F]{6}$/.test(v)) throw new RangeError(wants);
  return parseInt(v.replace('#', ''), 16);
}

function rotation(v, key) {
  const wants = `${key} must be 90, 180 or 270, not ${shown(v)}`;
  if (typeof v !== 'number') throw new TypeError(wants);
  if (![0, 90, 180, 270].includes(v)) throw new RangeError(wants);
  return v;
}

function channelCount(v, key) {
  const wants = `${key} must be 1 (gray), 2 (gray and alpha), 3 (RGB) or 4 (RGBA), not ${shown(v)}`;
  if (typeof v !== 'number') throw new TypeError(wants);
  if (![1, 2, 3, 4].includes(v)) throw new RangeError(wants);
  return v;
}

// A panel of the core's table by name, as luimake --panel takes it.
function panel(v, key) {
  if (typeof v !== 'string' || v.includes('\0')) {
    throw new TypeError(`${key} must be the name of a panel of the table (panels lists them), not ${shown(v)}`);
  }
  const p = panels.find((row) => row.name === v);
  if (!p) throw new RangeError(`${withText(v, (s) => take(core._gp_unknown_panel(s)).text)} (panels lists them all)`);
  if (p.refusal) throw new RangeError(p.refusal);
  return p;
}

// The grays a panel's four states show, level 0 (the lightest) first, as
// luimake --levels takes them: four whole numbers 0..255, each darker than
// the one before. The request carries them as 0xG0G1G2G3.
function levels(v, key) {
  if (!Array.isArray(v) || v.length !== 4 || !v.every((g) => Number.isInteger(g) && g >= 0 && g <= 255)) {
    throw new (Array.isArray(v) ? RangeError : TypeError)(
      `${key} must be four grays from 0 to 255, [G0, G1, G2, G3]: what the panel shows for levels 0 to 3, not ${shown(v)}`);
  }
  if (!(v[0] > v[1] && v[1] > v[2] && v[2] > v[3])) {
    throw new RangeError(`${key} must fall from level 0 to level 3, each gray darker than the one before, not ${shown(v)}`);
  }
  return ((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]) >>> 0;
}

const MAKE_OPTIONS = {
  size,
  fit: choice('fits'),
  gravity: choice('gravities'),
  resize: choice('resizes'),
  enlarge: flag,
  rotate: rotation,
  background: colour,
  gray: choice('grayModes'),
  normalize: flag,
  gamma: number(() => limits.gammaMin, () => limits.gammaMax),
  contrast: number(() => -limits.stepMax, () => limits.stepMax),
  brightness: number(() => -limits.stepMax, () => limits.stepMax),
  invert: flag,
  quantizer: choice('quantizers'),
  light: choice('lights'),
  method: choice('methods'),
  channels: channelCount,
  levels,
  panel,
};

const DECODE_OPTIONS = { layout: choice('layouts') };
const HEADER_OPTIONS = {
  array: (v, key) => {
    if (typeof v !== 'string' || !/^[A-Za-z_][A-Za-z0-9_]*$/.test(v)) {
      throw new (typeof v === 'string' ? RangeError : TypeError)(`${key} must be a C identifier, not ${shown(v)}`);
    }
    return v;
  },
};

// The options given, each checked; undefined stands for the default.
function parse(options, known, fn) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError(`${fn}: the options must be an object, not ${shown(options)}`);
  }
  const out = {};
  for (const [key, v] of Object.entries(options)) {
    if (!Object.hasOwn(known, key)) {
      throw new TypeError(`${fn}: unknown option '${key}' (${fn} takes ${nameList(Object.keys(known))})`);
    }
    if (v === undefined) continue;
    try {
      out[key] = known[key](v, key);
    } catch (err) {
      if (err instanceof RangeError) throw new RangeError(`${fn}: ${err.message}`);
      if (err instanceof TypeError) throw new TypeError(`${fn}: ${err.message}`);
      throw err;
    }
  }
  return out;
}

// A file's bytes: a Uint8Array (a Buffer is one) or an ArrayBuffer.
function fileBytes(bytes, fn) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new TypeError(`${fn}: the file must be a Uint8Array or an ArrayBuffer, not ${shown(bytes)}`);
}

// --- Making ------------------------------------------------------------------------

// The picture's pixels as RGBA in the module's memory at p.
function putRgba(p, pixels, channels, count) {
  const heap = core.HEAPU8;
  if (channels === 4) {
    heap.set(pixels, p);
    return;
  }
  for (let i = 0, o = p; i < count; i++, o += 4) {
    const s = i * channels;
    const gray = channels < 3;
    heap[o] = pixels[s];
    heap[o + 1] = gray ? pixels[s] : pixels[s + 1];
    heap[o + 2] = gray ? pixels[s] : pixels[s + 2];
    heap[o + 3] = channels === 2 ? pixels[s + 1] : channels === 4 ? pixels[s + 3] : 255;
  }
}

function checkPicture(pixels, width, height, channels, fn) {
  if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray)) {
    throw new TypeError(`${fn}: the pixels must be a Uint8Array or a Uint8ClampedArray, not ${shown(pixels)}`);
  }
  for (const [key, v] of [['width', width], ['height', height]]) {
    if (typeof v !== 'number') throw new TypeError(`${fn}: the ${key} must be a number of pixels, not ${shown(v)}`);
    if (!Number.isInteger(v) || v < 1) throw new RangeError(`${fn}: the ${key} must be a whole number of pixels, at least 1, not ${v}`);
  }
  const count = width * height;
  // The binding measures the RGBA pixels in 32 bits.
  if (4 * count > 0xffffffff) throw new RangeError(`${fn}: a ${width}x${height} picture is too large`);
  if (pixels.length !== count * channels) {
    throw new RangeError(`${fn}: a ${width}x${height} picture of ${channels} channel${channels > 1 ? 's' : ''} ` +
      `is ${count * channels} bytes, not ${pixels.length}`);
  }
  return count;
}

function writeRequest(p, width, height, o) {
  const v = view(p, REQUEST_SIZE + PLACEMENT_SIZE);
  // A panel of the table is its RAM's size, the picture turned into the
  // RAM's order as luimake --panel turns it.
  const [panelWidth, panelHeight] = o.panel ? [o.panel.ramWidth, o.panel.ramHeight] : o.size ?? [0, 0];
  const fields = [
    [0, width], [4, height], [8, o.quantizer ?? 0], [12, o.light ?? 0], [16, o.method ?? -1],
    [24, o.gray ?? 0], [28, o.normalize ? 1 : 0], [56, o.invert ? 1 : 0],
    [REQUEST_SIZE, panelWidth], [REQUEST_SIZE + 4, panelHeight], [REQUEST_SIZE + 8, o.fit ?? 0],
    [REQUEST_SIZE + 12, o.rotate ?? 0], [REQUEST_SIZE + 16, o.resize ?? 0],
    [REQUEST_SIZE + 20, o.gravity ?? 0], [REQUEST_SIZE + 24, o.enlarge === false ? 0 : 1],
    [REQUEST_SIZE + 28, o.panel ? o.panel.turn : 0],
  ];
  for (const [at, value] of fields) v.setInt32(at, value, true);
  v.setUint32(20, o.background ?? 0xffffff, true);
  v.setFloat64(32, o.gamma ?? 1, true);
  v.setFloat64(40, o.contrast ?? 0, true);
  v.setFloat64(48, o.brightness ?? 0, true);
  // The grays the quantizers aim at: levels, else the panel's own when the
  // table has them, else the usual ones (0).
  const panelGrays = o.panel && o.panel.grays ? levels(o.panel.grays, 'the panel\'s grays') : 0;
  v.setUint32(64, o.levels ?? panelGrays, true);
  v.setUint32(68, 0, true);
}

// The binding's result of luimake's conversion of a picture: for a panel
// larger than a file holds, only from makeBands (bands true).
function convert(pixels, width, height, options, fn, bands) {
  need();
  const o = parse(options, MAKE_OPTIONS, fn);
  if (o.panel && o.size) throw new TypeError(`${fn}: panel gives the size: not with size`);
  const [w, h] = o.panel ? [o.panel.ramWidth, o.panel.ramHeight] : o.size ?? [0, 0];
  if (!bands && w > 0 && core._gp_band_count(w, h) > 1) {
    throw new RangeError(`${fn}: ${w}x${h} is stored as bands, several files: makeBands makes them`);
  }
  const channels = o.channels ?? 4;
  const count = checkPicture(pixels, width, height, channels, fn);
  const rgba = alloc(4 * count, `a ${width}x${height} picture`);
  try {
    putRgba(rgba, pixels, channels, count);
    return withMemory(REQUEST_SIZE + PLACEMENT_SIZE, (q) => {
      writeRequest(q, width, height, o);
      const v = view(q, REQUEST_SIZE);
      v.setUint32(60, 4 * count, true);
      v.setUint32(72, rgba, true);
      v.setUint32(76, 0, true);
      const r = take(core._gp_convert(q, q + REQUEST_SIZE));
      if (!r.ok) throw new RangeError(`${fn}: ${r.text}`);
      return r;
    });
  } finally {
    core._gp_free(rgba);
  }
}

// The .lui file of a picture with its method and size, as luimake makes it.
function makeDetailed(pixels, width, height, options) {
  const r = convert(pixels, width, height, options, 'make', false);
  return {
    bytes: r.bytes, width: r.width, height: r.height,
    method: tables.methods[r.method].name, background: r.background,
  };
}

function make(pixels, width, height, options) {
  return makeDetailed(pixels, width, height, options).bytes;
}

// The band files of a picture for a panel larger than a file holds, top
// first, as luimake makes them (one file, make's, for a panel one holds):
// the binding hands them out one after another, each as long as its header
// says (its payload's length in bytes 18 and 19, after 20 of header).
function makeBands(pixels, width, height, options) {
  const { bytes } = convert(pixels, width, height, options, 'makeBands', true);
  const files = [];
  for (let at = 0; at < bytes.length;) {
    const end = at + 20 + ((bytes[at + 18] << 8) | bytes[at + 19]);
    files.push(bytes.slice(at, end));
    at = end;
  }
  return files;
}

// --- Reading ----------------------------------------------------------------------

// A file luidec refuses: the fault's name in luidec.h, its text and its byte
// offset; the message is luiview's ("RLE count is not 1 to 126 at byte 20").
class LuiFormatError extends Error {
  constructor(message, code, offset) {
    super(message);
    this.name = 'LuiFormatError';
    this.code = code;
    this.text = message.slice(0, message.lastIndexOf(' at byte '));
    this.offset = offset;
  }
}

function refusal(r) {
  return new LuiFormatError(r.text, text(core._gp_fault_name(r.fault)), r.faultOffset);
}

function decode(bytes, options) {
  need();
  const file = fileBytes(bytes, 'decode');
  const o = parse(options, DECODE_OPTIONS, 'decode');
  const layout = o.layout ?? tables.layouts.findIndex((r) => r.name === 'level8');
  const r = withBytes(file, (p) => take(core._gp_decode_rows(p, file.length, layout)));
  if (!r.ok) throw refusal(r);
  return { width: r.width, height: r.height, method: tables.methods[r.method].name, background: r.background, data: r.bytes };
}

// The C header luiview --c writes of a file called `name` (a path's folders
// left out, as luiview leaves them); options.array names the array as
// --name does.
function cHeader(bytes, name, options) {
  need();
  const file = fileBytes(bytes, 'cHeader');
  if (typeof name !== 'string' || name.slice(name.lastIndexOf('/') + 1) === '' || name.includes('\0')) {
    throw new TypeError(`cHeader: the name must be a file's name, such as 'photo.lui', not ${shown(name)}`);
  }
  const o = parse(options, HEADER_OPTIONS, 'cHeader');
  return withBytes(file, (p) => {
    const checked = take(core._gp_decode(p, file.length));
    if (!checked.ok) throw refusal(checked);
    const strings = new TextEncoder().encode(`${name.slice(name.lastIndexOf('/') + 1)}\0${o.array ?? ''}\0`);
    return withBytes(strings, (s) => take(core._gp_c_header(p, file.length, s, s + strings.indexOf(0) + 1)).text);
  });
}

export { attach, make, makeDetailed, makeBands, decode, cHeader, tables, panels, LuiFormatError };
