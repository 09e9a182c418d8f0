// The checking and applying of a parameter file's content, shared by parameter files and the
// populations of network files (toolkit-free, nlohmann-json). Not for the windows.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <utility>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files/RefusalKind.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::paramfile {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A population's content checked as a whole: what applying it will do.
struct ParamSet {
  std::string type;
  std::array<std::optional<double>, kControlCount> values;  // shown values of the controls
  std::array<std::optional<bool>, kBoxCount> boxes;
  DirectSettings direct;
  HazardNoise hazard_noise = HazardNoise::K;
  InitialPotentials initial;
  HazardForm hazard = HazardForm::Described;
  SynapticNoise synaptic_noise = SynapticNoise::Off;
  bool continue_runs = true;
};

// A population's "initial_state": {"state": "uniform", "low_mV": L, "high_mV": H} or
// {"state": "normal", "mean_mV": M, "sd_mV": S} (files write it only when it is not rest).
ordered_json initial_state_json(const InitialPotentials& p);
// Checks one (Refusal naming the key and the reason).
InitialPotentials check_initial_state(const json& v, const std::string& key);

// A refusal raised while checking: the key (dotted path), the reason and what is at fault.
struct Refusal {
  std::string key;
  std::string problem;
  RefusalKind kind = RefusalKind::Value;
};
// A key that is not known where it stands.
inline Refusal unknown_key(std::string key, std::string problem) {
  return {std::move(key), std::move(problem), RefusalKind::UnknownName};
}

// Parses JSON text, refusing repeated keys and nesting deeper than max_depth (Refusal).
json parse_json(std::string_view text, int max_depth);

// Where the content sits: a parameter file of its own, or a population of a network file, which
// has no format_version of its own to require and no dt or t_end (the network's).
enum class Place { ParamFile, NetworkPopulation };

// Checks an object holding format_version, type, controls, check_boxes and direct_simulation;
// `prefix` goes before every key in refusals ("populations.E."). In a network population any
// other key is handed to `extra` (which throws a Refusal for what it does not know); a
// parameter file refuses it.
using ExtraKey = std::function<void(const std::string& key, const json& value)>;
ParamSet check_param_object(const json& root, const std::string& prefix, Place place,
                            const ExtraKey& extra = {});

// From the start-up state, picks the type, then the check boxes, then puts `first` (control,
// shown value) pairs, then the values, as the window shows them; sets the direct settings.
void apply_param_set(Model& m, Panel& p, const ParamSet& set,
                     std::initializer_list<std::pair<Ctl, double>> first = {});

// The value of every control (shown units, exact round trip) but those in `skip`, and the check
// boxes as the model holds them.
ordered_json controls_json(const Model& m, std::initializer_list<Ctl> skip = {});
ordered_json check_boxes_json(const Model& m);

// A control's model value as a file holds it: the shortest shown value that loads back as the
// model value, whole numbers without ".0".
ordered_json control_value_json(Ctl c, double model_value);

std::string json_type_name(const json& v);
void check_object(const json& v, const std::string& key);

}  // namespace rdsim::paramfile
