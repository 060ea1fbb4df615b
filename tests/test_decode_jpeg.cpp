// luimake's JPEG, WebP and TIFF decoders: every kind of file each reads,
// made here by the libraries' own encoders from known pixels and compared
// with them; the EXIF orientation, JPEG shrinking, the colour profiles;
// files cut short, lying headers and garbage refused with a reason; the
// pixel limit checked before the target hears of the picture.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "luimake/decode/decode.h"
#include "luimake/decode/formats.h"
#include "random_bytes.h"

namespace {

using graypak::decode_picture;
using graypak::DecodeLimits;
using graypak::PictureInfo;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The target: everything a decoder hands out.

struct Frame {
  int index = 0;
  int width = 0;
  int height = 0;
  int delay = 0;
  Bytes rgba;
  int rows = 0;
};

struct Capture : graypak::DecodeTarget {
  int shrink = 1;
  int header_calls = 0;
  PictureInfo info;
  std::vector<Frame> frames;

  bool header(const PictureInfo& i, int& s, std::string&) override {
    ++header_calls;
    info = i;
    s = shrink;
    return true;
  }
  bool frame(int index, int width, int height, int delay_ms) override {
    frames.push_back({index, width, height, delay_ms, {}, 0});
    return true;
  }
  void row(std::span<const uint8_t> rgba) override {
    Frame& f = frames.back();
    EXPECT_EQ(rgba.size(), static_cast<std::size_t>(f.width) * 4);
    f.rgba.insert(f.rgba.end(), rgba.begin(), rgba.end());
    ++f.rows;
  }
};

struct Decoded {
  bool ok = false;
  std::string error;
  Capture got;
};

Decoded decode(const Bytes& file, int shrink = 1, DecodeLimits limits = {}) {
  Decoded d;
  d.got.shrink = shrink;
  d.ok = decode_picture(file, limits, d.got, d.error);
  return d;
}

// ---------------------------------------------------------------------------
// Known pixels.

// A smooth picture: every channel a ramp in its own direction.
Bytes smooth(int w, int h, int channels) {
  Bytes p;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int ramps[4] = {255 * x / (w - 1), 255 * y / (h - 1), 255 * (x + y) / (w + h - 2),
                            40 + (175 * (w - 1 - x) / (w - 1))};
      p.insert(p.end(), ramps, ramps + channels);
    }
  }
  return p;
}

// 16 x 16 blocks of flat colour from `colours` (each `channels` values), four
// blocks to a row: flat blocks survive a high-quality JPEG almost unchanged.
Bytes blocks(const std::vector<std::vector<int>>& colours, int channels, int& w, int& h) {
  const int across = 4;
  const int down = (static_cast<int>(colours.size()) + across - 1) / across;
  w = across * 16;
  h = down * 16;
  Bytes p(static_cast<std::size_t>(w) * h * channels, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int block = (y / 16 * across) + (x / 16);
      const auto i = static_cast<std::size_t>(block);
      for (int c = 0; c < channels; ++c) {
        p[((static_cast<std::size_t>(y) * w + x) * channels) + c] =
            i < colours.size() ? static_cast<uint8_t>(colours[i][c]) : 0;
      }
    }
  }
  return p;
}

// The RGBA each pixel should decode to.
using Expect = std::vector<int> (*)(const uint8_t* source);

struct Difference {
  int largest = 0;
  double mean = 0;
};

// How far the decoded frame is from what `expect` makes of each source pixel
// (of `channels` values), over the pixels `where` picks.
template <typename Where>
Difference compare(const Frame& f, const Bytes& source, int channels, Expect expect, Where where) {
  Difference d;
  long count = 0;
  double total = 0;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      if (!where(x, y)) {
        continue;
      }
      const std::size_t i = (static_cast<std::size_t>(y) * f.width) + x;
      const std::vector<int> want = expect(&source[i * channels]);
      for (int c = 0; c < 4; ++c) {
        const int diff = std::abs(f.rgba[(i * 4) + c] - want[c]);
        d.largest = std::max(d.largest, diff);
        total += diff;
        ++count;
      }
    }
  }
  d.mean = count > 0 ? total / static_cast<double>(count) : 0;
  return d;
}

Difference compare(const Frame& f, const Bytes& source, int channels, Expect expect) {
  return compare(f, source, channels, expect, [](int, int) { return true; });
}

int srgb(double linear) {
  const double v =
      linear <= 0.0031308 ? 12.92 * linear : (1.055 * std::pow(linear, 1 / 2.4)) - 0.055;
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}
int ink_away(int stored_ink, int stored_k) { return (stored_ink * stored_k + 127) / 255; }

const Expect kGray = [](const uint8_t* s) { return std::vector<int>{s[0], s[0], s[0], 255}; };
const Expect kRgb = [](const uint8_t* s) { return std::vector<int>{s[0], s[1], s[2], 255}; };
const Expect kRgba = [](const uint8_t* s) { return std::vector<int>{s[0], s[1], s[2], s[3]}; };
// Adobe CMYK holds 255 - ink: white less the ink, without a profile.
const Expect kCmyk = [](const uint8_t* s) {
  return std::vector<int>{ink_away(s[0], s[3]), ink_away(s[1], s[3]), ink_away(s[2], s[3]), 255};
};
// Through the test's own profiles (below).
const Expect kLinearRgb = [](const uint8_t* s) {
  return std::vector<int>{srgb(s[0] / 255.0), srgb(s[1] / 255.0), srgb(s[2] / 255.0), 255};
};
const Expect kLinearGray = [](const uint8_t* s) {
  const int v = srgb(s[0] / 255.0);
  return std::vector<int>{v, v, v, 255};
};
const Expect kSwappedCmyk = [](const uint8_t* s) {
  return std::vector<int>{ink_away(s[2], s[3]), ink_away(s[1], s[3]), ink_away(s[0], s[3]), 255};
};

