// JPEG pictures through libjpeg-turbo: baseline and progressive, gray, RGB,
// CMYK and YCCK, an embedded ICC profile turned into sRGB with lcms2, the EXIF
// orientation, the decoder's own 1/2, 1/4 and 1/8 scaling, and files cut short
// refused with how far their rows came.
//
// libjpeg reports a fatal error by calling a function that must not return;
// it longjmps back to the setjmp in run_jpeg. longjmp past a C++ destructor is
// undefined, so everything the decode holds (libjpeg's state, the ICC profile,
// lcms2's handles) is plain C data in one JpegRun that outlives run_jpeg, and
// decode_jpeg releases it and words the error afterwards.
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t without including them
//
#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

// More scans than any encoder writes (libjpeg's progressive scripts have 10);
// a file of thousands of empty scans would make libjpeg pass over the whole
// coefficient buffer for each one.
constexpr int kMaxScans = 500;

// Bytes libjpeg holds whatever the picture's size: its tables, the Huffman
// lookup tables, the IDCT and colour-conversion tables and its small pools.
constexpr int64_t kLibjpegFixed = int64_t{256} * 1024;

enum class Outcome {
  decoded,
  library_error,  // libjpeg refused the file: the message is in `message`
  too_many_pixels,
  header_refused,  // the target said no; it set the error itself
  truncated,
  too_many_scans,
};

struct JpegRun {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool created;

  // The call's inputs.
  const uint8_t* data;
  std::size_t size;
  const DecodeLimits* limits;
  DecodeTarget* target;
  std::string* error;

  // What happened.
  Outcome outcome;
  char message[JMSG_LENGTH_MAX];
  bool multiple_scans;  // known once the header is read
  bool data_ran_out;    // libjpeg's JWRN_JPEG_EOF came
  JDIMENSION rows_before_end;

  // The colour management, when the file has a profile lcms2 can use.
  JOCTET* icc;
  unsigned int icc_size;
  cmsContext cms;
  cmsHPROFILE profile;
  cmsHPROFILE srgb;
  cmsHTRANSFORM transform;
};

JpegRun& run_of(j_common_ptr cinfo) { return *static_cast<JpegRun*>(cinfo->client_data); }

[[noreturn]] void stop(JpegRun& r, Outcome outcome) {
  r.outcome = outcome;
  std::longjmp(r.jump, 1);
}

// How far the data came, in rows of the output, when it ran out: for a file
// of one scan, the rows already handed out (each of them had all its data);
// for a file of several scans, which libjpeg reads whole before the first
// row comes out, how far the scan it was cut in had come (0 when it was cut
// between two scans).
JDIMENSION rows_reached(const JpegRun& r, bool inside_scan) {
  const jpeg_decompress_struct& c = r.cinfo;
  if (!r.multiple_scans) {
    return c.output_scanline;
  }
  if (!inside_scan || c.output_height == 0 || c.image_height == 0) {
    return 0;
  }
  const uint64_t rows = uint64_t{c.input_iMCU_row} * static_cast<unsigned>(c.max_v_samp_factor) *
                        DCTSIZE * c.output_height / c.image_height;
  return static_cast<JDIMENSION>(std::min<uint64_t>(rows, c.output_height));
}

void on_error(j_common_ptr cinfo) {
  JpegRun& r = run_of(cinfo);
  (*cinfo->err->format_message)(cinfo, r.message);
  // libjpeg refuses a side over 65500 itself, while it reads the header.
  const auto& c = *reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->err->msg_code == JERR_IMAGE_TOO_BIG &&
      int64_t{c.image_width} * c.image_height > r.limits->max_pixels) {
    stop(r, Outcome::too_many_pixels);
  }
  stop(r, r.data_ran_out ? Outcome::truncated : Outcome::library_error);
}

// Warnings (msg_level -1) about the data.
//
// The end of the file (JWRN_JPEG_EOF) is noted, and libjpeg goes on with an
// end marker of its own. When the Huffman decoder then lacks bits for a
// block (JWRN_HIT_MARKER), rows are really missing and the decode stops. The
// same warning at any marker but a restart marker means the scan's data
// ended before the picture did: a header that claims more rows than the
// data holds (or, in a progressive file, a scan cut short). A file that
// lacks only its end marker keeps every pixel and is read as viewers read
// it; a file of several scans is judged once they are read, in run_jpeg.
// The arithmetic decoder reads zeros past the end of its data without a
// warning (reaching a marker early is allowed there): for it the end of the
// file is the end of its rows.
//
// Every other warning is corrupt data that libjpeg steps over: bytes before
// a marker (cameras write them, and every viewer shows such files), a
// restart marker out of order or reached early, a bad ICC chunk. The
// picture is still there, damaged at most in a few blocks, so it is decoded;
// refusing would lose pictures people see everywhere else.
void on_message(j_common_ptr cinfo, int msg_level) {
  if (msg_level >= 0) {
    return;  // trace messages
  }
  JpegRun& r = run_of(cinfo);
  const int code = cinfo->err->msg_code;
  const int marker = r.cinfo.unread_marker;
  if (code == JWRN_JPEG_EOF && !r.data_ran_out) {
    r.data_ran_out = true;
    r.rows_before_end = rows_reached(r, false);
    if (r.cinfo.arith_code != 0) {
      stop(r, Outcome::truncated);
    }
  } else if (code == JWRN_HIT_MARKER &&
             (r.data_ran_out || marker < JPEG_RST0 || marker > JPEG_RST0 + 7)) {
    r.rows_before_end = rows_reached(r, true);
    stop(r, Outcome::truncated);
  }
  cinfo->err->num_warnings++;
}

