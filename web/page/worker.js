// The page's worker: it holds the picture and the core compiled to
// WebAssembly, so the page stays responsive while pictures are converted.
// Each request is {id, type, ...}; each reply {id, ...} or {id, error}.
//
// The browser decodes the picture; from its RGBA pixels on, every step is
// the core's, through the binding's gp_* functions (web/binding.h): the
// layout, the resize in light and the turn onto the panel, then the rest.
'use strict';

// The one-file page puts the module's code in front of this file.
if (typeof createGraypak === 'undefined') importScripts('graypak-core.js');

const ready = createGraypak();
let core = null;
let tables = null;   // the core's named choices, read once
let picture = null;  // the decoded ImageBitmap
let placed = null;   // {key, width, height, rgba}

function text(pointer) { return core.UTF8ToString(pointer); }

function withBytes(bytes, fn) {
  const p = core._gp_alloc(bytes.length);
  core.HEAPU8.set(bytes, p);
  try { return fn(p); } finally { core._gp_free(p); }
}

// The binding's structs, at the offsets web/binding.h gives (and checks).
const REQUEST_SIZE = 80;
const RESULT_SIZE = 80;
const LAYOUT_SIZE = 40;
const view = (p, size) => new DataView(core.HEAPU8.buffer, p, size);

// A result of the binding as a plain object; the result is freed.
function take(p) {
  try {
    const v = view(p, RESULT_SIZE);
    const bytes = (at, size) => core.HEAPU8.slice(v.getUint32(at, true), v.getUint32(at, true) + v.getUint32(size, true));
    return {
      ok: v.getInt32(0, true) === 1, width: v.getInt32(4, true), height: v.getInt32(8, true),
      method: v.getInt32(12, true), background: v.getInt32(16, true),
      psnr: v.getFloat64(32, true), ssim: v.getFloat64(40, true),
      lui: bytes(48, 20), levels: bytes(56, 24), text: text(v.getUint32(64, true)),
    };
  } finally {
    core._gp_result_free(p);
  }
}

// The .lui files of bands, one after another as the binding gives them,
// each as long as its header says (bytes 18 and 19, big-endian, after the
// 20-byte header).
function splitFiles(bytes) {
  const files = [];
  for (let at = 0; at + 20 <= bytes.length;) {
    const end = at + 20 + (bytes[at + 18] << 8 | bytes[at + 19]);
    files.push(bytes.slice(at, end));
    at = end;
  }
  return files;
}

// Calls fn(table, tableSize, count, names, files, sizes) with a request's
// band table (r.table, or none) and its files (r.files, each {name, bytes})
// in the module's memory, as gp_bands and gp_bands_c_header take them.
function withBands(r, fn) {
  const table = r.table ? new Uint8Array(r.table) : null;
  const files = r.files.map((f) => new Uint8Array(f.bytes));
  const names = r.files.map((f) => new TextEncoder().encode(f.name + '\0'));
  const held = [...files, ...names].map((b) => { const p = core._gp_alloc(b.length || 1); core.HEAPU8.set(b, p); return p; });
  const lists = core._gp_alloc(12 * Math.max(files.length, 1));
  const tableAt = table ? core._gp_alloc(table.length || 1) : 0;
  try {
    if (table) core.HEAPU8.set(table, tableAt);
    const list = new DataView(core.HEAPU8.buffer, lists, 12 * Math.max(files.length, 1));
    files.forEach((f, i) => {
      list.setUint32(4 * i, held[files.length + i], true);                  // names
      list.setUint32(4 * (files.length + i), held[i], true);                // files
      list.setUint32(4 * (2 * files.length + i), f.length, true);           // sizes
    });
    const n = files.length;
    return fn(tableAt, table ? table.length : 0, n, lists, lists + 4 * n, lists + 8 * n);
  } finally {
    held.forEach((p) => core._gp_free(p));
    core._gp_free(lists);
    if (tableAt) core._gp_free(tableAt);
  }
}

// One request for gp_make in the module's memory: the pixels at `rgba`
// and the settings, tables' rows by index.
function writeRequest(p, { width, height, rgba, size, quantizer, light, method, gray, tone, grays = 0 }) {
  const v = view(p, REQUEST_SIZE);
  v.setInt32(0, width, true);
  v.setInt32(4, height, true);
  v.setInt32(8, quantizer, true);
  v.setInt32(12, light, true);
  v.setInt32(16, method, true);
  v.setUint32(20, tone.background, true);
  v.setInt32(24, gray, true);
  v.setInt32(28, tone.normalize ? 1 : 0, true);
  v.setFloat64(32, tone.gamma, true);
  v.setFloat64(40, tone.contrast, true);
  v.setFloat64(48, tone.brightness, true);
  v.setInt32(56, tone.invert ? 1 : 0, true);
  v.setUint32(60, size, true);
  v.setUint32(64, grays, true);
  v.setUint32(68, 0, true);
  v.setBigUint64(72, BigInt(rgba), true);
}