// ---------------------------------------------------------------------------
// ICC profiles made here, each with a known effect.

Bytes save_profile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(p, b.data(), &n);
  cmsCloseProfile(p);
  return b;
}

// sRGB's primaries and white with linear tone curves: a stored v is the
// light v / 255, which sRGB encodes.
Bytes linear_rgb_profile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  Bytes b = save_profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(linear);
  return b;
}

Bytes linear_gray_profile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  Bytes b = save_profile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);
  return b;
}

// A CMYK profile in which cyan ink takes away blue and yellow ink red (the
// reverse of real inks), so that its use shows: a decoder that ignored it
// would swap red and blue.
Bytes swapped_cmyk_profile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 6, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const double k = 1 - (in[3] / 65535.0);
        const double rgb[3] = {(1 - (in[2] / 65535.0)) * k, (1 - (in[1] / 65535.0)) * k,
                               (1 - (in[0] / 65535.0)) * k};
        cmsCIELab l;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &l, 1);
        cmsFloat2LabEncodedV2(out, &l);
        return 1;
      },
      to_lab, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return save_profile(p);
}

// ---------------------------------------------------------------------------
// JPEG files made with libjpeg.

struct JpegMaking {
  J_COLOR_SPACE input = JCS_RGB;
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // libjpeg's default for the input
  bool progressive = false;
  bool arithmetic = false;
  bool full_chroma = false;  // 4:4:4
  int quality = 95;
  Bytes icc;
  Bytes exif;  // an APP1 payload
};

int channels_of(J_COLOR_SPACE s) { return s == JCS_GRAYSCALE ? 1 : s == JCS_CMYK ? 4 : 3; }

Bytes encode_jpeg(int w, int h, const Bytes& pixels, const JpegMaking& m) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = channels_of(m.input);
  c.in_color_space = m.input;
  jpeg_set_defaults(&c);
  if (m.stored != JCS_UNKNOWN) {
    jpeg_set_colorspace(&c, m.stored);
  }
  jpeg_set_quality(&c, m.quality, TRUE);
  if (m.full_chroma) {
    for (int i = 0; i < c.num_components; ++i) {
      c.comp_info[i].h_samp_factor = 1;
      c.comp_info[i].v_samp_factor = 1;
    }
  }
  if (m.progressive) {
    jpeg_simple_progression(&c);
  }
  c.arith_code = m.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  if (!m.exif.empty()) {
    jpeg_write_marker(&c, JPEG_APP0 + 1, m.exif.data(), static_cast<unsigned>(m.exif.size()));
  }
  if (!m.icc.empty()) {
    jpeg_write_icc_profile(&c, m.icc.data(), static_cast<unsigned>(m.icc.size()));
  }
  const std::size_t stride = static_cast<std::size_t>(w) * c.input_components;
  while (c.next_scanline < c.image_height) {
    auto* row = const_cast<JSAMPLE*>(&pixels[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

// Where the JPEG's frame header (SOFn) keeps the height, or 0.
std::size_t sof_at(const Bytes& f) {
  std::size_t at = 2;
  while (at + 4 <= f.size() && f[at] == 0xFF) {
    const uint8_t marker = f[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return at + 5;
    }
    at += 2 + ((static_cast<std::size_t>(f[at + 2]) << 8) | f[at + 3]);
  }
  return 0;
}

Bytes with_size(Bytes f, int w, int h) {
  const std::size_t at = sof_at(f);
  f[at] = static_cast<uint8_t>(h >> 8);
  f[at + 1] = static_cast<uint8_t>(h);
  f[at + 2] = static_cast<uint8_t>(w >> 8);
  f[at + 3] = static_cast<uint8_t>(w);
  return f;
}

// An APP1 Exif payload whose IFD0 holds a Make tag, then the orientation.
Bytes exif(int orientation, bool big_endian) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    const uint8_t hi = static_cast<uint8_t>(v >> 8);
    const uint8_t lo = static_cast<uint8_t>(v);
    b.push_back(big_endian ? hi : lo);
    b.push_back(big_endian ? lo : hi);
  };
  auto u32 = [&](unsigned v) {
    big_endian ? (u16(v >> 16), u16(v & 0xFFFF)) : (u16(v & 0xFFFF), u16(v >> 16));
  };
  b.push_back(big_endian ? 'M' : 'I');
  b.push_back(big_endian ? 'M' : 'I');
  u16(42);
  u32(8);
  u16(2);
  u16(0x010F);  // Make, ASCII, 4 bytes in the value field
  u16(2);
  u32(4);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  u16(0x0112);  // Orientation, SHORT, 1
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(orientation));
  u16(0);
  u32(0);  // no next IFD
  return b;
}

// ---------------------------------------------------------------------------
// WebP and TIFF files made with libwebp and libtiff.

Bytes webp_still(int w, int h, const Bytes& rgba, bool lossless, bool alpha) {
  uint8_t* out = nullptr;
  Bytes rgb;
  std::size_t size = 0;
  if (alpha) {
    size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out)
                    : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 92, &out);
  } else {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    }
    size = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                    : WebPEncodeRGB(rgb.data(), w, h, w * 3, 92, &out);
  }
  Bytes file(out, out + size);
  WebPFree(out);
  return file;
}

// A lossless animation of `frames` (each w x h RGBA) shown for `delays` ms.
Bytes webp_animation(int w, int h, const std::vector<Bytes>& frames,
                     const std::vector<int>& delays) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    WebPPictureImportRGBA(&pic, frames[i].data(), w * 4);
    WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
    WebPPictureFree(&pic);
    timestamp += delays[i];
  }
  WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  Bytes file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return file;
}

struct TiffMaking {
  int samples = 3;  // with the alpha, if any
  int bits = 8;
  uint16_t extra = 0;  // EXTRASAMPLE_* of the last sample, when there is one more
  bool tiled = false;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  int pages = 1;
};

