#include "files/ParamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Faults.h"
#include "model/InitialState.h"
#include "model/RunChecks.h"
#include "model/direct/Direct.h"
#include "model/Model.h"
#include "ui/correspond/Correspond.h"
#include "files/NumberText.h"
#include "files/InputFiles.h"
#include "files/OutputFiles.h"
#include "files/PrintableText.h"
#include "files/ParamFileCheck.h"

namespace rdsim {

namespace {

using paramfile::json;
using paramfile::ordered_json;
using paramfile::ParamSet;
using paramfile::Place;
using paramfile::Refusal;
using paramfile::unknown_key;

constexpr std::size_t kMaxFileBytes = 1 << 20;  // a parameter file is a few hundred bytes
constexpr int kMaxDepth = 8;                    // the format nests two levels


// A key as a message shows it: a key of a broken file can be of any length.
std::string clipped(const std::string& key) {
  return key.size() <= 80 ? key : key.substr(0, 80) + "...";
}

std::string type_list() {
  std::string names;
  for (const char* n : kTypeNames) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

std::string json_type_name_of(const json& v) {
  if (v.is_boolean()) return "true/false";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a text";
  if (v.is_null()) return "null";
  if (v.is_array()) return "a list";
  return "an object";
}

// The shortest text of a shown value that a control's handler turns back into the model value
// p exactly: the shortest text of p * factor when it does, else of the neighbouring double
// that does (p * factor may round away from the value whose quotient is p). When no shown
// value gives p (a model value that no text can give), the text of p * factor.
std::string shown_text_for(const ControlEntry& s, double p) {
  const double shown = p * s.factor;
  if (!std::isfinite(shown) || shown / s.factor == p) return shortest_text(shown);
  std::string best;
  double below = shown, above = shown;
  for (int k = 0; k < 4; ++k) {
    below = std::nextafter(below, -HUGE_VAL);
    above = std::nextafter(above, HUGE_VAL);
    for (const double v : {below, above}) {
      if (v / s.factor != p) continue;
      const std::string t = shortest_text(v);
      if (best.empty() || t.size() < best.size()) best = t;
    }
  }
  return best.empty() ? shortest_text(shown) : best;
}

// The shortest text of a potential in mV that reads back, divided by 1000, as V exactly.
std::string mV_text(double V) {
  const double shown = V * 1000;
  if (!std::isfinite(shown) || shown / 1000 == V) return shortest_text(shown);
  double below = shown, above = shown;
  for (int k = 0; k < 4; ++k) {
    below = std::nextafter(below, -HUGE_VAL);
    above = std::nextafter(above, HUGE_VAL);
    for (const double v : {below, above})
      if (v / 1000 == V) return shortest_text(v);
  }
  return shortest_text(shown);
}

// The model value of a control that the next run takes. A run starts by writing every
// parameter into its control; a control whose text then changes (a text typed with more
// decimals than it shows, a refused text) runs its handler with the value as shown. `scratch`
// (with `sp` bound to it) is a copy of the model the handlers may change.
double next_run_value(const ControlEntry& s, const Model& m, const Panel& p, Model& scratch,
                      Panel& sp) {
  const double held = s.get(m);
  if (s.change == nullptr) return held;  // not rewritten by a run
  const std::string shown = format_fixed(held * s.factor, s.decimals);
  if (shown == p.text(s.id)) return held;
  const double v = parse_control_text(shown);
  if (!domain_error(s.id, v).empty()) return held;
  s.change(scratch, sp, v);
  return s.get(scratch);
}

// Puts the shown value v into its control as the window does when it shows a parameter: the
// text with the control's decimals, the parameter v exactly (v / factor) when that text reads
// back as v but for the last bits of the conversion. A value with more decimals than the
// control keeps is typed as it is, and the panel takes it rounded to them (the note of
// take_rounding_notes says so).
void put_value(Model& m, Panel& p, const ControlEntry& s, double v) {
  const std::string fixed = format_fixed(v, s.decimals);
  double back = 0;
  if (fixed.size() <= 24 && parse_strict_number(fixed, back) && same_at_decimals(v, back) &&
      domain_error(s.id, back).empty()) {
    p.enter_text(s.id, fixed);
    // the parameter exactly as saved (the file holds it in display units)
    if (back != v && s.change != nullptr) s.change(m, p, v);
    return;
  }
  // more decimals than the control keeps: the panel takes it rounded, and says so
  p.enter_text(s.id, shortest_text(v));
}

// The checks of a first pass over the text: repeated keys and deep nesting, in the order they
// appear. (The library's parser with a call-back does this too, but searches the enclosing
// object at the end of every object it reads: quadratic in a network of many projections.)
class KeyCheck : public nlohmann::json_sax<json> {
 public:
  explicit KeyCheck(int max_depth) : max_depth_(max_depth) {}
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    open();
    objects_.emplace_back();
    kinds_.push_back(true);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open();
    kinds_.push_back(false);
    return true;
  }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    depth_check(static_cast<int>(kinds_.size()));
    Open& o = objects_.back();
    if (!o.keys.insert(key).second) {
      std::string path;
      for (std::size_t i = 0; i + 1 < objects_.size(); ++i) path += objects_[i].last_key + ".";
      throw Refusal{path + key, "the key appears twice"};
    }
    o.last_key = key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();  // "[json.exception.parse_error.101] parse error at ..."
    return false;
  }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  struct Open {  // an object being read
    std::unordered_set<std::string> keys;
    std::string last_key;
  };
  void depth_check(int depth) const {
    if (depth > max_depth_) throw Refusal{"", "nested deeper than the format allows"};
  }
  bool value() {
    depth_check(static_cast<int>(kinds_.size()));
    return true;
  }
  void open() { depth_check(static_cast<int>(kinds_.size())); }
  bool close() {
    if (!kinds_.empty()) {
      if (kinds_.back()) objects_.pop_back();
      kinds_.pop_back();
    }
    return true;
  }
  int max_depth_;
  std::vector<Open> objects_;
  std::vector<bool> kinds_;  // the containers open: true for an object
  std::string error_;
};

// Parses the JSON, refusing repeated keys and deep nesting before anything is built.
json parse_json_at_most(std::string_view text, int max_depth) {
  KeyCheck check(max_depth);
  if (!json::sax_parse(text.begin(), text.end(), &check)) {
    std::string what = check.error();
    const std::size_t cut = what.find("] ");
    if (cut != std::string::npos) what.erase(0, cut + 2);
    throw Refusal{"", "not valid JSON: " + what};
  }
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {  // what the first pass took is read the same
    throw Refusal{"", std::string("not valid JSON: ") + e.what()};
  }
}

void check_object_at(const json& v, const std::string& key) {
  if (!v.is_object()) throw Refusal{key, "must be an object, not " + json_type_name_of(v)};
}

DirectSettings check_direct(const json& v, const std::string& key) {
  check_object_at(v, key);
  DirectSettings d;
  for (const auto& [word, value] : v.items()) {
    const std::string where = key + "." + word;
    if (word != "N" && word != "seed") throw unknown_key(where, "is not a setting of the direct simulation");
    if (!value.is_number_integer() && !value.is_number_unsigned())
      throw Refusal{where, "must be a whole number, not " + json_type_name_of(value)};
    if (word == "N") {
      // an unsigned number above the largest signed one reads as negative here: refused too
      const long long n = value.is_number_unsigned() && value.get<std::uint64_t>() > kDirectMaxNeurons
                              ? -1
                              : value.get<long long>();
      if (n < 0 || n > kDirectMaxNeurons)
        throw Refusal{where, "must be 0 (off) to " + std::to_string(kDirectMaxNeurons) + ", not " +
                                 (value.is_number_float() ? shortest_text(value.get<double>()) : value.dump().substr(0, 64))};
      d.neurons = static_cast<int>(n);
    } else {
      if (!value.is_number_unsigned())
        throw Refusal{where, "must be 0 to 18446744073709551615, not " +
                                 (value.is_number_float() ? shortest_text(value.get<double>()) : value.dump().substr(0, 64))};
      d.seed = value.get<std::uint64_t>();
    }
  }
  return d;
}

ParamSet check_param_text(std::string_view text) {
  if (text.size() > kMaxFileBytes) throw Refusal{"", "is too large for a parameter file"};
  // The JSON reader would stop at a NUL byte and take the text before it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    throw Refusal{"", "holds a NUL byte (at byte " + std::to_string(nul + 1) +
                          "): a parameter file is text"};
  return paramfile::check_param_object(parse_json_at_most(text, kMaxDepth), "", Place::ParamFile);
}

