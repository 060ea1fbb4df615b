// The calls into the core (binding.cpp) of the web page and of the npm
// package (web/npm), declared for the native benchmark, which times the very
// functions the page calls.
//
// A conversion crosses once each way: the caller fills one GpRequest in the
// module's memory and gets one GpResult back, which it reads and then frees
// with gp_result_free. Nothing is kept between calls. Both structs are plain
// fixed-width fields at the offsets below, little-endian as WebAssembly is,
// so the worker reads and writes them with a DataView; binding.cpp checks
// the offsets at compile time, and the worker checks the sizes at start.
//
// GpRequest, 80 bytes:
//   0 int32 width           8 int32 quantizer      16 int32 method (-1: smallest)
//   4 int32 height         12 int32 light          20 uint32 background 0xRRGGBB
//  24 int32 gray mode      28 int32 normalize      32 double gamma
//  40 double contrast      48 double brightness    56 int32 invert
//  60 uint32 rgba size
//  64 uint32 the panel's grays, level 0 in the top byte to level 3 in the
//     lowest (0: the usual 255, 170, 85, 0)          68 unused
//  72 pointer rgba (4 bytes in wasm32, 8 natively)
//
// GpResult, 80 bytes:
//   0 int32 ok (1, or 0 with the reason as text)   4 int32 width   8 int32 height
//  12 int32 method          16 int32 background     20 uint32 bytes size
//  24 uint32 levels size    28 uint32 text size     32 double psnr   40 double ssim
//  48 bytes (.lui file)     56 levels (one per pixel, 0..3)    64 text (NUL-terminated)
//     each pointer in an 8-byte slot, its address in the low 4 bytes in wasm32
//  72 int32 fault (luidec's error, 0 none)          76 uint32 the fault's byte offset
//
// GpLayout, 40 bytes: ten int32, as core/pixels/place.h's Layout.
//
// GpPlacement, 32 bytes: eight int32, the arguments of gp_lay after the picture:
//   0 panel width   4 panel height   8 fit   12 rotate   16 resize   20 gravity
//  24 enlarge      28 turn (the panel's RAM against the way it is seen)
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A pointer in 8 bytes whatever the word size, so that the native benchmark
// and the page share one layout.
struct alignas(8) GpPointer {
  const void* p;
};

struct GpRequest {
  int32_t width;  // the pixels' size, which is the panel's
  int32_t height;
  int32_t quantizer;    // index in the quantizer table (gp_choice_*(GP_QUANTIZERS))
  int32_t light;        // index in the lights
  int32_t method;       // 0..3, or -1 for the smallest
  uint32_t background;  // 0xRRGGBB under transparent pixels
  int32_t gray;         // index in the gray modes
  int32_t normalize;    // 0 or 1
  double gamma;
  double contrast;
  double brightness;
  int32_t invert;  // 0 or 1
  uint32_t rgba_size;
  uint32_t grays;       // 0xG0G1G2G3, falling, or 0 for the usual grays
  uint32_t unused;      // so that rgba starts at 72 in wasm32 too
  const uint8_t* rgba;  // width x height RGBA pixels, rows top first
};

struct GpResult {
  int32_t ok;
  int32_t width;
  int32_t height;
  int32_t method;
  int32_t background;
  uint32_t bytes_size;
  uint32_t levels_size;
  uint32_t text_size;
  double psnr;
  double ssim;
  GpPointer bytes;
  GpPointer levels;
  GpPointer text;
  int32_t fault;  // a luidec_error, for a file refused by gp_decode or gp_decode_rows
  uint32_t fault_offset;
};

struct GpLayout {
  int32_t crop_x;
  int32_t crop_y;
  int32_t crop_width;
  int32_t crop_height;
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
  int32_t panel_width;
  int32_t panel_height;
};

// How gp_convert lays a picture on its panel, as gp_lay's arguments say.
struct GpPlacement {
  int32_t panel_width;  // 0 x 0: the size luimake gives the picture
  int32_t panel_height;
  int32_t fit;      // a row of the fits
  int32_t rotate;   // 0, 90, 180 or 270, clockwise
  int32_t resize;   // a row of the resizes
  int32_t gravity;  // a row of the gravities
  int32_t enlarge;  // 0 or 1
  int32_t turn;     // 0, 90, 180 or 270: a panel's RAM turned from the way it is seen
};

// What the worker checks its offsets against.
uint32_t gp_request_size();
uint32_t gp_result_size();

// The core's tables of named choices, for the page's controls: how many rows
// a table has, and each row's name and what it is good for.
enum GpTable : int32_t {
  GP_QUANTIZERS = 0,
  GP_LIGHTS = 1,
  GP_METHODS = 2,  // the names luimake's --method takes, in method order
  GP_FITS = 3,
  GP_GRAY_MODES = 4,
  GP_RESIZES = 5,
  GP_GRAVITIES = 6,
  GP_LAYOUTS = 7,  // luidec's row layouts (kPanelLayouts, in its order), for gp_decode_rows
};
int32_t gp_choice_count(int32_t table);
const char* gp_choice_name(int32_t table, int32_t row);
const char* gp_choice_good_for(int32_t table, int32_t row);

// A method's name as the reports print it ("Delta 1").
const char* gp_method_name(int32_t method);

// The ranges the tone options are taken in, into out[0..2]: the least and
// the most gamma, then the most contrast and brightness, either way.
void gp_tone_limits(double* out);

// Buffers in the module's memory for the page to fill.
uint8_t* gp_alloc(std::size_t size);
void gp_free(uint8_t* p);

