#include "ui/ParamFile.h"

#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Direct.h"
#include "model/Model.h"
#include "ui/Correspond.h"

namespace rdsim {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr std::size_t kMaxFileBytes = 1 << 20;  // a parameter file is a few hundred bytes
constexpr int kMaxDepth = 8;                    // the format nests two levels

// A file checked as a whole: what loading it will do.
struct ParamSet {
  std::string type;
  std::array<std::optional<std::string>, kControlCount> texts;  // typed into the controls
  std::array<std::optional<bool>, kBoxCount> boxes;
  DirectSettings direct;
};

// Refusal raised while checking; turned into a ParamFileError naming the file.
struct Refusal {
  std::string key;
  std::string problem;
};

// A key as a message shows it: a key of a broken file can be of any length.
std::string clipped(const std::string& key) {
  return key.size() <= 80 ? key : key.substr(0, 80) + "...";
}

std::string type_list() {
  std::string names;
  for (const char* n : kTypeNames) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

std::string json_type_name(const json& v) {
  if (v.is_boolean()) return "true/false";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a text";
  if (v.is_null()) return "null";
  if (v.is_array()) return "a list";
  return "an object";
}

// Shortest decimal text of v that reads back as v.
std::string shortest_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The shown value that a control's handler turns back into the model value p exactly (the
// shortest decimal that does); p * factor when none does.
double shown_value_for(const ControlSpec& s, double p) {
  const double shown = p * s.factor;
  for (int digits = 1; digits <= 17; ++digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, shown);
    double v = 0;
    if (parse_strict_number(buf, v) && v / s.factor == p) return v;
  }
  return shown;
}

// The text that loading types for the shown value v: as the control would show it when that
// reads back as v exactly, else the shortest text of v.
std::string text_for(const ControlSpec& s, double v) {
  const std::string fixed = format_fixed(v, s.decimals);
  double back = 0;
  if (fixed.size() <= 24 && parse_strict_number(fixed, back) && back == v) return fixed;
  return shortest_text(v);
}

// Parses the JSON, refusing repeated keys and deep nesting on the way.
json parse_json(std::string_view text) {
  struct Open {  // an object being read
    std::set<std::string> keys;
    std::string last_key;
  };
  std::vector<Open> objects;
  const json::parser_callback_t check = [&objects](int depth, json::parse_event_t event,
                                                   json& parsed) {
    if (depth > kMaxDepth) throw Refusal{"", "nested deeper than any parameter file"};
    switch (event) {
      case json::parse_event_t::object_start:
        objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!objects.empty()) objects.pop_back();
        break;
      case json::parse_event_t::key: {
        if (objects.empty()) break;
        const std::string key = parsed.get<std::string>();
        if (!objects.back().keys.insert(key).second) {
          std::string path;
          for (std::size_t i = 0; i + 1 < objects.size(); ++i) path += objects[i].last_key + ".";
          throw Refusal{path + key, "the key appears twice"};
        }
        objects.back().last_key = key;
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), check);
  } catch (const json::exception& e) {
    std::string what = e.what();  // "[json.exception.parse_error.101] parse error at ..."
    const std::size_t cut = what.find("] ");
    if (cut != std::string::npos) what.erase(0, cut + 2);
    throw Refusal{"", "not valid JSON: " + what};
  }
}

void check_object(const json& v, const std::string& key) {
  if (!v.is_object()) throw Refusal{key, "must be an object, not " + json_type_name(v)};
}

DirectSettings check_direct(const json& v, const std::string& key) {
  check_object(v, key);
  DirectSettings d;
  for (const auto& [word, value] : v.items()) {
    const std::string where = key + "." + word;
    if (word != "N" && word != "seed") throw Refusal{where, "is not a setting of the direct simulation"};
    if (!value.is_number_integer() && !value.is_number_unsigned())
      throw Refusal{where, "must be a whole number, not " + json_type_name(value)};
    if (word == "N") {
      // an unsigned number above the largest signed one reads as negative here: refused too
      const long long n = value.is_number_unsigned() && value.get<std::uint64_t>() > kDirectMaxNeurons
                              ? -1
                              : value.get<long long>();
      if (n < 0 || n > kDirectMaxNeurons)
        throw Refusal{where, "must be 0 (off) to " + std::to_string(kDirectMaxNeurons) + ", not " + value.dump()};
      d.neurons = static_cast<int>(n);
    } else {
      if (!value.is_number_unsigned())
        throw Refusal{where, "must be 0 to 18446744073709551615, not " + value.dump()};
      d.seed = value.get<std::uint64_t>();
    }
  }
  return d;
}

