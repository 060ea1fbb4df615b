// The page: it reads the settings, hands the picture to the worker, which
// runs the core, and shows what comes back. No framework: a few elements are
// made and updated by hand.
'use strict';

const $ = (id) => document.getElementById(id);
const GRAYS = ['#ffffff', '#aaaaaa', '#555555', '#000000'];

// The worker, from its file beside the page or, in the one-file page, from
// the source the page carries.
function startWorker() {
  const inline = document.getElementById('worker-source');
  if (!inline) return new Worker('worker.js');
  const url = URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }));
  return new Worker(url);
}

const worker = startWorker();
let nextId = 1;
const waiting = new Map();
worker.onmessage = (e) => {
  const { resolve, reject } = waiting.get(e.data.id);
  waiting.delete(e.data.id);
  if (e.data.error) reject(new Error(e.data.error)); else resolve(e.data);
};
function call(type, data = {}, transfer = []) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, type, ...data }, transfer);
  });
}

const state = {
  name: 'picture',    // the picture's file name less its extension
  hasPicture: false,
  results: [],        // one per quantizer: {name, goodFor, lui, levels, methodName} or {error}
  width: 0,
  height: 0,
  chosen: 0,
  header: '',
  table: '',          // the band table of the chosen result, for a panel stored as bands
};

function setStatus(text) { $('status').textContent = text; }

// How many conversions (or checks of a .lui file) the page has finished, for
// anyone waiting on one: a person's assistive tools or the browser test.
function count(what) { document.body.dataset[what] = Number(document.body.dataset[what] || 0) + 1; }

// --- Settings ---------------------------------------------------------------

function hexColour(hex) { return parseInt(hex.slice(1), 16); }

function palette() {
  const custom = $('palette-custom').checked;
  return [0, 1, 2, 3].map((i) => {
    const v = hexColour(custom ? $('colour' + i).value : GRAYS[i]);
    return [v >> 16, (v >> 8) & 255, v & 255];
  });
}

// The panels of the core's table, by name: the file is a panel's RAM, the
// picture turned into it as luimake --panel turns it.
const panels = new Map();
// The panel's own colours, 0xRRGGBB, which the quantizers aim at the grays
// of; null for the usual grays.
function panelColours() {
  if (!$('palette-custom').checked) return null;
  return [0, 1, 2, 3].map((i) => hexColour($('colour' + i).value));
}

async function panelSize() {
  const choice = $('panel').value;
  if (choice === 'custom') return { width: Number($('width').value), height: Number($('height').value) };
  if (choice === 'picture') return call('defaultSize', { rotate: Number($('rotate').value) });
  if (choice.startsWith('panel:')) {
    const p = panels.get(choice.slice(6));
    return { width: p.ramWidth, height: p.ramHeight, panel: p.name };
  }
  const [width, height] = choice.split('x').map(Number);
  return { width, height };
}

// What a chosen panel's controller takes: its RAM and, in order, the RAM
// writes with the luidec layout of each.
function describePanel() {
  const choice = $('panel').value;
  const p = choice.startsWith('panel:') ? panels.get(choice.slice(6)) : null;
  $('panel-note').textContent = !p ? '' : `RAM ${p.ramWidth} × ${p.ramHeight} (turned ${p.turn}°), ${p.family}: ` +
    p.writes.map((w) => `${w.command ? w.command + ' ' : ''}${w.cName}`).join(', ') +
    (p.grays ? `; grays ${p.grays.join(', ')}` : '');
}

function tone() {
  const number = (id, lo, hi, fallback) => {
    const v = Number($(id).value);
    return Number.isFinite(v) && v >= lo && v <= hi ? v : fallback;
  };
  return {
    background: hexColour($('background').value),
    gray: $('gray').value,
    normalize: $('normalize').checked,
    gamma: number('gamma', 0.1, 10, 1),
    contrast: number('contrast', -100, 100, 0),
    brightness: number('brightness', -100, 100, 0),
    invert: $('invert').checked,
  };
}

