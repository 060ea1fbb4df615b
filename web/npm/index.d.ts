// The types of the graypak package; the same declarations for import
// (dist/index.d.mts) and require (dist/index.d.cts). The unions of names
// are the core's tables: the package's tests hold them to the tables the
// module reads at run time, both ways.

/** The quantizers, the default (`search`) first. */
export type Quantizer =
  | 'search' | 'floyd' | 'sierra' | 'atkinson' | 'ordered8' | 'bluenoise' | 'diffuse' | 'ordered' | 'nodither';
/** The light the halftones mix in, the default (`linear`) first. */
export type Light = 'linear' | 'balanced' | 'gamma';
/** The storage methods, by luimake's `--method` names. */
export type Method = 'raw' | 'rle' | 'delta1' | 'delta2';
export type Fit = 'contain' | 'cover' | 'stretch';
export type Gravity = 'centre' | 'top' | 'bottom' | 'left' | 'right' | 'attention';
export type Resize = 'lanczos3' | 'nearest';
export type GrayMode = 'luma' | 'average';
/** The row layouts `decode` hands out, luidec's sixteen `LUIDEC_*` layouts in its order. */
export type Layout =
  | 'packed' | 'packed-inverted' | 'planes' | 'gray8' | 'level8' | 'planes-inverted'
  | 'plane-high' | 'plane-low' | 'plane-high-inverted' | 'plane-low-inverted'
  | 'nibble-high-first' | 'nibble-low-first' | 'word16-le' | 'word16-be' | 'rgb565-be' | 'rgb565-le';

/** The panels of the core's table (`panels`), by the names luimake's `--panel` takes. */
export type PanelName =
  | 'adafruit-2.9-gray-t5' | 'waveshare-4.2' | 'waveshare-2.7' | 'waveshare-2.9-v2' | 'waveshare-3.7'
  | 'waveshare-4.26' | 'waveshare-10.3-it8951' | 'waveshare-9.7-it8951' | 'lilygo-t5-4.7' | 'epdiy-ed097oc4'
  | 'ssd1322-256x64' | 'ssd1327-128x128' | 'adafruit-st7789-240x240' | 'adafruit-st7789-240x320'
  | 'adafruit-esp32-s2-tft' | 'ili9341-240x320';

/** luimake's options, by its names, with its defaults. */
export interface MakeOptions {
  /** The panel, `'WxH'` or `[width, height]`; default: the picture's own size when a file can hold it, else the largest within 320x240 of its shape. */
  size?: `${number}x${number}` | readonly [number, number];
  /** A panel of the table instead of `size` (luimake's `--panel`): the file is its RAM's size, the picture laid out as the panel is seen and turned into the RAM's order. */
  panel?: PanelName;
  /** Default `'contain'`. */
  fit?: Fit;
  /** What `cover` keeps; default `'centre'`. */
  gravity?: Gravity;
  /** Default `'lanczos3'`. */
  resize?: Resize;
  /** `false`: never scale up (luimake's `--no-enlarge`). Default `true`. */
  enlarge?: boolean;
  /** Clockwise degrees. Default 0. */
  rotate?: 0 | 90 | 180 | 270;
  /** Under transparent pixels and margins: `'white'` (default), `'black'`, `'gray'`, `'#rrggbb'`. */
  background?: string;
  /** Default `'luma'`. */
  gray?: GrayMode;
  normalize?: boolean;
  /** 0.1 to 10; default 1. */
  gamma?: number;
  /** -100 to 100; default 0. */
  contrast?: number;
  /** -100 to 100; default 0. */
  brightness?: number;
  invert?: boolean;
  /** Default `'search'`. */
  quantizer?: Quantizer;
  /** Default `'linear'`. */
  light?: Light;
  /** Store with this method; default: the smallest. */
  method?: Method;
  /** The grays the panel's four states show, level 0 (the lightest) first, each darker than the one before (luimake's `--levels`); the quantizers aim at them. Default: the panel's own when the table has them, else `[255, 170, 85, 0]`. */
  levels?: readonly [number, number, number, number];
  /** Bytes a pixel of `pixels`: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA (default). */
  channels?: 1 | 2 | 3 | 4;
}

