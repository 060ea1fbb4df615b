// The page's calls into the core (binding.cpp), declared for the native
// benchmark, which times the very functions the page calls.
//
// A conversion crosses once each way: the page fills one GpRequest in the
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
// GpResult, 72 bytes:
//   0 int32 ok (1, or 0 with the reason as text)   4 int32 width   8 int32 height
//  12 int32 method          16 int32 background     20 uint32 bytes size
//  24 uint32 levels size    28 uint32 text size     32 double psnr   40 double ssim
//  48 bytes (.lui file)     56 levels (one per pixel, 0..3)    64 text (NUL-terminated)
//     each pointer in an 8-byte slot, its address in the low 4 bytes in wasm32
//
// GpLayout, 40 bytes: ten int32, as core/pixels/place.h's Layout.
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
};
int32_t gp_choice_count(int32_t table);
const char* gp_choice_name(int32_t table, int32_t row);
const char* gp_choice_good_for(int32_t table, int32_t row);

// A method's name as the reports print it ("Delta 1").
const char* gp_method_name(int32_t method);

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
// tables, rotate a clockwise turn of 0, 90, 180 or 270, enlarge 0 or 1. The
// result's bytes are the panel's RGBA pixels (margins transparent), its
// width and height the panel's; or ok 0 with the reason.
GpResult* gp_lay(const uint8_t* rgba, int32_t picture_width, int32_t picture_height,
                 int32_t panel_width, int32_t panel_height, int32_t fit, int32_t rotate,
                 int32_t resize, int32_t gravity, int32_t enlarge);

// Why a panel size cannot be stored and which sizes near it can, as the
// result's text; ok is 1 when it can.
GpResult* gp_size_check(int32_t width, int32_t height);

// The request's pixels as a .lui file: its bytes, the level plane, width,
// height, method and background; or ok 0 with the reason.
GpResult* gp_make(const GpRequest* request);

// How close a made result's levels look to its gray plane on the screen
// (the core's quality measure), the levels shown as the request's grays:
// fills its psnr and ssim.
void gp_quality(GpResult* made);

// The gray a colour 0xRRGGBB is, as the core makes pixels gray (luma): the
// gray a panel of that tint shows, for the page's own colours.
int32_t gp_gray_of_colour(uint32_t rgb);

// Checks a .lui file with the project's decoder: its size, method,
// background and level plane, or ok 0 with "<fault> at byte <n>".
GpResult* gp_decode(const uint8_t* file, uint32_t size);

// A .lui file as a C header, the same text as the programs' C export, as the
// result's text; the array is named after `file_name` ("photo.lui" gives
// photo_lui).
GpResult* gp_c_header(const uint8_t* file, uint32_t size, const char* file_name);

// Frees a result of any call above; null is fine.
void gp_result_free(GpResult* result);
}
