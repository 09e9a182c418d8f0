// Random parameter soak: draws parameter sets over the controls' domains, for every neuron type
// and option, runs each briefly as the batch program would (texts typed into the controls, then
// "Run"), and checks that every run either completes with finite, non-negative rates (rounding
// down to -1e-6 Hz allowed) or ends with a clear report (a refusal, a floating-point fault, a
// data-file error). Values at the domains' edges are drawn as well as values just outside them;
// a text outside its control's domain must be refused before anything runs, with a message
// that names the control and its domain, and the window's control must refuse it too. Anything
// else - another exception, a rate that is not finite or negative, a profile that is not finite
// after a completed run, an empty or unclear report, a value taken outside its domain or refused
// inside it - is a failure; the sanitizer build turns memory errors and undefined behaviour into
// failures too.
//   rdsim_soak [--runs N] [--seed S] [--seconds T] [--data DIR] [--verbose]
// Run k uses the seed S + k, so a failing run is reproduced alone with --seed S+k --runs 1; its
// parameters are printed as an rdsim-batch command line.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"

namespace {

using rdsim::Box;
using rdsim::Ctl;

constexpr int kMaxSteps = 300;         // per run, so that a run stays short
constexpr double kLowestRate = -1e-6;  // Hz: rounding below 0 that a run may report

// A text for a control, and whether the control must refuse it.
struct DrawnText {
  Ctl ctl;
  std::string text;
  bool outside = false;  // outside the control's domain or not a plain decimal number
};

struct Drawn {
  std::string type;
  bool boxes[rdsim::kBoxCount] = {};
  std::vector<DrawnText> texts;
  int runs = 1;
};

std::string text_of(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string command_line(const Drawn& d) {
  std::string s = "rdsim-batch --type " + d.type;
  const char* flags[] = {" --fix-threshold", " --without-f", " --without-a"};
  for (int b = 0; b < 3; ++b)
    if (d.boxes[b]) s += flags[b];
  s += d.boxes[3] ? " --tvd 1" : " --tvd 0";
  for (const DrawnText& t : d.texts)
    s += std::string(" --set '") + rdsim::control_entry(t.ctl).word + "=" + t.text + "'";
  if (d.runs > 1) s += " --runs " + std::to_string(d.runs);
  return s;
}

template <std::size_t N>
const char* pick(std::mt19937_64& rng, const std::array<const char*, N>& texts) {
  return texts[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Whether a positive control takes the number of `text` as 0: the control keeps its decimals,
// and a value that rounds to 0 there lies outside its domain.
bool rounds_to_zero(const rdsim::ControlEntry& s, const std::string& text) {
  if (s.domain != rdsim::Domain::Positive) return false;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", s.decimals, std::strtod(text.c_str(), nullptr));
  return std::strtod(buf, nullptr) == 0;
}

// A text for control s, drawn over its domain from the value it shows now: mostly near that
// value, often over many decades, sometimes at an edge of the domain (the smallest and largest
// doubles, 0, the smallest step the control shows) and sometimes just outside it.
DrawnText draw_text(std::mt19937_64& rng, const rdsim::ControlEntry& s, double shown) {
  using rdsim::Domain;
  std::uniform_real_distribution<double> u(0, 1);
  const bool any_sign = s.domain == Domain::Finite;
  const double scale = shown != 0 ? std::fabs(shown) : 1;
  const double sign = shown < 0 ? -1 : 1;
  const double kind = u(rng);
  DrawnText t{s.id, "", false};
  if (kind < 0.90) {
    double v = kind < 0.55 ? sign * scale * std::pow(10, u(rng) * 2 - 1)  // within 10x
                           : sign * std::pow(10, u(rng) * 12 - 6);        // 1e-6 .. 1e6
    if (any_sign && u(rng) < 0.2) v = -v;
    if (!any_sign) v = std::fabs(v);
    if (s.id == Ctl::Nts) v = std::floor(v);
    if (s.domain == Domain::Positive && !(v > 0)) v = std::pow(10, -s.decimals);
    t.text = text_of(v);
    t.outside = rounds_to_zero(s, t.text);
    return t;
  }
  const std::string step = text_of(std::pow(10, -s.decimals));  // the smallest step shown
  if (kind < 0.975) {  // at an edge, inside
    static constexpr std::array<const char*, 5> kPositiveEdges = {
        "4.9406564584124654e-324", "2.2250738585072014e-308", "1e-300", "1e300",
        "1.7976931348623157e308"};
    static constexpr std::array<const char*, 6> kFiniteEdges = {
        "-1.7976931348623157e308", "-1e300", "0", "-0", "1e300", "1.7976931348623157e308"};
    if (s.domain == Domain::Finite) {
      t.text = pick(rng, kFiniteEdges);
    } else if (s.domain == Domain::NonNegative && u(rng) < 0.3) {
      t.text = u(rng) < 0.5 ? "0" : "-0";
    } else {
      t.text = u(rng) < 0.2 ? step : pick(rng, kPositiveEdges);
    }
    // A value with more decimals than the field keeps is taken rounded to them (a tiny one to 0,
    // before its model value could underflow): outside the domain when that is 0 and 0 is not in it.
    t.outside = rounds_to_zero(s, t.text);
    return t;
  }
  // Just outside: below the domain's lower edge, or beyond the doubles, or not a number.
  t.outside = true;
  static constexpr std::array<const char*, 4> kNoNumber = {"1e309", "-1.8e308", "inf", "nan"};
  static constexpr std::array<const char*, 3> kBelowZero = {"-4.9406564584124654e-324", "-1e-300",
                                                            "-1"};
  const double where = u(rng);
  if (s.domain == Domain::Finite || where < 0.25)
    t.text = pick(rng, kNoNumber);
  else if (s.domain == Domain::Positive && where < 0.5)
    t.text = u(rng) < 0.5 ? "0" : "-0";
  else
    t.text = u(rng) < 0.3 ? "-" + step : pick(rng, kBelowZero);
  return t;
}

Drawn draw(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Drawn d;
  d.type = rdsim::kTypeNames[std::uniform_int_distribution<int>(0, 4)(rng)];
  for (bool& b : d.boxes) b = u(rng) < 0.5;
  d.runs = u(rng) < 0.1 ? 2 : 1;

  // What the controls show for the type, as the draws start from there.
  auto m = std::make_unique<rdsim::Model>();
  rdsim::load_defaults(*m);
  rdsim::Panel panel(*m);
  rdsim::show_parameters(*m, panel);
  rdsim::select_neuron_type(*m, panel, d.type);
  double dt_ms = panel.value(Ctl::dt);
  for (const rdsim::ControlEntry& s : rdsim::control_table()) {
    if (s.id == Ctl::t_end || u(rng) >= 0.35) continue;
    DrawnText t = draw_text(rng, s, panel.value(s.id));
    double v = 0;
    if (s.id == Ctl::dt && !t.outside && rdsim::parse_strict_number(t.text, v)) dt_ms = v;
    d.texts.push_back(std::move(t));
  }
  // A short run: at most kMaxSteps steps of the dt drawn (t_end last, after dt); t_end is
  // sometimes drawn over its domain too.
  if (u(rng) < 0.05) {
    d.texts.push_back(draw_text(rng, rdsim::control_entry(Ctl::t_end), panel.value(Ctl::t_end)));
  } else {
    const double steps = std::floor(u(rng) * kMaxSteps) + 1;
    // in whole milliseconds, the field's decimals (at least 1 ms)
    double t_end = std::round(dt_ms * steps);
    if (!std::isfinite(t_end) || t_end < 1) t_end = 1;
    d.texts.push_back({Ctl::t_end, text_of(t_end)});
  }
  return d;
}

// Whether a refusal of control c's text is clear: it names the control and says what is wrong
// (the domain, or that the text is not a plain decimal number).
bool clear_refusal(Ctl c, const std::string& why) {
  const rdsim::ControlEntry& s = rdsim::control_entry(c);
  const std::string domain = s.domain == rdsim::Domain::Finite ? "a finite number"
                                                                : rdsim::domain_text(s.domain);
  return why.starts_with(s.word) && (why.find("must be " + domain) != std::string::npos ||
                                     why.find("is not a plain decimal number") != std::string::npos ||
                                     why.find("is too close to 0 for the model") != std::string::npos);
}

class Checker : public rdsim::RunHooks {
 public:
  explicit Checker(rdsim::Panel& p) : panel_(p) {}
  void show_parameters(rdsim::Model& m) override { rdsim::show_parameters(m, panel_); }
  void plot_time_point(rdsim::Model& m) override {
    ++points;
    if (!std::isfinite(m.nu) || m.nu < kLowestRate) {
      if (problem.empty())
        problem =
            "step " + std::to_string(m.step_count) + " reported nu = " + text_of(m.nu) + " Hz";
    }
  }
  long points = 0;
  std::string problem;

 private:
  rdsim::Panel& panel_;
};

std::string first_line(const char* s) {
  std::string t(s);
  return t.substr(0, t.find('\n'));
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  std::uint64_t seed = 1;
  double seconds = 0;  // 0: no limit
  std::string data_dir;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rdsim_soak: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--runs")
      runs = std::atol(next());
    else if (a == "--seed")
      seed = std::strtoull(next(), nullptr, 10);
    else if (a == "--seconds")
      seconds = std::atof(next());
    else if (a == "--data")
      data_dir = next();
    else if (a == "--verbose")
      verbose = true;
    else {
      std::fprintf(
          stderr,
          "usage: rdsim_soak [--runs N] [--seed S] [--seconds T] [--data DIR] [--verbose]\n");
      return 2;
    }
  }
  if (data_dir.empty()) data_dir = RDSIM_SOURCE_DIR "/data";

  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, long> outcomes;
  long done = 0, failures = 0, points = 0;
  // A failure is printed with the command that repeats it; other outcomes only when verbose.
  const auto tell = [&](long k, const Drawn& d, const std::string& outcome, const std::string& failure) {
    if (!failure.empty()) {
      ++failures;
      std::printf("FAILURE in run %ld (--seed %llu --runs 1): %s\n  %s\n", k,
                  static_cast<unsigned long long>(seed + static_cast<std::uint64_t>(k)),
                  failure.c_str(), command_line(d).c_str());
    } else if (verbose) {
      std::printf("run %ld: %s\n  %s\n", k, outcome.c_str(), command_line(d).c_str());
    }
  };
  for (long k = 0; k < runs; ++k) {
    if (seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
      break;
    const Drawn d = draw(seed + static_cast<std::uint64_t>(k));
    auto model = std::make_unique<rdsim::Model>();
    rdsim::Model& m = *model;
    m.data_dir = data_dir;
    rdsim::load_defaults(m);
    rdsim::Panel panel(m);
    rdsim::show_parameters(m, panel);
    rdsim::select_neuron_type(m, panel, d.type);
    panel.set_checked(Box::FixThreshold, d.boxes[0]);
    panel.set_checked(Box::WithoutF, d.boxes[1]);
    panel.set_checked(Box::WithoutA, d.boxes[2]);
    panel.set_checked(Box::TVD, d.boxes[3]);
    // As rdsim-batch --set: a text outside its control's domain is refused, clearly, and
    // nothing runs; the window's control refuses it too and keeps the parameter.
    std::string outcome, failure;
    for (const DrawnText& t : d.texts) {
      double shown = 0;
      const std::string why = rdsim::check_script_text(t.ctl, t.text, shown);
      if (why.empty() == t.outside) {
        failure = std::string(rdsim::control_entry(t.ctl).word) + "=" + t.text +
                  (t.outside ? " was taken, outside the control's domain"
                             : " was refused inside the control's domain: " + why);
      } else if (!why.empty()) {
        if (!clear_refusal(t.ctl, why)) failure = "unclear refusal: \"" + why + "\"";
        const bool no_number = why.find("plain decimal") != std::string::npos;
        // A window reads a text that is no number as 0; a number outside the domain it refuses.
        if (!no_number) {
          const double before = rdsim::control_entry(t.ctl).get(m);
          panel.set_text(t.ctl, t.text);
          if (panel.error(t.ctl).empty() || rdsim::control_entry(t.ctl).get(m) != before)
            failure = std::string("the window's control took ") +
                      rdsim::control_entry(t.ctl).word + "=" + t.text;
        }
        if (outcome.empty())
          outcome = no_number ? "refused before the run: not a plain decimal number"
                              : "refused before the run: outside the domain";
      }
    }
    if (!outcome.empty() || !failure.empty()) {
      ++done;
      ++outcomes[outcome.empty() ? "wrongly taken or refused" : outcome];
      tell(k, d, outcome, failure);
      continue;
    }
    for (const DrawnText& t : d.texts) panel.set_text(t.ctl, t.text);

    Checker hooks(panel);
    try {
      for (int r = 0; r < d.runs; ++r) rdsim::run_simulation(m, hooks);
      outcome = "completed";
      for (int i = 0; i <= m.Nts && failure.empty(); ++i) {
        for (const rdsim::Profile* p : {&m.ro, &m.V, &m.g_ph, &m.dVdt, &m.Hzrd, &m.VT})
          if (!std::isfinite((*p)[static_cast<std::size_t>(i)]))
            failure = "a profile is not finite at cell " + std::to_string(i);
      }
    } catch (const rdsim::RunRefused& e) {
      const std::string what = e.what();
      outcome = what.find("leak") != std::string::npos        ? "refused: negative leak"
                : what.find("cell width") != std::string::npos ? "refused: dt wider than a cell"
                : what.find("negative firing rate") != std::string::npos
                    ? "ended: negative firing rate"
                    : "refused: " + first_line(e.what());
      if (e.what()[0] == '\0') failure = "empty report";
    } catch (const rdsim::FloatingPointFault& e) {
      outcome = "fault: " + first_line(e.what());
      if (e.what()[0] == '\0') failure = "empty report";
    } catch (const rdsim::DataFileError& e) {
      outcome = "data-file error";
      failure = std::string("the shipped data files were refused: ") + e.what();
    } catch (const rdsim::ModelError& e) {
      outcome = "model error: " + first_line(e.what()).substr(0, 60);
      if (e.what()[0] == '\0') failure = "empty report";
    } catch (const std::exception& e) {
      outcome = "other exception";
      failure = std::string("an exception that is not a model error: ") + e.what();
    }
    m.hooks = nullptr;
    if (failure.empty() && !hooks.problem.empty()) failure = hooks.problem;
    ++done;
    points += hooks.points;
    ++outcomes[outcome];
    tell(k, d, outcome, failure);
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld runs (seed %llu), %ld steps, %.1f s; failures: %ld\n", done,
              static_cast<unsigned long long>(seed), points, took, failures);
  for (const auto& [what, n] : outcomes) std::printf("  %6ld  %s\n", n, what.c_str());
  return failures == 0 ? 0 : 1;
}