// A TIFF of w x h `samples` (values in the range of `bits`), through a file:
// libtiff writes to files.
Bytes encode_tiff(int w, int h, const std::vector<uint16_t>& samples, const TiffMaking& m) {
  char path[] = "/tmp/test_decode_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  TIFF* t = TIFFOpen(path, "w");
  for (int page = 0; page < m.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, m.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, m.bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(
        t, TIFFTAG_PHOTOMETRIC,
        m.samples - (m.extra != 0 ? 1 : 0) >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, m.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, m.orientation);
    if (m.extra != 0) {
      const uint16_t extra[1] = {m.extra};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const std::size_t per_row = static_cast<std::size_t>(w) * m.samples;
    auto pack = [&](int y, int x0, int x1, std::vector<uint8_t>& out) {
      for (int x = x0; x < x1; ++x) {
        for (int s = 0; s < m.samples; ++s) {
          const uint16_t v =
              x < w && y < h
                  ? static_cast<uint16_t>(samples[(static_cast<std::size_t>(y) * per_row) +
                                                  (static_cast<std::size_t>(x) * m.samples) + s] +
                                          page)
                  : 0;
          if (m.bits == 16) {
            out.push_back(static_cast<uint8_t>(v));  // native (little-endian) order
            out.push_back(static_cast<uint8_t>(v >> 8));
          } else {
            out.push_back(static_cast<uint8_t>(v));
          }
        }
      }
    };
    if (m.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      for (int ty = 0; ty < h; ty += 16) {
        for (int tx = 0; tx < w; tx += 16) {
          std::vector<uint8_t> tile;
          for (int y = ty; y < ty + 16; ++y) {
            pack(y, tx, tx + 16, tile);
          }
          TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0);
        }
      }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
      for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        pack(y, 0, w, row);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return file;
}

// The picture with every colour inverted, alpha kept: a second frame unlike
// the first.
Bytes inverted(Bytes rgba) {
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) {
      rgba[i] = static_cast<uint8_t>(255 - rgba[i]);
    }
  }
  return rgba;
}

std::vector<uint16_t> widen(const Bytes& b, int scale, int offset) {
  std::vector<uint16_t> v;
  for (const uint8_t x : b) {
    v.push_back(static_cast<uint16_t>(std::min((x * scale) + offset, 65535)));
  }
  return v;
}

// ---------------------------------------------------------------------------
// JPEG: every kind of file against the pixels it was made from.

struct JpegKind {
  const char* name;
  JpegMaking making;
  bool flat;  // blocks of flat colour, compared at their centres
  Expect expect;
  int largest;
  double mean;
};
// Cases are named in test output, not dumped as bytes.
void PrintTo(const JpegKind& k, std::ostream* os) { *os << k.name; }

// The colours of the flat-colour pictures: for CMYK, stored values on the
// 0, 51, ... 255 grid of the test's profile.
const std::vector<std::vector<int>> kFlat = {
    {255, 255, 255, 255}, {0, 255, 255, 255},  {255, 0, 255, 255},  {255, 255, 0, 255},
    {255, 255, 255, 0},   {51, 153, 204, 255}, {204, 102, 51, 153}, {153, 51, 255, 204},
    {102, 204, 153, 102}, {0, 0, 0, 255},      {255, 102, 0, 51},   {51, 51, 51, 51},
};

class JpegKinds : public testing::TestWithParam<JpegKind> {};

TEST_P(JpegKinds, DecodeToTheirPixels) {
  const JpegKind& k = GetParam();
  const int channels = channels_of(k.making.input);
  int w = 48;
  int h = 40;
  const Bytes pixels = k.flat ? blocks(kFlat, channels, w, h) : smooth(w, h, channels);
  const Decoded d = decode(encode_jpeg(w, h, pixels, k.making));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.info.kind, "JPEG");
  EXPECT_EQ(d.got.info.width, w);
  EXPECT_EQ(d.got.info.height, h);
  EXPECT_FALSE(d.got.info.alpha);
  EXPECT_EQ(d.got.info.frames, 1);
  ASSERT_EQ(d.got.frames.size(), 1U);
  const Frame& f = d.got.frames[0];
  EXPECT_EQ(f.width, w);
  EXPECT_EQ(f.height, h);
  EXPECT_EQ(f.rows, h);
  EXPECT_EQ(f.delay, 0);
  const Difference diff =
      k.flat ? compare(f, pixels, channels, k.expect,
                       [](int x, int y) {
                         return x % 16 >= 4 && x % 16 < 12 && y % 16 >= 4 && y % 16 < 12;
                       })
             : compare(f, pixels, channels, k.expect);
  EXPECT_LE(diff.largest, k.largest);
  EXPECT_LE(diff.mean, k.mean);
}

