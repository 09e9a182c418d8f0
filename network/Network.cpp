/*
 * Builds a network whose projections and inputs refer to populations by index, keeps the values
 * derived from it in step, and lists what is wrong with it. The adding functions resolve names and
 * throw std::invalid_argument for an empty, taken or unknown one, so a population must be added
 * before anything that refers to it. Numeric values are stored unchecked there; network_problems
 * reports them later as messages. The network's dt and t_end are copied into each population's
 * model, and set_time changes all copies together. Times are in seconds, delays in milliseconds.
 */
#include "network/Network.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "model/Run.h"

namespace rdsim::net {

namespace {

// Numbers in messages as a person would write them.
std::string num(double x) {
  std::ostringstream s;
  // Ten significant digits drop the rounding noise of products such as dt * 1000.
  s.precision(10);
  s << x;
  return s.str();
}

// Linear search in which the first match wins; -1 stands for no match.
template <class T>
int index_of(const std::vector<T>& v, std::string_view name) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].name == name) return static_cast<int>(i);
  return -1;
}

// Populations, projections and inputs share one set of names, so a projection cannot take the name
// of an input. Callers run this before they move the name away or change the network.
void refuse_taken(const Network& net, const std::string& name) {
  if (name.empty()) throw std::invalid_argument("a name must not be empty");
  if (population_index(net, name) >= 0 || projection_index(net, name) >= 0 ||
      input_index(net, name) >= 0)
    throw std::invalid_argument("the name \"" + name + "\" is already taken");
}

int existing_population(const Network& net, std::string_view name) {
  const int i = population_index(net, name);
  if (i < 0) throw std::invalid_argument("no population is named \"" + std::string(name) + "\"");
  return i;
}

// Appends one message per bad value instead of stopping at the first. The finiteness tests are
// needed beside the comparisons, since NaN < 0 is false and would pass. E_mV may have either sign.
void synapse_problems(const std::string& what, const SynapseParams& s,
                      std::vector<std::string>& out) {
  const auto bad = [&](const char* key, double x, const char* reason) {
    out.push_back(what + ": " + key + " = " + num(x) + " " + reason);
  };
  if (!std::isfinite(s.K) || s.K < 0) bad("K", s.K, "must be a finite number of at least 0");
  if (!std::isfinite(s.g_nS) || s.g_nS < 0)
    bad("g_nS", s.g_nS, "must be a finite number of at least 0");
  if (!std::isfinite(s.tau_ms) || s.tau_ms <= 0)
    bad("tau_ms", s.tau_ms, "must be a finite number above 0");
  if (!std::isfinite(s.E_mV)) bad("E_mV", s.E_mV, "must be a finite number");
}

}  // namespace

const ReceptorEntry& receptor_entry(Receptor r) {
  for (const ReceptorEntry& e : kReceptors)
    if (e.value == r) return e;
  // A value absent from the table gets the first entry, so the reference returned is valid for any
  // input.
  return kReceptors[0];
}

std::string_view receptor_name(Receptor r) { return receptor_entry(r).name; }

std::optional<Receptor> receptor_from_name(std::string_view name) {
  Receptor r{};
  if (!value_named(kReceptors, name, r)) return std::nullopt;
  return r;
}

ReceptorDefaults receptor_defaults(Receptor r) { return receptor_entry(r).defaults; }

SynapseParams synapse_of(Receptor r, double K, double g_nS) {
  const ReceptorDefaults d = receptor_defaults(r);
  return {r, K, g_nS, d.tau_ms, d.E_mV};
}

std::string_view connectivity_name(Connectivity c) { return name_of(kConnectivityNames, c); }

std::optional<Connectivity> connectivity_from_name(std::string_view name) {
  Connectivity c{};
  if (!value_named(kConnectivityNames, name, c)) return std::nullopt;
  return c;
}

bool excludes_self(const Projection& p) { return p.pre == p.post && !p.autapses; }

// Expected number of presynaptic partners per postsynaptic neuron. With p = 0.1 and 100 neurons
// projecting onto themselves without autapses, 99 candidates remain and the result is 9.9. A count
// below zero is taken as 0.
double mean_in_degree(const Projection& p, int n_pre) {
  if (p.connectivity == Connectivity::InDegree) return p.syn.K;
  const int candidates = n_pre - (excludes_self(p) ? 1 : 0);
  return p.p * (candidates > 0 ? candidates : 0);
}

