// The package in Node, as an ES module: the wasm beside this file is read
// and compiled as the module is imported (Node compiles a module of this
// size at once, on any thread), so every call works straight away.
import { readFileSync } from 'node:fs';
import createGraypak from './graypak-core.mjs';
import { attach } from './api.mjs';

attach(createGraypak, new WebAssembly.Module(readFileSync(new URL('./graypak-core.wasm', import.meta.url))));

export { make, makeDetailed, makeBands, decode, cHeader, tables, panels, LuiFormatError } from './api.mjs';

// Ready already; there for code that runs in browsers as well.
export function init() {
  return Promise.resolve();
}