std::string reason_of(int err) {
  return err != OutputFile::kUnknownError ? std::string(": ") + std::strerror(err) : std::string();
}

}  // namespace

namespace paramfile {

json parse_json(std::string_view text, int max_depth) { return parse_json_at_most(text, max_depth); }

ParamSet check_param_object(const json& root, const std::string& prefix, Place place,
                            const ExtraKey& extra) {
  check_object(root, prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1));
  const bool in_network = place == Place::NetworkPopulation;
  if (!in_network && root.contains("format") && root["format"] == "rdsim-network")
    throw Refusal{"", "is a network file, not a parameter file (a network file is run as a network)"};
  ParamSet set;
  bool have_version = in_network, have_type = false;
  for (const auto& [item, v] : root.items()) {
    const std::string key = prefix + item;
    if (item == "format_version") {
      if (!v.is_number_integer() && !v.is_number_unsigned())
        throw Refusal{key, "must be a whole number, not " + json_type_name(v)};
      if (v.get<long long>() != kParamFileVersion)
        throw Refusal{key, "version " + v.dump() + " is not known (this program reads version " +
                               std::to_string(kParamFileVersion) + ")"};
      have_version = true;
    } else if (item == "type") {
      if (!v.is_string()) throw Refusal{key, "must be a text, not " + json_type_name(v)};
      const std::string type = v.get<std::string>();
      bool known = false;
      for (const char* n : kTypeNames) known = known || type == n;
      if (!known)
        throw Refusal{key, "\"" + type.substr(0, 64) + "\" is not a neuron type (one of " +
                               type_list() + ")"};
      set.type = type;
      have_type = true;
    } else if (item == "controls") {
      check_object(v, key);
      for (const auto& [word, value] : v.items()) {
        const std::string where = key + "." + word;
        Ctl c{};
        if (!control_by_word(word, c)) throw unknown_key(where, "is not a control");
        if (in_network && (c == Ctl::dt || c == Ctl::t_end))
          throw unknown_key(where, "is the network's: give it once, at the top of the file");
        if (in_network && c == Ctl::finite_size)
          throw unknown_key(where, "is a single run's: a population runs as its N neurons with "
                                   "\"finite_size\": true beside its N");
        if (!value.is_number())
          throw Refusal{where, "must be a number, not " + json_type_name(value)};
        const double d = value.get<double>();
        if (!std::isfinite(d)) throw Refusal{where, "must be a finite number"};
        double shown = 0;
        const std::string refused = check_script_text(c, shortest_text(d), shown);
        if (!refused.empty()) throw Refusal{where, refused};
        set.values[static_cast<std::size_t>(c)] = d;
      }
    } else if (item == "check_boxes") {
      check_object(v, key);
      for (const auto& [word, value] : v.items()) {
        const std::string where = key + "." + word;
        std::optional<Box> box;
        for (const BoxEntry& b : box_table())
          if (word == b.word) box = b.id;
        if (!box) throw unknown_key(where, "is not a check box");
        if (!value.is_boolean())
          throw Refusal{where, "must be true or false, not " + json_type_name(value)};
        set.boxes[static_cast<std::size_t>(*box)] = value.get<bool>();
      }
    } else if (item == "direct_simulation") {
      set.direct = check_direct(v, key);
    } else if (item == "hazard_noise") {
      if (!v.is_string()) throw Refusal{key, "must be a text, not " + json_type_name(v)};
      if (!hazard_noise_from_name(v.get<std::string>(), set.hazard_noise))
        throw Refusal{key, "\"" + v.get<std::string>().substr(0, 64) + "\" is not a noise scale (" +
                               names_text(kHazardNoiseNames, "\"") + ")"};
    } else if (item == "initial_state") {
      set.initial = check_initial_state(v, key);
    } else if (item == "hazard") {
      if (!v.is_string()) throw Refusal{key, "must be a text, not " + json_type_name(v)};
      if (!hazard_form_from_name(v.get<std::string>(), set.hazard))
        throw Refusal{key, "\"" + v.get<std::string>().substr(0, 64) + "\" is not a hazard (" +
                               names_text(kHazardFormNames, "\"") + ")"};
    } else if (item == "synaptic_noise") {
      if (!v.is_string()) throw Refusal{key, "must be a text, not " + json_type_name(v)};
      if (!synaptic_noise_from_name(v.get<std::string>(), set.synaptic_noise))
        throw Refusal{key, "\"" + v.get<std::string>().substr(0, 64) +
                               "\" is not a synaptic noise (" +
                               names_text(kSynapticNoiseNames, "\"") + ")"};
    } else if (item == kContinueRuns.word) {
      if (in_network) throw unknown_key(key, "is the network's: give it once, at the top of the file");
      if (!v.is_boolean()) throw Refusal{key, "must be true or false, not " + json_type_name(v)};
      set.continue_runs = v.get<bool>();
    } else if (in_network && extra) {
      extra(key, v);
    } else {
      throw unknown_key(key, "is not a key of a parameter file");
    }
  }
  if (!have_version) throw Refusal{"format_version", "is missing"};
  if (!have_type) throw Refusal{prefix + "type", "is missing"};
  return set;
}