// To be called after a population's N or a projection's p changes, because K is stored and not
// recomputed on use. Projections given by in-degree keep their K. A pre outside the populations is
// skipped, as it could not be used as an index.
void update_mean_in_degrees(Network& net) {
  const int P = static_cast<int>(net.populations.size());
  for (Projection& p : net.projections)
    if (p.connectivity == Connectivity::Probability && p.pre >= 0 && p.pre < P && p.p >= 0 &&
        p.p <= 1)  // a p outside 0..1 is reported by network_problems
      p.syn.K = mean_in_degree(p, net.populations[static_cast<std::size_t>(p.pre)].N);
}

int population_index(const Network& net, std::string_view name) {
  return index_of(net.populations, name);
}
int projection_index(const Network& net, std::string_view name) {
  return index_of(net.projections, name);
}
int input_index(const Network& net, std::string_view name) { return index_of(net.inputs, name); }

void take_run_end(Network& to, const Network& from) {
  for (Population& p : to.populations) {
    // Matched by name, since the two networks may hold their populations in different orders; one
    // without a namesake keeps its state.
    const int k = population_index(from, p.name);
    if (k >= 0) rdsim::take_run_end(p.model, from.populations[static_cast<std::size_t>(k)].model);
  }
}

// The model's own dt, t_end and step count are replaced by the network's. The reference returned
// points into the vector, so adding another population may invalidate it.
Population& add_population(Network& net, std::string name, const Model& model, int N) {
  refuse_taken(net, name);
  Population p;
  p.name = std::move(name);
  p.model = model;
  p.model.dt = net.dt;
  p.model.t_end = net.t_end;
  p.model.n_steps = steps_for(net.t_end, net.dt);
  p.N = N;
  net.populations.push_back(std::move(p));
  return net.populations.back();
}

Projection& connect(Network& net, std::string name, std::string_view pre, std::string_view post,
                    const SynapseParams& syn, double delay_ms) {
  refuse_taken(net, name);
  Projection p;
  p.name = std::move(name);
  // Both lookups come before the push_back, so an unknown name throws with the network unchanged.
  p.pre = existing_population(net, pre);
  p.post = existing_population(net, post);
  p.syn = syn;
  p.delay_ms = delay_ms;
  net.projections.push_back(std::move(p));
  return net.projections.back();
}

Projection& connect_by_probability(Network& net, std::string name, std::string_view pre,
                                   std::string_view post, const SynapseParams& syn, double p,
                                   double delay_ms, bool autapses) {
  Projection& made = connect(net, std::move(name), pre, post, syn, delay_ms);
  made.connectivity = Connectivity::Probability;
  made.p = p;
  made.autapses = autapses;
  // Replaces whatever K the caller passed in syn. The index needs no check, since connect has just
  // resolved it.
  made.syn.K = mean_in_degree(made, net.populations[static_cast<std::size_t>(made.pre)].N);
  return made;
}

Input& add_input(Network& net, std::string name, std::string_view post, const SynapseParams& syn,
                 RateCourse rate) {
  refuse_taken(net, name);
  Input in;
  in.name = std::move(name);
  in.post = existing_population(net, post);
  in.syn = syn;
  in.rate = std::move(rate);
  net.inputs.push_back(std::move(in));
  return net.inputs.back();
}

void set_time(Network& net, double dt, double t_end) {
  net.dt = dt;
  net.t_end = t_end;
  for (Population& p : net.populations) {
    p.model.dt = dt;
    p.model.t_end = t_end;
    p.model.n_steps = steps_for(t_end, dt);
  }
}

// Rounds to the nearest whole step: 1.26 ms at dt = 0.0001 s is 12.6 steps and gives 13.
int delay_steps(double delay_ms, double dt) {
  const double D = std::round(delay_ms / 1000 / dt);
  // Written as a negation so that NaN also ends as one step, together with zero, negative and very
  // short delays.
  if (!(D >= 1)) return 1;
  // Bounded before the cast, because converting a double beyond the range of int is undefined.
  return D > 1e9 ? 1000000000 : static_cast<int>(D);
}

double run_delay_ms(double delay_ms, double dt) {
  // steps times dt carries the last bits of dt (3 * 0.1 is 0.30000000000000004)
  char buf[40];
  // Twelve significant digits, read back as a number, remove those last bits, so the result can be
  // compared with the delay as written.
  std::snprintf(buf, sizeof buf, "%.12g", delay_steps(delay_ms, dt) * dt * 1000);
  return std::strtod(buf, nullptr);
}

