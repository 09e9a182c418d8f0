/*
 * Turns a network's JSON text into a NetworkDocument and back, and edits single values in that
 * text. Loading runs in two stages: the whole file is first checked into plain Checked structs
 * that still refer to populations by name, and after that models are built and the names become
 * indexes. A refusal inside the check travels as a Refusal holding the key, and load_network_text
 * turns it into a NetworkFileError with the file's name. Editing works on the JSON text itself and
 * leaves most checks to the next load, so an edited text has to be loaded before its values count
 * as valid.
 */
#include "files/NetworkFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/direct/Direct.h"
#include "model/WorkerPool.h"
#include "model/InitialState.h"
#include "model/Model.h"
#include "ui/correspond/Correspond.h"
#include "files/NumberText.h"
#include "files/InputFiles.h"
#include "files/OutputFiles.h"
#include "files/ParamFile.h"
#include "files/PrintableText.h"
#include "network/MemoryEstimate.h"
#include "files/ParamFileCheck.h"

namespace rdsim {

namespace {

using paramfile::json;
using paramfile::ordered_json;
using paramfile::Refusal;

constexpr std::size_t kMaxFileBytes = 4u << 20;  // a network file is a few kilobytes
// Room for a CSV named by rate_csv, which can hold far more points than the network file itself:
// 64 MiB against 4 MiB.
constexpr std::size_t kMaxRateTableBytes = 64u << 20;
constexpr int kMaxDepth = 8;                     // rate_steps sit at depth 5
constexpr const char* kFormat = "rdsim-network";
// The size of a population whose object gives no N.
constexpr int kDefaultN = 10000;

// Cuts by bytes, so a key of 100 bytes becomes its first 80 and three dots. Clipping that result
// again gives the same text, which matters because take_name clips a key that NetworkFileError
// clips once more for its message.
std::string clipped(const std::string& key) {
  return key.size() <= 80 ? key : key.substr(0, 80) + "...";
}

// ---- Checking ----

// A value of the file as a refusal quotes it: a number as the shortest text that reads back as
// it (-1, not -1.0), anything else as JSON, clipped.
std::string value_text(const json& v) {
  if (v.is_number_float()) return shortest_text(v.get<double>());
  const std::string t = v.dump();
  return t.size() <= 64 ? t : t.substr(0, 64) + "...";
}


// N and finite_size stand beside the set because check_param_object hands these two keys to a
// callback instead of storing them.
struct CheckedPopulation {
  std::string name;
  paramfile::ParamSet set;
  int N = kDefaultN;
  bool finite_size = false;
};

// pre and post are still names here; build() looks up their indexes. Which of syn.K and p counts
// depends on connectivity: the check demands the one and refuses the other.
struct CheckedProjection {
  std::string name, pre, post;
  net::SynapseParams syn;
  double delay_ms = 0;
  net::Connectivity connectivity = net::Connectivity::InDegree;
  double p = 0;
  bool autapses = true;
};

struct CheckedInput {
  std::string name, post;
  net::SynapseParams syn;
  net::RateCourse rate;
};

// The zeros of dt and t_end do not outlive the check, since both keys are required. threads and
// continue_runs keep these values when their keys are absent.
struct CheckedNetwork {
  double dt = 0, t_end = 0;  // shown values (ms)
  std::vector<CheckedPopulation> pops;
  std::vector<CheckedProjection> projs;
  std::vector<CheckedInput> inputs;
  net::DirectNetworkSettings direct;
  int threads = 0;
  bool continue_runs = true;
};

// Returns the problem, or an empty text for a name that may be used. A dot is refused because
// set_network_value splits POP.NAME at the first one, and a comma or quote because names end up in
// CSV columns.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "a name must not be empty";
  // characters, not bytes: a UTF-8 character's continuation bytes are 10xxxxxx
  std::size_t characters = 0;
  // For example, a two-byte letter 0xC3 0xA9 counts once: 0xC3 & 0xC0 is 0xC0, while 0xA9 & 0xC0
  // is 0x80 and adds nothing.
  for (const unsigned char c : name) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  if (characters > 64) return "a name may have at most 64 characters";
  // --set direct.M, direct.seed and direct.coupling name the direct simulation's settings
  if (name == "direct") return "the name \"direct\" is kept for the direct simulation's settings";
  // The bytes must be unsigned: where char is signed, the bytes of a non-ASCII letter would be
  // negative, fall under the test c <= ' ' and be refused as control characters.
  for (unsigned char c : name)
    if (c <= ' ' || c == '.' || c == ',' || c == '"' || c == 127)
      return "a name may hold no '.', ',', quote, blank or control character";
  return "";
}

// Accepts whole numbers as well as fractions and gives both as a double. NaN and infinity are
// stopped here, so the range tests of the callers need not think about them.
double number(const json& v, const std::string& key) {
  if (!v.is_number())
    throw Refusal{key, "must be a number, not " + paramfile::json_type_name(v)};
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw Refusal{key, "must be a finite number"};
  return d;
}

std::string text(const json& v, const std::string& key) {
  if (!v.is_string()) throw Refusal{key, "must be a text, not " + paramfile::json_type_name(v)};
  return v.get<std::string>();
}

// Takes JSON integers within lo to hi, both included. A value written as 5.0 is a float in JSON
// and is refused even though it is whole.
long long whole(const json& v, const std::string& key, long long lo, long long hi) {
  if (!v.is_number_integer() && !v.is_number_unsigned())
    throw Refusal{key, "must be a whole number, not " + paramfile::json_type_name(v)};
  // An unsigned number beyond the range of long long would come out of get<long long>() as
  // something else, perhaps inside the range. Above 9e18 it is replaced by hi + 1, which fails the
  // test below; hi must therefore be less than the largest long long.
  const bool huge = v.is_number_unsigned() && v.get<std::uint64_t>() > 9000000000000000000ull;
  const long long n = huge ? hi + 1 : v.get<long long>();
  if (n < lo || n > hi)
    throw Refusal{key, "must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                           value_text(v)};
  return n;
}

// The shown value of a top-level control (dt, t_end), checked as a parameter file's.
double control_value(const json& v, const std::string& key, Ctl c) {
  // The number goes through the same text check as a typed value, but what is returned is the
  // file's own number and not `shown`. build() gives it to the panel and then collects the panel's
  // rounding notes.
  const double d = number(v, key);
  double shown = 0;
  const std::string refused = check_script_text(c, shortest_text(d), shown);
  if (!refused.empty()) throw Refusal{key, refused};
  return d;
}

net::Receptor receptor(const json& v, const std::string& key) {
  const std::string name = text(v, key);
  const auto r = net::receptor_from_name(name);
  if (!r) throw Refusal{key, "\"" + name.substr(0, 64) + "\" is not a receptor (" +
                                 names_text(net::kReceptors, "", ", ", ", ") + ")"};
  return *r;
}

// The synapse keys of a projection or an input; K (unless `in_degree` is false: a projection
// by probability holds p instead) and g_nS are required, the receptor first.
void check_synapse(const json& obj, const std::string& where, net::SynapseParams& syn,
                   bool in_degree = true) {
  if (!obj.contains("receptor")) throw Refusal{where + "receptor", "is missing"};
  // Starts from the receptor's own synapse, so tau_ms and E_mV keep what synapse_of gave when
  // their keys are absent. This has to come before the other keys are read, since it overwrites
  // the whole struct.
  syn = net::synapse_of(receptor(obj["receptor"], where + "receptor"), 0, 0);
  if (in_degree && !obj.contains("K")) throw Refusal{where + "K", "is missing"};
  if (!obj.contains("g_nS")) throw Refusal{where + "g_nS", "is missing"};
  // Leaves the field alone when the key is absent. For a projection by probability that means K
  // stays 0 from the line above.
  const auto at_least_0 = [&](const char* k, double& field) {
    if (!obj.contains(k)) return;
    field = number(obj[k], where + k);
    if (field < 0) throw Refusal{where + k, "must be at least 0, not " + value_text(obj[k])};
  };
  at_least_0("K", syn.K);
  at_least_0("g_nS", syn.g_nS);
  if (obj.contains("tau_ms")) {
    syn.tau_ms = number(obj["tau_ms"], where + "tau_ms");
    // Unlike K and g_nS, a time constant of 0 is refused too.
    if (syn.tau_ms <= 0)
      throw Refusal{where + "tau_ms", "must be above 0, not " + value_text(obj["tau_ms"])};
  }
  if (obj.contains("E_mV")) syn.E_mV = number(obj["E_mV"], where + "E_mV");
}

// [[t_ms, rate_Hz], ...] as a rate course of the given kind.
net::RateCourse rate_points(const json& v, const std::string& key, net::RateCourse::Kind kind) {
  // An empty list is refused at once. Each pair is checked for its form under its own key, so the
  // third pair of an input named ext is reported as inputs.ext.rate_steps[2]; the course as a
  // whole is judged once all points are in.
  if (!v.is_array() || v.empty())
    throw Refusal{key, "must be a list of [t_ms, rate_Hz] pairs"};
  net::RateCourse r;
  r.kind = kind;
  std::size_t i = 0;
  for (const json& p : v) {
    const std::string at = key + "[" + std::to_string(i++) + "]";
    if (!p.is_array() || p.size() != 2) throw Refusal{at, "must be a pair [t_ms, rate_Hz]"};
    r.t_ms.push_back(number(p[0], at));
    r.rates_Hz.push_back(number(p[1], at));
  }
  // The kind is already set at this point, so the check sees the course as it will be used.
  const std::string problem = net::rate_course_problem(r);
  if (!problem.empty()) throw Refusal{key, problem};
  return r;
}

std::string relative_to(const std::string& file, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  if (p.is_absolute() || file.empty()) return path;
  return (fs::path(file).parent_path() / p).string();
}

// Throws at the first key outside the list, so a misspelt optional key is reported and does not
// silently leave its default in place.
void only_keys(const json& obj, const std::string& where,
               std::initializer_list<const char*> known) {
  for (const auto& [k, v] : obj.items()) {
    bool ok = false;
    for (const char* n : known) ok = ok || k == n;
    if (!ok) throw paramfile::unknown_key(where + k, "is not a key here");
  }
}

// Goes over the top level once, taking the plain values and checking that the three groups are
// objects. Their contents follow in a fixed order, populations first, because projections and
// inputs refer to them by name, wherever the groups stand in the file.
CheckedNetwork check_network_json(const json& root, const std::string& file) {
  paramfile::check_object(root, "");
  // Tested before the loop, which would otherwise refuse such a file for its first foreign key and
  // not say what kind of file it is.
  if (!root.contains("format") && !root.contains("populations") &&
      (root.contains("type") || root.contains("controls")))
    throw Refusal{"", "is a parameter file of one population, not a network file"};
  CheckedNetwork checked;
  bool have[5] = {};  // format, format_version, dt, t_end, populations
  for (const auto& [key, v] : root.items()) {
    if (key == "format") {
      if (text(v, key) != kFormat)
        throw Refusal{key, "must be \"" + std::string(kFormat) + "\", not " + value_text(v)};
      have[0] = true;
    } else if (key == "format_version") {
      if (whole(v, key, 0, 1000000) != kNetworkFileVersion)
        throw Refusal{key, "version " + value_text(v) + " is not known (this program reads version " +
                               std::to_string(kNetworkFileVersion) + ")"};
      have[1] = true;
    } else if (key == "dt") {
      checked.dt = control_value(v, key, Ctl::dt);
      have[2] = true;
    } else if (key == "t_end") {
      checked.t_end = control_value(v, key, Ctl::t_end);
      have[3] = true;
    } else if (key == "populations" || key == "projections" || key == "inputs") {
      paramfile::check_object(v, key);
      // Three keys share this branch, so the flag is kept once set: a projections key met after
      // populations must not clear it.
      have[4] = have[4] || key == "populations";
    } else if (key == "threads") {
      checked.threads = static_cast<int>(whole(v, key, 0, kMaxPoolThreads));
    } else if (key == kContinueRuns.word) {
      if (!v.is_boolean()) throw Refusal{key, "must be true or false, not " + value_text(v)};
      checked.continue_runs = v.get<bool>();
    } else if (key == "direct_simulation") {
      paramfile::check_object(v, key);
      only_keys(v, key + ".", {"M", "seed", "coupling"});
      if (v.contains("M"))
        checked.direct.M = static_cast<int>(whole(v["M"], key + ".M", 0, kDirectMaxNeurons));
      if (v.contains("seed")) {
        // Read apart from whole(), which returns a long long and could not carry the upper half of
        // the 64-bit seeds. Negative numbers and fractions are not unsigned and are refused.
        if (!v["seed"].is_number_unsigned())
          throw Refusal{key + ".seed", "must be 0 to 18446744073709551615, not " + value_text(v["seed"])};
        checked.direct.seed = v["seed"].get<std::uint64_t>();
      }
      if (v.contains("coupling")) {
        const std::string c = text(v["coupling"], key + ".coupling");
        if (!value_named(net::kCouplingNames, c, checked.direct.coupling))
          throw Refusal{key + ".coupling", "must be " + names_text(net::kCouplingNames, "\"") +
                                               ", not " + value_text(v["coupling"])};
      }
    } else {
      throw paramfile::unknown_key(key, "is not a key of a network file");
    }
  }
  // Same order as the entries of have. When several keys are missing, the first in this order is
  // reported.
  const char* names[] = {"format", "format_version", "dt", "t_end", "populations"};
  for (int i = 0; i < 5; ++i)
    if (!have[i]) throw Refusal{names[i], "is missing"};

  // names taken so far, and the populations' (looked up by every projection and input)
  std::unordered_set<std::string> taken, population_names;
  // One set serves populations, projections and inputs alike, since set_network_value finds an
  // owner by its name without being told the group. A population E and an input E are therefore
  // refused.
  const auto take_name = [&taken](const std::string& name, const std::string& key) {
    const std::string problem = name_problem(name);
    if (!problem.empty()) throw Refusal{clipped(key), problem};
    if (!taken.insert(name).second)
      throw Refusal{key, "the name \"" + name + "\" is already taken"};
  };
  const json& pops = root["populations"];
  if (pops.empty()) throw Refusal{"populations", "the network has no population"};
  // every population is a model of its own: what cannot be built is refused before it is tried
  if (const std::string memory = net::memory_problem(
          net::populations_memory(static_cast<double>(pops.size())),
          std::to_string(pops.size()) + " populations of " +
              net::memory_text(net::populations_memory(1)) + " each",
          net::available_memory());
      !memory.empty())
    throw Refusal{"populations", memory};
  for (const auto& [name, v] : pops.items()) {
    const std::string where = "populations." + name;
    take_name(name, where);
    CheckedPopulation p;
    p.name = name;
    // The callback receives keys with their full path, such as populations.E.N, and so compares
    // endings. What it does not take is refused there, so a new key of a population has to be
    // added to it.
    p.set = paramfile::check_param_object(
        v, where + ".", paramfile::Place::NetworkPopulation,
        [&p](const std::string& key, const json& value) {
          if (key.size() >= 2 && key.compare(key.size() - 2, 2, ".N") == 0)
            p.N = static_cast<int>(whole(value, key, 1, kDirectMaxNeurons));
          else if (key.ends_with(".finite_size") && value.is_boolean())
            p.finite_size = value.get<bool>();
          else if (key.ends_with(".finite_size"))
            throw Refusal{key, "takes true or false"};
          else
            throw paramfile::unknown_key(key, "is not a key of a population");
        });
    // Kept apart from `taken`, so that pre or post cannot name a projection or an input, whose
    // names are taken as well.
    population_names.insert(name);
    checked.pops.push_back(std::move(p));
  }
  const auto population = [&population_names](const json& obj, const std::string& where,
                                              const char* k) {
    if (!obj.contains(k)) throw Refusal{where + k, "is missing"};
    const std::string name = text(obj[k], where + k);
    if (population_names.contains(name)) return name;
    throw paramfile::unknown_key(where + k, "no population is named \"" + name.substr(0, 64) + "\"");
  };
  if (root.contains("projections")) {
    for (const auto& [name, v] : root["projections"].items()) {
      const std::string where = "projections." + name;
      take_name(name, where);
      paramfile::check_object(v, where);
      only_keys(v, where + ".",
                {"pre", "post", "receptor", "connectivity", "K", "p", "autapses", "g_nS",
                 "tau_ms", "E_mV", "delay_ms"});
      CheckedProjection p;
      p.name = name;
      p.pre = population(v, where + ".", "pre");
      p.post = population(v, where + ".", "post");
      if (v.contains("connectivity")) {
        const auto c = net::connectivity_from_name(text(v["connectivity"], where + ".connectivity"));
        if (!c)
          throw Refusal{where + ".connectivity",
                        "must be " + names_text(net::kConnectivityNames, "\"") + ", not " +
                            value_text(v["connectivity"])};
        p.connectivity = *c;
      }
      // Settled before K and p are looked at, since it decides which of them is required. The
      // other one is refused rather than ignored: a file giving p without the connectivity word is
      // told so instead of running with an in-degree.
      const bool by_probability = p.connectivity == net::Connectivity::Probability;
      if (by_probability && v.contains("K"))
        throw Refusal{where + ".K", "a projection by probability gives p, not K"};
      if (!by_probability && v.contains("p"))
        throw Refusal{where + ".p",
                      "p is the probability of a projection with \"connectivity\": \"probability\""};
      check_synapse(v, where + ".", p.syn, !by_probability);
      if (by_probability) {
        if (!v.contains("p")) throw Refusal{where + ".p", "is missing"};
        p.p = number(v["p"], where + ".p");
        if (p.p < 0 || p.p > 1)
          throw Refusal{where + ".p", "must be a probability, 0 to 1, not " + value_text(v["p"])};
      }
      if (v.contains("autapses")) {
        if (!v["autapses"].is_boolean())
          throw Refusal{where + ".autapses",
                        "must be true or false, not " + paramfile::json_type_name(v["autapses"])};
        p.autapses = v["autapses"].get<bool>();
      }
      if (v.contains("delay_ms")) {
        p.delay_ms = number(v["delay_ms"], where + ".delay_ms");
        if (p.delay_ms < 0)
          throw Refusal{where + ".delay_ms", "must be at least 0, not " + value_text(v["delay_ms"])};
      }
      checked.projs.push_back(std::move(p));
    }
  }
  if (root.contains("inputs")) {
    for (const auto& [name, v] : root["inputs"].items()) {
      const std::string where = "inputs." + name;
      take_name(name, where);
      paramfile::check_object(v, where);
      only_keys(v, where + ".",
                {"post", "receptor", "K", "g_nS", "tau_ms", "E_mV", "rate_Hz", "rate_steps",
                 "rate_table", "rate_csv"});
      CheckedInput in;
      in.name = name;
      in.post = population(v, where + ".", "post");
      check_synapse(v, where + ".", in.syn);
      // Counts the rate keys present. None gives 0 and two, say rate_Hz with rate_csv, give 2;
      // both are refused, so the branches below need not rank one source over another.
      int rates = 0;
      for (const char* k : {"rate_Hz", "rate_steps", "rate_table", "rate_csv"})
        rates += v.contains(k) ? 1 : 0;
      if (rates != 1)
        throw Refusal{where, "needs exactly one of rate_Hz, rate_steps, rate_table, rate_csv"};
      if (v.contains("rate_Hz")) {
        const double r = number(v["rate_Hz"], where + ".rate_Hz");
        if (r < 0) throw Refusal{where + ".rate_Hz", "must be at least 0, not " + v["rate_Hz"].dump()};
        in.rate = net::constant_rate(r);
      } else if (v.contains("rate_steps")) {
        in.rate = rate_points(v["rate_steps"], where + ".rate_steps", net::RateCourse::Kind::Steps);
      } else if (v.contains("rate_table")) {
        in.rate = rate_points(v["rate_table"], where + ".rate_table", net::RateCourse::Kind::Table);
      } else {
        const std::string path = text(v["rate_csv"], where + ".rate_csv");
        // The inner try adds the path to a reading error and throws it on as a runtime_error. The
        // outer one catches that, along with a runtime_error from parsing the table, and ties it
        // to the rate_csv key.
        try {
          const std::string at = relative_to(file, path);
          std::string table;
          try {
            table = read_input_file(at, kMaxRateTableBytes, "a rate table");
          } catch (const InputFileError& e) {
            // (a what() is read up to a NUL: the path as printable text)
            throw std::runtime_error(printable_text(at) + ": " + e.what());
          }
          in.rate = net::parse_rate_table(table, printable_text(at));
          // Records the resolved path, not the text written in the file.
          in.rate.source = at;
        } catch (const std::runtime_error& e) {
          throw Refusal{where + ".rate_csv", e.what()};
        }
      }
      checked.inputs.push_back(std::move(in));
    }
  }
  return checked;
}

// ---- Building ----

// The names were checked unique and every population named exists, so the network is put
// together directly, in time linear in its size (the builders of Network.h search the names).
NetworkDocument build(const CheckedNetwork& checked, const std::string& data_dir) {
  NetworkDocument doc;
  doc.direct = checked.direct;
  doc.threads = checked.threads;
  doc.continue_runs = checked.continue_runs;
  net::Network& net = doc.net;
  // Holds each population's position in net.populations. The order of that vector must not change
  // afterwards, as projections and inputs store these positions.
  std::unordered_map<std::string, int> index;
  net.populations.reserve(checked.pops.size());
  for (const CheckedPopulation& p : checked.pops) {
    // From the start-up state, as a parameter file is loaded.
    auto m = std::make_unique<Model>();
    m->data_dir = data_dir;
    Panel panel(*m);
    // Each population's model gets the network's dt and t_end along with its own parameters, which
    // is why a rounding note on them turns up once per population.
    paramfile::apply_param_set(*m, panel, p.set,
                               {{Ctl::dt, checked.dt}, {Ctl::t_end, checked.t_end}});
    // dt and t_end are the network's: said once, the others with their population
    for (const std::string& note : panel.take_rounding_notes()) {
      // With three populations a rounded dt gives three equal notes; the one from the first
      // population is kept, while the vector is still empty. The blank in the prefix keeps a
      // control whose name merely begins with dt from matching.
      const bool network_wide = note.starts_with("dt ") || note.starts_with("t_end ");
      if (!network_wide)
        doc.rounding_notes.push_back("population " + p.name + ": " + note);
      else if (net.populations.empty())
        doc.rounding_notes.push_back(note);
    }
    // The network takes dt and t_end as the first model holds them after the panel, not as the
    // file wrote them. No population is in the network yet, so the call after the loop is what
    // reaches them.
    if (net.populations.empty()) net::set_time(net, m->dt, m->t_end);
    index.emplace(p.name, static_cast<int>(net.populations.size()));
    net.populations.push_back(net::Population{p.name, *m, p.N});
    net.populations.back().finite_size = p.finite_size;
  }
  net::set_time(net, net.dt, net.t_end);  // every population's dt, t_end and steps
  net.projections.reserve(checked.projs.size());
  for (const CheckedProjection& p : checked.projs)
    net.projections.push_back(net::Projection{p.name, index.at(p.pre), index.at(p.post), p.syn,
                                              p.delay_ms, p.connectivity, p.p, p.autapses});
  // Needs the populations and all projections in place. A projection by probability left the check
  // with K at 0, and its mean in-degree follows from p.
  net::update_mean_in_degrees(net);
  // a delay runs as whole steps of the network's dt: said as a field's decimals are
  for (std::string& note : net::delay_rounding_notes(net)) doc.rounding_notes.push_back(std::move(note));
  net.inputs.reserve(checked.inputs.size());
  for (const CheckedInput& in : checked.inputs)
    net.inputs.push_back(net::Input{in.name, index.at(in.post), in.syn, in.rate});
  return doc;
}

}  // namespace

// Gives a reading error the same type as a refused content, with an empty key since no key is to
// blame.
std::string read_network_file(const std::string& path) {
  try {
    return read_input_file(path, kMaxFileBytes, "a network file");
  } catch (const InputFileError& e) {
    throw NetworkFileError(path, "", e.what());
  }
}

namespace {

// ---- Writing ----

ordered_json synapse_json(const net::SynapseParams& s) {
  // tau_ms and E_mV are written even where they equal the receptor's own values, so a saved file
  // does not rely on those when it is loaded.
  ordered_json o;
  o["receptor"] = std::string(net::receptor_name(s.receptor));
  o["K"] = s.K;
  o["g_nS"] = s.g_nS;
  o["tau_ms"] = s.tau_ms;
  o["E_mV"] = s.E_mV;
  return o;
}

ordered_json points_json(const net::RateCourse& r) {
  ordered_json a = ordered_json::array();
  // Two numbers in braces become a JSON array of two, the pair form that rate_points reads back.
  for (std::size_t i = 0; i < r.t_ms.size(); ++i) a.push_back({r.t_ms[i], r.rates_Hz[i]});
  return a;
}

}  // namespace

// The message holds the clipped, printable key, while key_ keeps the key as it was passed. The
// base class is built first, so file and key are still whole when the message is put together and
// are moved from afterwards.
NetworkFileError::NetworkFileError(std::string file, std::string key, const std::string& problem,
                                   RefusalKind kind)
    : std::runtime_error("Network file \"" + printable_text(file) + "\": " +
                         (key.empty() ? "" : printable_text(clipped(key)) + ": ") +
                         printable_text(problem)),
      file_(std::move(file)),
      key_(std::move(key)),
      kind_(kind) {}

// Runs the check, the build and the test of the built network in that order, and returns a
// document only when all three pass. `file` serves the messages and the resolving of rate_csv; the
// text itself comes from the caller.
NetworkDocument load_network_text(std::string_view text, const std::string& file,
                                  const std::string& data_dir) {
  // Declared outside the try because the build, and its message on exhausted memory, use it later.
  CheckedNetwork checked;
  try {
    if (text.find('\0') != std::string_view::npos)
      throw Refusal{"", "holds NUL bytes, not a network file"};
    checked = check_network_json(paramfile::parse_json(text, kMaxDepth), file);
  } catch (const Refusal& r) {
    throw NetworkFileError(file, r.key, r.problem, r.kind);
  } catch (const std::exception& e) {  // anything else the JSON library may raise
    throw NetworkFileError(file, "", std::string("cannot be read: ") + e.what());
  }
  NetworkDocument doc;
  try {
    doc = build(checked, data_dir);
  } catch (const std::bad_alloc&) {
    // The estimate made during the check can pass and an allocation still fail; the error then
    // names the populations as the cause.
    throw NetworkFileError(file, "populations",
                           "the memory ran out while the " + std::to_string(checked.pops.size()) +
                               " populations were being built");
  }
  // What only the built network can tell (a population's step of a dt wider than its cells is
  // the run's own check).
  const std::vector<std::string> problems = net::network_problems(doc.net);
  // Only the first problem is reported, and the built network is dropped.
  if (!problems.empty()) throw NetworkFileError(file, "", problems.front());
  return doc;
}

NetworkDocument load_network_file(const std::string& path, const std::string& data_dir) {
  return load_network_text(read_network_file(path), path, data_dir);
}

// Writes the form that check_network_json accepts. Settings at their usual value are mostly left
// out, so a key appears where a network departs from it.
std::string network_to_json(const NetworkDocument& doc) {
  const net::Network& n = doc.net;
  ordered_json root;
  root["format"] = kFormat;
  root["format_version"] = kNetworkFileVersion;
  root["dt"] = paramfile::control_value_json(Ctl::dt, n.dt);
  root["t_end"] = paramfile::control_value_json(Ctl::t_end, n.t_end);
  ordered_json pops = ordered_json::object();
  for (const net::Population& p : n.populations) {
    ordered_json o;
    o["type"] = p.model.HH_type;
    o["N"] = p.N;
    if (p.finite_size) o["finite_size"] = true;
    // The three controls listed have places of their own: dt and t_end at the top level,
    // finite_size as a key of the population just above.
    o["controls"] = paramfile::controls_json(p.model, {Ctl::dt, Ctl::t_end, Ctl::finite_size});
    o["check_boxes"] = paramfile::check_boxes_json(p.model);
    if (p.model.hazard_noise != HazardNoise::K)
      o["hazard_noise"] = hazard_noise_name(p.model.hazard_noise);
    if (p.model.initial.state != InitialState::Rest)
      o["initial_state"] = paramfile::initial_state_json(p.model.initial);
    if (p.model.hazard != HazardForm::Described) o["hazard"] = hazard_form_name(p.model.hazard);
    if (p.model.synaptic_noise != SynapticNoise::Off)
      o["synaptic_noise"] = synaptic_noise_name(p.model.synaptic_noise);
    pops[p.name] = o;
  }
  root["populations"] = pops;
  ordered_json projs = ordered_json::object();
  for (const net::Projection& p : n.projections) {
    ordered_json o;
    // Turns the indexes back into names, the reverse of build(). An index must therefore lie
    // within n.populations.
    o["pre"] = n.populations[static_cast<std::size_t>(p.pre)].name;
    o["post"] = n.populations[static_cast<std::size_t>(p.post)].name;
    o.update(synapse_json(p.syn));
    if (p.connectivity == net::Connectivity::Probability) {
      // p stands in K's place; the mean in-degree follows from it
      ordered_json by_p;
      // The object is copied key by key because ordered_json adds new keys at the end; this way
      // connectivity and p land between receptor and g_nS. Leaving K out is also required, since
      // the check refuses it beside a probability.
      for (const auto& [k, value] : o.items()) {
        if (k == "K") {
          by_p["connectivity"] = std::string(net::connectivity_name(p.connectivity));
          by_p["p"] = p.p;
        } else {
          by_p[k] = value;
        }
      }
      o = by_p;
    }
    if (p.pre == p.post) o["autapses"] = p.autapses;  // stated wherever self-connections can be
    o["delay_ms"] = p.delay_ms;
    projs[p.name] = o;
  }
  root["projections"] = projs;
  ordered_json inputs = ordered_json::object();
  for (const net::Input& in : n.inputs) {
    ordered_json o;
    o["post"] = n.populations[static_cast<std::size_t>(in.post)].name;
    o.update(synapse_json(in.syn));
    // Writes one rate key per input, as the check demands. A table read from a CSV is written as
    // its points and the path in rate.source is not saved, so the saved file no longer depends on
    // the CSV.
    switch (in.rate.kind) {
      case net::RateCourse::Kind::Constant:
        o["rate_Hz"] = in.rate.rate_Hz;
        break;
      case net::RateCourse::Kind::Steps:
        o["rate_steps"] = points_json(in.rate);
        break;
      case net::RateCourse::Kind::Table:
        o["rate_table"] = points_json(in.rate);
        break;
    }
    inputs[in.name] = o;
  }
  root["inputs"] = inputs;
  // Left out when M is 0, the seed 1 and the coupling MeanField; as soon as one differs, all three
  // are written.
  if (doc.direct.M != 0 || doc.direct.seed != 1 ||
      doc.direct.coupling != net::Coupling::MeanField) {
    ordered_json d;
    d["M"] = doc.direct.M;
    d["seed"] = doc.direct.seed;
    d["coupling"] = name_of(net::kCouplingNames, doc.direct.coupling);
    root["direct_simulation"] = d;
  }
  // 0 and true are what CheckedNetwork starts with, so a file without these two keys loads back to
  // the same settings.
  if (doc.threads != 0) root["threads"] = doc.threads;
  if (!doc.continue_runs) root[kContinueRuns.word] = false;
  return root.dump(2) + "\n";
}

void save_network_file(const std::string& path, const NetworkDocument& doc) {
  // a save that fails (a full disk) leaves the file as it was
  if (const int err = write_whole_file(path, network_to_json(doc)); err != 0)
    throw NetworkFileError(path, "", std::string("cannot be written") +
                                         (err != OutputFile::kUnknownError
                                              ? std::string(": ") + std::strerror(err)
                                              : std::string()));
}

// Returns a new text and leaves the given one alone; a refusal throws and yields nothing.
// UnknownName reports a key that does not exist, invalid_argument a value that cannot be taken.
// Ranges such as that of N, and names such as a receptor's, are checked when the result is loaded.
std::string set_network_value(std::string_view text, std::string_view key,
                              std::string_view value) {
  ordered_json root;
  try {
    root = ordered_json::parse(text.begin(), text.end());
  } catch (const std::exception&) {
    throw std::invalid_argument("the network is not valid JSON");
  }
  if (!root.is_object()) throw std::invalid_argument("the network is not a JSON object");
  const std::string k(key);
  const std::string val(value);
  const auto as_number = [&]() {
    double d = 0;
    if (!parse_strict_number(val, d))
      throw std::invalid_argument(k + ": \"" + val.substr(0, 64) + "\" is not a plain decimal number");
    return d;
  };
  const auto as_whole = [&]() -> std::uint64_t {
    std::uint64_t n = 0;
    // from_chars takes no sign and no leading blank for an unsigned number, and the whole text
    // must be used up: 12a stops at the a and is refused, as are -1 and a number beyond 64 bits.
    const auto [end, ec] = std::from_chars(val.data(), val.data() + val.size(), n);
    if (val.empty() || ec != std::errc() || end != val.data() + val.size())
      throw std::invalid_argument(k + ": \"" + val.substr(0, 64) + "\" is not a whole number");
    return n;
  };
  // true, false, 1 or 0; `what` names the value in the refusal ("autapses takes ..."), or, left
  // empty, the text is said not to be one
  const auto as_flag = [&](std::string_view what = {}) {
    if (val != "true" && val != "false" && val != "1" && val != "0")
      throw std::invalid_argument(what.empty() ? k + ": \"" + val.substr(0, 64) + "\" is not true, false, 1 or 0"
                                               : k + ": " + std::string(what) +
                                                     " takes true, false, 1 or 0, not \"" + val + "\"");
    return val == "true" || val == "1";
  };
  // Splits at the first dot: E.N gives owner E and item N. This works because no name may hold a
  // dot. Keys without a dot are the network's own and each returns or throws before the split.
  const std::size_t dot = k.find('.');
  if (dot == std::string::npos && k == "threads") {
    const std::uint64_t n = as_whole();
    if (n > static_cast<std::uint64_t>(kMaxPoolThreads))
      throw std::invalid_argument("threads: " + val + " is more than " +
                                  std::to_string(kMaxPoolThreads) + " (0: every available core)");
    root["threads"] = n;
    return root.dump(2) + "\n";
  }
  if (dot == std::string::npos && k == kContinueRuns.word) {
    root[k] = as_flag();
    return root.dump(2) + "\n";
  }
  if (dot == std::string::npos) {
    if (k != "dt" && k != "t_end")
      throw UnknownName("\"" + k + "\" is not a key (POP.NAME, PROJECTION.KEY, dt, t_end, threads, " +
                        kContinueRuns.word + ")");
    double shown = 0;
    const std::string refused = check_script_text(k == "dt" ? Ctl::dt : Ctl::t_end, val, shown);
    if (!refused.empty()) throw std::invalid_argument(k + ": " + refused);
    // Stores the number that check_script_text gave back, not the text as typed.
    root[k] = shown;
    return root.dump(2) + "\n";
  }
  const std::string owner = k.substr(0, dot);
  const std::string item = k.substr(dot + 1);
  // Comes before the search for a population, which is unambiguous because name_problem reserves
  // this word. Asking for direct_simulation creates it when the file has none; should the item
  // then be unknown, the change is lost with the local root.
  if (owner == "direct") {
    ordered_json& d = root["direct_simulation"];
    if (item == "M")
      d["M"] = as_whole();
    else if (item == "seed")
      d["seed"] = as_whole();
    else if (item == "coupling")
      d["coupling"] = val;
    else
      throw UnknownName(k + ": the direct simulation has M, seed and coupling");
    return root.dump(2) + "\n";
  }
  // The text has not been through check_network_json here, so the group's presence and type are
  // tested before it is indexed.
  if (root.contains("populations") && root["populations"].is_object() &&
      root["populations"].contains(owner)) {
    ordered_json& p = root["populations"][owner];
    Ctl c{};
    // Must come before control_by_word: finite_size is a control as well, but in a network file it
    // is a key of the population and not an entry of controls.
    if (item == "finite_size") {
      p["finite_size"] = as_flag("finite_size");
    } else if (control_by_word(item, c)) {
      // Both are known controls, yet one population cannot have its own; the refusal points to the
      // key without a population.
      if (c == Ctl::dt || c == Ctl::t_end)
        throw UnknownName(k + ": " + item + " is the network's: set \"" + item + "\"");
      double shown = 0;
      const std::string refused = check_script_text(c, val, shown);
      if (!refused.empty()) throw std::invalid_argument(k + ": " + refused);
      p["controls"][item] = shown;
    } else if (item == "initial_state") {
      InitialPotentials initial;
      const std::string refused = initial_state_from_text(val, initial);
      if (!refused.empty()) throw std::invalid_argument(k + ": " + refused);
      // Rest is what a population without the key has, so the key is removed, just as
      // network_to_json leaves it out.
      if (initial.state == InitialState::Rest)
        p.erase("initial_state");
      else
        p["initial_state"] = paramfile::initial_state_json(initial);
    } else if (item == "N") {
      // Any whole number is stored, even 0; the range from 1 to kDirectMaxNeurons is applied on
      // loading.
      p["N"] = as_whole();
    } else if (item == "type" || item == "hazard" || item == "synaptic_noise" ||
               item == "hazard_noise") {
      p[item] = val;  // checked with the file
    } else {
      // The last place an item is looked for: a match returns from inside the loop, so getting
      // past it means that the name is unknown.
      for (const BoxEntry& b : box_table()) {
        if (item != b.word) continue;
        p["check_boxes"][item] = as_flag("a check box");
        return root.dump(2) + "\n";
      }
      throw UnknownName(k + ": \"" + item +
                          "\" is not a control, check box, N, finite_size, type, hazard, hazard_noise or synaptic_noise");
    }
    return root.dump(2) + "\n";
  }
  // A name belongs to one group at most in a file that loads, so the order of the two groups does
  // not matter.
  for (const char* group : {"projections", "inputs"}) {
    if (!root.contains(group) || !root[group].is_object() || !root[group].contains(owner)) continue;
    ordered_json& o = root[group][owner];
    if (item == "receptor" || item == "pre" || item == "post") {
      o[item] = val;
    } else if (item == "rate_csv" && std::string(group) == "inputs") {
      // The other rate keys go, since an input must have exactly one: setting rate_Hz on an input
      // with rate_steps would otherwise leave two and be refused on loading.
      for (const char* r : {"rate_Hz", "rate_steps", "rate_table"}) o.erase(r);
      o[item] = val;
    } else if (item == "rate_Hz" && std::string(group) == "inputs") {
      for (const char* r : {"rate_steps", "rate_table", "rate_csv"}) o.erase(r);
      o[item] = as_number();
    } else if (item == "K" && std::string(group) == "projections") {
      // an in-degree: the projection connects exactly K partners
      o.erase("p");
      // Without the word the projection falls back to InDegree, which requires K and refuses p.
      o.erase("connectivity");
      o[item] = as_number();
    } else if (item == "p" && std::string(group) == "projections") {
      // The reverse switch: K has to go and the word has to be set, or the check would refuse the
      // projection.
      o.erase("K");
      o["connectivity"] = std::string(net::connectivity_name(net::Connectivity::Probability));
      o[item] = as_number();
    } else if (item == "connectivity" && std::string(group) == "projections") {
      // Changes the word alone and leaves K and p as they are. Turning a projection with K into
      // probability this way is refused on loading; setting p makes the whole switch in one step.
      o[item] = val;
    } else if (item == "autapses" && std::string(group) == "projections") {
      o[item] = as_flag("autapses");
    } else if (item == "K" || item == "g_nS" || item == "tau_ms" || item == "E_mV" ||
               (item == "delay_ms" && std::string(group) == "projections")) {
      // delay_ms is taken for projections alone, because an input has no such key. Signs and
      // limits are left to check_synapse and the projection's own check.
      o[item] = as_number();
    } else {
      throw UnknownName(k + ": \"" + item + "\" is not a key of " +
                          (std::string(group) == "inputs" ? "an input" : "a projection"));
    }
    return root.dump(2) + "\n";
  }
  // Reached when the owner is in none of the three groups.
  throw UnknownName(k + ": no population, projection or input is named \"" + owner + "\"");
}

}  // namespace rdsim