/** A `.lui` file with what its header says. */
export interface Made {
  bytes: Uint8Array;
  width: number;
  height: number;
  method: Method;
  /** The background value of the delta methods' header, else 0. */
  background: number;
}

export interface DecodeOptions {
  /** Default `'level8'`, a byte 0..3 a pixel (0 lightest). */
  layout?: Layout;
}

/** A checked file's header fields and its rows, one after another in the layout. */
export interface Decoded {
  width: number;
  height: number;
  method: Method;
  background: number;
  data: Uint8Array;
}

export interface CHeaderOptions {
  /** The array's name (luiview's `--name`); default: after the file's name. */
  array?: string;
}

/** A row of one of the core's tables. */
export interface Choice<Name extends string = string> {
  readonly name: Name;
  readonly goodFor: string;
}

/** The core's tables of names, each default first (filled once the core is loaded). */
export declare const tables: {
  readonly quantizers: readonly Choice<Quantizer>[];
  readonly lights: readonly Choice<Light>[];
  readonly methods: readonly Choice<Method>[];
  readonly fits: readonly Choice<Fit>[];
  readonly grayModes: readonly Choice<GrayMode>[];
  readonly resizes: readonly Choice<Resize>[];
  readonly gravities: readonly Choice<Gravity>[];
  readonly layouts: readonly Choice<Layout>[];
};

/** A panel of the core's table, as `luimake --list-panels` lists it. */
export interface Panel {
  readonly name: PanelName;
  /** The controller RAM's size, and so the file's. */
  readonly ramWidth: number;
  readonly ramHeight: number;
  /** Clockwise degrees from the picture as the panel is seen to the RAM's order. */
  readonly turn: 0 | 90 | 180 | 270;
  readonly seenWidth: number;
  readonly seenHeight: number;
  /** The controller family, such as `'ssd1680'`. */
  readonly family: string;
  /** The four grays it shows, lightest first, where measured. */
  readonly grays: readonly [number, number, number, number] | null;
  /** Each RAM write in the order the firmware sends them: its command (`''` for none) and the layout to `decode` the file in for it. */
  readonly writes: readonly { readonly command: string; readonly layout: Layout; readonly cName: string }[];
  /** Why no file can be made for it, or `''`. */
  readonly refusal: string;
  /** How many files it is stored in: 1, or more for `makeBands`. */
  readonly bands: number;
}

/** The core's table of panels (filled once the core is loaded). */
export declare const panels: readonly Panel[];

/** A file luidec refuses; `message` is luiview's, `"<text> at byte <offset>"`. */
export declare class LuiFormatError extends Error {
  readonly name: 'LuiFormatError';
  /** luidec's name for the fault, such as `'LUIDEC_BAD_COUNT'`. */
  readonly code: string;
  readonly text: string;
  readonly offset: number;
}

/** The `.lui` file of a width x height picture, byte for byte luimake's; a panel stored as bands throws a `RangeError` (see `makeBands`). */
export declare function make(
  pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, options?: MakeOptions): Uint8Array;
/** The same, with the size and method it was stored with. */
export declare function makeDetailed(
  pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, options?: MakeOptions): Made;
/** The band files, top first, of a panel larger than one file holds, byte for byte luimake's (one file for a panel one holds). */
export declare function makeBands(
  pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, options?: MakeOptions): Uint8Array[];
/** Checks a `.lui` file with luidec and hands out its rows; throws `LuiFormatError`. */
export declare function decode(bytes: Uint8Array | ArrayBuffer, options?: DecodeOptions): Decoded;
/** The C header `luiview --c` writes of the file called `name`. */
export declare function cHeader(bytes: Uint8Array | ArrayBuffer, name: string, options?: CHeaderOptions): string;
/**
 * Loads the core. In Node it is loaded on import and this resolves at once;
 * in a browser, call it first. `source`: the wasm's URL (a string or a URL),
 * a fetch Response or a promise of one, its bytes (an ArrayBuffer or a view)
 * or a compiled WebAssembly.Module; by default the file beside the package.
 * (Named by shape, so that the types need neither the DOM's nor Node's.)
 */
export declare function init(source?: string | object): Promise<void>;