void on_progress(j_common_ptr cinfo) {
  const auto* c = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (c->input_scan_number > kMaxScans) {
    stop(run_of(cinfo), Outcome::too_many_scans);
  }
}

uint32_t read_u16(const uint8_t* p, bool big) {
  return big ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}
uint32_t read_u32(const uint8_t* p, bool big) {
  return big ? (read_u16(p, true) << 16) | read_u16(p + 2, true)
             : (read_u16(p + 2, false) << 16) | read_u16(p, false);
}

// The orientation tag (0x0112) of IFD0 in an APP1 Exif segment, or 1.
int exif_orientation(std::span<const uint8_t> app1) {
  constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() < sizeof kExif + 8 || !std::equal(kExif, kExif + sizeof kExif, app1.begin())) {
    return 1;
  }
  const std::span<const uint8_t> tiff = app1.subspan(sizeof kExif);
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else if (tiff[0] != 'I' || tiff[1] != 'I') {
    return 1;
  }
  if (read_u16(&tiff[2], big) != 42) {
    return 1;
  }
  const uint64_t ifd = read_u32(&tiff[4], big);
  if (ifd + 2 > tiff.size()) {
    return 1;
  }
  const uint64_t count = read_u16(&tiff[ifd], big);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = ifd + 2 + (i * 12);
    if (at + 12 > tiff.size()) {
      return 1;
    }
    if (read_u16(&tiff[at], big) != 0x0112) {
      continue;
    }
    // A SHORT (type 3) of count 1, its value in the first two bytes of the
    // value field.
    if (read_u16(&tiff[at + 2], big) != 3 || read_u32(&tiff[at + 4], big) != 1) {
      return 1;
    }
    const uint32_t value = read_u16(&tiff[at + 8], big);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

int orientation_of(const jpeg_decompress_struct& c) {
  for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      const int o = exif_orientation({m->data, m->data_length});
      if (o != 1) {
        return o;
      }
    }
  }
  return 1;
}

int64_t saved_marker_bytes(const jpeg_decompress_struct& c) {
  int64_t bytes = 0;
  for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next) {
    bytes += static_cast<int64_t>(m->data_length) + 64;
  }
  return bytes;
}

int64_t round_up(int64_t n, int64_t step) { return (n + step - 1) / step * step; }

// What libjpeg and this decoder hold at their peak, at full size. A file of
// one scan is decoded a band of rows at a time: a few rows of blocks for each
// component (three iMCU rows with the context the smooth upsampling needs)
// and the output rows. A file of several scans keeps every coefficient of
// every component, 64 of 2 bytes per 8x8 block, until its last scan is read.
int64_t jpeg_memory(const jpeg_decompress_struct& c, bool multiple_scans, int64_t icc_bytes) {
  int64_t band = 0;
  int64_t coefficients = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    const int64_t blocks_wide = round_up(comp.width_in_blocks, comp.h_samp_factor);
    const int64_t blocks_high = round_up(comp.height_in_blocks, comp.v_samp_factor);
    band += blocks_wide * DCTSIZE * comp.v_samp_factor * DCTSIZE * 3;
    coefficients += blocks_wide * blocks_high * static_cast<int64_t>(sizeof(JBLOCK));
  }
  const int64_t width = c.image_width;
  const int64_t rows = (width * c.num_components * 2) + (width * 4 * 2);
  int64_t memory = kLibjpegFixed + band + rows + saved_marker_bytes(c);
  if (multiple_scans) {
    memory += coefficients;
  }
  if (icc_bytes > 0) {
    // The profile read into lcms2's tables and the transform's 8-bit table
    // (17^4 nodes of 3 outputs for CMYK).
    memory += (icc_bytes * 2) + (1 << 20);
  }
  return memory;
}