ParamSet check_param_text(std::string_view text) {
  const json root = parse_json(text);
  check_object(root, "");
  ParamSet set;
  bool have_version = false, have_type = false;
  for (const auto& [key, v] : root.items()) {
    if (key == "format_version") {
      if (!v.is_number_integer() && !v.is_number_unsigned())
        throw Refusal{key, "must be a whole number, not " + json_type_name(v)};
      if (v.get<long long>() != kParamFileVersion)
        throw Refusal{key, "version " + v.dump() + " is not known (this program reads version " +
                               std::to_string(kParamFileVersion) + ")"};
      have_version = true;
    } else if (key == "type") {
      if (!v.is_string()) throw Refusal{key, "must be a text, not " + json_type_name(v)};
      const std::string type = v.get<std::string>();
      bool known = false;
      for (const char* n : kTypeNames) known = known || type == n;
      if (!known)
        throw Refusal{key, "\"" + type.substr(0, 64) + "\" is not a neuron type (one of " +
                               type_list() + ")"};
      set.type = type;
      have_type = true;
    } else if (key == "controls") {
      check_object(v, key);
      for (const auto& [word, value] : v.items()) {
        const std::string where = key + "." + word;
        Ctl c{};
        if (!control_by_word(word, c)) throw Refusal{where, "is not a control"};
        if (!value.is_number())
          throw Refusal{where, "must be a number, not " + json_type_name(value)};
        const double d = value.get<double>();
        if (!std::isfinite(d)) throw Refusal{where, "must be a finite number"};
        const std::string typed = text_for(control_spec(c), d);
        double shown = 0;
        const std::string refused = check_script_text(c, typed, shown);
        if (!refused.empty()) throw Refusal{where, refused};
        set.texts[static_cast<std::size_t>(c)] = typed;
      }
    } else if (key == "check_boxes") {
      check_object(v, key);
      for (const auto& [word, value] : v.items()) {
        const std::string where = key + "." + word;
        std::optional<Box> box;
        for (const BoxSpec& b : box_table())
          if (word == b.word) box = b.id;
        if (!box) throw Refusal{where, "is not a check box"};
        if (!value.is_boolean())
          throw Refusal{where, "must be true or false, not " + json_type_name(value)};
        set.boxes[static_cast<std::size_t>(*box)] = value.get<bool>();
      }
    } else if (key == "direct_simulation") {
      set.direct = check_direct(v, key);
    } else {
      throw Refusal{key, "is not a key of a parameter file"};
    }
  }
  if (!have_version) throw Refusal{"format_version", "is missing"};
  if (!have_type) throw Refusal{"type", "is missing"};
  return set;
}

// From the start-up state, picks the type, then the check boxes, then types the values: the
// boxes "without F" and "without A" show the parameters again, which would round values typed
// before them. A file is a whole parameter set: nothing from before it was opened remains.
void apply(Model& m, Panel& p, const ParamSet& set) {
  start_up(m, p);
  select_neuron_type(m, p, set.type);
  for (const BoxSpec& b : box_table()) {
    const auto& on = set.boxes[static_cast<std::size_t>(b.id)];
    if (on) p.set_checked(b.id, *on);
  }
  for (const ControlSpec& s : control_table()) {
    const auto& text = set.texts[static_cast<std::size_t>(s.id)];
    if (text) p.enter_text(s.id, *text);
  }
  p.set_direct(set.direct);
}

// ": Permission denied" after a failed open, read or write; "" when the system gave no reason.
std::string system_reason() {
  const int e = errno;
  return e != 0 ? std::string(": ") + std::strerror(e) : std::string();
}

std::string read_file(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ParamFileError(path, "", "cannot be opened" + system_reason());
  std::string text;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) throw ParamFileError(path, "", "is too large for a parameter file");
  }
  if (in.bad()) throw ParamFileError(path, "", "cannot be read" + system_reason());
  return text;
}

}  // namespace

ParamFileError::ParamFileError(std::string file, std::string key, const std::string& problem)
    : std::runtime_error("Parameter file \"" + file + "\": " +
                         (key.empty() ? "" : clipped(key) + ": ") + problem),
      file_(std::move(file)),
      key_(std::move(key)) {}

namespace {
double fifteen_digits(double v) {
  if (!std::isfinite(v)) return v;
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return std::strtod(text, nullptr);
}
}  // namespace

std::string param_file_to_json(const Model& m, const Panel& p) {
  ordered_json root;
  root["format_version"] = kParamFileVersion;
  root["type"] = m.HH_type;
  ordered_json controls = ordered_json::object();
  for (const ControlSpec& s : control_table()) {
    // 15 significant digits drop what the conversion to display units adds (-65.69999999999999
    // for a Vrest of -65.7 mV), so the file says what the field shows
    const double v = fifteen_digits(shown_value_for(s, s.get(m)));
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
      controls[s.word] = static_cast<long long>(v);  // written without ".0"
    else
      controls[s.word] = v;
  }
  root["controls"] = controls;
  ordered_json boxes = ordered_json::object();
  for (const BoxSpec& b : box_table()) boxes[b.word] = p.checked(b.id);
  root["check_boxes"] = boxes;
  if (p.direct() != DirectSettings{}) {
    ordered_json direct = ordered_json::object();
    direct["N"] = p.direct().neurons;
    direct["seed"] = p.direct().seed;
    root["direct_simulation"] = direct;
  }
  return root.dump(2) + "\n";
}

void save_param_file(const std::string& path, const Model& m, const Panel& p) {
  const std::string text = param_file_to_json(m, p);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw ParamFileError(path, "", "cannot be written" + system_reason());
  out << text;
  out.close();
  if (!out) throw ParamFileError(path, "", "cannot be written" + system_reason());
}

void load_param_text(Model& m, Panel& p, std::string_view text, const std::string& file) {
  ParamSet set;
  try {
    set = check_param_text(text);
  } catch (const Refusal& r) {
    throw ParamFileError(file, r.key, r.problem);
  } catch (const std::exception& e) {  // anything else the JSON library may raise
    throw ParamFileError(file, "", std::string("cannot be read: ") + e.what());
  }
  apply(m, p, set);
}

void load_param_file(Model& m, Panel& p, const std::string& path) {
  load_param_text(m, p, read_file(path), path);
}

}  // namespace rdsim