JpegMaking making(J_COLOR_SPACE input, J_COLOR_SPACE stored = JCS_UNKNOWN, bool progressive = false,
                  Bytes icc = {}) {
  JpegMaking m;
  m.input = input;
  m.stored = stored;
  m.progressive = progressive;
  m.icc = std::move(icc);
  m.quality = 98;
  m.full_chroma = true;
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegKinds,
    testing::Values(
        JpegKind{"BaselineGray", making(JCS_GRAYSCALE), false, kGray, 4, 1.0},
        JpegKind{"BaselineYCbCr", making(JCS_RGB), false, kRgb, 8, 1.5},
        JpegKind{"BaselineYCbCr420",
                 [] {
                   auto m = making(JCS_RGB);
                   m.full_chroma = false;
                   m.quality = 90;
                   return m;
                 }(),
                 false, kRgb, 16, 2.5},
        JpegKind{"StoredAsRgb", making(JCS_RGB, JCS_RGB), false, kRgb, 6, 1.5},
        JpegKind{"ProgressiveYCbCr", making(JCS_RGB, JCS_UNKNOWN, true), false, kRgb, 8, 1.5},
        JpegKind{"ProgressiveGray", making(JCS_GRAYSCALE, JCS_UNKNOWN, true), false, kGray, 4, 1.0},
        JpegKind{"Arithmetic",
                 [] {
                   auto m = making(JCS_RGB);
                   m.arithmetic = true;
                   return m;
                 }(),
                 false, kRgb, 8, 1.5},
        JpegKind{"AdobeCmyk", making(JCS_CMYK), true, kCmyk, 3, 1.0},
        JpegKind{"AdobeYcck", making(JCS_CMYK, JCS_YCCK), true, kCmyk, 4, 1.0},
        JpegKind{"ProgressiveCmyk", making(JCS_CMYK, JCS_UNKNOWN, true), true, kCmyk, 3, 1.0},
        JpegKind{"CmykProfile", making(JCS_CMYK, JCS_UNKNOWN, false, swapped_cmyk_profile()), true,
                 kSwappedCmyk, 6, 2.0},
        JpegKind{"YcckProfile", making(JCS_CMYK, JCS_YCCK, false, swapped_cmyk_profile()), true,
                 kSwappedCmyk, 6, 2.0},
        JpegKind{"RgbProfile", making(JCS_RGB, JCS_UNKNOWN, false, linear_rgb_profile()), true,
                 kLinearRgb, 4, 1.5},
        JpegKind{"GrayProfile", making(JCS_GRAYSCALE, JCS_UNKNOWN, false, linear_gray_profile()),
                 true, kLinearGray, 4, 1.5},
        // A profile of the wrong colour space is ignored, as viewers ignore it.
        JpegKind{"GrayProfileOnRgb", making(JCS_RGB, JCS_UNKNOWN, false, linear_gray_profile()),
                 true, kRgb, 4, 1.0}),
    [](const testing::TestParamInfo<JpegKind>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// JPEG: the orientation, the shrink, extraneous bytes, memory.

TEST(JpegOrientation, EveryValueInEitherByteOrder) {
  const Bytes pixels = smooth(16, 8, 3);
  for (const bool big : {false, true}) {
    for (int o = 1; o <= 8; ++o) {
      JpegMaking m;
      m.exif = exif(o, big);
      const Decoded d = decode(encode_jpeg(16, 8, pixels, m));
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.got.info.orientation, o) << (big ? "big-endian" : "little-endian");
      // Stored as they are: the caller turns them.
      EXPECT_EQ(d.got.frames[0].width, 16);
    }
  }
}

TEST(JpegOrientation, DamagedExifIsUpright) {
  const Bytes pixels = smooth(16, 8, 3);
  const Bytes good = exif(6, false);
  std::vector<Bytes> bad = {
      Bytes(good.begin(), good.begin() + 20),  // cut in the IFD
      Bytes(good.begin(), good.begin() + 6),   // nothing after "Exif"
  };
  Bytes far = good;
  far[10] = 0xF0;  // IFD0 beyond the segment
  bad.push_back(far);
  Bytes many = good;
  many[14] = 0xFF;  // 255 entries claimed, 2 present, neither the orientation
  many[28] = 0x13;
  bad.push_back(many);
  Bytes value = exif(9, false);  // no such orientation
  bad.push_back(value);
  for (const Bytes& e : bad) {
    JpegMaking m;
    m.exif = e;
    const Decoded d = decode(encode_jpeg(16, 8, pixels, m));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.orientation, 1);
  }
}

// Each shrunk pixel is close to the mean of the full-size pixels it covers;
// the size rounds up.
TEST(JpegShrink, SizesRoundUpAndPixelsAverageTheFullDecode) {
  const int w = 75;
  const int h = 45;
  for (const bool progressive : {false, true}) {
    JpegMaking m;
    m.progressive = progressive;
    const Bytes file = encode_jpeg(w, h, smooth(w, h, 3), m);
    const Decoded full = decode(file);
    ASSERT_TRUE(full.ok) << full.error;
    for (const int s : {2, 4, 8}) {
      const Decoded d = decode(file, s);
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.got.info.width, w);  // the header tells the stored size
      const Frame& f = d.got.frames.at(0);
      ASSERT_EQ(f.width, (w + s - 1) / s);
      ASSERT_EQ(f.height, (h + s - 1) / s);
      ASSERT_EQ(f.rows, f.height);
      int largest = 0;
      for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
          for (int c = 0; c < 3; ++c) {
            int sum = 0;
            int n = 0;
            for (int yy = y * s; yy < std::min(h, (y + 1) * s); ++yy) {
              for (int xx = x * s; xx < std::min(w, (x + 1) * s); ++xx) {
                sum += full.got.frames[0].rgba[((yy * w + xx) * 4) + c];
                ++n;
              }
            }
            largest = std::max(largest, std::abs(f.rgba[((y * f.width + x) * 4) + c] - (sum / n)));
          }
        }
      }
      EXPECT_LE(largest, 10) << "shrink " << s;
    }
  }
}

// Other formats have no shrink: they hand out their full size whatever the
// target asks.
TEST(Shrink, OnlyJpegShrinks) {
  const Bytes rgba = smooth(20, 12, 4);
  for (const Bytes& file : {webp_still(20, 12, rgba, true, true),
                            encode_tiff(20, 12, widen(rgba, 1, 0), {.samples = 4, .extra = 2})}) {
    const Decoded d = decode(file, 4);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.frames.at(0).width, 20);
    EXPECT_EQ(d.got.frames.at(0).height, 12);
  }
}

// Bytes between two segments, as some cameras write: libjpeg warns and steps
// over them, and so does the decoder.
TEST(JpegCorrupt, ExtraneousBytesBeforeAMarkerStillDecode) {
  const Bytes pixels = smooth(32, 24, 3);
  Bytes file = encode_jpeg(32, 24, pixels, making(JCS_RGB));
  const std::size_t at = sof_at(file) - 5;  // the SOF marker itself
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), {0x00, 0x12, 0x34, 0x56});
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_LE(compare(d.got.frames[0], pixels, 3, kRgb).largest, 8);
}

