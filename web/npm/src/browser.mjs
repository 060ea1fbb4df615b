// The package in browsers and bundlers. A page cannot read the wasm from
// disk, so init() fetches it first: from beside this file by default, named
// as `new URL('./graypak-core.wasm', import.meta.url)`, the form bundlers
// (webpack 5, Vite, Parcel, Rollup with its import-meta-assets plugin)
// recognise and copy into the build as an asset; or from what the caller
// gives, for a bundler that does not, or a page that serves the file
// elsewhere. Every other call works once init() has resolved.
import createGraypak from './graypak-core.mjs';
import { attach } from './api.mjs';

export { make, makeDetailed, makeBands, decode, cHeader, tables, panels, LuiFormatError } from './api.mjs';

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const response = await (source instanceof Response || source instanceof Promise
    ? source : fetch(source ?? new URL('./graypak-core.wasm', import.meta.url)));
  if (!response.ok) throw new Error(`graypak: cannot fetch the WebAssembly core from ${response.url}: ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

let loading = null;

// Loads the core once; later calls return the same promise. `source`: the
// wasm's URL, a Response (or a promise of one), its bytes or a compiled
// WebAssembly.Module; by default the file beside this module.
export function init(source) {
  loading ??= compile(source).then((m) => attach(createGraypak, m)).catch((err) => {
    loading = null;
    throw err;
  });
  return loading;
}
