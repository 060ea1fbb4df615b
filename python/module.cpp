// graypak._graypak, the Python module's native part: the edge between Python
// objects and the core. Buffers are checked and read in place, the GIL is
// let go while a picture converts or a file decodes, and every refusal the
// core returns becomes a Python exception here (graypak/_errors.py holds
// the classes), so no partial result ever reaches Python. graypak/__init__.py
// is the API built on these calls.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/panels/panels.h"
#include "core/pixels/panel.h"
#include "luimake/options.h"
#include "luimake/panel_settings.h"
#include "python/request.h"

namespace py = pybind11;

namespace {

using namespace graypak;

// Raises graypak._errors.`type`(*args).
[[noreturn]] void raise(const char* type, const py::tuple& args) {
  // The class is looked up in graypak._errors on every raise. Because a tuple is set as the
  // exception's value, Python calls the class with the tuple's items as its arguments, and
  // throwing error_already_set hands that pending exception back through pybind11 unchanged.
  const py::object cls = py::module_::import("graypak._errors").attr(type);
  PyErr_SetObject(cls.ptr(), args.ptr());
  throw py::error_already_set();
}

// The LuiError gets four arguments in this order: the full message with its offset, the error's
// short text, the byte offset, and the error as its integer code.
[[noreturn]] void raise_lui_error(LuiError error, std::size_t offset) {
  raise("LuiError", py::make_tuple(lui_error_message(error, offset), lui_error_text(error), offset,
                                   static_cast<int>(error)));
}

// A buffer's bytes, held (and so kept alive and unresizable by its owner)
// for as long as this lives.
struct Held {
  // Destroying info releases the buffer view, so bytes, which points into that view's memory, is
  // valid only while this Held lives.
  py::buffer_info info;
  std::span<const uint8_t> bytes;
};

// Whether the buffer's items lie one after another, rows top first.
bool c_contiguous(const py::buffer_info& info) {
  // Walks the dimensions from last to first. The stride each one needs starts at the item size and
  // grows by each extent. For example, a 480x800x3 array of bytes needs strides 2400, 3 and 1. A
  // dimension of extent 0 or 1 is never checked, since its stride is never used.
  py::ssize_t step = info.itemsize;
  for (py::ssize_t d = info.ndim - 1; d >= 0; --d) {
    const auto i = static_cast<std::size_t>(d);
    if (info.shape[i] > 1 && info.strides[i] != step) {
      return false;
    }
    step *= info.shape[i];
  }
  return true;
}

Held hold(const py::buffer& buffer, const char* what) {
  py::buffer_info info = buffer.request();
  // An item size of 1 makes info.size, a count of items, also the count of bytes passed to the
  // core.
  if (info.itemsize != 1 || !c_contiguous(info)) {
    throw py::type_error(std::string(what) + " must be contiguous bytes");
  }
  const auto* data = static_cast<const uint8_t*>(info.ptr);
  const auto size = static_cast<std::size_t>(info.size);
  return {std::move(info), {data, size}};
}

// Copies the vector's bytes into a new Python bytes object.
py::bytes bytes_of(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// A user's table of panels, as graypak/__init__.py read it: its path and
// bytes.
using UserPanels = std::optional<std::pair<std::string, std::string>>;

// The path and bytes are moved out of the argument, which is taken by value.
std::optional<PanelsFile> panels_file(UserPanels user) {
  if (!user) {
    return std::nullopt;
  }
  return PanelsFile{std::move(user->first), std::move(user->second)};
}

// make() refuses, before anything is read, a panel whose picture is bands.
void check_one_file(const Settings& settings, bool bands) {
  // With bands=True the refusal is skipped, so a panel stored as bands goes on to be converted.
  if (const std::string refused = bands ? "" : one_file_refusal(settings); !refused.empty()) {
    throw py::value_error(refused);
  }
}

// The files made: the one .lui file, or a big panel's bands, top first.
py::list files_of(const Converted& out) {
  // Holds either the single .lui file or, when bands were made, only the bands; made.lui is then
  // left out.
  py::list files;
  if (out.bands.empty()) {
    files.append(bytes_of(out.made.lui));
  }
  for (const Band& band : out.bands) {
    files.append(bytes_of(band.lui));
  }
  return files;
}

// A setting that settings_for rejects becomes a ValueError carrying its message.
Settings settings(const Asked& asked) {
  Settings s;
  std::string error;
  if (!settings_for(asked, s, error)) {
    throw py::value_error(error);
  }
  return s;
}

// The settings are refused before the buffer is even requested. The GIL is released only while
// convert_picture runs, and held keeps the bytes pinned meanwhile. A failure is raised only after
// the scope ends and the GIL is taken back.
py::list make_file(const py::buffer& data, const Settings& settings, bool bands) {
  check_one_file(settings, bands);
  const Held held = hold(data, "a picture file");
  Converted out;
  std::string error;
  bool ok = false;
  {
    const py::gil_scoped_release unlocked;
    ok = convert_picture(held.bytes, settings, out, error);
  }
  if (!ok) {
    raise("PictureError", py::make_tuple(error));
  }
  return files_of(out);
}

py::list make_pixels(const py::buffer& pixels, const Settings& settings, int orientation,
                     bool bands) {
  check_one_file(settings, bands);
  const Held held = hold(pixels, "a picture's pixels");
  const py::buffer_info& info = held.info;
  // A 2-D array is gray with one channel, and a 3-D array takes its last extent as the channel
  // count. Any other rank gives 0, which the check below rejects.
  const py::ssize_t channels = info.ndim == 2 ? 1 : info.ndim == 3 ? info.shape[2] : 0;
  // Height and width are cast to int, so each is bounded by int's maximum first.
  constexpr py::ssize_t kMost = std::numeric_limits<int>::max();
  if (info.format != "B" || (channels != 1 && channels != 3 && channels != 4) ||
      info.shape[0] > kMost || info.shape[1] > kMost) {
    throw py::type_error("a picture's pixels must be uint8, height x width (x 1, 3 or 4)");
  }
  // Checked after the type check, so a 0x5 uint8 array gets a ValueError and not a TypeError.
  if (info.shape[0] == 0 || info.shape[1] == 0) {
    throw py::value_error("the picture has no pixels");
  }
  Converted out;
  std::string error;
  bool ok = false;
  {
    const py::gil_scoped_release unlocked;
    ok =
        convert_pixels(held.bytes, static_cast<int>(info.shape[1]), static_cast<int>(info.shape[0]),
                       static_cast<int>(channels), orientation, settings, out, error);
  }
  if (!ok) {
    raise("PictureError", py::make_tuple(error));
  }
  return files_of(out);
}

py::array_t<uint8_t> decode(const py::buffer& data, const std::string& layout) {
  // The layout name is checked before the buffer is requested, so a bad name fails with nothing
  // read.
  const PanelLayoutName* row = find_named(kPanelLayouts, layout);
  if (row == nullptr) {
    throw py::value_error("layout must be " + name_list(kPanelLayouts) + ", not '" + layout + "'");
  }
  const Held held = hold(data, "a .lui file");
  LuiRows rows;
  {
    const py::gil_scoped_release unlocked;
    rows = decode_rows(held.bytes, static_cast<uint8_t>(row->value));
  }
  if (rows.error != LuiError::none) {
    raise_lui_error(rows.error, rows.offset);
  }
  const auto height = static_cast<py::ssize_t>(rows.header.height);
  // The decoded rows are copied into a new array of height x row_bytes, so the returned array owns
  // its memory apart from the decoder's.
  py::array_t<uint8_t> out({height, static_cast<py::ssize_t>(rows.row_bytes)});
  std::memcpy(out.mutable_data(), rows.rows.data(), rows.rows.size());
  return out;
}

std::string header(const py::buffer& data, const std::string& name,
                   const std::optional<std::string>& array) {
  const Held held = hold(data, "a .lui file");
  // The file is decoded in full only to refuse a malformed one; the header itself is built from
  // the raw bytes.
  if (const LuiDecode d = decode_lui(held.bytes); d.error != LuiError::none) {
    raise_lui_error(d.error, d.offset);
  }
  // An explicit array name is accepted only when it is not empty and c_identifier returns it
  // unchanged. With no name given, one is derived from name.
  if (array && (array->empty() || c_identifier(*array) != *array)) {
    throw py::value_error("array must be a C identifier, not '" + *array + "'");
  }
  return c_header(held.bytes, name, array ? *array : c_array_name(name));
}

// Names the rows of any table with a name field, kept in the table's order, as a tuple of Python
// strings.
template <class Rows>
py::tuple names(const Rows& rows) {
  py::list list;
  for (const auto& row : rows) {
    list.append(py::str(row.name.data(), row.name.size()));
  }
  return py::tuple(list);
}

// The table make(panel=...) looks names up in, a tuple a panel: its name,
// RAM and seen sizes, turn, family, grays (or None), RAM writes (command,
// layout) and how many files it is stored in (0: none can hold it).
py::list panels(UserPanels user) {
  std::vector<Panel> table;
  std::string error;
  // The built-in panels, with the user's table over them when one is given. A table that cannot be
  // read becomes a ValueError.
  if (!panel_table(panels_file(std::move(user)), table, error)) {
    throw py::value_error(error);
  }
  py::list rows;
  for (const Panel& p : table) {
    py::list writes;
    for (const RamWrite& w : p.writes) {
      // Each layout and family is stored as a value and is turned into its name through the tables
      // of names.
      writes.append(py::make_tuple(w.command, find_value(kPanelLayouts, w.layout)->name));
    }
    const py::object grays =
        p.grays
            ? py::object(py::make_tuple((*p.grays)[0], (*p.grays)[1], (*p.grays)[2], (*p.grays)[3]))
            : py::object(py::none());
    rows.append(py::make_tuple(p.name, py::make_tuple(p.ram_width, p.ram_height),
                               py::make_tuple(seen_width(p), seen_height(p)), p.turn,
                               find_value(kPanelFamilies, p.family)->name, grays, py::tuple(writes),
                               band_heights(p.ram_width, p.ram_height).size()));
  }
  return rows;
}

// Each option maps to a tuple of its names in table order; quantizers() is called, not a fixed
// table.
py::dict choices() {
  py::dict d;
  d["fit"] = names(kFits);
  d["gravity"] = names(kGravities);
  d["resize"] = names(kResizes);
  d["gray"] = names(kGrayModes);
  d["quantizer"] = names(quantizers());
  d["light"] = names(kLights);
  d["method"] = names(kMethods);
  d["layout"] = names(kPanelLayouts);
  return d;
}

}  // namespace

// Settings has no constructor or methods bound to Python, so only the settings() function below
// can make one.
PYBIND11_MODULE(_graypak, m) {
  m.doc() = "graypak's core: pictures to .lui files and back (use the graypak package)";
  m.attr("__version__") = GRAYPAK_VERSION;
  // luimake's --max-bytes unless given: the most of a picture file read.
  m.attr("max_bytes") = kDefaultMaxBytes;
  // Opaque: made by settings(), read only here, so no thread can change
  // one while a conversion without the GIL reads it.
  const py::class_<Settings> settings_class(
      m, "Settings", "luimake's settings for a conversion, checked: made by settings()");
  // Every argument is keyword-only, and a None becomes an empty optional. The braced list fills
  // Asked in its member order, so the two must change together.
  m.def(
      "settings",
      [](std::optional<std::pair<int, int>> size, std::optional<std::string> fit,
         std::optional<std::string> gravity, std::optional<std::string> resize, bool enlarge,
         int rotate, std::optional<std::string> background, std::optional<std::string> gray,
         bool normalize, std::optional<double> gamma, std::optional<double> contrast,
         std::optional<double> brightness, bool invert, std::optional<std::string> quantizer,
         std::optional<std::string> light, std::optional<std::string> method,
         std::optional<int64_t> max_pixels, std::optional<std::string> panel,
         UserPanels user_panels, std::optional<std::vector<int>> levels) {
        return settings({size,
                         std::move(fit),
                         std::move(gravity),
                         std::move(resize),
                         enlarge,
                         rotate,
                         std::move(background),
                         std::move(gray),
                         normalize,
                         gamma,
                         contrast,
                         brightness,
                         invert,
                         std::move(quantizer),
                         std::move(light),
                         std::move(method),
                         max_pixels,
                         std::move(panel),
                         panels_file(std::move(user_panels)),
                         std::move(levels)});
      },
      py::kw_only(), py::arg("size") = py::none(), py::arg("fit") = py::none(),
      py::arg("gravity") = py::none(), py::arg("resize") = py::none(), py::arg("enlarge") = true,
      py::arg("rotate") = 0, py::arg("background") = py::none(), py::arg("gray") = py::none(),
      py::arg("normalize") = false, py::arg("gamma") = py::none(), py::arg("contrast") = py::none(),
      py::arg("brightness") = py::none(), py::arg("invert") = false,
      py::arg("quantizer") = py::none(), py::arg("light") = py::none(),
      py::arg("method") = py::none(), py::arg("max_pixels") = py::none(),
      py::arg("panel") = py::none(), py::arg("user_panels") = py::none(),
      py::arg("levels") = py::none(),
      "luimake's settings for these options, or ValueError naming the one it does not take");
  // Passes bands=False, so the refusal that make_file applies without bands can be checked on its
  // own.
  m.def(
      "check_one_file", [](const Settings& s) { check_one_file(s, false); }, py::arg("settings"),
      "ValueError when the settings' panel is stored as bands, which make_file takes only with "
      "bands=True");
  m.def("make_file", &make_file, py::arg("data"), py::arg("settings"), py::arg("bands") = false,
        "A picture file's bytes to a .lui file, as luimake converts it, or with bands=True a big "
        "panel's band files");
  m.def("make_pixels", &make_pixels, py::arg("pixels"), py::arg("settings"),
        py::arg("orientation") = 1, py::arg("bands") = false,
        "uint8 pixels, H x W (x 1, 3 or 4), to a .lui file, or with bands=True its band files");
  m.def("decode", &decode, py::arg("data"), py::arg("layout"),
        "A .lui file's rows in one of luidec's layouts, as a height x row-bytes array");
  m.def("c_header", &header, py::arg("data"), py::arg("name"), py::arg("array") = py::none(),
        "The C header luiview --c writes of a .lui file");
  m.def("choices", &choices, "The names each option takes, luimake's default first");
  m.def("panels", &panels, py::arg("user_panels") = py::none(),
        "The table of panels: the built-in rows with the user's (path, bytes) over them");
  m.def("user_panels_path", &user_panels_path,
        "Where luimake reads the user's own table of panels; empty when nowhere");
  // The most bytes of a table of panels (graypak/__init__.py reads one more).
  m.attr("max_panels_file_bytes") = kMaxPanelsFileBytes;
}