// A progressive file keeps every coefficient until its last scan; a baseline
// one decodes a band of rows.
TEST(JpegMemory, ProgressiveHoldsTheCoefficientsBaselineABand) {
  const int w = 1024;
  const int h = 768;
  const Bytes pixels = smooth(w, h, 3);
  JpegMaking m;
  const Decoded baseline = decode(encode_jpeg(w, h, pixels, m));
  m.progressive = true;
  const Decoded progressive = decode(encode_jpeg(w, h, pixels, m));
  ASSERT_TRUE(baseline.ok && progressive.ok);
  // 4:2:0 holds 1.5 samples a pixel, each coefficient 2 bytes.
  const int64_t coefficients = int64_t{w} * h * 3;
  EXPECT_GE(progressive.got.info.memory - baseline.got.info.memory, coefficients);
  EXPECT_LT(baseline.got.info.memory, int64_t{w} * h);
  EXPECT_GT(baseline.got.info.memory, int64_t{w} * 4 * 16);
}

// ---------------------------------------------------------------------------
// Files cut short, lying headers, garbage.

// "truncated: N of M rows"; N, or -1 when the error is another.
int rows_before_cut(const std::string& error, int of) {
  int rows = -1;
  int total = -1;
  int end = 0;
  if (std::sscanf(error.c_str(), "truncated: %d of %d rows%n", &rows, &total, &end) != 2 ||
      static_cast<std::size_t>(end) != error.size() || total != of) {
    return -1;
  }
  return rows;
}

TEST(JpegTruncated, RefusedWithTheRowsThatCame) {
  const int w = 64;
  const int h = 96;
  std::mt19937 rng(7);
  const Bytes noise = testing_support::random_bytes(rng, static_cast<std::size_t>(w) * h * 3);
  for (const bool progressive : {false, true}) {
    for (const bool arithmetic : {false, true}) {
      JpegMaking m;
      m.progressive = progressive;
      m.arithmetic = arithmetic;
      const Bytes file = encode_jpeg(w, h, noise, m);
      int previous = 0;
      for (const double part : {0.3, 0.6, 0.9, 0.99}) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                                         static_cast<double>(file.size()) * part));
        const Decoded d = decode(cut);
        SCOPED_TRACE(std::string(progressive ? "progressive " : "baseline ") +
                     (arithmetic ? "arithmetic " : "") + std::to_string(part));
        EXPECT_FALSE(d.ok);
        const int rows = rows_before_cut(d.error, h);
        ASSERT_GE(rows, 0) << d.error;
        EXPECT_LT(rows, h);
        if (!progressive) {
          // Baseline rows come as they are read: the count grows with the
          // data, and they are the rows the target had.
          EXPECT_GE(rows, previous);
          EXPECT_EQ(d.got.frames.at(0).rows, rows);
          EXPECT_GT(rows, static_cast<int>(h * part) - 24);
          previous = rows;
        } else {
          EXPECT_TRUE(d.got.frames.empty());
        }
      }
    }
  }
}

TEST(JpegTruncated, CutInTheHeaderIsRefused) {
  const Bytes file = encode_jpeg(32, 32, smooth(32, 32, 3), JpegMaking{});
  for (const std::size_t n :
       {std::size_t{4}, std::size_t{30}, sof_at(file) + 2, sof_at(file) + 60}) {
    const Decoded d = decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(d.ok) << n;
    EXPECT_TRUE(d.error.starts_with("truncated")) << n << ": " << d.error;
    EXPECT_EQ(d.got.header_calls, 0) << n;
  }
}

// Every pixel's data is there when only the end marker is missing: viewers
// show such files, and so does luimake.
TEST(JpegTruncated, MissingOnlyTheEndMarkerDecodes) {
  const Bytes pixels = smooth(40, 40, 3);
  for (const bool progressive : {false, true}) {
    JpegMaking m;
    m.progressive = progressive;
    const Bytes file = encode_jpeg(40, 40, pixels, m);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    const Decoded d = decode(Bytes(file.begin(), file.end() - 2));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_LE(compare(d.got.frames[0], pixels, 3, kRgb).mean, 2.0);
  }
}

// A header that claims 10000 x 10000, or 160 x 10000, over the data of
// 160 x 160: refused with the rows the data reached, counted as they come
// out (shrunk or not).
TEST(JpegTruncated, LyingHeaderIsRefused) {
  const Bytes pixels = smooth(160, 160, 3);
  for (const bool progressive : {false, true}) {
    JpegMaking m;
    m.progressive = progressive;
    const Bytes file = encode_jpeg(160, 160, pixels, m);
    const Decoded wide = decode(with_size(file, 10000, 10000));
    EXPECT_EQ(wide.error, "truncated: 0 of 10000 rows");
    for (const int shrink : {1, 4}) {
      const Decoded d = decode(with_size(file, 160, 10000), shrink);
      EXPECT_FALSE(d.ok);
      const int rows = rows_before_cut(d.error, 10000 / shrink);
      EXPECT_GE(rows, 128 / shrink) << d.error;
      EXPECT_LE(rows, 160 / shrink) << d.error;
    }
  }
}

