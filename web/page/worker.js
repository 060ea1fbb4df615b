// The page's worker: it holds the picture and the core compiled to
// WebAssembly, so the page stays responsive while pictures are converted.
// Each request is {id, type, ...}; each reply {id, ...} or {id, error}.
//
// The browser decodes the picture and lays it on the panel (fit, rotation,
// and a resize when the sizes differ); from the RGBA pixels on, every step is
// the core's, through the binding's gp_* functions.
'use strict';

// The one-file page puts the module's code in front of this file.
if (typeof createGraypak === 'undefined') importScripts('graypak-core.js');

const ready = createGraypak();
let core = null;
let picture = null;  // the decoded ImageBitmap
let placed = null;   // {key, width, height, rgba}

function text(pointer) { return core.UTF8ToString(pointer); }

function withBytes(bytes, fn) {
  const p = core._gp_alloc(bytes.length);
  core.HEAPU8.set(bytes, p);
  try { return fn(p); } finally { core._gp_free(p); }
}

function resultBytes() {
  return core.HEAPU8.slice(core._gp_result_bytes(), core._gp_result_bytes() + core._gp_result_bytes_size());
}

function resultLevels() {
  return core.HEAPU8.slice(core._gp_result_levels(), core._gp_result_levels() + core._gp_result_levels_size());
}

function quantizers() {
  const list = [];
  for (let i = 0; i < core._gp_quantizer_count(); i++) {
    list.push({ name: text(core._gp_quantizer_name(i)), goodFor: text(core._gp_quantizer_good_for(i)) });
  }
  return list;
}

function lights() {
  const list = [];
  for (let i = 0; i < core._gp_light_count(); i++) {
    list.push({ name: text(core._gp_light_name(i)), goodFor: text(core._gp_light_good_for(i)) });
  }
  return list;
}

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// The picture laid on a width x height panel as luimake lays it: turned
// clockwise by `rotate`, then all of it centred with transparent margins
// (contain), the panel filled and the overflow cropped evenly (cover), or
// stretched. A picture already at the panel's size is copied pixel for pixel.
function place(width, height, fit, rotate) {
  const key = [width, height, fit, rotate].join();
  if (placed && placed.key === key) return placed;
  const turned = rotate === 90 || rotate === 270;
  const w = turned ? picture.height : picture.width;
  const h = turned ? picture.width : picture.height;
  const sx = width / w;
  const sy = height / h;
  let [cw, ch, tw, th] = [w, h, width, height];
  if (fit === 'contain') {
    const s = Math.min(sx, sy);
    tw = clamp(Math.round(w * s), 1, width);
    th = clamp(Math.round(h * s), 1, height);
  } else if (fit === 'cover') {
    const s = Math.max(sx, sy);
    cw = clamp(Math.round(width / s), 1, w);
    ch = clamp(Math.round(height / s), 1, h);
  }
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const resized = cw !== tw || ch !== th;
  ctx.imageSmoothingEnabled = resized;
  ctx.imageSmoothingQuality = 'high';
  ctx.translate(((width - tw) >> 1) + tw / 2, ((height - th) >> 1) + th / 2);
  ctx.rotate((rotate * Math.PI) / 180);
  const [scw, sch] = turned ? [ch, cw] : [cw, ch];
  const [dw, dh] = turned ? [th, tw] : [tw, th];
  ctx.drawImage(picture, (picture.width - scw) >> 1, (picture.height - sch) >> 1, scw, sch,
    -dw / 2, -dh / 2, dw, dh);
  placed = { key, width, height, rgba: ctx.getImageData(0, 0, width, height).data };
  return placed;
}

// Every quantizer of the table on the placed pixels.
function convert(r) {
  const message = text(core._gp_size_message(r.width, r.height));
  if (message) return { sizeError: message };
  const { rgba } = place(r.width, r.height, r.fit, r.rotate);
  const t = r.tone;
  return withBytes(rgba, (p) => ({
    results: quantizers().map((q, i) => {
      if (!core._gp_make(p, r.width, r.height, i, r.light, r.method, t.background, t.grayAverage ? 1 : 0,
        t.normalize ? 1 : 0, t.gamma, t.contrast, t.brightness, t.invert ? 1 : 0)) {
        return { ...q, error: text(core._gp_result_text()) };
      }
      const made = { ...q, lui: resultBytes(), levels: resultLevels(),
        methodName: text(core._gp_method_name(core._gp_result_method())) };
      core._gp_quality();
      return { ...made, psnr: core._gp_result_psnr(), ssim: core._gp_result_ssim() };
    }),
  }));
}

// Times each quantizer on the placed pixels, for web/test/bench.mjs: the
// median of `rounds` rounds of `reps` conversions, per conversion, in
// milliseconds.
function bench(r) {
  const { rgba } = place(r.width, r.height, 'contain', 0);
  return withBytes(rgba, (p) => ({
    rgba,
    times: quantizers().map((q, i) => {
      const times = [];
      // Half a second of conversions first, for the browser to finish
      // compiling the module's hot functions with its optimising compiler.
      for (const start = performance.now(); performance.now() - start < 500;) {
        core._gp_make(p, r.width, r.height, i, 0, -1, 0xffffff, 0, 0, 1, 0, 0, 0);
      }
      for (let round = 0; round < r.rounds; round++) {
        const start = performance.now();
        for (let k = 0; k < r.reps; k++) core._gp_make(p, r.width, r.height, i, 0, -1, 0xffffff, 0, 0, 1, 0, 0, 0);
        times.push((performance.now() - start) / r.reps);
      }
      times.sort((a, b) => a - b);
      return { name: q.name, ms: times[times.length >> 1] };
    }),
  }));
}

const handlers = {
  async start() { return { quantizers: quantizers(), lights: lights() }; },
  async picture(r) {
    const bitmap = await createImageBitmap(r.file, {
      colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'from-image',
    });
    if (picture) picture.close();
    picture = bitmap;
    placed = null;
    return { width: bitmap.width, height: bitmap.height };
  },
  async convert(r) { return convert(r); },
  async decode(r) {
    const bytes = new Uint8Array(r.bytes);
    return withBytes(bytes, (p) => core._gp_decode(p, bytes.length)
      ? { width: core._gp_result_width(), height: core._gp_result_height(),
        methodName: text(core._gp_method_name(core._gp_result_method())),
        background: core._gp_result_background(), levels: resultLevels(), lui: bytes }
      : { fault: text(core._gp_result_text()) });
  },
  async header(r) {
    const name = new TextEncoder().encode(r.fileName + '\0');
    return withBytes(r.lui, (file) => withBytes(name, (n) =>
      ({ text: text(core._gp_c_header(file, r.lui.length, n)) })));
  },
  async defaultSize(r) {
    const turned = r.rotate === 90 || r.rotate === 270;
    core._gp_default_panel_size(turned ? picture.height : picture.width,
      turned ? picture.width : picture.height);
    return { width: core._gp_result_width(), height: core._gp_result_height() };
  },
  async bench(r) { return bench(r); },
};

self.onmessage = async (e) => {
  const { id, type } = e.data;
  try {
    core = await ready;
    self.postMessage({ id, ...(await handlers[type](e.data)) });
  } catch (err) {
    self.postMessage({ id, error: String(err && err.message ? err.message : err) });
  }
};