// The grays a panel of these four colours shows (each the core's gray of
// it, as it makes pixels gray), packed for the request as 0xG0G1G2G3; or the
// reason the quantizers cannot aim at them.
function panelGrays(colours) {
  const grays = colours.map((c) => core._gp_gray_of_colour(c));
  const falling = grays.every((g, i) => i === 0 || g < grays[i - 1]);
  if (!falling) {
    return { grays, error: `The colours' grays, ${grays.join(', ')}, must fall from level 0 to level 3, ` +
      'each darker than the one before: the quantizers aim at them.' };
  }
  return { grays, packed: packGrays(grays) };
}

// Four grays as the request carries them: level 0 in the top byte.
function packGrays(grays) {
  return ((grays[0] << 24) | (grays[1] << 16) | (grays[2] << 8) | grays[3]) >>> 0;
}

// The rows of one of the core's tables (web/binding.h's GpTable).
const TABLES = { quantizers: 0, lights: 1, methods: 2, fits: 3, grayModes: 4, resizes: 5, gravities: 6 };
function readTables() {
  const all = {};
  for (const [name, t] of Object.entries(TABLES)) {
    all[name] = [];
    for (let i = 0; i < core._gp_choice_count(t); i++) {
      all[name].push({ name: text(core._gp_choice_name(t, i)), goodFor: text(core._gp_choice_good_for(t, i)) });
    }
  }
  all.methodNames = all.methods.map((m, i) => text(core._gp_method_name(i)));
  const panels = take(core._gp_panels());
  if (!panels.ok) throw new Error(panels.text);
  all.panels = JSON.parse(panels.text);
  return all;
}

// A row's index by name; a name the core does not have is the page's mistake.
function row(table, name) {
  const i = tables[table].findIndex((r) => r.name === name);
  if (i < 0) throw new Error(`no ${table} row called ${name}`);
  return i;
}

// The core's layout of the picture on a width x height panel (0 x 0: the
// picture's default size), as luimake lays it out.
function layout(width, height, fit, rotate) {
  const p = core._gp_alloc(LAYOUT_SIZE);
  try {
    if (!core._gp_place(picture.width, picture.height, width, height, row('fits', fit), rotate, p)) {
      throw new Error(`no layout for fit ${fit}, rotate ${rotate}`);
    }
    const v = view(p, LAYOUT_SIZE);
    const [cropX, cropY, cropWidth, cropHeight, w, h, x, y, panelWidth, panelHeight] =
      [0, 4, 8, 12, 16, 20, 24, 28, 32, 36].map((at) => v.getInt32(at, true));
    return { cropX, cropY, cropWidth, cropHeight, width: w, height: h, x, y, panelWidth, panelHeight };
  } finally {
    core._gp_free(p);
  }
}

// The picture's own pixels, read from the bitmap once: the core resizes
// from these, as luimake does from a decoder's rows.
let source = null;  // {width, height, rgba}
function sourcePixels() {
  if (source) return source;
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(picture, 0, 0);
  source = { width: picture.width, height: picture.height, rgba: ctx.getImageData(0, 0, picture.width, picture.height).data };
  return source;
}

// The picture laid on a width x height panel as luimake lays it: the core's
// layout, resampler and turn (gp_lay), the margins transparent. A panel of
// the table is its RAM's size, with the turn that takes the picture as the
// panel is seen into the RAM's order.
function place(width, height, fit, rotate, resize = 'lanczos3', gravity = 'centre', enlarge = true, turn = 0) {
  const key = [width, height, fit, rotate, resize, gravity, enlarge, turn].join();
  if (placed && placed.key === key) return placed;
  const s = sourcePixels();
  const laid = withBytes(s.rgba, (p) => take(core._gp_lay(p, s.width, s.height, width, height,
    row('fits', fit), rotate, row('resizes', resize), row('gravities', gravity), enlarge ? 1 : 0, turn)));
  if (!laid.ok) throw new Error(laid.text);
  placed = { key, width: laid.width, height: laid.height, rgba: laid.lui };
  return placed;
}

// gp_make over every quantizer of the table on the same pixels and
// settings: the request is written once, its quantizer changed for each.
function makeEach(r, rgba, fn) {
  return withBytes(rgba, (pixels) => {
    const request = core._gp_alloc(REQUEST_SIZE);
    try {
      writeRequest(request, { ...r, rgba: pixels, size: rgba.length, quantizer: 0 });
      return tables.quantizers.map((q, i) => {
        view(request, REQUEST_SIZE).setInt32(8, i, true);
        return fn(q, () => core._gp_make(request));
      });
    } finally {
      core._gp_free(request);
    }
  });
}

