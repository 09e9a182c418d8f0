// Parameter files: save and load round trips, the shipped examples, and refusals that change
// nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "correspond/StartedPanel.h"
#include "model/Model.h"
#include "support/TestSupport.h"
#include "ui/correspond/Correspond.h"
#include "files/ParamFile.h"

namespace rdsim {
namespace {

using test::Started;

// Everything a parameter set decides, with the controls' shown texts.
struct Snapshot {
  std::string type;
  std::vector<double> values;
  std::vector<std::string> texts;
  std::vector<bool> boxes;
  int n_steps, TVD_on, rest_mode;
  bool fix_threshold, without_A, without_F;
  double EK, EKA, EKM, EAHP, V_shift, n_reset, gL;
  DirectSettings direct;
  HazardNoise shown_noise, model_noise;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Model& m, const Panel& p) {
  Snapshot s{m.HH_type, {}, {}, {}, m.n_steps, m.TVD_on, m.rest_mode, m.fix_threshold,
             m.without_A, m.without_F, m.EK, m.EKA, m.EKM, m.EAHP, m.V_shift, m.n_reset, m.gL, p.direct(),
             p.hazard_noise(), m.hazard_noise};
  for (const ControlEntry& c : control_table()) {
    s.values.push_back(c.get(m));
    s.texts.push_back(p.text(c.id));
  }
  for (const BoxEntry& b : box_table()) s.boxes.push_back(p.checked(b.id));
  return s;
}

// The controls as "word=value [text]", then the rest, for a failure message.
void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << s.type;
  for (std::size_t i = 0; i < s.values.size(); ++i)
    *os << " " << control_table()[i].word << "=" << s.values[i]
        << (i < s.texts.size() ? " [" + s.texts[i] + "]" : std::string());
  *os << " boxes";
  for (const bool b : s.boxes) *os << " " << b;
  *os << " n_steps=" << s.n_steps << " TVD_on=" << s.TVD_on << " rest_mode=" << s.rest_mode
      << " EK=" << s.EK << " gL=" << s.gL << " direct=" << s.direct.neurons << "/" << s.direct.seed;
}

// Values typed with more decimals than the controls show, and options changed: a file keeps
// exactly what the next run takes (a run starts by writing every parameter into its control,
// which rounds a value typed with more decimals than the control shows).
TEST(ParamFile, SaveThenLoadGivesTheSameParametersForEveryType) {
  for (const char* type : kTypeNames) {
    SCOPED_TRACE(type);
    Started a;
    ASSERT_TRUE(select_neuron_type(a.m, a.p, type));
    a.p.set_checked(Box::FixThreshold, true);
    a.p.set_checked(Box::WithoutA, true);
    a.p.set_checked(Box::TVD, false);
    const std::pair<Ctl, const char*> edits[] = {
        {Ctl::dt, "0.05"},       {Ctl::t_end, "300"},     {Ctl::I_ind, "37.5"},
        {Ctl::nu_ind, "12.25"},  {Ctl::t_ind, "7.125"},   {Ctl::Square, "61.237"},
        {Ctl::tau_m, "9.87654"}, {Ctl::Vrest, "-66.666"}, {Ctl::Vreset, "-51.3"},
        {Ctl::gAHP, "0.123"},    {Ctl::gKM, "1e-3"},      {Ctl::gK, "2.5"},
        {Ctl::gKA, "0"},         {Ctl::C_membr, "0.8125"}, {Ctl::Nts, "600"},
        {Ctl::ts_end, "77.7"},   {Ctl::ThrCorr, "-1.1"},  {Ctl::sgm_V, "1.3"},
        {Ctl::min_dVdt, "0.07"}};
    for (const auto& [c, text] : edits) a.p.set_text(c, text);
    a.p.set_text(Ctl::tau_m, "0");  // refused: tau_m keeps 9.87654 ms
    a.m.gKA = 0.1204;                // a value no text shows exactly
    ASSERT_EQ(a.m.Nts, 500);
    ASSERT_EQ(a.m.n_steps, 6000);

    const std::string saved = param_file_to_json(a.m, a.p);
    Started b;
    load_param_text(b.m, b.p, saved, "round-trip.json");
    show_parameters(a.m, a.p);  // as the next run starts
    show_parameters(b.m, b.p);
    Snapshot sa = snapshot(a.m, a.p), sb = snapshot(b.m, b.p);
    // The texts differ where a's control shows what the file cannot keep (a capped Nts);
    // everything else is equal.
    sa.texts.clear();
    sb.texts.clear();
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(b.m.tau_m, 9.88 / 1000);  // the refused text left 9.87654, shown as 9.88
    EXPECT_EQ(b.m.gKA, 0.12);           // shown with two decimals
    EXPECT_EQ(b.m.min_dVdt_shown, 0.07);
    EXPECT_EQ(b.p.error(Ctl::tau_m), "");
    // Saving again writes the same file.
    EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
  }
}

TEST(ParamFile, TheFormatIsReadable) {
  Started s;
  const std::string text = param_file_to_json(s.m, s.p);
  for (const char* part :
       {"\"format_version\": 1", "\"type\": \"Tarn\"", "\"dt\": 0.1,", "\"t_end\": 100,",
        "\"C_membr\": 0.7,", "\"Vrest\": -65.7,", "\"Nts\": 100,", "\"min_dVdt\": 0.05", "\"fix_threshold\": false",
        "\"TVD\": true"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// The examples hold each type's defaults as the parameters window shows them: loading one
// equals picking the type from the menu and typing every shown text again (picking a type
// keeps a preset's exact value where the shown text does not change), and saving then writes
// the file again byte for byte. The Tarn example is the start-up state itself.
TEST(ParamFile, ExamplesAreTheTypesDefaultsAsShown) {
  for (const char* type : kTypeNames) {
    SCOPED_TRACE(type);
    const std::string path = std::string(RDSIM_SOURCE_DIR "/examples/") + type + ".json";
    Started menu;
    ASSERT_TRUE(select_neuron_type(menu.m, menu.p, type));
    for (const ControlEntry& c : control_table()) menu.p.enter_text(c.id, menu.p.text(c.id));
    Started loaded;
    load_param_file(loaded.m, loaded.p, path);
    EXPECT_EQ(snapshot(loaded.m, loaded.p), snapshot(menu.m, menu.p));
    EXPECT_EQ(param_file_to_json(loaded.m, loaded.p), test::read_file(path));
    if (std::string(type) == "Tarn") {
      const Started start;
      EXPECT_EQ(snapshot(loaded.m, loaded.p), snapshot(start.m, start.p));
    }
  }
}

TEST(ParamFile, KeysLeftOutHaveTheirStartUpValues) {
  Started s;
  s.p.set_text(Ctl::t_end, "250");  // not part of a preset: back to its start-up value
  s.p.set_checked(Box::FixThreshold, true);
  load_param_text(s.m, s.p,
                  R"({"format_version": 1, "type": "Chow", "controls": {"I_ind": 300}})", "x");
  Started menu;
  select_neuron_type(menu.m, menu.p, "Chow");
  menu.p.set_text(Ctl::I_ind, "300");
  EXPECT_EQ(snapshot(s.m, s.p), snapshot(menu.m, menu.p));
  EXPECT_EQ(s.p.text(Ctl::t_end), "100");
  EXPECT_FALSE(s.p.checked(Box::FixThreshold));
}

// A value typed over a text that already shows it still reaches the parameter.
TEST(ParamFile, LoadingTypesEvenAnUnchangedText) {
  Started s;
  s.p.set_text(Ctl::I_ind, "13");
  s.m.I_ind = 13.4;  // shown as "13" (as after a run rounded nothing)
  load_param_text(s.m, s.p,
                  R"({"format_version": 1, "type": "Tarn", "controls": {"I_ind": 13}})", "x");
  EXPECT_EQ(s.p.text(Ctl::I_ind), "13");
  EXPECT_EQ(s.m.I_ind, 13);
}

TEST(ParamFile, RefusedFilesChangeNothing) {
  struct Case {
    const char* what;
    std::string text;
    const char* key;      // "" none
    const char* problem;  // part of the message
  };
  const std::string head = R"({"format_version": 1, "type": "Calmar", )";
  const Case cases[] = {
      {"empty", "", "", "not valid JSON"},
      {"cut short", head, "", "not valid JSON"},
      {"not an object", "[1, 2]", "", "must be an object"},
      {"comment", "{\"format_version\": 1, /* x */ \"type\": \"Tarn\"}", "", "not valid JSON"},
      {"no version", R"({"type": "Tarn"})", "format_version", "is missing"},
      {"no type", R"({"format_version": 1})", "type", "is missing"},
      {"later version", R"({"format_version": 2, "type": "Tarn"})", "format_version",
       "version 2 is not known"},
      {"version as text", R"({"format_version": "1", "type": "Tarn"})", "format_version",
       "whole number"},
      {"unknown type", R"({"format_version": 1, "type": "tarn"})", "type",
       "\"tarn\" is not a neuron type"},
      {"unknown key", head + R"("speed": 3})", "speed", "is not a key"},
      {"unknown control", head + R"("controls": {"C_membr": 1, "T_end": 5}})", "controls.T_end",
       "is not a control"},
      {"out of domain", head + R"("controls": {"I_ind": 300, "C_membr": 0}})",
       "controls.C_membr", "C_membr must be > 0"},
      {"negative conductance", head + R"("controls": {"gK": -1}})", "controls.gK",
       "gK must be >= 0"},
      {"value as text", head + R"("controls": {"C_membr": "0.75"}})", "controls.C_membr",
       "must be a number, not a text"},
      {"value as null", head + R"("controls": {"dt": null}})", "controls.dt", "must be a number"},
      {"value as boolean", head + R"("controls": {"Nts": true}})", "controls.Nts",
       "must be a number"},
      {"huge number", head + R"("controls": {"I_ind": 1e999}})", "", "number overflow"},
      {"controls not an object", head + R"("controls": [1]})", "controls", "must be an object"},
      {"unknown box", head + R"("check_boxes": {"without_B": true}})", "check_boxes.without_B",
       "is not a check box"},
      {"box as number", head + R"("check_boxes": {"TVD": 1}})", "check_boxes.TVD",
       "must be true or false"},
      {"repeated key", head + R"("controls": {"gK": 1, "gK": 2}})", "controls.gK",
       "appears twice"},
      {"deep", head + R"("controls": {"gK": [[[[[[[[[[1]]]]]]]]]]}})", "", "nested deeper"},
      {"direct not an object", head + R"("direct_simulation": 1000})", "direct_simulation",
       "must be an object"},
      {"direct unknown key", head + R"("direct_simulation": {"n": 10}})", "direct_simulation.n",
       "is not a setting"},
      {"N negative", head + R"("direct_simulation": {"N": -1}})", "direct_simulation.N",
       "must be 0 (off) to 1000000, not -1"},
      {"N too large", head + R"("direct_simulation": {"N": 1000001}})", "direct_simulation.N",
       "not 1000001"},
      {"N beyond 64 bits", head + R"("direct_simulation": {"N": 18446744073709551615}})",
       "direct_simulation.N", "must be 0 (off)"},
      {"N fractional", head + R"("direct_simulation": {"N": 1.5}})", "direct_simulation.N",
       "whole number, not a number"},
      {"N as text", head + R"("direct_simulation": {"N": "10"}})", "direct_simulation.N",
       "whole number, not a text"},
      {"seed negative", head + R"("direct_simulation": {"N": 10, "seed": -3}})",
       "direct_simulation.seed", "must be 0 to 18446744073709551615"},
      {"seed beyond 64 bits", head + R"("direct_simulation": {"seed": 18446744073709551616}})",
       "direct_simulation.seed", "whole number"},
      // the JSON reader would take the text before a NUL byte and stop there
      {"NUL after the object", std::string(R"({"format_version": 1, "type": "Tarn"})") +
                                   std::string(1, '\0') + "garbage",
       "", "holds a NUL byte (at byte 38)"},
      {"NUL inside", std::string("{\"format_version\": 1,") + std::string(1, '\0') + "}", "",
       "NUL byte"},
      {"larger than any parameter file", head + std::string(1 << 20, ' ') + "}", "",
       "is too large for a parameter file"},
      {"noise scale unknown", head + R"("hazard_noise": "sqrt_k"})", "hazard_noise",
       "\"sqrt_k\" is not a noise scale (\"k\" or \"sqrt-k\")"},
      {"noise scale as boolean", head + R"("hazard_noise": true})", "hazard_noise",
       "must be a text, not true/false"},
      {"hazard unknown", head + R"("hazard": "Refined"})", "hazard",
       "\"Refined\" is not a hazard (\"described\" or \"refined\")"},
      {"hazard as number", head + R"("hazard": 1})", "hazard", "must be a text, not a number"},
      {"synaptic noise unknown", head + R"("synaptic_noise": "poisson"})", "synaptic_noise",
       "\"poisson\" is not a synaptic noise (\"off\" or \"diffusion\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started s;
    s.p.set_text(Ctl::gKA, "1.234");
    s.p.set_checked(Box::WithoutF, true);
    s.p.set_direct({300, 5});
    s.p.set_hazard_noise(HazardNoise::SqrtK);
    const Snapshot before = snapshot(s.m, s.p);
    try {
      load_param_text(s.m, s.p, c.text, "my params.json");
      ADD_FAILURE() << "loaded";
    } catch (const ParamFileError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Parameter file \"my params.json\": ", 0), 0u) << what;
      EXPECT_EQ(e.file(), "my params.json");
      EXPECT_EQ(e.key(), c.key) << what;
      EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
    EXPECT_EQ(snapshot(s.m, s.p), before);
  }
}

// The direct simulation's settings go into a file only when they are not the defaults; a file
// without them (every file written before they existed) loads N = 0 and seed 1.
TEST(ParamFile, DirectSimulationSettings) {
  Started a;
  const std::string plain = param_file_to_json(a.m, a.p);
  EXPECT_EQ(plain.find("direct_simulation"), std::string::npos);
  a.p.set_direct({250000, 18446744073709551615ull});
  const std::string saved = param_file_to_json(a.m, a.p);
  EXPECT_NE(saved.find(R"("direct_simulation": {
    "N": 250000,
    "seed": 18446744073709551615
  })"), std::string::npos) << saved;

  Started b;
  load_param_text(b.m, b.p, saved, "direct.json");
  EXPECT_EQ(b.p.direct(), (DirectSettings{250000, 18446744073709551615ull}));
  EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
  load_param_text(b.m, b.p, plain, "plain.json");
  EXPECT_EQ(b.p.direct(), DirectSettings{});
  load_param_text(b.m, b.p, R"({"format_version": 1, "type": "Tarn", "direct_simulation": {"seed": 0}})",
                  "seed only");
  EXPECT_EQ(b.p.direct(), (DirectSettings{0, 0}));
  load_param_text(b.m, b.p, R"({"format_version": 1, "type": "Tarn", "direct_simulation": {"N": 1000000}})",
                  "N only");
  EXPECT_EQ(b.p.direct(), (DirectSettings{1000000, 1}));
}

// The hazard's noise scale is written only when it is sqrt-k; a file without it (every file
// written before it existed) loads the default, whatever was set before.
TEST(ParamFile, HazardNoiseScale) {
  Started a;
  const std::string plain = param_file_to_json(a.m, a.p);
  EXPECT_EQ(plain.find("hazard_noise"), std::string::npos);
  a.p.set_hazard_noise(HazardNoise::SqrtK);
  EXPECT_EQ(a.m.hazard_noise, HazardNoise::SqrtK);
  const std::string saved = param_file_to_json(a.m, a.p);
  EXPECT_NE(saved.find(R"("hazard_noise": "sqrt-k")"), std::string::npos) << saved;

  Started b;
  load_param_text(b.m, b.p, saved, "sqrt-k.json");
  EXPECT_EQ(b.p.hazard_noise(), HazardNoise::SqrtK);
  EXPECT_EQ(b.m.hazard_noise, HazardNoise::SqrtK);
  EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
  load_param_text(b.m, b.p, plain, "plain.json");
  EXPECT_EQ(b.p.hazard_noise(), HazardNoise::K);
  EXPECT_EQ(b.m.hazard_noise, HazardNoise::K);
  load_param_text(b.m, b.p, R"({"format_version": 1, "type": "Chow", "hazard_noise": "sqrt-k"})", "f");
  EXPECT_EQ(b.m.hazard_noise, HazardNoise::SqrtK);
  load_param_text(b.m, b.p, R"({"format_version": 1, "type": "Chow", "hazard_noise": "k"})", "f");
  EXPECT_EQ(b.m.hazard_noise, HazardNoise::K);
}

// How the neurons start: written only when they do not start at rest, loaded back exactly
// (potentials in mV), refused with the key and the reason when it cannot be drawn; the text form
// of rdsim-batch and Python names the same states.
TEST(ParamFile, InitialState) {
  Started a;
  const std::string plain = param_file_to_json(a.m, a.p);
  EXPECT_EQ(plain.find("initial_state"), std::string::npos);
  for (const char* typed : {"uniform:-60:-50", "normal:-57.3:2.1"}) {
    InitialPotentials p;
    ASSERT_EQ(initial_state_from_text(typed, p), "");
    a.m.initial = p;
    const std::string saved = param_file_to_json(a.m, a.p);
    EXPECT_NE(saved.find(std::string(R"("state": ")") + initial_state_name(p.state)), std::string::npos) << saved;
    Started b;
    load_param_text(b.m, b.p, saved, "spread.json");
    EXPECT_EQ(b.m.initial, p);
    EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
    InitialPotentials again;
    EXPECT_EQ(initial_state_from_text(initial_state_text(p), again), "");
    EXPECT_EQ(again, p);
    load_param_text(b.m, b.p, plain, "plain.json");
    EXPECT_EQ(b.m.initial, InitialPotentials{});
  }
  EXPECT_EQ(initial_state_text(InitialPotentials{InitialState::Uniform, -0.06, -0.05}), "uniform:-60:-50");

  const std::pair<const char*, const char*> refused[] = {
      {R"({"state": "uniform", "low_mV": -50, "high_mV": -60})", "low_mV -50 is above high_mV -60"},
      {R"({"state": "normal", "mean_mV": -50, "sd_mV": -1})", "sd_mV -1 must be at least 0"},
      {R"({"state": "normal", "mean_mV": -50})", "initial_state.sd_mV: is missing"},
      {R"({"state": "uniform", "low_mV": -60, "high_mV": "x"})", "initial_state.high_mV: must be a number"},
      {R"({"state": "uniform", "low_mV": -60, "high_mV": -50, "sd_mV": 1})", "initial_state.sd_mV: is not a key"},
      {R"({"state": "spread"})", "initial_state.state: must be \"rest\", \"uniform\" or \"normal\""},
      {R"({"low_mV": -60})", "initial_state.state: is missing"},
      {R"("uniform")", "initial_state: must be an object"},
  };
  for (const auto& [value, says] : refused) {
    Started c;
    const std::string text = std::string(R"({"format_version": 1, "type": "Passive", "initial_state": )") + value + "}";
    try {
      load_param_text(c.m, c.p, text, "f.json");
      ADD_FAILURE() << value;
    } catch (const ParamFileError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
  const std::pair<const char*, const char*> texts[] = {
      {"uniform:-60", "uniform takes two potentials"}, {"normal:a:1", "normal takes two potentials"},
      {"spread:1:2", "is not an initial state"},       {"rest:1", "rest takes no potentials"},
      {"uniform:-50:-60", "is above"},                  {"normal:-50:-2", "must be at least 0"},
  };
  for (const auto& [text, says] : texts) {
    InitialPotentials out;
    EXPECT_NE(initial_state_from_text(text, out).find(says), std::string::npos) << text;
    EXPECT_EQ(out, InitialPotentials{});
  }
}

// The hazard and the synaptic noise, as the noise scale: written only when not the default,
// loaded again as saved; a file without them loads the defaults whatever was set before.
TEST(ParamFile, HazardAndSynapticNoise) {
  Started a;
  const std::string plain = param_file_to_json(a.m, a.p);
  EXPECT_EQ(plain.find("\"hazard\""), std::string::npos);
  EXPECT_EQ(plain.find("synaptic_noise"), std::string::npos);
  a.p.set_hazard_form(HazardForm::Refined);
  a.p.set_synaptic_noise(SynapticNoise::Diffusion);
  EXPECT_EQ(a.m.hazard, HazardForm::Refined);
  EXPECT_EQ(a.m.synaptic_noise, SynapticNoise::Diffusion);
  const std::string saved = param_file_to_json(a.m, a.p);
  EXPECT_NE(saved.find(R"("hazard": "refined")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("synaptic_noise": "diffusion")"), std::string::npos) << saved;

  Started b;
  load_param_text(b.m, b.p, saved, "refined.json");
  EXPECT_EQ(b.p.hazard_form(), HazardForm::Refined);
  EXPECT_EQ(b.m.hazard, HazardForm::Refined);
  EXPECT_EQ(b.m.synaptic_noise, SynapticNoise::Diffusion);
  EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
  load_param_text(b.m, b.p, plain, "plain.json");
  EXPECT_EQ(b.m.hazard, HazardForm::Described);
  EXPECT_EQ(b.m.synaptic_noise, SynapticNoise::Off);
}

// "Start from the last run's end": written only when unticked; a file without the key (every
// file written before it existed) loads it ticked, whatever was set before; anything but true
// or false is refused, changing nothing.
TEST(ParamFile, ContinueRuns) {
  Started a;
  EXPECT_TRUE(a.p.continue_runs());
  const std::string plain = param_file_to_json(a.m, a.p);
  EXPECT_EQ(plain.find(kContinueRuns.word), std::string::npos) << plain;
  a.p.set_continue_runs(false);
  const std::string saved = param_file_to_json(a.m, a.p);
  EXPECT_NE(saved.find(R"("continue_runs": false)"), std::string::npos) << saved;

  Started b;
  load_param_text(b.m, b.p, saved, "fresh.json");
  EXPECT_FALSE(b.p.continue_runs());
  EXPECT_EQ(param_file_to_json(b.m, b.p), saved);
  load_param_text(b.m, b.p, plain, "plain.json");
  EXPECT_TRUE(b.p.continue_runs());
  b.p.set_continue_runs(false);
  for (const char* bad : {R"("continue_runs": 0)", R"("continue_runs": "false")", R"("continue_runs": null)"}) {
    SCOPED_TRACE(bad);
    const std::string text = R"({"format_version": 1, "type": "Chow", )" + std::string(bad) + "}";
    try {
      load_param_text(b.m, b.p, text, "bad.json");
      ADD_FAILURE() << "taken";
    } catch (const ParamFileError& e) {
      EXPECT_EQ(e.key(), "continue_runs");
      EXPECT_NE(std::string(e.what()).find("must be true or false"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(b.p.continue_runs());
    EXPECT_EQ(b.m.HH_type, "Tarn");
  }
  // undo and redo give it back with the rest of what the panel shows
  const Panel::State unticked = b.p.state();
  b.p.set_continue_runs(true);
  b.p.set_state(unticked);
  EXPECT_FALSE(b.p.continue_runs());
}

TEST(ParamFile, LongKeysAreClippedInTheMessage) {
  Started s;
  const std::string key(100000, 'k');
  try {
    load_param_text(s.m, s.p, R"({"format_version": 1, "type": "Tarn", ")" + key + R"(": 1})", "f");
    ADD_FAILURE() << "loaded";
  } catch (const ParamFileError& e) {
    EXPECT_EQ(e.key(), key);
    EXPECT_LT(std::string(e.what()).size(), 200u);
    EXPECT_NE(std::string(e.what()).find("...: is not a key"), std::string::npos) << e.what();
  }
}

// Only a regular file of at most 1 MiB is read; anything else is refused at once (a FIFO
// without a writer, a device that never ends), naming the reason.
TEST(ParamFile, FilesThatCannotBeReadOrWritten) {
  test::ScopedWorkDir wd;
  std::filesystem::create_directory("folder.json");
  ASSERT_EQ(::mkfifo("fifo.json", 0600), 0);
  test::write_file("huge.json", std::string((1 << 20) + 1, ' '));
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"missing.json", "Parameter file \"missing.json\": cannot be opened: No such file or directory"},
      {"folder.json", "Parameter file \"folder.json\": is not a regular file"},
      {"fifo.json", "Parameter file \"fifo.json\": is not a regular file"},
      {"/dev/zero", "Parameter file \"/dev/zero\": is not a regular file"},
      {"huge.json", "Parameter file \"huge.json\": is too large for a parameter file"},
  };
  Started s;
  const Snapshot before = snapshot(s.m, s.p);
  for (const Case& c : cases) {
    try {
      load_param_file(s.m, s.p, c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const ParamFileError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(snapshot(s.m, s.p), before);
  EXPECT_THROW(save_param_file("no-such-dir/p.json", s.m, s.p), ParamFileError);

  save_param_file("p.json", s.m, s.p);
  EXPECT_EQ(test::read_file("p.json"), param_file_to_json(s.m, s.p));
  Started t;
  select_neuron_type(t.m, t.p, "Passive");
  load_param_file(t.m, t.p, "p.json");
  EXPECT_EQ(snapshot(t.m, t.p), before);
}

}  // namespace
}  // namespace rdsim
