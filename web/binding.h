// The page's calls into the core (binding.cpp), declared for the native
// benchmark, which times the very functions the page calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The quantizer table: how many rows, and each one's name and "good for" text.
int gp_quantizer_count();
const char* gp_quantizer_name(int i);
const char* gp_quantizer_good_for(int i);

// The lights the halftones mix in (the default first): how many, and each
// one's name and what it is for.
int gp_light_count();
const char* gp_light_name(int i);
const char* gp_light_good_for(int i);

// Why a panel size cannot be stored and which sizes near it can; "" when it can.
const char* gp_size_message(int width, int height);

// The panel a width x height picture gets when none is chosen, as luimake
// gives it, as the result's width and height.
void gp_default_panel_size(int width, int height);

// A method's name as the reports print it ("Delta 1").
const char* gp_method_name(int method);

// Buffers in the module's memory for the page to fill.
uint8_t* gp_alloc(std::size_t size);
void gp_free(uint8_t* p);

// RGBA pixels at panel size to a .lui file with quantizer row `quantizer`,
// the halftones in light `light` (an index of the lights above), method 0..3
// or -1 for the smallest, the background as 0xRRGGBB and the
// tone options. 1 with the file and the level plane as the result, or 0
// with the reason as its text.
int gp_make(const uint8_t* rgba, int width, int height, int quantizer, int light, int method,
            uint32_t background, int gray_average, int normalize, double gamma, double contrast,
            double brightness, int invert);

// How close the last gp_make's levels look to its gray plane on the screen
// (the core's quality measure), as the result's PSNR and SSIM.
void gp_quality();

// Checks a .lui file with the project's decoder. 1 with its size, method,
// background and level plane as the result, or 0 with "<fault> at byte <n>".
int gp_decode(const uint8_t* file, std::size_t size);

// A .lui file as a C header, the same text as the programs' C export; the
// array is named after `file_name` ("photo.lui" gives photo_lui).
const char* gp_c_header(const uint8_t* file, std::size_t size, const char* file_name);

// The last call's result.
const uint8_t* gp_result_bytes();
std::size_t gp_result_bytes_size();
const uint8_t* gp_result_levels();
std::size_t gp_result_levels_size();
const char* gp_result_text();
int gp_result_width();
int gp_result_height();
int gp_result_method();
int gp_result_background();
double gp_result_psnr();
double gp_result_ssim();
}