// --- Converting -------------------------------------------------------------

// One conversion at a time; a change while one runs asks for one more with
// the settings as they are then.
let running = false;
let again = false;

async function refresh() {
  if (!state.hasPicture) return;
  if (running) { again = true; return; }
  running = true;
  try {
    do {
      again = false;
      setStatus('Converting…');
      const size = await panelSize();
      const { width, height, panel } = size;
      if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 ||
          width > 65535 || height > 65535) {
        $('size-message').textContent = 'The width and the height must each be a whole number from 1 to 65535.';
        setStatus('Choose a panel size that works.');
        continue;
      }
      const reply = await call('convert', {
        width, height, panel, fit: $('fit').value, rotate: Number($('rotate').value),
        gravity: $('gravity').value, resize: $('resize').value, enlarge: $('enlarge').checked,
        light: $('light').selectedIndex, method: $('method').value, tone: tone(), colours: panelColours(),
      });
      $('size-message').textContent = reply.sizeError || '';
      if (reply.sizeError) { setStatus('Choose a panel size that works.'); continue; }
      $('colours-message').textContent = reply.graysError || '';
      if (reply.graysError) { setStatus('Choose colours that get darker from level 0 to level 3.'); continue; }
      $('colours-note').textContent = reply.grays ? `The quantizers aim at their grays: ${reply.grays.join(', ')}.` : '';
      Object.assign(state, { results: reply.results, width, height });
      if (state.chosen >= state.results.length) state.chosen = 0;
      await showResults();
      setStatus(`${state.name}: ${width} × ${height}, ${state.results.length} quantizers`);
    } while (again);
  } catch (err) {
    setStatus('Something went wrong: ' + err.message);
  } finally {
    running = false;
    count('conversions');
  }
}

// --- Showing ----------------------------------------------------------------