// From the start-up state, picks the type, then the check boxes, then puts `first` and the values: the
// boxes "without F" and "without A" show the parameters again, which would round values typed
// before them. A file is a whole parameter set: nothing from before it was opened remains.
void apply_param_set(Model& m, Panel& p, const ParamSet& set,
                     std::initializer_list<std::pair<Ctl, double>> first) {
  start_up(m, p);
  select_neuron_type(m, p, set.type);
  for (const BoxEntry& b : box_table()) {
    const auto& on = set.boxes[static_cast<std::size_t>(b.id)];
    if (on) p.set_checked(b.id, *on);
  }
  for (const auto& [c, v] : first) put_value(m, p, control_entry(c), v);
  for (const ControlEntry& s : control_table()) {
    const auto& v = set.values[static_cast<std::size_t>(s.id)];
    if (v) put_value(m, p, s, *v);
  }
  p.set_direct(set.direct);
  p.set_hazard_noise(set.hazard_noise);
  p.set_hazard_form(set.hazard);
  p.set_synaptic_noise(set.synaptic_noise);
  p.set_continue_runs(set.continue_runs);
  m.initial = set.initial;
}

ordered_json initial_state_json(const InitialPotentials& p) {
  ordered_json o;
  o["state"] = initial_state_name(p.state);
  const auto mV = [](double V) { return ordered_json::parse(mV_text(V)); };
  if (p.state == InitialState::Uniform) {
    o["low_mV"] = mV(p.a);
    o["high_mV"] = mV(p.b);
  } else if (p.state == InitialState::Normal) {
    o["mean_mV"] = mV(p.a);
    o["sd_mV"] = mV(p.b);
  }
  return o;
}

