// Opening a picture file with libvips: starting the library with only the
// module luimake uses, choosing the loader for the bytes (and refusing every
// other), and libvips's errors as one line for a person.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <span>
#include <string>

#include "luimake/vips_ref.h"

namespace graypak {

using Image = Ref<VipsImage>;

// libvips's reason for the last failure, as one line for a person: its first
// line less the name of the operation in front.
std::string library_error();

// Keeps the result of a libvips call that fills `out` and returns 0. `out`
// is taken by reference: it is read only once the call has filled it.
bool step(int status, VipsImage*& out, Image& into, std::string& error);

// Opens the picture lazily (the header is read, the pixels when asked for),
// decoding a JPEG shrunk by `shrink` (1, 2, 4 or 8); `jpeg` says whether it
// is one and `kind` names the kind for messages ("PNG"), empty when the
// bytes are no picture luimake reads.
bool open_picture(std::span<const uint8_t> bytes, int shrink, Image& image, bool& jpeg,
                  std::string& kind, std::string& error);

}  // namespace graypak