// Where a picture_width x picture_height picture, already upright, lands on
// a panel_width x panel_height panel (0 x 0: the size luimake gives it) with
// the fit (an index of the fits) and a clockwise turn of 0, 90, 180 or 270:
// the arithmetic luimake lays pictures out with. 0 when the arguments are
// none of those.
int32_t gp_place(int32_t picture_width, int32_t picture_height, int32_t panel_width,
                 int32_t panel_height, int32_t fit, int32_t rotate, GpLayout* out);

// The picture_width x picture_height RGBA pixels at `rgba` (already upright)
// laid on a panel_width x panel_height panel (0 x 0: the size luimake gives
// it) as luimake lays them: the fit, resize and gravity are rows of their
// tables, rotate a clockwise turn of 0, 90, 180 or 270, enlarge 0 or 1. A
// panel of the table gives its RAM's size as the panel's and its turn as
// `turn` (0 for any other), which turns the picture, laid out as the panel
// is seen, into the RAM's order, as luimake --panel does. The result's
// bytes are the panel's RGBA pixels (margins transparent), its width and
// height the panel's; or ok 0 with the reason.
GpResult* gp_lay(const uint8_t* rgba, int32_t picture_width, int32_t picture_height,
                 int32_t panel_width, int32_t panel_height, int32_t fit, int32_t rotate,
                 int32_t resize, int32_t gravity, int32_t enlarge, int32_t turn);

// The table of panels built into the core (core/panels/panels.txt), as the
// result's text: a JSON array of {name, ramWidth, ramHeight, turn,
// seenWidth, seenHeight, family, grays (null or four numbers), writes
// ([{command, layout, cName}]), refusal (why no file can be made for it, or
// ""), bands (the files it is stored in: 1, more, or 0 with a refusal)}; or
// ok 0 with the reason.
GpResult* gp_panels();

// Why `name` is no panel of that table, with the closest names, as the
// result's text ("no panel 'x'; the closest are a, b or c").
GpResult* gp_unknown_panel(const char* name);

// How many band files a width x height panel is stored in: 1 for one file,
// 0 when none can hold it (band_heights).
int32_t gp_band_count(int32_t width, int32_t height);

// Why a panel size can be stored neither in one file nor as bands, and which
// sizes near it can, as the result's text; ok is 1 when it can.
GpResult* gp_size_check(int32_t width, int32_t height);

// The request's pixels as a .lui file: its bytes, the level plane, width,
// height, method and background; or ok 0 with the reason. For a panel larger
// than a file holds, the bytes are its bands' .lui files one after another
// (each says its own length), top first, the level plane the whole
// picture's, and the method the bands' own, or -1 when they differ.
GpResult* gp_make(const GpRequest* request);

// luimake's whole conversion of a picture already decoded: the request's
// pixels, of the request's width x height, laid on the panel as gp_lay lays
// them, then made into a .lui file as gp_make makes it. The result is
// gp_make's, its width and height the panel's; or ok 0 with the reason.
GpResult* gp_convert(const GpRequest* request, const GpPlacement* placement);

// The band table of a width x height picture whose bands are named after
// `stem` ("photo" names photo.0.lui, photo.1.lui, ...), as the result's
// text: what luimake writes beside its bands.
GpResult* gp_band_table(int32_t width, int32_t height, const char* stem);

// Checks band files against a band table as luiview does, and joins them:
// `table` (table_size bytes) names the bands, found among the `count` files
// by name; with no table (null), the files, in the order given, are the
// bands. The result's width, height and level plane are the whole picture's
// and its bytes the bands' files one after another, top first; or ok 0
// with "line N: FILE: what is wrong".
GpResult* gp_bands(const uint8_t* table, uint32_t table_size, int32_t count,
                   const char* const* names, const uint8_t* const* files, const uint32_t* sizes);

// How close a made result's levels look to its gray plane on the screen
// (the core's quality measure), the levels shown as the request's grays:
// fills its psnr and ssim.
void gp_quality(GpResult* made);

// The gray a colour 0xRRGGBB is, as the core makes pixels gray (luma): the
// gray a panel of that tint shows, for the page's own colours.
int32_t gp_gray_of_colour(uint32_t rgb);

// Checks a .lui file with the project's decoder: its size, method,
// background and level plane, or ok 0 with "<fault> at byte <n>" (and the
// fault and its offset as numbers).
GpResult* gp_decode(const uint8_t* file, uint32_t size);

// The same check, the rows handed out in a layout (a row of GP_LAYOUTS) as
// the result's bytes, one row after another, each as long as luidec makes
// it for the file's width.
GpResult* gp_decode_rows(const uint8_t* file, uint32_t size, int32_t layout);

// The name luidec.h gives an error ("LUIDEC_BAD_COUNT"); "" for none of them.
const char* gp_fault_name(int32_t fault);

// A .lui file as a C header, the same text as the programs' C export, as the
// result's text; the array is `array`, or when that is null or empty named
// after `file_name` ("photo.lui" gives photo_lui).
GpResult* gp_c_header(const uint8_t* file, uint32_t size, const char* file_name, const char* array);

// The bands of a picture as a C header, the same text as the programs'
// C export of a band table: `table` (table_size bytes, not null) names the
// bands, found among the `count` files by name and checked as gp_bands
// checks them, `table_name` is the table's file ("photo.bands"), named
// without a folder, and the table in the header is `array`, or when that is
// null or empty named after `table_name` ("photo.bands" gives photo); or ok
// 0 with gp_bands's reason.
GpResult* gp_bands_c_header(const uint8_t* table, uint32_t table_size, int32_t count,
                            const char* const* names, const uint8_t* const* files,
                            const uint32_t* sizes, const char* table_name, const char* array);

// Frees a result of any call above; null is fine.
void gp_result_free(GpResult* result);
}