// Draws a level plane on a canvas, one canvas pixel per picture pixel; the
// zoom is CSS, with the pixels kept sharp.
function drawLevels(canvas, levels, width, height) {
  canvas.width = width;
  canvas.height = height;
  const colours = palette();
  const image = new ImageData(width, height);
  for (let i = 0; i < width * height; i++) {
    const c = colours[levels[i]];
    image.data.set(c, 4 * i);
    image.data[4 * i + 3] = 255;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  const zoom = Number($('zoom').value);
  canvas.style.width = `${width * zoom}px`;
  canvas.style.height = `${height * zoom}px`;
}

function showResults() {
  const cards = $('cards');
  while (cards.children.length > state.results.length) cards.lastChild.remove();
  state.results.forEach((r, i) => {
    let card = cards.children[i];
    if (!card) {
      card = document.createElement('article');
      card.className = 'card';
      card.innerHTML = '<div class="view"><canvas></canvas></div><button type="button" aria-pressed="false">' +
        '<span class="name"></span><span class="good"></span><span class="size"></span>' +
        '<span class="quality"></span></button>';
      const choose = () => { state.chosen = i; showChosen(); };
      card.querySelector('button').addEventListener('click', choose);
      card.querySelector('canvas').addEventListener('click', choose);
      cards.append(card);
    }
    card.dataset.quantizer = r.name;
    card.querySelector('.name').textContent = r.name;
    card.querySelector('.good').textContent = r.goodFor;
    const bands = r.bands && r.bands.length > 1 ? ` in ${r.bands.length} bands` : '';
    card.querySelector('.size').textContent = r.error ? r.error : `${r.lui.length} bytes${bands} · ${r.methodName}`;
    // How close it looks to the picture on the screen, by the core's measure.
    card.querySelector('.quality').textContent = r.error ? ''
      : `PSNR ${Number.isFinite(r.psnr) ? r.psnr.toFixed(1) + ' dB' : '∞'} · SSIM ${r.ssim.toFixed(3)}`;
    const canvas = card.querySelector('canvas');
    canvas.setAttribute('aria-label', `${r.name} preview`);
    if (r.levels) drawLevels(canvas, r.levels, state.width, state.height);
  });
  $('results').hidden = false;
  return showChosen();
}

function fileName(ext) { return state.name + ext; }

async function showChosen() {
  [...$('cards').children].forEach((card, i) => {
    card.classList.toggle('chosen', i === state.chosen);
    card.querySelector('button').setAttribute('aria-pressed', String(i === state.chosen));
  });
  const r = state.results[state.chosen];
  $('output').hidden = false;
  delete $('output').dataset.quantizer;
  const usable = Boolean(r && r.lui);
  ['download-lui', 'download-h', 'download-png', 'copy'].forEach((id) => { $(id).disabled = !usable; });
  if (!usable) {
    $('chosen').textContent = r ? `${r.name}: ${r.error}` : '';
    state.header = '';
    $('header-text').textContent = '';
    return;
  }
  if (r.bands.length > 1) {
    // A panel larger than a file holds: bands and their table, and one C
    // header of them all; the downloads are the files luimake --c writes.
    $('chosen').textContent = `${fileName('.bands')}: ${r.name}, ${state.width} × ${state.height} in ${r.bands.length} bands ` +
      `(${fileName('.0.lui')} to ${fileName(`.${r.bands.length - 1}.lui`)}), ${r.methodName}, ${r.lui.length} bytes`;
    $('download-lui').textContent = `Download the ${r.bands.length} bands and their table`;
    const { text } = await call('bandTable', { width: state.width, height: state.height, stem: state.name });
    const files = r.bands.map((lui, i) => ({ name: fileName(`.${i}.lui`), bytes: lui }));
    const header = await call('bandsHeader', { table: new TextEncoder().encode(text), files, tableName: fileName('.bands') });
    if (state.results[state.chosen] !== r) return;  // chosen again meanwhile
    state.table = text;
    state.header = header.text || '';
    $('header-text').textContent = header.text || header.fault;
    ['download-h', 'copy'].forEach((id) => { $(id).disabled = !header.text; });
    $('output').dataset.quantizer = r.name;
    return;
  }
  $('download-lui').textContent = 'Download .lui';
  $('chosen').textContent = `${fileName('.lui')}: ${r.name}, ${state.width} × ${state.height}, ${r.methodName}, ${r.lui.length} bytes`;
  const { text } = await call('header', { lui: r.lui, fileName: fileName('.lui') });
  if (state.results[state.chosen] !== r) return;  // chosen again meanwhile
  state.header = text;
  $('header-text').textContent = text;
  $('output').dataset.quantizer = r.name;  // the downloads are this one's
}

function redraw() {
  $('zoom-value').textContent = `${$('zoom').value}×`;
  [...$('cards').children].forEach((card, i) => {
    const r = state.results[i];
    if (r && r.levels) drawLevels(card.querySelector('canvas'), r.levels, state.width, state.height);
  });
  if (checked) drawLevels($('check-canvas'), checked.levels, checked.width, checked.height);
}

// --- Files in and out ---------------------------------------------------------

let checked = null;  // the last .lui file checked

// Opens what was chosen, dropped or pasted: a picture, a .lui file, or a
// picture stored as bands (a band table with its .lui files, or the band
// files alone).
async function openFiles(files) {
  if (files.length === 0) return;
  const tables = [];
  for (const f of files) if (/\.bands$/i.test(f.name) || await looksLikeTable(f)) tables.push(f);
  const luis = [];
  for (const f of files) if (/\.lui$/i.test(f.name) || await looksLikeLui(f)) luis.push(f);
  if (tables.length > 0 || (files.length > 1 && luis.length === files.length)) {
    await checkBands(tables[0], files.filter((f) => f !== tables[0]));
    return;
  }
  const file = files[0];
  const isLui = luis.includes(file);
  if (isLui) { await checkLui(file); return; }
  setStatus(`Opening ${file.name || 'the picture'}…`);
  try {
    await call('picture', { file });
  } catch (err) {
    setStatus(`${file.name || 'That'} is not a picture this browser can decode.`);
    return;
  }
  state.name = (file.name || 'pasted').replace(/\.[^./]*$/, '') || 'picture';
  state.hasPicture = true;
  refresh();
}

async function looksLikeTable(file) {
  return new TextDecoder().decode(await file.slice(0, 10).arrayBuffer()) === 'lui-bands ';
}

async function looksLikeLui(file) {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  return String.fromCharCode(...head) === 'luim';
}

async function checkLui(file) {
  try { await showCheck(file); } finally { count('checks'); }
}

// Band files without their table are NAME.0.lui, NAME.1.lui, ... with none
// missing: put in that order, or null when they are not.
function bandOrder(files) {
  const parsed = files.map((f) => /^(.*)\.(\d+)\.lui$/i.exec(f.name));
  if (parsed.some((m) => !m) || new Set(parsed.map((m) => m[1])).size !== 1) return null;
  const order = files.map((f, i) => ({ f, index: Number(parsed[i][2]) })).sort((a, b) => a.index - b.index);
  return order.every((o, i) => o.index === i) ? order.map((o) => o.f) : null;
}

// A picture stored as bands, checked as luiview checks it and shown whole.
async function checkBands(table, files) {
  try { await showBands(table, files); } finally { count('checks'); }
}

async function showBands(table, files) {
  const name = table ? table.name : files.map((f) => f.name).join(', ');
  const ordered = table ? files : bandOrder(files);
  const result = $('check-result');
  $('checked').hidden = false;
  const fail = (fault) => {
    checked = null;
    result.className = 'bad';
    result.textContent = `${name}: ${fault}`;
    $('check-canvas').hidden = true;
  };
  if (!ordered) { fail('band files without their table are NAME.0.lui, NAME.1.lui, ... with none missing'); return; }
  const reply = await call('bands', {
    table: table ? await table.arrayBuffer() : null,
    files: await Promise.all(ordered.map(async (f) => ({ name: f.name, bytes: await f.arrayBuffer() }))),
  });
  if (reply.fault) { fail(reply.fault); return; }
  checked = reply;
  result.className = '';
  result.textContent = `${name}: ${reply.width} × ${reply.height} in ${reply.bands} bands, ${reply.bytes} bytes`;
  $('check-canvas').hidden = false;
  drawLevels($('check-canvas'), reply.levels, reply.width, reply.height);
}

async function showCheck(file) {
  const reply = await call('decode', { bytes: await file.arrayBuffer() });
  $('checked').hidden = false;
  const result = $('check-result');
  if (reply.fault) {
    checked = null;
    result.className = 'bad';
    result.textContent = `${file.name}: ${reply.fault}`;
    $('check-canvas').hidden = true;
    return;
  }
  checked = reply;
  result.className = '';
  const bg = reply.methodName.startsWith('Delta') ? `, background 0x${reply.background.toString(16).padStart(2, '0')}` : '';
  result.textContent = `${file.name}: ${reply.width} × ${reply.height}, ${reply.methodName}${bg}, ${reply.lui.length} bytes`;
  $('check-canvas').hidden = false;
  drawLevels($('check-canvas'), reply.levels, reply.width, reply.height);
}

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// A picture's bands and their table, one download each, as luimake names
// them (the browser may ask once whether the page may save several files).
async function downloadBands(r) {
  r.bands.forEach((lui, i) => download(new Blob([lui], { type: 'application/octet-stream' }), fileName(`.${i}.lui`)));
  download(new Blob([state.table], { type: 'text/plain' }), fileName('.bands'));
}

function previewBlob() {
  const r = state.results[state.chosen];
  const canvas = document.createElement('canvas');
  drawLevels(canvas, r.levels, state.width, state.height);
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
}

async function copyHeader() {
  try {
    await navigator.clipboard.writeText(state.header);
  } catch {
    // Without the clipboard API (or its permission), the old way.
    const area = document.createElement('textarea');
    area.value = state.header;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  $('copied').textContent = 'The C header is on the clipboard.';
}

// --- Wiring -----------------------------------------------------------------

function wire() {
  $('choose').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => { openFiles([...$('file').files]); $('file').value = ''; });
  document.addEventListener('dragover', (e) => { e.preventDefault(); $('open').classList.add('dragging'); });
  document.addEventListener('dragleave', () => $('open').classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    $('open').classList.remove('dragging');
    openFiles([...e.dataTransfer.files]);
  });
  document.addEventListener('paste', (e) => {
    const item = [...e.clipboardData.items].find((i) => i.kind === 'file');
    if (item) openFiles([item.getAsFile()]);
  });
  $('panel').addEventListener('change', () => {
    $('custom').hidden = $('panel').value !== 'custom';
    describePanel();
  });
  $('settings').addEventListener('submit', (e) => e.preventDefault());
  for (const id of ['brightness', 'contrast']) {
    $(id).addEventListener('input', () => { $(id + '-value').textContent = $(id).value; });
  }
  // The zoom changes only the view; the colours are the panel's, whose grays
  // the quantizers aim at, so they convert again too.
  const colours = ['palette-gray', 'palette-custom', 'colour0', 'colour1', 'colour2', 'colour3'];
  $('settings').addEventListener('input', (e) => {
    if (e.target.id === 'zoom') {
      redraw();
      return;
    }
    if (colours.includes(e.target.id)) {
      $('colours').hidden = !$('palette-custom').checked;
      if (!$('palette-custom').checked) {
        $('colours-message').textContent = '';
        $('colours-note').textContent = '';
      }
    }
    refresh();
  });
  $('reset').addEventListener('click', () => {
    Object.entries({ brightness: 0, contrast: 0, gamma: 1, background: '#ffffff', gray: 'luma' })
      .forEach(([id, v]) => { $(id).value = v; });
    $('brightness-value').textContent = '0';
    $('contrast-value').textContent = '0';
    $('invert').checked = false;
    $('normalize').checked = false;
    refresh();
  });
  $('download-lui').addEventListener('click', () => {
    const r = state.results[state.chosen];
    if (r.bands.length > 1) downloadBands(r);
    else download(new Blob([r.lui], { type: 'application/octet-stream' }), fileName('.lui'));
  });
  $('download-h').addEventListener('click', () =>
    download(new Blob([state.header], { type: 'text/x-c' }), fileName('.h')));
  $('download-png').addEventListener('click', async () => download(await previewBlob(),
    fileName(state.results[state.chosen].bands.length > 1 ? '.bands.png' : '.lui.png')));
  $('copy').addEventListener('click', copyHeader);
}

wire();
call('start').then(({ quantizers, lights, panels: table }) => {
  // The table's panels in its order, each named with the size it is seen at.
  for (const p of table) {
    panels.set(p.name, p);
    const option = document.createElement('option');
    option.value = `panel:${p.name}`;
    option.textContent = `${p.name} (${p.seenWidth} × ${p.seenHeight})`;
    $('panel-table').append(option);
  }
  // The lights in the core's order, the default first: the option's index is
  // the light's.
  for (const l of lights) {
    const option = document.createElement('option');
    option.value = l.name;
    option.textContent = l.name;
    option.dataset.goodFor = l.goodFor;
    $('light').append(option);
  }
  const note = () => { $('light-note').textContent = $('light').selectedOptions[0].dataset.goodFor; };
  $('light').addEventListener('change', note);
  note();
  setStatus(`Ready: ${quantizers.length} quantizers. No picture yet.`);
  document.body.dataset.ready = 'true';
}).catch((err) => setStatus('The converter could not start: ' + err.message));