// The lcms2 transform from the file's profile to sRGB, when the profile
// describes the colours libjpeg hands out; otherwise none, and the pixels are
// taken as sRGB (or, for CMYK, turned by the plain ink formula). A broken or
// unusable profile is ignored as viewers ignore it.
void prepare_icc(JpegRun& r, bool adobe_inverted) {
  jpeg_decompress_struct& c = r.cinfo;
  if (jpeg_read_icc_profile(&c, &r.icc, &r.icc_size) == 0 || r.icc == nullptr || r.icc_size < 128) {
    return;
  }
  // The colour space, from the profile's header (bytes 16 to 19): lcms2
  // hands it out as an enum, which cannot hold every 4 bytes a file has.
  const uint32_t space = (uint32_t{r.icc[16]} << 24) | (uint32_t{r.icc[17]} << 16) |
                         (uint32_t{r.icc[18]} << 8) | r.icc[19];
  cmsUInt32Number in_format = 0;
  if (c.out_color_space == JCS_GRAYSCALE && space == cmsSigGrayData) {
    in_format = TYPE_GRAY_8;
  } else if (c.out_color_space == JCS_EXT_RGBA && space == cmsSigRgbData) {
    in_format = TYPE_RGBA_8;
  } else if (c.out_color_space == JCS_CMYK && space == cmsSigCmykData) {
    in_format = adobe_inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
  } else {
    return;
  }
  r.cms = cmsCreateContext(nullptr, nullptr);
  if (r.cms == nullptr) {
    return;
  }
  r.profile = cmsOpenProfileFromMemTHR(r.cms, r.icc, r.icc_size);
  if (r.profile == nullptr) {
    return;
  }
  r.srgb = cmsCreate_sRGBProfileTHR(r.cms);
  if (r.srgb == nullptr) {
    return;
  }
  // Relative colorimetric without black point compensation: what libvips
  // and ImageMagick (convert -profile sRGB.icc) do by default. For a SWOP
  // CMYK photo the result is within 1 level of ImageMagick's on average,
  // where the perceptual tables would differ by 8.
  //
  // lcms2 speeds an 8-bit transform up by sampling it into a table first:
  // 17^4 nodes for CMYK, some 60 ms through a printer profile. A picture of
  // fewer pixels than that goes through the profile pixel by pixel instead.
  const int64_t pixels = int64_t{c.image_width} * c.image_height;
  const int64_t nodes = in_format == TYPE_GRAY_8   ? 256
                        : in_format == TYPE_RGBA_8 ? 33 * 33 * 33
                                                   : 17 * 17 * 17 * 17;
  r.transform =
      cmsCreateTransformTHR(r.cms, r.profile, in_format, r.srgb, TYPE_RGBA_8,
                            INTENT_RELATIVE_COLORIMETRIC, pixels < nodes ? cmsFLAGS_NOOPTIMIZE : 0);
}

// A gray picture with a gray profile is read as gray for the transform;
// every other gray or colour picture comes out of libjpeg as RGBA itself.
void choose_output(JpegRun& r) {
  jpeg_decompress_struct& c = r.cinfo;
  switch (c.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
      c.out_color_space = JCS_CMYK;
      break;
    case JCS_GRAYSCALE:
      c.out_color_space = JCS_GRAYSCALE;
      break;
    default:
      c.out_color_space = JCS_EXT_RGBA;
      break;
  }
  // Photoshop writes CMYK with 0 for full ink, and says so with its APP14
  // marker; libjpeg reads that marker.
  prepare_icc(r, c.saw_Adobe_marker != 0);
  if (c.out_color_space == JCS_GRAYSCALE && r.transform == nullptr) {
    c.out_color_space = JCS_EXT_RGBA;
  }
}

uint8_t times(unsigned a, unsigned b) { return static_cast<uint8_t>(((a * b) + 127) / 255); }

// CMYK without a profile: the ink taken away from white, as a viewer without
// colour management shows it. Inverted (Adobe) data holds 255 - ink.
void cmyk_to_rgba(const JSAMPLE* in, uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 4) {
    const unsigned k = inverted ? in[3] : 255U - in[3];
    for (int i = 0; i < 3; ++i) {
      out[i] = times(inverted ? in[i] : 255U - in[i], k);
    }
    out[3] = 255;
  }
}

bool complete_progressive(const jpeg_decompress_struct& c) {
  if (c.progressive_mode == 0 || c.coef_bits == nullptr) {
    return false;
  }
  for (int i = 0; i < c.num_components; ++i) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (c.coef_bits[i][k] != 0) {
        return false;
      }
    }
  }
  return true;
}