std::string delay_rounding_note(double delay_ms, double dt) {
  // Invalid values get no note here; network_problems reports them.
  if (!std::isfinite(delay_ms) || delay_ms < 0 || !std::isfinite(dt) || dt <= 0) return {};
  if (delay_ms == 0) return {};  // 0 is written for the shortest delay, one step
  const double runs = run_delay_ms(delay_ms, dt);
  // The tolerance is relative, so a delay that is a whole number of steps up to floating-point
  // error gives no note.
  if (std::fabs(runs - delay_ms) <= 1e-9 * delay_ms) return {};
  // Selects the wording: 0.04 ms at a dt of 0.1 ms is 0.4 steps, rounds to 0 and is raised to one
  // step, whereas 1.26 ms is merely rounded to 1.3 ms.
  const bool shortest = std::round(delay_ms / 1000 / dt) < 1;
  return std::string(shortest ? "delay keeps at least one step of dt (" : "delay keeps whole steps of dt (") +
         num(dt * 1000) + " ms): " + num(delay_ms) + " \u2192 " + num(runs) + " ms";
}

std::vector<std::string> delay_rounding_notes(const Network& net) {
  std::vector<std::string> out;
  for (const Projection& p : net.projections)
    if (std::string note = delay_rounding_note(p.delay_ms, net.dt); !note.empty())
      out.push_back("projection " + p.name + ": " + note);
  return out;
}

// Gathers every problem in one pass, so that they can all be shown together; an empty result means
// none was found.
std::vector<std::string> network_problems(const Network& net) {
  std::vector<std::string> out;
  if (net.populations.empty()) out.push_back("the network has no population");
  if (!std::isfinite(net.dt) || net.dt <= 0)
    out.push_back("dt = " + num(net.dt * 1000) + " ms must be above 0");
  if (!std::isfinite(net.t_end) || net.t_end <= 0)
    out.push_back("t_end = " + num(net.t_end * 1000) + " ms must be above 0");
  const int P = static_cast<int>(net.populations.size());
  std::vector<int> synapses_onto(static_cast<std::size_t>(P), 0);
  for (const Population& p : net.populations) {
    const std::string what = "population " + p.name;
    // Exact comparison is right here, because add_population and set_time copy the value without
    // arithmetic.
    if (p.model.dt != net.dt)
      out.push_back(what + ": dt = " + num(p.model.dt * 1000) + " ms differs from the network's " +
                    num(net.dt * 1000) + " ms");
    if (p.model.t_end != net.t_end)
      out.push_back(what + ": t_end = " + num(p.model.t_end * 1000) +
                    " ms differs from the network's " + num(net.t_end * 1000) + " ms");
    if (p.N < 1) out.push_back(what + ": N = " + std::to_string(p.N) + " must be at least 1");
  }
  for (const Projection& p : net.projections) {
    const std::string what = "projection " + p.name;
    if (p.pre < 0 || p.pre >= P || p.post < 0 || p.post >= P) {
      out.push_back(what + ": its populations are not in the network");
      // The remaining checks are skipped because post is used as an index into synapses_onto
      // below.
      continue;
    }
    synapse_problems(what, p.syn, out);
    // The negated range also catches a NaN p, which would slip through p < 0 || p > 1.
    if (p.connectivity == Connectivity::Probability && !(p.p >= 0 && p.p <= 1))
      out.push_back(what + ": p = " + num(p.p) + " must be a probability, 0 to 1");
    // Tested before the step count, since delay_steps would turn a negative or NaN delay into one
    // step and hide it.
    if (!std::isfinite(p.delay_ms) || p.delay_ms < 0)
      out.push_back(what + ": delay_ms = " + num(p.delay_ms) +
                    " must be a finite number of at least 0");
    else if (delay_steps(p.delay_ms, net.dt) > kMaxDelaySteps)
      out.push_back(what + ": delay_ms = " + num(p.delay_ms) + " is longer than " +
                    std::to_string(kMaxDelaySteps) + " steps");
    ++synapses_onto[static_cast<std::size_t>(p.post)];
  }
  for (const Input& in : net.inputs) {
    const std::string what = "input " + in.name;
    if (in.post < 0 || in.post >= P) {
      out.push_back(what + ": its population is not in the network");
      continue;
    }
    synapse_problems(what, in.syn, out);
    const std::string r = rate_course_problem(in.rate);
    if (!r.empty()) out.push_back(what + ": " + r);
    ++synapses_onto[static_cast<std::size_t>(in.post)];
  }
  // Projections and inputs count towards the same limit, so it can be checked only after both
  // loops.
  for (int i = 0; i < P; ++i)
    if (synapses_onto[static_cast<std::size_t>(i)] > kMaxSynapses)
      out.push_back("population " + net.populations[static_cast<std::size_t>(i)].name + ": " +
                    std::to_string(synapses_onto[static_cast<std::size_t>(i)]) +
                    " projections and inputs end on it, at most " +
                    std::to_string(kMaxSynapses) + " may");
  return out;
}

}  // namespace rdsim::net