TEST(Garbage, AfterEachMagicIsRefusedWithAReason) {
  const std::vector<Bytes> magics = {
      {0xFF, 0xD8, 0xFF},
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11},
      {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P'},
      {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'},
      {'I', 'I', '*', 0},
      {'M', 'M', 0, '*', 0, 0, 0, 8},
  };
  std::mt19937 rng(3);
  for (const Bytes& magic : magics) {
    for (const std::size_t n : {0, 7, 64, 1000}) {
      Bytes file = magic;
      const Bytes noise = testing_support::random_bytes(rng, n);
      file.insert(file.end(), noise.begin(), noise.end());
      const Decoded d = decode(file);
      EXPECT_FALSE(d.ok);
      EXPECT_FALSE(d.error.empty());
      EXPECT_EQ(d.error.find('\n'), std::string::npos) << d.error;
    }
  }
}

// Any cut of a file of every kind is refused or decodes; none crashes or
// passes with fewer rows than it claims.
TEST(Truncated, EveryCutOfEveryKindIsRefusedOrWhole) {
  const Bytes rgba = smooth(24, 20, 4);
  JpegMaking cmyk = making(JCS_CMYK, JCS_YCCK, true, swapped_cmyk_profile());
  const std::vector<Bytes> files = {
      encode_jpeg(24, 20, smooth(24, 20, 3), JpegMaking{}),
      encode_jpeg(24, 20, smooth(24, 20, 4), cmyk),
      webp_still(24, 20, rgba, false, true),
      webp_still(24, 20, rgba, true, true),
      webp_animation(24, 20, {rgba, inverted(rgba)}, {50, 60}),
      encode_tiff(24, 20, widen(rgba, 1, 0), {.samples = 4, .extra = 2}),
      encode_tiff(24, 20, widen(rgba, 1, 0),
                  {.samples = 4, .extra = 2, .tiled = true, .compression = COMPRESSION_LZW}),
  };
  for (const Bytes& file : files) {
    for (std::size_t n = 1; n < file.size(); n += 1 + (n / 16)) {
      const Decoded d = decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
      if (d.ok) {
        for (const Frame& f : d.got.frames) {
          EXPECT_EQ(f.rows, f.height) << n;
        }
      } else {
        EXPECT_FALSE(d.error.empty()) << n;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The pixel limit, checked before the target hears of the picture.

TEST(PixelLimit, RefusedBeforeTheHeaderReachesTheTarget) {
  const Bytes rgba = smooth(20, 20, 4);
  JpegMaking progressive;
  progressive.progressive = true;
  const std::vector<Bytes> files = {
      encode_jpeg(20, 20, smooth(20, 20, 3), JpegMaking{}),
      encode_jpeg(20, 20, smooth(20, 20, 3), progressive),
      webp_still(20, 20, rgba, false, false),
      webp_still(20, 20, rgba, true, true),
      webp_animation(20, 20, {rgba, inverted(rgba)}, {10, 10}),
      encode_tiff(20, 20, widen(rgba, 1, 0), {.samples = 4, .extra = 2}),
      encode_tiff(20, 20, widen(rgba, 1, 0), {.samples = 4, .extra = 2, .tiled = true}),
  };
  DecodeLimits limits;
  limits.max_pixels = 399;
  for (const Bytes& file : files) {
    const Decoded d = decode(file, 1, limits);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, graypak::too_many_pixels(20, 20, limits));
    EXPECT_EQ(d.got.header_calls, 0);
  }
  // At the limit is within it.
  limits.max_pixels = 400;
  for (const Bytes& file : files) {
    EXPECT_TRUE(decode(file, 1, limits).ok);
  }
}

TEST(PixelLimit, HugeJpegHeaderIsRefused) {
  const Bytes file = with_size(encode_jpeg(16, 16, smooth(16, 16, 3), JpegMaking{}), 65535, 65535);
  const Decoded d = decode(file);
  EXPECT_EQ(d.error, graypak::too_many_pixels(65535, 65535, DecodeLimits{}));
  EXPECT_EQ(d.got.header_calls, 0);
}

// ---------------------------------------------------------------------------
// WebP.

TEST(Webp, StillsDecodeToTheirPixels) {
  const int w = 40;
  const int h = 30;
  Bytes rgba = smooth(w, h, 4);
  struct Case {
    bool lossless;
    bool alpha;
    int largest;
  };
  for (const Case c :
       {Case{true, false, 0}, Case{true, true, 0}, Case{false, false, 24}, Case{false, true, 24}}) {
    const Decoded d = decode(webp_still(w, h, rgba, c.lossless, c.alpha));
    SCOPED_TRACE(std::string(c.lossless ? "lossless" : "lossy") + (c.alpha ? " alpha" : ""));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.kind, "WebP");
    EXPECT_EQ(d.got.info.alpha, c.alpha);
    EXPECT_EQ(d.got.info.frames, 1);
    EXPECT_GE(d.got.info.memory, int64_t{w} * h * 4);
    ASSERT_EQ(d.got.frames.size(), 1U);
    const Frame& f = d.got.frames[0];
    EXPECT_EQ(f.rows, h);
    // Straight alpha: colours of translucent pixels come back as they were.
    const Difference diff = compare(f, rgba, 4, c.alpha ? kRgba : kRgb);
    EXPECT_LE(diff.largest, c.largest);
    if (c.alpha) {
      // Alpha is kept losslessly even in a lossy file.
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(f.rgba[i + 3], rgba[i + 3]);
      }
    }
  }
}

TEST(Webp, AnimationFramesAreCompositedWithTheirDelays) {
  const int w = 32;
  const int h = 24;
  const Bytes first = smooth(w, h, 4);
  Bytes second = first;  // a square changed: the encoder stores a sub-frame
  for (int y = 4; y < 12; ++y) {
    for (int x = 8; x < 20; ++x) {
      const std::size_t i = ((static_cast<std::size_t>(y) * w) + x) * 4;
      second[i] = 255;
      second[i + 1] = 0;
      second[i + 2] = 10;
    }
  }
  Bytes third = first;
  for (std::size_t i = 3; i < third.size(); i += 4) {
    third[i] = 255;
  }
  const std::vector<int> delays = {100, 250, 40};
  const Decoded d = decode(webp_animation(w, h, {first, second, third}, delays));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.info.frames, 3);
  EXPECT_TRUE(d.got.info.alpha);
  EXPECT_GE(d.got.info.memory, int64_t{w} * h * 4 * 2);
  ASSERT_EQ(d.got.frames.size(), 3U);
  const Bytes* want[3] = {&first, &second, &third};
  for (int i = 0; i < 3; ++i) {
    const Frame& f = d.got.frames[static_cast<std::size_t>(i)];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.delay, delays[static_cast<std::size_t>(i)]);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.rows, h);
    EXPECT_EQ(compare(f, *want[i], 4, kRgba).largest, 0) << "frame " << i;
  }
}