// The decode between setjmp and the last row. It holds nothing with a
// destructor: libjpeg's errors longjmp back here.
bool run_jpeg(JpegRun* r) {
  jpeg_decompress_struct& c = r->cinfo;
  if (setjmp(r->jump) != 0) {
    return false;
  }
  c.err = jpeg_std_error(&r->err);
  r->err.error_exit = on_error;
  r->err.emit_message = on_message;
  // Both survive jpeg_create_decompress, which clears the rest; destroying
  // a structure whose creation failed is safe.
  c.client_data = r;
  r->created = true;
  jpeg_create_decompress(&c);
  r->progress.progress_monitor = on_progress;
  c.progress = &r->progress;
  jpeg_mem_src(&c, r->data, static_cast<unsigned long>(r->size));
  jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&c, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&c, TRUE);

  if (int64_t{c.image_width} * c.image_height > r->limits->max_pixels) {
    r->outcome = Outcome::too_many_pixels;
    return false;
  }
  r->multiple_scans = jpeg_has_multiple_scans(&c) != 0;
  choose_output(*r);
  PictureInfo info;
  info.kind = "JPEG";
  info.width = static_cast<int>(c.image_width);
  info.height = static_cast<int>(c.image_height);
  info.orientation = orientation_of(c);
  info.memory = jpeg_memory(c, r->multiple_scans, r->transform != nullptr ? r->icc_size : 0);
  int shrink = 1;
  if (!r->target->header(info, shrink, *r->error)) {
    r->outcome = Outcome::header_refused;
    return false;
  }
  c.scale_num = 1;
  c.scale_denom = shrink == 2 || shrink == 4 || shrink == 8 ? shrink : 1;
  // libjpeg asks before it makes its whole-image buffers, and refuses
  // ("Backing store not supported") what would pass the reckoning above.
  c.mem->max_memory_to_use =
      static_cast<long>(std::min<int64_t>(info.memory, std::numeric_limits<long>::max()));

  jpeg_start_decompress(&c);
  if (r->data_ran_out && r->multiple_scans && !complete_progressive(c)) {
    r->outcome = Outcome::truncated;
    return false;
  }
  const JDIMENSION width = c.output_width;
  if (!r->target->frame(0, static_cast<int>(width), static_cast<int>(c.output_height), 0)) {
    r->outcome = Outcome::decoded;
    return true;
  }
  const auto samples =
      static_cast<JDIMENSION>(width * static_cast<JDIMENSION>(c.output_components));
  JSAMPARRAY row =
      (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, samples, 1);
  const bool convert = c.out_color_space != JCS_EXT_RGBA;
  JSAMPARRAY rgba = convert ? (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c),
                                                     JPOOL_IMAGE, width * 4, 1)
                            : row;
  const bool inverted = c.saw_Adobe_marker != 0;
  while (c.output_scanline < c.output_height) {
    jpeg_read_scanlines(&c, row, 1);
    if (r->transform != nullptr) {
      cmsDoTransform(r->transform, row[0], rgba[0], width);
      if (convert) {
        for (JDIMENSION x = 0; x < width; ++x) {
          rgba[0][(x * 4) + 3] = 255;
        }
      }
    } else if (convert) {
      cmyk_to_rgba(row[0], rgba[0], width, inverted);
    }
    r->target->row({rgba[0], std::size_t{width} * 4});
  }
  r->outcome = Outcome::decoded;
  return true;
}

void release(JpegRun& r) {
  if (r.created) {
    jpeg_destroy_decompress(&r.cinfo);
  }
  std::free(r.icc);
  if (r.transform != nullptr) {
    cmsDeleteTransform(r.transform);
  }
  if (r.srgb != nullptr) {
    cmsCloseProfile(r.srgb);
  }
  if (r.profile != nullptr) {
    cmsCloseProfile(r.profile);
  }
  if (r.cms != nullptr) {
    cmsDeleteContext(r.cms);
  }
}

}  // namespace

bool decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error) {
  JpegRun r{};
  r.data = bytes.data();
  r.size = bytes.size();
  r.limits = &limits;
  r.target = &target;
  r.error = &error;
  const bool ok = run_jpeg(&r);
  const JDIMENSION width = r.cinfo.image_width;
  const JDIMENSION height = r.cinfo.image_height;
  // Rows as they come out (shrunk), once jpeg_start_decompress has set them.
  const JDIMENSION rows = r.cinfo.output_height > 0 ? r.cinfo.output_height : height;
  const JDIMENSION before_end = r.rows_before_end;
  release(r);
  switch (r.outcome) {
    case Outcome::decoded:
    case Outcome::header_refused:
      return ok;
    case Outcome::too_many_pixels:
      error = too_many_pixels(width, height, limits);
      return false;
    case Outcome::truncated:
      error = rows > 0 ? "truncated: " + std::to_string(before_end) + " of " +
                             std::to_string(rows) + " rows"
                       : std::string("truncated: ") +
                             (r.message[0] != '\0' ? r.message : "the file ends in its header");
      return false;
    case Outcome::too_many_scans:
      error = "more than " + std::to_string(kMaxScans) + " scans in one JPEG file";
      return false;
    case Outcome::library_error:
      error = r.message;
      return false;
  }
  return false;
}

}  // namespace graypak
