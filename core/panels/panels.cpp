// The table of panels: reading it line by line with an error that names the
// line, merging a user's rows over the built-in ones, and the lookups.
#include "core/panels/panels.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "core/panels/builtin_panels.h"
#include "core/pixels/panel.h"

namespace graypak {

namespace {

// A line may end in "\r\n" where the file was written on Windows.
constexpr std::string_view kSpace = " \t\r";

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The next field of `rest` (up to a space), taken off it.
std::string_view next_field(std::string_view& rest) {
  rest = trimmed(rest);
  const std::size_t end = std::min(rest.find_first_of(kSpace), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

bool whole_number(std::string_view text, int lo, int hi, int& out) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) {
    return false;
  }
  out = n;
  return true;
}

// A name is what a person types after --panel: lowercase, so that two rows
// never differ only by case, and no character a shell or a file name makes
// awkward.
bool valid_name(std::string_view name) {
  return !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

bool valid_command(std::string_view text) {
  if (text.size() < 3 || text.size() > 6 || !(text.starts_with("0x") || text.starts_with("0X"))) {
    return false;
  }
  return std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A message from its pieces, joined in one place: the web page carries this
// reader too, and every message built with + in line weighs on its size.
std::string said(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view part : parts) {
    s += part;
  }
  return s;
}

// One line's row, or false with the reason (without the line's place).
bool parse_row(std::string_view line, Panel& p, std::string& why) {
  std::string_view rest = line;
  const std::string_view name = next_field(rest);
  const std::string_view ram = next_field(rest);
  const std::string_view turn = next_field(rest);
  const std::string_view family = next_field(rest);
  const std::string_view grays = next_field(rest);
  rest = trimmed(rest);
  if (rest.empty()) {
    why = "a panel needs a name, ram, turn, family, grays and its writes, in that order";
    return false;
  }
  if (!valid_name(name)) {
    why = said({"'", name, "' is not a panel name: lowercase letters, digits, '.' and '-'"});
    return false;
  }
  p.name = name;
  const std::size_t x = ram.find('x');
  if (x == std::string_view::npos || !whole_number(ram.substr(0, x), 1, 65535, p.ram_width) ||
      !whole_number(ram.substr(x + 1), 1, 65535, p.ram_height)) {
    why = said({"ram must be WIDTHxHEIGHT, each 1 to 65535, not '", ram, "'"});
    return false;
  }
  if (!whole_number(turn, 0, 270, p.turn) || p.turn % 90 != 0) {
    why = said({"turn must be 0, 90, 180 or 270, not '", turn, "'"});
    return false;
  }
  const auto* f = find_named(kPanelFamilies, family);
  if (f == nullptr) {
    why = said({"unknown family '", family, "' (", name_list(kPanelFamilies), ")"});
    return false;
  }
  p.family = f->value;
  if (grays != "-") {
    std::array<uint8_t, 4> g{};
    std::string_view list = grays;
    bool ok = true;
    for (std::size_t i = 0; i < g.size() && ok; ++i) {
      const std::size_t comma = std::min(list.find(','), list.size());
      int v = 0;
      ok = whole_number(list.substr(0, comma), 0, 255, v) &&
           (i + 1 == g.size()) == (comma == list.size());
      g[i] = static_cast<uint8_t>(v);
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
    if (!ok) {
      why = said({"grays must be '-' or four grays 0 to 255, lightest first (250,170,90,20), not '",
                  grays, "'"});
      return false;
    }
    if (!(g[0] > g[1] && g[1] > g[2] && g[2] > g[3])) {
      why = said({"grays must go from the lightest to the darkest, not '", grays, "'"});
      return false;
    }
    p.grays = g;
  }
  // Each write up to a comma; a comma at the end leaves an empty last write.
  for (bool last = false; !last;) {
    const std::size_t comma = rest.find(',');
    last = comma == std::string_view::npos;
    const std::string_view whole = trimmed(rest.substr(0, comma));
    rest.remove_prefix(last ? rest.size() : comma + 1);
    std::string_view item = whole;
    if (item.empty()) {
      why = "a write is missing between two commas, or after the last";
      return false;
    }
    RamWrite w;
    std::string_view first = next_field(item);
    std::string_view layout = next_field(item);
    if (layout.empty()) {
      layout = first;
    } else {
      w.command = first;
    }
    if (!trimmed(item).empty()) {
      why = said({"a write is COMMAND LAYOUT or LAYOUT alone, not '", whole, "'"});
      return false;
    }
    if (!w.command.empty() && !valid_command(w.command)) {
      why =
          said({"a RAM command is 0x and 1 to 4 hexadecimal digits (0x24), not '", w.command, "'"});
      return false;
    }
    const auto* l = find_named(kPanelLayouts, layout);
    if (l == nullptr) {
      why = valid_command(layout)
                ? said({"the write '", layout, "' has no layout"})
                : said({"unknown layout '", layout, "' (", name_list(kPanelLayouts), ")"});
      return false;
    }
    w.layout = l->value;
    p.writes.push_back(std::move(w));
  }
  return true;
}

}  // namespace

int seen_width(const Panel& panel) {
  return panel.turn % 180 == 0 ? panel.ram_width : panel.ram_height;
}

int seen_height(const Panel& panel) {
  return panel.turn % 180 == 0 ? panel.ram_height : panel.ram_width;
}

bool parse_panels(std::string_view text, std::string_view file_name, std::vector<Panel>& out,
                  std::string& error) {
  std::vector<int> lines;  // where each row of out came from
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    line = trimmed(line.substr(0, std::min(line.find('#'), line.size())));
    if (line.empty()) {
      continue;
    }
    Panel p;
    std::string why;
    if (!parse_row(line, p, why)) {
      error = said({file_name, ":", std::to_string(number), ": ", why});
      return false;
    }
    const auto same =
        std::find_if(out.begin(), out.end(), [&](const Panel& q) { return q.name == p.name; });
    if (same != out.end()) {
      error = said({file_name, ":", std::to_string(number), ": the panel '", p.name,
                    "' is already on line ",
                    std::to_string(lines[static_cast<std::size_t>(same - out.begin())])});
      return false;
    }
    out.push_back(std::move(p));
    lines.push_back(number);
  }
  return true;
}

std::string_view builtin_panels_text() { return {kBuiltinPanels, sizeof kBuiltinPanels - 1}; }

void add_panels(std::vector<Panel>& table, std::vector<Panel> more) {
  for (Panel& p : more) {
    const auto same =
        std::find_if(table.begin(), table.end(), [&](const Panel& q) { return q.name == p.name; });
    if (same != table.end()) {
      *same = std::move(p);
    } else {
      table.push_back(std::move(p));
    }
  }
}

const Panel* find_panel(std::span<const Panel> table, std::string_view name) {
  for (const Panel& p : table) {
    if (p.name == name) {
      return &p;
    }
  }
  return nullptr;
}

std::vector<std::string_view> closest_panel_names(std::span<const Panel> table,
                                                  std::string_view name, std::size_t most) {
  // Edit distances from `name` to every start of a candidate (the last row
  // of the usual table, kept one row at a time), the least of them and the
  // distance to the whole candidate.
  const auto distances = [&](std::string_view candidate) {
    std::vector<std::size_t> row(candidate.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= name.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= candidate.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min(
            {row[j] + 1, row[j - 1] + 1, diagonal + (name[i - 1] == candidate[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return std::pair{*std::min_element(row.begin(), row.end()), row.back()};
  };
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string_view>> ranked;
  for (const Panel& p : table) {
    ranked.emplace_back(distances(p.name), p.name);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < ranked.size() && i < most; ++i) {
    names.push_back(ranked[i].second);
  }
  return names;
}

std::string unknown_panel_message(std::span<const Panel> table, std::string_view name) {
  const std::string closest = join_rows(closest_panel_names(table, name),
                                        [](std::string_view n, std::size_t) { return n; });
  return said({"no panel '", name, "'; the closest are ", closest});
}

std::string panel_refusal(const Panel& panel) {
  // A panel larger than a file holds is stored as bands; only a size that
  // cannot be stored either way is refused.
  return panel_size_message(panel.ram_width, panel.ram_height);
}

}  // namespace graypak