InitialPotentials check_initial_state(const json& v, const std::string& key) {
  check_object_at(v, key);
  InitialPotentials p;
  if (!v.contains("state")) throw Refusal{key + ".state", "is missing"};
  const json& state = v["state"];
  if (!state.is_string() || !initial_state_from_name(state.get<std::string>(), p.state))
    throw Refusal{key + ".state", "must be " + names_text(kInitialStateNames, "\"") + ", not " + state.dump()};
  const char* first = p.state == InitialState::Uniform ? "low_mV" : "mean_mV";
  const char* second = p.state == InitialState::Uniform ? "high_mV" : "sd_mV";
  for (const auto& [word, value] : v.items()) {
    if (word == "state") continue;
    if (p.state == InitialState::Rest || (word != first && word != second))
      throw unknown_key(key + "." + word, std::string("is not a key of the initial state \"") +
                                              initial_state_name(p.state) + "\"");
    if (!value.is_number())
      throw Refusal{key + "." + word, "must be a number, not " + json_type_name_of(value)};
    if (!std::isfinite(value.get<double>())) throw Refusal{key + "." + word, "must be a finite number"};
  }
  if (p.state == InitialState::Rest) return p;
  for (const char* word : {first, second})
    if (!v.contains(word)) throw Refusal{key + "." + word, "is missing"};
  p.a = v[first].get<double>() / 1000;
  p.b = v[second].get<double>() / 1000;
  const std::string problem = initial_potentials_problem(p);
  if (!problem.empty()) throw Refusal{key, problem};
  return p;
}