// Every quantizer of the table on the placed pixels, aiming at the grays of
// the panel's colours when the page has them.
function convert(r) {
  const panel = r.panel ? tables.panels.find((p) => p.name === r.panel) : null;
  if (r.panel && !panel) throw new Error(`no panel called ${r.panel}`);
  if (panel && panel.refusal) return { sizeError: panel.refusal };
  const size = take(core._gp_size_check(r.width, r.height));
  if (!size.ok) return { sizeError: size.text };
  // The grays the quantizers aim at: the page's own colours when it has
  // them, else the panel's row of the table when it gives them.
  const shown = r.colours ? panelGrays(r.colours)
    : panel && panel.grays ? { grays: panel.grays, packed: packGrays(panel.grays) }
    : { grays: null, packed: 0 };
  if (shown.error) return { graysError: shown.error };
  const { rgba } = place(r.width, r.height, r.fit, r.rotate, r.resize, r.gravity, r.enlarge, panel ? panel.turn : 0);
  const settings = {
    width: r.width, height: r.height, light: r.light, tone: r.tone, gray: row('grayModes', r.tone.gray),
    method: r.method === 'smallest' ? -1 : row('methods', r.method), grays: shown.packed,
  };
  return {
    grays: shown.grays,
    results: makeEach(settings, rgba, (q, make) => {
      const p = make();
      core._gp_quality(p);
      const made = take(p);
      if (!made.ok) return { ...q, error: made.text };
      return { ...q, lui: made.lui, bands: splitFiles(made.lui), levels: made.levels,
        methodName: made.method < 0 ? 'mixed methods' : tables.methodNames[made.method],
        psnr: made.psnr, ssim: made.ssim };
    }),
  };
}

// The page's default settings, for the benchmark.
const DEFAULT_TONE = { background: 0xffffff, normalize: false, gamma: 1, contrast: 0, brightness: 0, invert: false };

// Times each quantizer on the placed pixels, for web/test/bench.mjs: the
// median of `rounds` rounds of `reps` conversions, per conversion, in
// milliseconds.
function bench(r) {
  const { rgba } = place(r.width, r.height, 'contain', 0);
  const settings = { width: r.width, height: r.height, light: 0, method: -1, gray: 0, tone: DEFAULT_TONE };
  return {
    rgba,
    times: makeEach(settings, rgba, (q, make) => {
      const times = [];
      // Half a second of conversions first, for the browser to finish
      // compiling the module's hot functions with its optimising compiler.
      for (const start = performance.now(); performance.now() - start < 500;) core._gp_result_free(make());
      for (let round = 0; round < r.rounds; round++) {
        const start = performance.now();
        for (let k = 0; k < r.reps; k++) core._gp_result_free(make());
        times.push((performance.now() - start) / r.reps);
      }
      times.sort((a, b) => a - b);
      return { name: q.name, ms: times[times.length >> 1] };
    }),
  };
}

const handlers = {
  async start() {
    if (core._gp_request_size() !== REQUEST_SIZE || core._gp_result_size() !== RESULT_SIZE) {
      throw new Error('the worker and the module disagree on the binding\'s layout');
    }
    return { quantizers: tables.quantizers, lights: tables.lights, panels: tables.panels };
  },
  async picture(r) {
    const bitmap = await createImageBitmap(r.file, {
      colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'from-image',
    });
    if (picture) picture.close();
    picture = bitmap;
    placed = null;
    source = null;
    return { width: bitmap.width, height: bitmap.height };
  },
  async convert(r) { return convert(r); },
  async decode(r) {
    const bytes = new Uint8Array(r.bytes);
    const d = withBytes(bytes, (p) => take(core._gp_decode(p, bytes.length)));
    return d.ok
      ? { width: d.width, height: d.height, methodName: tables.methodNames[d.method],
        background: d.background, levels: d.levels, lui: bytes }
      : { fault: d.text };
  },
  async header(r) {
    const name = new TextEncoder().encode(r.fileName + '\0');
    return withBytes(r.lui, (file) => withBytes(name, (n) =>
      ({ text: take(core._gp_c_header(file, r.lui.length, n, 0)).text })));
  },
  async bandTable(r) {
    const stem = new TextEncoder().encode(r.stem + '\0');
    return withBytes(stem, (p) => ({ text: take(core._gp_band_table(r.width, r.height, p)).text }));
  },
  // Band files checked against their table (or, with none, taken in the
  // order given) and joined into one picture.
  async bands(r) {
    return withBands(r, (table, size, n, names, files, sizes) => {
      const d = take(core._gp_bands(table, size, n, names, files, sizes));
      return d.ok ? { width: d.width, height: d.height, levels: d.levels, bands: splitFiles(d.lui).length, bytes: d.lui.length }
        : { fault: d.text };
    });
  },
  // The C header of bands and their table, checked as above; `tableName`
  // names the table's file.
  async bandsHeader(r) {
    const name = new TextEncoder().encode(r.tableName + '\0');
    return withBands(r, (table, size, n, names, files, sizes) => withBytes(name, (p) => {
      const d = take(core._gp_bands_c_header(table, size, n, names, files, sizes, p, 0));
      return d.ok ? { text: d.text } : { fault: d.text };
    }));
  },
  async defaultSize(r) {
    const l = layout(0, 0, 'contain', r.rotate);
    return { width: l.panelWidth, height: l.panelHeight };
  },
  async bench(r) { return bench(r); },
};

self.onmessage = async (e) => {
  const { id, type } = e.data;
  try {
    core = await ready;
    tables = tables || readTables();
    self.postMessage({ id, ...(await handlers[type](e.data)) });
  } catch (err) {
    self.postMessage({ id, error: String(err && err.message ? err.message : err) });
  }
};
