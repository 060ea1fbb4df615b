// A picture onto the panel, by the core's layout (place.h). The order keeps a
// large picture cheap: the decoder reads the header alone first (a picture
// too large is refused before any pixel is decoded), a JPEG much larger than
// the panel is decoded already shrunk in its DCT, and the rows stream through
// the resampler as they are decoded, so only the small result is ever held
// whole, to be turned upright, rotated and laid on the panel.
#include "luimake/picture.h"

#include <cstdint>
#include <optional>

namespace graypak {

namespace {

// The JPEG shrink-on-decode factor: the largest of 8, 4 and 2 that still
// leaves at least three times the resized size in each direction. The DCT's
// shrink averages code values, not light; with three times the pixels left,
// the resize in linear light keeps the final say (the difference to a full
// decode is measured in docs/PERFORMANCE.md).
int jpeg_shrink(const Layout& l) {
  for (const int s : {8, 4, 2}) {
    if (l.crop_width / s >= 3 * l.width && l.crop_height / s >= 3 * l.height) {
      return s;
    }
  }
  return 1;
}

// The decoder's rows into the resampler: the first frame only.
class OntoPanel final : public DecodeTarget {
 public:
  OntoPanel(const Placement& placement, Budget* budget) : placement_(placement), budget_(budget) {}

  // The memory the picture needs is reserved here, once its header says how
  // much, and held until the decode is over: the decoder's own (less when a
  // JPEG is shrunk), the resampler's output and window, and the panel.
  bool header(const PictureInfo& info, int& shrink, std::string& error) override {
    orientation_ = info.orientation;
    layout_ = place(info.width, info.height, info.orientation, placement_);
    shrink_ = info.kind == "JPEG" ? jpeg_shrink(layout_) : 1;
    shrink = shrink_;
    const int64_t resized = 4 * int64_t{layout_.width} * layout_.height;
    const int64_t panel = 4 * int64_t{layout_.panel_width} * layout_.panel_height;
    const int64_t window = resampler_window_bytes((info.width + shrink_ - 1) / shrink_,
                                                  (info.height + shrink_ - 1) / shrink_, layout_,
                                                  placement_.resize, shrink_);
    const int64_t need = info.memory / (int64_t{shrink_} * shrink_) + resized + window + 2 * panel;
    if (!reserve(budget_, need, held_, error)) {
      refused_ = true;
      return false;
    }
    return true;
  }

  bool frame(int index, int width, int height, int /*delay_ms*/) override {
    if (index > 0) {
      return false;
    }
    resampler_.emplace(width, height, layout_, placement_.resize, shrink_);
    return true;
  }

  void row(std::span<const uint8_t> rgba) override { resampler_->push(rgba); }

  // Whether the picture was refused for its memory, not for its bytes.
  bool refused() const { return refused_; }

  bool finish(Picture& out) {
    if (!resampler_) {
      return false;
    }
    out = lay_on_panel(resampler_->finish(), orientation_, placement_.rotate, layout_);
    return true;
  }

 private:
  const Placement& placement_;
  Budget* budget_;
  Reservation held_;
  bool refused_ = false;
  int orientation_ = 1;
  int shrink_ = 1;
  Layout layout_;
  std::optional<Resampler> resampler_;
};

}  // namespace

bool load_picture(std::span<const uint8_t> bytes, const Placement& placement,
                  const Reading& reading, Picture& out, std::string& error) {
  OntoPanel onto(placement, reading.budget);
  if (!decode_picture(bytes, reading.limits, onto, error)) {
    // A reason about the bytes themselves names the kind they claimed to be.
    // Decoders say "damaged PNG: ..." of what they find themselves; the
    // one prefix luimake gives every reason about the bytes replaces it.
    const std::string kind(sniff_kind(bytes));
    if (!kind.empty() && !onto.refused() &&
        error.find(" pixels is more than the ") == std::string::npos) {
      if (error.starts_with("damaged " + kind + ": ")) {
        error.erase(0, kind.size() + 10);
      }
      error = "damaged or cut-short " + kind + ": " + error;
    }
    return false;
  }
  if (!onto.finish(out)) {
    error = "damaged or cut-short " + std::string(sniff_kind(bytes)) + ": it holds no picture";
    return false;
  }
  return true;
}

}  // namespace graypak