TEST(Webp, TruncatedIsRefused) {
  const Bytes rgba = smooth(64, 64, 4);
  const Bytes lossy = webp_still(64, 64, rgba, false, false);
  const Decoded still = decode(
      Bytes(lossy.begin(), lossy.begin() + static_cast<std::ptrdiff_t>(lossy.size() * 2 / 3)));
  EXPECT_FALSE(still.ok);
  const int rows = rows_before_cut(still.error, 64);
  EXPECT_GE(rows, 0) << still.error;
  EXPECT_LT(rows, 64);

  const Bytes anim = webp_animation(64, 64, {rgba, inverted(rgba)}, {50, 50});
  const Decoded cut =
      decode(Bytes(anim.begin(), anim.begin() + static_cast<std::ptrdiff_t>(anim.size() * 3 / 4)));
  EXPECT_FALSE(cut.ok);
  EXPECT_TRUE(cut.error.starts_with("truncated")) << cut.error;
  EXPECT_EQ(cut.got.header_calls, 0) << cut.error;
}

// ---------------------------------------------------------------------------
// TIFF.

struct TiffKind {
  const char* name;
  TiffMaking making;
  int scale;  // 257 for 16-bit samples
  Expect expect;
  bool alpha;
};
void PrintTo(const TiffKind& k, std::ostream* os) { *os << k.name; }

class TiffKinds : public testing::TestWithParam<TiffKind> {};

TEST_P(TiffKinds, DecodeToTheirPixels) {
  const TiffKind& k = GetParam();
  const int w = 37;  // not a multiple of the tile width
  const int h = 21;
  Bytes pixels = smooth(w, h, k.making.samples);
  if (k.alpha) {
    // Straight alpha at 128 and above comes back through libtiff's
    // premultiplied words within one step; 0 is clear.
    for (std::size_t i = k.making.samples - 1U; i < pixels.size(); i += k.making.samples) {
      pixels[i] = static_cast<uint8_t>(128 + (pixels[i] / 2));
    }
  }
  const Decoded d =
      decode(encode_tiff(w, h, widen(pixels, k.scale, k.scale == 257 ? 100 : 0), k.making));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.info.kind, "TIFF");
  EXPECT_EQ(d.got.info.width, w);
  EXPECT_EQ(d.got.info.height, h);
  EXPECT_EQ(d.got.info.alpha, k.alpha);
  EXPECT_EQ(d.got.info.frames, 1);  // the first page only
  ASSERT_EQ(d.got.frames.size(), 1U);
  EXPECT_EQ(d.got.frames[0].rows, h);
  EXPECT_LE(compare(d.got.frames[0], pixels, k.making.samples, k.expect).largest, k.alpha ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffKinds,
    testing::Values(
        TiffKind{"Strips", {}, 1, kRgb, false}, TiffKind{"Tiles", {.tiled = true}, 1, kRgb, false},
        TiffKind{"LzwTiles", {.tiled = true, .compression = COMPRESSION_LZW}, 1, kRgb, false},
        TiffKind{"Deflate", {.compression = COMPRESSION_ADOBE_DEFLATE}, 1, kRgb, false},
        TiffKind{"Gray", {.samples = 1}, 1, kGray, false},
        TiffKind{"Sixteen", {.bits = 16}, 257, kRgb, false},
        TiffKind{
            "UnassociatedAlpha", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}, 1, kRgba, true},
        TiffKind{"SixteenAlphaTiles",
                 {.samples = 4, .bits = 16, .extra = EXTRASAMPLE_UNASSALPHA, .tiled = true},
                 257,
                 kRgba,
                 true},
        TiffKind{"TwoPages", {.pages = 2}, 1, kRgb, false}),
    [](const testing::TestParamInfo<TiffKind>& i) { return std::string(i.param.name); });

// The orientation tag is reported and the rows come as stored.
TEST(TiffOrientation, ReportedRowsAsStored) {
  const Bytes pixels = smooth(12, 10, 3);
  for (const uint16_t o : {ORIENTATION_TOPLEFT, ORIENTATION_BOTRIGHT, ORIENTATION_LEFTBOT}) {
    for (const bool tiled : {false, true}) {
      const Decoded d =
          decode(encode_tiff(12, 10, widen(pixels, 1, 0), {.tiled = tiled, .orientation = o}));
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.got.info.orientation, o);
      EXPECT_EQ(compare(d.got.frames[0], pixels, 3, kRgb).largest, 0) << o;
    }
  }
}

