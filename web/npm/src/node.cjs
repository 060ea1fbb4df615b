// The package in Node, for require(): as node.mjs, the wasm read and
// compiled as the package is loaded.
'use strict';
const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const createGraypak = require('./graypak-core.cjs');
const api = require('./api.cjs');

api.attach(createGraypak, new WebAssembly.Module(readFileSync(join(__dirname, 'graypak-core.wasm'))));

module.exports = {
  make: api.make,
  makeDetailed: api.makeDetailed,
  makeBands: api.makeBands,
  decode: api.decode,
  cHeader: api.cHeader,
  tables: api.tables,
  panels: api.panels,
  LuiFormatError: api.LuiFormatError,
  init: () => Promise.resolve(),
};
