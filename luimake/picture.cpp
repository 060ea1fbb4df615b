// A picture onto the panel, by the core's layout (place.h), and every frame of
// an animation, one after another. The order keeps a large picture cheap: the decoder reads the
// header alone first (a picture too large is refused before any pixel is decoded), a JPEG much
// larger than the panel is decoded already shrunk in its DCT, and the rows stream through the
// resampler as they are decoded, so only the small result is ever held whole, to be turned upright,
// rotated and laid on the panel; of an animation, one frame at a time.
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

// The decoder's rows into the resampler, frame by frame: the first alone,
// or every one, each handed on whole before the next comes.
class OntoPanel final : public DecodeTarget {
 public:
  OntoPanel(const Placement& placement, Budget* budget, const FramesMemory* memory,
            const TakeFrame* take)
      : placement_(placement), budget_(budget), memory_(memory), take_(take) {}

  // The memory the picture needs is reserved here, once its header says how
  // much, and held until the decode is over: the decoder's own (less when a
  // JPEG is shrunk), the resampler's output and window, and the panel; and,
  // when every frame is taken, what taking them holds.
  bool header(const PictureInfo& info, int& shrink, std::string& error) override {
    orientation_ = info.orientation;
    frames_ = info.frames;
    layout_ = place(info.width, info.height, info.orientation, placement_);
    shrink_ = info.kind == "JPEG" ? jpeg_shrink(layout_) : 1;
    shrink = shrink_;
    const int64_t resized = 4 * int64_t{layout_.width} * layout_.height;
    const int64_t panel = 4 * int64_t{layout_.panel_width} * layout_.panel_height;
    const int64_t window = resampler_window_bytes((info.width + shrink_ - 1) / shrink_,
                                                  (info.height + shrink_ - 1) / shrink_, layout_,
                                                  placement_.resize, shrink_);
    int64_t need = info.memory / (int64_t{shrink_} * shrink_) + resized + window + 2 * panel;
    if (memory_ != nullptr) {
      need += (*memory_)(layout_.panel_width, layout_.panel_height, frames_);
    }
    if (!reserve(budget_, need, held_, error)) {
      refused_ = true;
      return false;
    }
    return true;
  }

  bool frame(int index, int width, int height, int delay_ms) override {
    if (index > 0) {
      if (take_ == nullptr || !take_frame()) {
        return false;
      }
      if (width != width_ || height != height_) {
        error_ = "frame " + std::to_string(index + 1) + " is " + std::to_string(width) + "x" +
                 std::to_string(height) + ", not the " + std::to_string(width_) + "x" +
                 std::to_string(height_) + " of the first";
        return false;
      }
    }
    width_ = width;
    height_ = height;
    index_ = index;
    delay_ = delay_ms;
    resampler_.emplace(width, height, layout_, placement_.resize, shrink_);
    return true;
  }

  void row(std::span<const uint8_t> rgba) override { resampler_->push(rgba); }

  // Whether the picture was refused for its memory, not for its bytes.
  bool refused() const { return refused_; }

  // How many frames the header says the picture holds.
  int frames() const { return frames_; }

  // Why taking the frames stopped; empty when nothing went wrong.
  const std::string& error() const { return error_; }

  // The frame decoded last, laid on the panel; false when there is none.
  bool finish(Picture& out) {
    if (!resampler_) {
      return false;
    }
    out = lay_on_panel(resampler_->finish(), orientation_, placement_.rotate, layout_);
    resampler_.reset();
    return true;
  }

  // Hands the frame decoded last to `take`; false (with the reason in
  // error()) when it says stop.
  bool take_frame() {
    Picture frame;
    if (!finish(frame)) {
      return true;
    }
    ++taken_;
    if (!(*take_)(frame, index_, delay_, error_)) {
      if (error_.empty()) {
        error_ = "stopped";
      }
      return false;
    }
    return true;
  }

  // How many frames were handed to `take`.
  int taken() const { return taken_; }

 private:
  const Placement& placement_;
  Budget* budget_;
  const FramesMemory* memory_;
  const TakeFrame* take_;
  Reservation held_;
  bool refused_ = false;
  int orientation_ = 1;
  int shrink_ = 1;
  int frames_ = 1;
  int width_ = 0;
  int height_ = 0;
  int index_ = 0;
  int delay_ = 0;
  int taken_ = 0;
  std::string error_;
  Layout layout_;
  std::optional<Resampler> resampler_;
};

// Decodes `bytes` through `onto`; false with the reason for a person.
bool decode_onto(std::span<const uint8_t> bytes, const Reading& reading, OntoPanel& onto,
                 std::string& error) {
  if (!reading.decode(bytes, reading.limits, onto, error)) {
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
  if (!onto.error().empty()) {
    error = onto.error();
    return false;
  }
  return true;
}

}  // namespace

bool load_picture(std::span<const uint8_t> bytes, const Placement& placement,
                  const Reading& reading, Picture& out, std::string& error, int* frames) {
  OntoPanel onto(placement, reading.budget, nullptr, nullptr);
  const bool ok = decode_onto(bytes, reading, onto, error);
  if (frames != nullptr) {
    *frames = onto.frames();
  }
  if (!ok) {
    return false;
  }
  if (!onto.finish(out)) {
    error = "damaged or cut-short " + std::string(sniff_kind(bytes)) + ": it holds no picture";
    return false;
  }
  return true;
}

bool load_frames(std::span<const uint8_t> bytes, const Placement& placement, const Reading& reading,
                 const FramesMemory& memory, const TakeFrame& take, std::string& error,
                 int* frames) {
  OntoPanel onto(placement, reading.budget, &memory, &take);
  const bool ok = decode_onto(bytes, reading, onto, error);
  if (frames != nullptr) {
    *frames = onto.frames();
  }
  if (!ok) {
    return false;
  }
  if (!onto.take_frame()) {
    error = onto.error();
    return false;
  }
  if (onto.taken() == 0) {
    error = "damaged or cut-short " + std::string(sniff_kind(bytes)) + ": it holds no picture";
    return false;
  }
  return true;
}

}  // namespace graypak