// A gray 8-bit uncompressed TIFF written byte by byte with its directory
// before its data (libtiff puts it after), laid out for w x h in strips or
// square tiles of `band`, of which only the first `data_bytes` bytes of pixel
// data are written: the file ends where its data is cut.
Bytes gray_tiff(uint32_t w, uint32_t h, uint32_t band, bool tiled, std::size_t data_bytes) {
  const uint32_t across = tiled ? (w + band - 1) / band : 1;
  const uint32_t count = ((h + band - 1) / band) * across;
  std::vector<std::pair<uint16_t, uint32_t>> tags = {{256, w}, {257, h}, {258, 8},
                                                     {259, 1}, {262, 1}, {277, 1}};
  const uint16_t offsets_tag = tiled ? 324 : 273;
  const uint16_t counts_tag = tiled ? 325 : 279;
  if (tiled) {
    tags.insert(tags.end(), {{322, band}, {323, band}, {offsets_tag, 0}, {counts_tag, 0}});
  } else {
    tags.insert(tags.begin() + 5, {offsets_tag, 0});
    tags.insert(tags.end(), {{278, band}, {counts_tag, 0}});
  }
  const uint32_t ifd_end = 8 + 2 + (static_cast<uint32_t>(tags.size()) * 12) + 4;
  const uint32_t data_start = ifd_end + (count * 8);
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> sizes;
  uint32_t at = data_start;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rows = tiled ? band : std::min(band, h - (i * band));
    const uint32_t size = (tiled ? band : w) * rows;
    offsets.push_back(at);
    sizes.push_back(size);
    at += size;
  }
  Bytes f;
  auto u16 = [&](uint32_t v) {
    f.insert(f.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  f.insert(f.end(), {'I', 'I', 42, 0});
  u32(8);
  u16(static_cast<uint32_t>(tags.size()));
  for (const auto& [tag, value] : tags) {
    u16(tag);
    const bool array = tag == offsets_tag || tag == counts_tag;
    u16(array || tag == 256 || tag == 257 || tag >= 322 || tag == 278 ? 4 : 3);  // LONG or SHORT
    u32(array ? count : 1);
    if (array && count > 1) {
      u32(ifd_end + (tag == offsets_tag ? 0 : count * 4));
    } else if (array) {
      u32(tag == offsets_tag ? offsets[0] : sizes[0]);
    } else if (tag == 256 || tag == 257 || tag >= 322 || tag == 278) {
      u32(value);
    } else {
      u16(value);
      u16(0);
    }
  }
  u32(0);
  for (const std::vector<uint32_t>* a : {&offsets, &sizes}) {
    for (const uint32_t v : *a) {
      u32(count > 1 ? v : 0);
    }
  }
  f.resize(data_start);
  const std::size_t end = data_start + std::min(data_bytes, std::size_t{UINT32_MAX});
  for (uint32_t i = 0; i < count && f.size() < end; ++i) {
    const uint32_t x0 = tiled ? (i % across) * band : 0;
    const uint32_t y0 = tiled ? (i / across) * band : i * band;
    const uint32_t width = tiled ? band : w;
    for (uint32_t b = 0; b < sizes[i] && f.size() < end; ++b) {
      const uint32_t x = x0 + (b % width);
      const uint32_t y = y0 + (b / width);
      f.push_back(static_cast<uint8_t>((x * 7) + (y * 3)));
    }
  }
  return f;
}

TEST(TiffTruncated, RefusedWithTheRowsWhoseDataIsThere) {
  const uint32_t w = 40;
  const uint32_t h = 36;
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    const Decoded whole = decode(gray_tiff(w, h, 16, tiled, SIZE_MAX));
    ASSERT_TRUE(whole.ok) << whole.error;
    const Frame& f = whole.got.frames.at(0);
    for (uint32_t i = 0; i < w * h; ++i) {
      ASSERT_EQ(f.rgba[std::size_t{i} * 4], static_cast<uint8_t>(((i % w) * 7) + ((i / w) * 3)))
          << i;
    }
    // Cut in the second band of 16 rows: 16 rows are whole.
    const std::size_t bytes_in_band = tiled ? 3 * 16 * 16 : w * 16;
    const Decoded d = decode(gray_tiff(w, h, 16, tiled, bytes_in_band + 100));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "truncated: 16 of 36 rows");
    EXPECT_EQ(d.got.header_calls, 0);
  }
}

// libtiff writes the directory after the pixels: a file it wrote, cut,
// has none.
TEST(TiffTruncated, CutBeforeTheDirectoryIsRefused) {
  const Bytes file = encode_tiff(20, 10, widen(smooth(20, 10, 3), 1, 0), {});
  for (const std::size_t n : {std::size_t{3}, std::size_t{8}, std::size_t{300}, file.size() - 20}) {
    const Decoded d = decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, n < 4 ? "not a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF picture"
                             : "truncated: the file ends before its TIFF directory")
        << n;
  }
}

// A directory that claims 10000 x 10000 over 16 rows of data is refused
// before a row is allocated.
TEST(TiffTruncated, LyingHeaderIsRefused) {
  for (const bool tiled : {false, true}) {
    const Decoded d = decode(gray_tiff(10000, 10000, 16, tiled, std::size_t{10000} * 16));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "truncated: 16 of 10000 rows");
    EXPECT_EQ(d.got.header_calls, 0);
  }
}

// ---------------------------------------------------------------------------
// Several decodes at once keep their own errors and pixels.

TEST(Threads, DecodesAtOnceKeepTheirOwnResults) {
  const Bytes rgb = smooth(48, 48, 3);
  const Bytes jpeg = encode_jpeg(48, 48, rgb, JpegMaking{});
  const std::vector<Bytes> files = {
      jpeg,
      Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
      encode_jpeg(48, 48, smooth(48, 48, 4),
                  making(JCS_CMYK, JCS_UNKNOWN, false, swapped_cmyk_profile())),
      webp_still(48, 48, smooth(48, 48, 4), true, true),
      encode_tiff(48, 48, widen(rgb, 1, 0), {.compression = COMPRESSION_LZW}),
      {'I', 'I', '*', 0, 9, 9, 9, 9},
  };
  std::vector<Decoded> alone;
  alone.reserve(files.size());
  for (const Bytes& f : files) {
    alone.push_back(decode(f));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(files.size(), 0);
  for (std::size_t t = 0; t < files.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const Decoded d = decode(files[t]);
        if (d.ok != alone[t].ok || d.error != alone[t].error ||
            (d.ok && d.got.frames[0].rgba != alone[t].got.frames[0].rgba)) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (std::size_t t = 0; t < files.size(); ++t) {
    EXPECT_EQ(mismatches[t], 0) << "file " << t << ": " << alone[t].error;
  }
}

}  // namespace