ordered_json control_value_json(Ctl c, double model_value) {
  const std::string text = shown_text_for(control_entry(c), model_value);
  double v = 0;
  if (!parse_strict_number(text, v)) return model_value * control_entry(c).factor;
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
    return static_cast<long long>(v);  // written without ".0"
  return v;
}

ordered_json controls_json(const Model& m, std::initializer_list<Ctl> skip) {
  ordered_json controls = ordered_json::object();
  for (const ControlEntry& s : control_table()) {
    bool skipped = false;
    for (Ctl c : skip) skipped = skipped || c == s.id;
    if (!skipped) controls[s.word] = control_value_json(s.id, s.get(m));
  }
  return controls;
}

ordered_json check_boxes_json(const Model& m) {
  ordered_json boxes = ordered_json::object();
  for (const BoxEntry& b : box_table()) {
    bool on = false;
    switch (b.id) {
      case Box::FixThreshold:
        on = m.fix_threshold;
        break;
      case Box::WithoutF:
        on = m.without_F;
        break;
      case Box::WithoutA:
        on = m.without_A;
        break;
      case Box::TVD:
        on = m.TVD_on == 1;
        break;
    }
    boxes[b.word] = on;
  }
  return boxes;
}

std::string json_type_name(const json& v) { return rdsim::json_type_name_of(v); }
void check_object(const json& v, const std::string& key) { rdsim::check_object_at(v, key); }

}  // namespace paramfile

std::string read_param_file(const std::string& path) {
  try {
    // NUL bytes are the parser's to refuse, naming where they are
    return read_input_file(path, kMaxFileBytes, "a parameter file", false);
  } catch (const InputFileError& e) {
    throw ParamFileError(path, "", e.what());
  }
}

ParamFileError::ParamFileError(std::string file, std::string key, const std::string& problem)
    : std::runtime_error("Parameter file \"" + printable_text(file) + "\": " +
                         (key.empty() ? "" : printable_text(clipped(key)) + ": ") +
                         printable_text(problem)),
      file_(std::move(file)),
      key_(std::move(key)) {}

std::string param_file_to_json(const Model& m, const Panel& p) {
  // Written by hand, laid out as the JSON library lays out an object with an indent of 2, so
  // that each value is the shortest text that loads as the model holds it.
  const auto quoted = [](std::string_view t) { return json(std::string(t)).dump(); };
  std::string out = "{\n  \"format_version\": " + std::to_string(kParamFileVersion) +
                    ",\n  \"type\": " + quoted(m.HH_type) + ",\n  \"controls\": {\n";
  // The values the next run takes, so that the file reproduces it bit for bit.
  const auto scratch = std::make_unique<Model>(m);
  Panel sp(*scratch);
  bool first = true;
  for (const ControlEntry& s : control_table()) {
    out += first ? "" : ",\n";
    first = false;
    out += "    " + quoted(s.word) + ": " + shown_text_for(s, next_run_value(s, m, p, *scratch, sp));
  }
  out += "\n  },\n  \"check_boxes\": {\n";
  first = true;
  for (const BoxEntry& b : box_table()) {
    out += first ? "" : ",\n";
    first = false;
    out += "    " + quoted(b.word) + ": " + (p.checked(b.id) ? "true" : "false");
  }
  out += "\n  }";
  if (p.direct() != DirectSettings{}) {
    out += ",\n  \"direct_simulation\": {\n    \"N\": " + std::to_string(p.direct().neurons) +
           ",\n    \"seed\": " + std::to_string(p.direct().seed) + "\n  }";
  }
  if (p.hazard_noise() != HazardNoise::K)
    out += ",\n  \"hazard_noise\": " + quoted(hazard_noise_name(p.hazard_noise()));
  if (m.initial.state != InitialState::Rest) {
    std::string o = paramfile::initial_state_json(m.initial).dump(2);
    for (std::size_t at = o.find('\n'); at != std::string::npos; at = o.find('\n', at + 3))
      o.insert(at + 1, "  ");
    out += ",\n  \"initial_state\": " + o;
  }
  if (p.hazard_form() != HazardForm::Described)
    out += ",\n  \"hazard\": " + quoted(hazard_form_name(p.hazard_form()));
  if (p.synaptic_noise() != SynapticNoise::Off)
    out += ",\n  \"synaptic_noise\": " + quoted(synaptic_noise_name(p.synaptic_noise()));
  if (!p.continue_runs()) out += ",\n  " + quoted(kContinueRuns.word) + ": false";
  return out + "\n}\n";
}

void start_as_saved(Model& m, const Panel& p) {
  const std::string text = param_file_to_json(m, p);
  auto fresh = std::make_unique<Model>();  // profiles and tables are large for a stack
  fresh->data_dir = m.data_dir;
  fresh->data_dir_only = m.data_dir_only;
  fresh->scalar_step = m.scalar_step;
  Panel fp(*fresh);
  try {
    load_param_text(*fresh, fp, text, "the parameters shown");
  } catch (const ParamFileError& e) {  // a parameter set its own file does not take: m stays
    throw RunRefused(std::string(kRunCannotStart) + " afresh: " + e.what());
  }
  // what the front end set beside the parameters stays
  fresh->hooks = m.hooks;
  fresh->direct = m.direct;
  fresh->run_depth = m.run_depth;
  fresh->stop = m.stop;
  m = *fresh;
}

void save_param_file(const std::string& path, const Model& m, const Panel& p) {
  // a save that fails (a full disk) leaves the file as it was
  if (const int err = write_whole_file(path, param_file_to_json(m, p)); err != 0)
    throw ParamFileError(path, "", "cannot be written" + reason_of(err));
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
  paramfile::apply_param_set(m, p, set);
}

std::string initial_state_from_text(std::string_view text, InitialPotentials& out) {
  const std::string t(text);
  const std::size_t c1 = t.find(':');
  InitialPotentials p;
  if (!initial_state_from_name(t.substr(0, c1), p.state))
    return "\"" + t.substr(0, 64) + "\" is not an initial state (rest, uniform:LOW:HIGH or normal:MEAN:SD, in mV)";
  if (p.state == InitialState::Rest) {
    if (c1 != std::string::npos) return "rest takes no potentials";
    out = p;
    return "";
  }
  const std::size_t c2 = c1 == std::string::npos ? c1 : t.find(':', c1 + 1);
  double a = 0, b = 0;
  if (c2 == std::string::npos || !parse_strict_number(t.substr(c1 + 1, c2 - c1 - 1), a) ||
      !parse_strict_number(t.substr(c2 + 1), b))
    return std::string(initial_state_name(p.state)) + " takes two potentials in mV: " +
           (p.state == InitialState::Uniform ? "uniform:LOW:HIGH" : "normal:MEAN:SD") + ", not \"" +
           t.substr(0, 64) + "\"";
  p.a = a / 1000;
  p.b = b / 1000;
  const std::string problem = initial_potentials_problem(p);
  if (!problem.empty()) return problem;
  out = p;
  return "";
}

std::string initial_state_text(const InitialPotentials& p) {
  if (p.state == InitialState::Rest) return initial_state_name(p.state);
  return std::string(initial_state_name(p.state)) + ":" + mV_text(p.a) + ":" + mV_text(p.b);
}

void load_param_file(Model& m, Panel& p, const std::string& path) {
  load_param_text(m, p, read_param_file(path), path);
}

}  // namespace rdsim
