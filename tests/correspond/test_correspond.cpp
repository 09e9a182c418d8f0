// The parameters window's logic: texts, handlers, check boxes, types.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/Model.h"
#include "model/Run.h"
#include "ui/correspond/Correspond.h"

namespace rdsim {
namespace {

// Records what the panel tells a window, in order.
class RecordingView : public ControlView {
 public:
  std::vector<std::pair<Ctl, std::string>> texts;
  std::vector<std::pair<Box, bool>> checks;
  std::vector<std::pair<Ctl, bool>> enables;
  std::vector<std::string> ticks;
  std::vector<std::pair<Ctl, std::string>> validity;
  std::vector<std::pair<Ctl, std::string>> roundings;
  void validity_changed(Ctl c, const std::string& error) override { validity.emplace_back(c, error); }
  void value_rounded(Ctl c, const std::string& note) override { roundings.emplace_back(c, note); }
  void text_changed(Ctl c, const std::string& text) override { texts.emplace_back(c, text); }
  void check_changed(Box b, bool on) override { checks.emplace_back(b, on); }
  void enabled_changed(Ctl c, bool on) override { enables.emplace_back(c, on); }
  void type_ticked(std::string_view type) override { ticks.emplace_back(type); }
  void clear() {
    texts.clear();
    checks.clear();
    enables.clear();
    ticks.clear();
    validity.clear();
    roundings.clear();
  }
};

// The desktop start-up: the window exists, then load_defaults and show_parameters.
struct Started {
  Model m;
  RecordingView view;
  // The panel is declared last because it is built from the model and the view's address. Members
  // are built in this order and destroyed in reverse, so both outlive it.
  Panel p{m, &view};
  Started() {
    load_defaults(m);
    show_parameters(m, p);
  }
};

TEST(Correspond, PanelStartsWithZeroTextsAndWindowOptions) {
  Model m;
  // These values differ from the ones expected below, which shows that building a panel writes to
  // the model: it clears the three flags and sets min_dVdt_shown to 0.05.
  m.fix_threshold = m.without_A = m.without_F = true;
  m.min_dVdt_shown = 7;
  Panel p(m);
  for (const ControlEntry& s : control_table()) {
    EXPECT_EQ(p.text(s.id), s.id == Ctl::min_dVdt ? "0.050" : "0") << s.name;
    EXPECT_TRUE(p.enabled(s.id)) << s.name;
  }
  for (const BoxEntry& b : box_table()) EXPECT_FALSE(p.checked(b.id)) << b.name;
  EXPECT_EQ(p.ticked_type(), "");
  EXPECT_FALSE(m.fix_threshold);
  EXPECT_FALSE(m.without_A);
  EXPECT_FALSE(m.without_F);
  EXPECT_DOUBLE_EQ(m.min_dVdt_shown, 0.05);
}

TEST(Correspond, StartUpShowsTheDefaults) {
  Started s;
  const std::vector<std::pair<Ctl, const char*>> shown = {
      {Ctl::dt, "0.1000"},   {Ctl::t_end, "100"},     {Ctl::I_ind, "500"},
      {Ctl::nu_ind, " 0"},    {Ctl::t_ind, "500"},     {Ctl::Square, "52.70"},
      {Ctl::tau_m, "14.40"}, {Ctl::Vrest, "-65.70"},  {Ctl::Vreset, "-40.00"},
      {Ctl::gAHP, "0.60"},   {Ctl::gKM, "0.76"},      {Ctl::gK, "0.76"},
      {Ctl::gKA, "4.36"},    {Ctl::C_membr, "0.70"},  {Ctl::Nts, "100"},
      {Ctl::ts_end, "100"},  {Ctl::ThrCorr, "0.00"},  {Ctl::sgm_V, "2.00"},
      {Ctl::min_dVdt, "0.050"}, {Ctl::t_ref, "1.50"}, {Ctl::finite_size, " 0"}};
  for (const auto& [c, text] : shown) EXPECT_EQ(s.p.text(c), text) << control_entry(c).name;

  // The parameters are the start values, as read back from their texts.
  const Model& m = s.m;
  EXPECT_EQ(m.n_steps, 1000);
  EXPECT_DOUBLE_EQ(m.dt, 0.0001);
  EXPECT_DOUBLE_EQ(m.t_end, 0.1);
  EXPECT_DOUBLE_EQ(m.I_ind, 500);
  EXPECT_DOUBLE_EQ(m.t_ind, 0.5);
  EXPECT_DOUBLE_EQ(m.Square, 0.000527);
  EXPECT_DOUBLE_EQ(m.tau_m, 0.0144);
  EXPECT_DOUBLE_EQ(m.Vrest, -0.0657);
  EXPECT_DOUBLE_EQ(m.Vreset, -0.04);
  EXPECT_DOUBLE_EQ(m.C_membr, 0.0007);
  EXPECT_DOUBLE_EQ(m.gKA, 4.36);
  EXPECT_DOUBLE_EQ(m.sgm_V, 0.002);
  EXPECT_EQ(m.Nts, 100);
  EXPECT_DOUBLE_EQ(m.ts_end, 0.1);
  EXPECT_EQ(m.TVD_on, 1);
  EXPECT_EQ(m.min_dVdt, 0);  // taken from the control only when a run starts
  EXPECT_DOUBLE_EQ(m.min_dVdt_shown, 0.05);

  EXPECT_EQ(s.p.ticked_type(), "Tarn");
  EXPECT_TRUE(s.p.checked(Box::TVD));
  EXPECT_FALSE(s.p.checked(Box::FixThreshold));
  EXPECT_FALSE(s.p.enabled(Ctl::Vreset));
  EXPECT_TRUE(s.p.enabled(Ctl::gAHP));

  // The window saw the tick first, then the texts in the order they are written, then the TVD
  // box.
  EXPECT_EQ(s.view.ticks, std::vector<std::string>{"Tarn"});
  const std::vector<Ctl> order = {Ctl::dt,     Ctl::Square, Ctl::ThrCorr, Ctl::t_end,
                                  Ctl::I_ind,  Ctl::nu_ind, Ctl::t_ind,   Ctl::Vrest,  Ctl::tau_m,
                                  Ctl::sgm_V,  Ctl::gAHP,   Ctl::Nts,     Ctl::ts_end,
                                  Ctl::gKM,    Ctl::Vreset, Ctl::gKA,     Ctl::gK,
                                  Ctl::C_membr, Ctl::t_ref, Ctl::finite_size};
  std::vector<Ctl> seen;
  for (const auto& t : s.view.texts) seen.push_back(t.first);
  EXPECT_EQ(seen, order);
  ASSERT_EQ(s.view.checks.size(), 1u);
  EXPECT_EQ(s.view.checks[0], std::make_pair(Box::TVD, true));
  EXPECT_EQ(s.view.enables, (std::vector<std::pair<Ctl, bool>>{{Ctl::Vreset, false}}));

  // Showing again changes nothing and tells the window nothing.
  s.view.clear();
  show_parameters(s.m, s.p);
  EXPECT_TRUE(s.view.texts.empty());
  EXPECT_TRUE(s.view.checks.empty());
  EXPECT_TRUE(s.view.ticks.empty());
}

TEST(Correspond, ParametersTakeTheirShownRoundedValue) {
  Started s;
  // The handler reads the rounded text back into the model: 12.6 is shown as "13" and I_ind
  // becomes 13. Showing parameters can therefore change them.
  s.m.gKA = 0.123;
  s.m.I_ind = 12.6;
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.p.text(Ctl::gKA), "0.12");
  EXPECT_DOUBLE_EQ(s.m.gKA, 0.12);
  EXPECT_EQ(s.p.text(Ctl::I_ind), "13");
  EXPECT_EQ(s.m.I_ind, 13);

  // A text that stays the same runs no handler: the exact value is kept.
  s.m.gKA = 0.1204;
  // 13.4 is also shown as "13", the text already there, so the handler does not run and the model
  // keeps 13.4.
  s.m.I_ind = 13.4;
  s.view.clear();
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.m.gKA, 0.1204);
  EXPECT_EQ(s.m.I_ind, 13.4);
  EXPECT_TRUE(s.view.texts.empty());
}

TEST(Correspond, EqualTextRunsNothing) {
  Started s;
  // gK is changed behind the panel's back, so the model holds 5 while the control still shows
  // "0.76". A handler that ran would put 0.76 back.
  s.m.gK = 5;
  s.view.clear();
  s.p.set_text(Ctl::gK, "0.76");
  EXPECT_EQ(s.m.gK, 5);
  EXPECT_TRUE(s.view.texts.empty());
  s.p.set_text(Ctl::gK, "0.760");  // another text of the same value is a change
  EXPECT_DOUBLE_EQ(s.m.gK, 0.76);
  ASSERT_EQ(s.view.texts.size(), 1u);
  EXPECT_EQ(s.view.texts[0].second, "0.760");
}

TEST(Correspond, HandlersDivideByTheFactor) {
  struct Case {
    Ctl c;
    const char* text;
    double Model::*field;
    double expected;
  };
  const Case cases[] = {
      {Ctl::t_end, "250", &Model::t_end, 0.25},     {Ctl::I_ind, "-20", &Model::I_ind, -20},
      {Ctl::nu_ind, "40", &Model::nu_ind, 40},      {Ctl::t_ind, "30", &Model::t_ind, 0.03},
      {Ctl::Square, "10.5", &Model::Square, 10.5e-5}, {Ctl::tau_m, "20", &Model::tau_m, 0.02},
      {Ctl::Vrest, "-70", &Model::Vrest, -0.07},    {Ctl::Vreset, "-55.5", &Model::Vreset, -0.0555},
      {Ctl::gAHP, "1.5", &Model::gAHP, 1.5},        {Ctl::gKM, "0.25", &Model::gKM, 0.25},
      {Ctl::gK, "3", &Model::gK, 3},                {Ctl::gKA, "2.5", &Model::gKA, 2.5},
      {Ctl::C_membr, "1", &Model::C_membr, 0.001},  {Ctl::ts_end, "50", &Model::ts_end, 0.05},
      {Ctl::ThrCorr, "-3", &Model::ThrCorr, -0.003}, {Ctl::sgm_V, "1.5", &Model::sgm_V, 0.0015},
      {Ctl::min_dVdt, "0.2", &Model::min_dVdt_shown, 0.2}, {Ctl::t_ref, "5", &Model::t_ref, 0.005},
      {Ctl::t_ref, "0", &Model::t_ref, 0},
  };
  for (const Case& k : cases) {
    Started s;
    s.p.set_text(k.c, k.text);
    EXPECT_DOUBLE_EQ(s.m.*k.field, k.expected) << control_entry(k.c).name << " \"" << k.text << '"';
    EXPECT_EQ(s.p.text(k.c), k.text);
  }
}

// Texts outside a control's domain are kept as typed, run no handler, and mark the control.
TEST(Correspond, RefusedTextsKeepTheParameter) {
  struct Case {
    Ctl c;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {Ctl::dt, "0", "dt must be > 0"},          {Ctl::dt, "", "dt: an empty field is not a number"},
      {Ctl::t_end, "-50", "t_end must be > 0"}, {Ctl::Square, "0", "Square must be > 0"},
      // a run of no time, a phase space of no cells or of no width: each ran as something else
      {Ctl::t_end, "0", "t_end must be > 0"}, {Ctl::Nts, "0", "Nts must be > 0"},
      {Ctl::ts_end, "0", "ts_end must be > 0"},
      // a value that the control's decimals round out of its domain, as the rounded one would be
      {Ctl::t_end, "0.44", "t_end keeps 0 decimals: 0.44 \u2192 0, and t_end must be > 0"},
      {Ctl::Nts, "0.4", "Nts keeps 0 decimals: 0.4 \u2192 0, and Nts must be > 0"},
      {Ctl::C_membr, "0.004", "C_membr keeps 2 decimals: 0.004 \u2192 0.00, and C_membr must be > 0"},
      {Ctl::dt, "0.00004", "dt keeps 4 decimals: 4e-05 \u2192 0.0000, and dt must be > 0"},
      {Ctl::Square, "", "Square: an empty field is not a number"},   {Ctl::tau_m, "-1", "tau_m must be > 0"},
      {Ctl::C_membr, "0", "C_membr must be > 0"}, {Ctl::C_membr, "abc", "C_membr: \"abc\" is not a number"},
      // texts that are no number are refused also where 0 is in the domain
      {Ctl::min_dVdt, "", "min_dVdt: an empty field is not a number"},
      {Ctl::gKA, "", "gKA: an empty field is not a number"},
      {Ctl::t_end, "abc", "t_end: \"abc\" is not a number"},
      {Ctl::Vrest, "", "Vrest: an empty field is not a number"},
      {Ctl::I_ind, "1,5", "I_ind: \"1,5\" is not a number: use a point as the decimal separator"},
      {Ctl::sgm_V, "-0.01", "sgm_V must be >= 0"}, {Ctl::gAHP, "-0.1", "gAHP must be >= 0"},
      {Ctl::t_ref, "-0.5", "t_ref must be >= 0"},
      {Ctl::gKM, "-1", "gKM must be >= 0"},      {Ctl::gK, "-3", "gK must be >= 0"},
      {Ctl::gKA, "-1e-9", "gKA must be >= 0"},   {Ctl::Nts, "-5", "Nts must be > 0"},
      {Ctl::ts_end, "-2", "ts_end must be > 0"}, {Ctl::min_dVdt, "-0.01", "min_dVdt must be >= 0"},
  };
  for (const Case& k : cases) {
    Started s;
    const Model before = s.m;
    s.view.clear();
    s.p.set_text(k.c, k.text);
    const std::string what = std::string(control_entry(k.c).name) + " \"" + k.text + '"';
    EXPECT_EQ(s.p.text(k.c), k.text) << what;
    EXPECT_EQ(s.p.error(k.c), k.error) << what;
    EXPECT_EQ(s.view.validity, (std::vector<std::pair<Ctl, std::string>>{{k.c, k.error}})) << what;
    EXPECT_EQ(control_entry(k.c).get(s.m), control_entry(k.c).get(before)) << what;
    EXPECT_EQ(s.m.n_steps, before.n_steps) << what;
    EXPECT_EQ(s.m.min_dVdt_shown, before.min_dVdt_shown) << what;
    double v = 0;
    EXPECT_EQ(text_error(k.c, s.p.text(k.c), v), k.error) << what;
  }
  // Zero is in the domain of every ">= 0" and finite control.
  for (const ControlEntry& c : control_table()) {
    const bool zero_ok = c.domain != Domain::Positive;
    EXPECT_EQ(domain_error(c.id, 0).empty(), zero_ok) << c.word;
    EXPECT_EQ(domain_error(c.id, 1e300), "") << c.word;
    EXPECT_NE(domain_error(c.id, std::nan("")), "") << c.word;
  }
}

// Typing "0.75" into C_membr passes through "0" and "0.": the model never sees 0.
TEST(Correspond, TypingThroughARefusedTextAndBack) {
  Started s;
  s.view.clear();
  std::vector<double> seen;
  // The start value is 0.0007. The first three texts are refused and leave it, "0.7" is accepted
  // and gives the same 0.0007, and "0.75" gives 0.00075.
  for (const char* typed : {"", "0", "0.", "0.7", "0.75"}) {
    s.p.set_text(Ctl::C_membr, typed);
    seen.push_back(s.m.C_membr);
  }
  EXPECT_EQ(seen, (std::vector<double>{0.0007, 0.0007, 0.0007, 0.0007, 0.00075}));
  // "0" and "0." are refused with the same message, so the view hears it once: validity_changed is
  // called when the message changes, not on each key.
  EXPECT_EQ(s.p.error(Ctl::C_membr), "");
  // Told once when refused, once when accepted again.
  EXPECT_EQ(s.view.validity, (std::vector<std::pair<Ctl, std::string>>{
                                 {Ctl::C_membr, "C_membr: an empty field is not a number"},
                                 {Ctl::C_membr, "C_membr must be > 0"},
                                 {Ctl::C_membr, ""}}));
  // show_parameters writes the accepted value back over a refused text.
  s.p.set_text(Ctl::tau_m, "0");
  // "14.40" differs from the refused "0", so it is written as a normal text change, and accepting
  // it clears the error.
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.p.text(Ctl::tau_m), "14.40");
  EXPECT_EQ(s.p.error(Ctl::tau_m), "");
}

TEST(Correspond, ScriptTextsAreStrict) {
  struct Case {
    Ctl c;
    const char* text;
    const char* error;  // "" accepted
    double v;
  };
  const Case cases[] = {
      {Ctl::C_membr, "0.75", "", 0.75},
      {Ctl::Vrest, " -70 ", "", -70},
      {Ctl::gKA, "0", "", 0},
      {Ctl::t_end, "1e3", "", 1000},
      {Ctl::C_membr, "0", "C_membr must be > 0", 0},
      {Ctl::Nts, "-1", "Nts must be > 0", 0},
      {Ctl::Nts, "0", "Nts must be > 0", 0},
      {Ctl::t_end, "0.44", "t_end keeps 0 decimals: 0.44 \u2192 0, and t_end must be > 0", 0},
      // taken by the check; the control then rounds it, saying so
      {Ctl::gKA, "4.367", "", 4.367},
      {Ctl::I_ind, "", "I_ind: \"\" is not a plain decimal number", 0},
      {Ctl::I_ind, "abc", "I_ind: \"abc\" is not a plain decimal number", 0},
      {Ctl::I_ind, "1,5", "I_ind: \"1,5\" is not a plain decimal number", 0},
      {Ctl::I_ind, "0x10", "I_ind: \"0x10\" is not a plain decimal number", 0},
      {Ctl::I_ind, "inf", "I_ind: \"inf\" is not a plain decimal number", 0},
      {Ctl::I_ind, "nan", "I_ind: \"nan\" is not a plain decimal number", 0},
      {Ctl::I_ind, "1e999", "I_ind: \"1e999\" is not a plain decimal number", 0},
      {Ctl::gK, "-0", "", 0},
      // a value too small for the field's decimals is taken as 0 there (and would underflow in
      // the model, which holds the shown value / factor): refused where 0 is outside the domain
      {Ctl::dt, "5e-324", "dt keeps 4 decimals: 5e-324 \u2192 0.0000, and dt must be > 0", 0},
      {Ctl::tau_m, "5e-324", "tau_m keeps 2 decimals: 5e-324 \u2192 0.00, and tau_m must be > 0", 0},
      {Ctl::sgm_V, "5e-324", "", 5e-324},
      {Ctl::Square, "5e-324", "Square keeps 2 decimals: 5e-324 \u2192 0.00, and Square must be > 0", 0},
      {Ctl::C_membr, "5e-324", "C_membr keeps 2 decimals: 5e-324 \u2192 0.00, and C_membr must be > 0", 0},
      // (rounded to the field's decimals first: to 0, refused where 0 is outside the domain)
      {Ctl::t_end, "1e-320", "t_end keeps 0 decimals: 1e-320 \u2192 0, and t_end must be > 0", 0},
      {Ctl::Vrest, "-3e-310", "", -3e-310},
      // a subnormal the model holds exactly (factor 1), and small normal values, are taken
      {Ctl::I_ind, "5e-324", "", 5e-324},
      // (but those that the control's decimals round to 0 where 0 is outside the domain are not)
      {Ctl::dt, "1e-300", "dt keeps 4 decimals: 1e-300 \u2192 0.0000, and dt must be > 0", 0},
      {Ctl::tau_m, "2.3e-305", "tau_m keeps 2 decimals: 2.3e-305 \u2192 0.00, and tau_m must be > 0", 0},
      {Ctl::ThrCorr, "1e-300", "", 1e-300},
  };
  for (const Case& k : cases) {
    double v = -12345;
    EXPECT_EQ(check_script_text(k.c, k.text, v), k.error) << k.text;
    EXPECT_EQ(v, k.error[0] == '\0' ? k.v : -12345) << k.text;
  }
  double v = 7;
  EXPECT_FALSE(parse_strict_number("", v));
  EXPECT_FALSE(parse_strict_number("-inf", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(parse_strict_number("\t2.5e-1 ", v));
  EXPECT_EQ(v, 0.25);
}

// A value with more decimals than its control keeps is taken rounded, at once: the field shows
// the rounded text, the parameter takes it, and the view and the notes say so.
TEST(Correspond, ValuesAreRoundedToTheControlsDecimalsAtOnce) {
  struct Case {
    Ctl c;
    const char* typed;
    const char* shown;  // the field afterwards
    double value;       // the shown value in force
    const char* note;   // "" none
  };
  const Case cases[] = {
      {Ctl::gKA, "4.367", "4.37", 4.37, "gKA keeps 2 decimals: 4.367 \u2192 4.37"},
      {Ctl::I_ind, "812.7", "813", 813, "I_ind keeps 0 decimals: 812.7 \u2192 813"},
      {Ctl::I_ind, " 812.7 ", "813", 813, "I_ind keeps 0 decimals: 812.7 \u2192 813"},
      {Ctl::t_end, "150.4", "150", 150, "t_end keeps 0 decimals: 150.4 \u2192 150"},
      {Ctl::dt, "0.05004", "0.0500", 0.05, "dt keeps 4 decimals: 0.05004 \u2192 0.0500"},
      {Ctl::min_dVdt, "0.0504", "0.050", 0.05, "min_dVdt keeps 3 decimals: 0.0504 \u2192 0.050"},
      {Ctl::gKA, "1e-9", "0.00", 0, "gKA keeps 2 decimals: 1e-9 \u2192 0.00"},
      // the same value in other words is no rounding: the text stays as typed
      {Ctl::gKA, "4.370000", "4.370000", 4.37, ""},
      {Ctl::t_end, "1e3", "1e3", 1000, ""},
      {Ctl::I_ind, "-0", "-0", 0, ""},
  };
  for (const Case& k : cases) {
    Started s;
    s.view.clear();
    s.p.set_text(k.c, k.typed);
    const ControlEntry& e = control_entry(k.c);
    EXPECT_EQ(s.p.text(k.c), k.shown) << k.typed;
    EXPECT_EQ(s.p.error(k.c), "") << k.typed;
    const double in_force = k.c == Ctl::min_dVdt ? s.m.min_dVdt_shown : e.get(s.m) * e.factor;
    EXPECT_NEAR(in_force, k.value, 1e-12 * (1 + std::fabs(k.value))) << k.typed;
    const std::vector<std::string> notes = s.p.take_rounding_notes();
    if (k.note[0] == '\0') {
      EXPECT_TRUE(notes.empty()) << k.typed;
      EXPECT_TRUE(s.view.roundings.empty()) << k.typed;
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{k.note}) << k.typed;
      EXPECT_EQ(s.view.roundings, (std::vector<std::pair<Ctl, std::string>>{{k.c, k.note}})) << k.typed;
      // the field the view shows is the rounded text
      ASSERT_FALSE(s.view.texts.empty());
      EXPECT_EQ(s.view.texts.back(), std::make_pair(k.c, std::string(k.shown))) << k.typed;
    }
    EXPECT_TRUE(s.p.take_rounding_notes().empty());
    // and the next run's start leaves the value as it is now
    const double before = e.get(s.m);
    show_parameters(s.m, s.p);
    EXPECT_EQ(e.get(s.m), before) << k.typed;
  }
}

TEST(Correspond, NtsIsCappedAndNegativeRefused) {
  struct Case {
    const char* text;
    int Nts;
  };
  const Case cases[] = {{"600", 500}, {"500", 500}, {"0", 100},   {"37", 37},
                        {"1e9", 500}, {"-5", 100},  {"-0.5", 100}, {"1e308", 500}};
  for (const Case& k : cases) {
    Started s;
    s.p.set_text(Ctl::Nts, k.text);
    EXPECT_EQ(s.m.Nts, k.Nts) << k.text;
    EXPECT_EQ(s.p.text(Ctl::Nts), k.text);  // the control keeps what was typed
  }
  {
    Started s;  // a fraction of a cell is rounded to whole cells, as the field shows
    s.p.set_text(Ctl::Nts, "37.9");
    EXPECT_EQ(s.m.Nts, 38);
    EXPECT_EQ(s.p.text(Ctl::Nts), "38");
  }
  Started s;
  s.p.set_text(Ctl::Nts, "600");
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.p.text(Ctl::Nts), "500");
  EXPECT_EQ(s.m.Nts, 500);
}

TEST(Correspond, TEndSetsTheStepCount) {
  struct Case {
    const char* text;
    int n_steps;
  };
  // t_end keeps whole milliseconds: what rounds to 0 ms is refused, the rest is rounded
  const Case cases[] = {{"100", 1000},   {"20000", 100000}, {"0", 1000},   {"0.05", 1000},
                        {"-50", 1000},   {"1e300", 100000}, {"250", 2500}, {"150", 1500},
                        {"300", 3000},   {"0.3", 1000},     {"10000", 100000},
                        {"10000.1", 100000}, {"-1e300", 1000}, {"1.4", 10}, {"149.6", 1500}};
  for (const Case& k : cases) {
    Started s;
    s.p.set_text(Ctl::t_end, k.text);
    EXPECT_EQ(s.m.n_steps, k.n_steps) << k.text;
  }
  // t_end 300 ms with dt 0.1 ms: t_end/dt is just below 3000 in doubles, the run still takes
  // 3000 steps.
  ASSERT_LT(0.3 / 0.0001, 3000.0);
  EXPECT_EQ(steps_for(0.3, 0.0001), 3000);
  EXPECT_EQ(steps_for(0.1, 0.0003), 333);
  EXPECT_LE(steps_for(-1, 0.0001), 0);  // a run then takes its one step
  EXPECT_EQ(steps_for(std::nan(""), 0.0001), 0);
}

TEST(Correspond, StepCapIsTold) {
  Started s;
  EXPECT_FALSE(step_cap_applied(s.m));
  s.p.set_text(Ctl::t_end, "10000");  // exactly 100000 steps
  EXPECT_FALSE(step_cap_applied(s.m));
  s.p.set_text(Ctl::t_end, "10001");
  EXPECT_TRUE(step_cap_applied(s.m));
  EXPECT_EQ(s.m.n_steps, 100000);
  s.p.set_text(Ctl::dt, "0.2");  // half as many steps: within the cap again
  EXPECT_FALSE(step_cap_applied(s.m));
  EXPECT_EQ(s.m.n_steps, 50005);
}

TEST(Correspond, DtIsEditableAndPositive) {
  Started s;
  s.p.set_text(Ctl::dt, "0.05");
  EXPECT_DOUBLE_EQ(s.m.dt, 0.00005);
  // 0.1 s / 0.00005 s = 2000. The t_end of 10 ms below then gives 200, so a change of either
  // control uses the other's current value.
  EXPECT_EQ(s.m.n_steps, 2000);
  s.p.set_text(Ctl::t_end, "10");
  EXPECT_EQ(s.m.n_steps, 200);

  // "1e-400" is too small for a double. It is refused like a zero, since a step of 0 would make
  // t_end / dt meaningless.
  for (const char* refused : {"0", "-0.1", "", "abc", "1e-400"}) {
    s.p.set_text(Ctl::dt, refused);
    EXPECT_DOUBLE_EQ(s.m.dt, 0.00005) << refused;
    EXPECT_EQ(s.m.n_steps, 200) << refused;
    EXPECT_EQ(s.p.text(Ctl::dt), refused);
  }
  // The next show writes the step in force back into the control.
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.p.text(Ctl::dt), "0.0500");
}

TEST(Correspond, ParseControlText) {
  struct Case {
    const char* text;
    double v;
  };
  // This parser reports no error: what it cannot read becomes 0, so its result alone does not tell
  // "abc" from "0". A text must be a number to its end, so "12abc" is 0 and not 12. Tabs and
  // blanks around it are skipped, but a newline is not.
  const Case cases[] = {
      {"", 0},          {"   ", 0},        {"inf", 0},      {"-inf", 0},   {"nan", 0},
      {"0x10", 0},      {"1,5", 0},        {"12abc", 0},    {"1 2", 0},    {"1e", 0},
      {".", 0},         {"- 1", 0},        {"1e400", 0},    {" 12.5 ", 12.5}, {"\t-3\t", -3},
      {"1e3", 1000},    {"+2.5", 2.5},     {".5", 0.5},     {"5.", 5},     {"-0.050", -0.05},
      {"2.5E-1", 0.25}, {"\n1", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(parse_control_text(k.text), k.v) << '"' << k.text << '"';
}

TEST(Correspond, FormatFixed) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  // 0.125, 2.5 and 3.5 are exact in binary, and such ties go to the even digit: "0.12", " 2" and "
  // 4". With no decimals a single digit gets a leading blank. A small negative value keeps its
  // sign, as in "-0.00".
  const Case cases[] = {
      {0.123, 2, "0.12"},   {0.125, 2, "0.12"},  {-65.7, 2, "-65.70"}, {0, 0, " 0"},
      {2.5, 0, " 2"},       {3.5, 0, " 4"},       {0.1, 4, "0.1000"},   {-0.001, 2, "-0.00"},
      {1e20, 0, "100000000000000000000"},         {0.05, 3, "0.050"},
  };
  for (const Case& k : cases) EXPECT_EQ(format_fixed(k.v, k.decimals), k.text);
  // The largest values still come out whole.
  const std::string big = format_fixed(1e308, 4);
  // 1e308 has 309 digits before the point. The point and four decimals add 5, so a short fixed
  // buffer would not hold the text.
  EXPECT_EQ(big.size(), 309u + 5u);
  // Just the first 16 digits are compared, because the double nearest to 1e308 is not exactly
  // 1e308 and its later digits are not all zero.
  EXPECT_EQ(big.substr(0, 16), "1000000000000000");
  EXPECT_EQ(big.substr(big.size() - 5), ".0000");
}

TEST(Correspond, UpDownStepsByTheIncrement) {
  Started s;
  // The second argument gives the direction and each control has its own increment: 2 for Nts,
  // 0.01 for gKM and min_dVdt, 50 for t_end. The new value is shown with the control's decimals
  // and reaches the model as a typed text would.
  s.p.step(Ctl::Nts, +1);
  EXPECT_EQ(s.p.text(Ctl::Nts), "102");
  EXPECT_EQ(s.m.Nts, 102);
  s.p.step(Ctl::gKM, -1);
  EXPECT_EQ(s.p.text(Ctl::gKM), "0.75");
  EXPECT_DOUBLE_EQ(s.m.gKM, 0.75);
  s.p.step(Ctl::t_end, +1);
  EXPECT_EQ(s.p.text(Ctl::t_end), "150");
  EXPECT_EQ(s.m.n_steps, 1500);  // 0.15 / 0.0001 is just below 1500
  s.p.step(Ctl::min_dVdt, -1);
  EXPECT_EQ(s.p.text(Ctl::min_dVdt), "0.040");
  EXPECT_DOUBLE_EQ(s.m.min_dVdt_shown, 0.04);
}

TEST(Correspond, DoubleClicks) {
  {  // " I_ind, pA ": the control to 0
    Started s;
    s.p.double_click(Ctl::I_ind);
    EXPECT_EQ(s.p.text(Ctl::I_ind), " 0");
    EXPECT_EQ(s.m.I_ind, 0);
  }
  {  // " Vreset, mV ": Vrest copied and shown
    Started s;
    // Set directly in the model, so the Vrest control still shows "-65.70". The copied "-65.12"
    // shows that the double-click reads the model and not the control's text.
    s.m.Vrest = -0.06512;
    s.p.double_click(Ctl::Vreset);
    EXPECT_EQ(s.p.text(Ctl::Vreset), "-65.12");
    EXPECT_DOUBLE_EQ(s.m.Vreset, -0.06512);
  }
  // " gAHP ", " gK " and " gKA " all clear " gAHP ".
  for (Ctl c : {Ctl::gAHP, Ctl::gK, Ctl::gKA}) {
    Started s;
    s.p.double_click(c);
    EXPECT_EQ(s.p.text(Ctl::gAHP), "0.00") << control_entry(c).name;
    EXPECT_EQ(s.m.gAHP, 0);
    // Double-clicking gK or gKA must not clear the clicked conductance itself: both keep their
    // start values and texts.
    EXPECT_DOUBLE_EQ(s.m.gK, 0.76);
    EXPECT_DOUBLE_EQ(s.m.gKA, 4.36);
    EXPECT_EQ(s.p.text(Ctl::gK), "0.76");
    EXPECT_EQ(s.p.text(Ctl::gKA), "4.36");
  }
  {
    Started s;
    s.p.double_click(Ctl::gKM);
    EXPECT_EQ(s.p.text(Ctl::gKM), "0.00");
    EXPECT_EQ(s.m.gKM, 0);
  }
  {
    Started s;
    s.p.double_click(Ctl::Nts);
    EXPECT_EQ(s.p.text(Ctl::Nts), " 1");
    EXPECT_EQ(s.m.Nts, 1);
    s.p.set_text(Ctl::Nts, "600");  // Nts 500 while "600" is shown
    s.p.double_click(Ctl::Nts);
    EXPECT_EQ(s.m.Nts, 1);
  }
  // The other controls do nothing on a double-click.
  for (Ctl c : {Ctl::dt, Ctl::t_end, Ctl::nu_ind, Ctl::t_ind, Ctl::Square, Ctl::tau_m, Ctl::Vrest,
                Ctl::C_membr, Ctl::ts_end, Ctl::ThrCorr, Ctl::sgm_V, Ctl::min_dVdt}) {
    Started s;
    // Without this the texts of the start-up would still be listed, and an empty list could not
    // show that the click wrote nothing.
    s.view.clear();
    s.p.double_click(c);
    EXPECT_TRUE(s.view.texts.empty()) << control_entry(c).name;
  }
}

TEST(Correspond, CheckBoxHandlers) {
  Started s;
  s.view.clear();
  s.p.set_checked(Box::FixThreshold, true);
  EXPECT_TRUE(s.m.fix_threshold);
  s.p.set_checked(Box::FixThreshold, false);
  EXPECT_FALSE(s.m.fix_threshold);

  // TVD_on is an int, set to 1 or 0, unlike the bool flags of the other boxes.
  s.p.set_checked(Box::TVD, false);
  EXPECT_EQ(s.m.TVD_on, 0);
  s.p.set_checked(Box::TVD, true);
  EXPECT_EQ(s.m.TVD_on, 1);
  EXPECT_EQ(s.view.checks, (std::vector<std::pair<Box, bool>>{{Box::FixThreshold, true},
                                                                {Box::FixThreshold, false},
                                                                {Box::TVD, false},
                                                                {Box::TVD, true}}));

  // "without F" and "without A" show the parameters again.
  for (Box b : {Box::WithoutF, Box::WithoutA}) {
    Started t;
    // gKA works as a probe: its text is still "4.36", so 0.123 turns into 0.12 as soon as the
    // parameters are shown again. While it stays 0.123, no handler has run.
    t.m.gKA = 0.123;
    t.m.gK = 0.7604;  // its text stays "0.76": kept exactly
    t.p.set_checked(b, false);  // no change of state: no handler
    EXPECT_EQ(t.m.gKA, 0.123);
    t.p.set_checked(b, true);
    EXPECT_EQ(b == Box::WithoutF ? t.m.without_F : t.m.without_A, true);
    EXPECT_DOUBLE_EQ(t.m.gKA, 0.12);
    EXPECT_EQ(t.m.gK, 0.7604);
    // Unchecking shows the parameters too, so the new 0.5 must appear as "0.50".
    t.m.gKA = 0.5;
    t.p.set_checked(b, false);
    EXPECT_EQ(b == Box::WithoutF ? t.m.without_F : t.m.without_A, false);
    EXPECT_DOUBLE_EQ(t.m.gKA, 0.5);
    EXPECT_EQ(t.p.text(Ctl::gKA), "0.50");
  }

  // show_parameters sets the TVD box from TVD_on, running its handler.
  s.m.TVD_on = 0;
  show_parameters(s.m, s.p);
  EXPECT_FALSE(s.p.checked(Box::TVD));
  s.m.TVD_on = 1;
  show_parameters(s.m, s.p);
  EXPECT_TRUE(s.p.checked(Box::TVD));
}

TEST(Correspond, EnablingFollowsTheType) {
  for (const char* type : kTypeNames) {
    Started s;
    ASSERT_TRUE(select_neuron_type(s.m, s.p, type));
    // Passive is the one type whose four conductance controls are off and whose Vreset is on. For
    // the other types it is the reverse.
    const bool passive = std::string(type) == "Passive";
    for (Ctl c : {Ctl::gAHP, Ctl::gKM, Ctl::gKA, Ctl::gK})
      EXPECT_EQ(s.p.enabled(c), !passive) << type << control_entry(c).name;
    EXPECT_EQ(s.p.enabled(Ctl::Vreset), passive) << type;
    for (Ctl c : {Ctl::dt, Ctl::t_end, Ctl::Nts, Ctl::min_dVdt}) EXPECT_TRUE(s.p.enabled(c));
  }
  Started s;
  s.view.clear();
  select_neuron_type(s.m, s.p, "Passive");
  // Going from Tarn to Passive changes all five of these controls, and each change is told once.
  // Controls that stay enabled are not told.
  EXPECT_EQ(s.view.enables, (std::vector<std::pair<Ctl, bool>>{{Ctl::gAHP, false},
                                                                 {Ctl::gKM, false},
                                                                 {Ctl::gKA, false},
                                                                 {Ctl::gK, false},
                                                                 {Ctl::Vreset, true}}));
}

TEST(Correspond, SelectNeuronTypeAppliesThePreset) {
  {
    Started s;
    s.view.clear();
    ASSERT_TRUE(select_neuron_type(s.m, s.p, "Calmar"));
    EXPECT_EQ(s.m.HH_type, "Calmar");
    EXPECT_EQ(s.m.type, NeuronType::Calmar);
    EXPECT_EQ(s.p.ticked_type(), "Calmar");
    EXPECT_EQ(s.view.ticks, std::vector<std::string>{"Calmar"});
    EXPECT_DOUBLE_EQ(s.m.Vreset, -0.06);
    EXPECT_EQ(s.p.text(Ctl::Vreset), "-60.00");
    // EKM and n_reset have no control, so the preset sets them in the model alone and they are
    // compared exactly. Vreset is read back from its text and divided by 1000, so it is compared
    // with EXPECT_DOUBLE_EQ, which allows for rounding.
    EXPECT_EQ(s.m.EKM, -0.077);
    EXPECT_EQ(s.m.n_reset, 0.262);
    EXPECT_DOUBLE_EQ(s.m.C_membr, 0.0007);
    EXPECT_DOUBLE_EQ(s.m.Square, 0.000527);
    EXPECT_EQ(s.m.gK, 36);
    EXPECT_EQ(s.p.text(Ctl::gK), "36.00");
    EXPECT_EQ(s.p.text(Ctl::gKA), "0.00");
  }
  {
    Started s;
    ASSERT_TRUE(select_neuron_type(s.m, s.p, "Destexhe"));
    EXPECT_DOUBLE_EQ(s.m.Vreset, -0.0657);
    EXPECT_EQ(s.m.gKM, 0.5);
  }
  {
    Started s;
    ASSERT_TRUE(select_neuron_type(s.m, s.p, "Chow"));
    EXPECT_EQ(s.m.rest_mode, 1);
    // The second choice is made on the same model, so Passive must replace the rest_mode that Chow
    // left.
    ASSERT_TRUE(select_neuron_type(s.m, s.p, "Passive"));
    EXPECT_EQ(s.m.rest_mode, 2);
    EXPECT_DOUBLE_EQ(s.m.Vreset, -0.0751);
    EXPECT_EQ(s.p.text(Ctl::Vreset), "-75.10");
  }
  {  // picking the ticked type again brings its preset back
    Started s;
    s.p.set_text(Ctl::gKA, "1");
    ASSERT_TRUE(select_neuron_type(s.m, s.p, "Tarn"));
    EXPECT_DOUBLE_EQ(s.m.gKA, 4.36);
    EXPECT_EQ(s.p.text(Ctl::gKA), "4.36");
  }
}

TEST(Correspond, UnknownTypeChangesNothing) {
  // The name must match as a whole and in its case: "tarn" and "Passive1" are refused although
  // they are close to real types.
  for (const char* name : {"", "tarn", "Passive1", "Other"}) {
    Started s;
    s.view.clear();
    EXPECT_FALSE(select_neuron_type(s.m, s.p, name));
    EXPECT_EQ(s.m.HH_type, "Tarn");
    EXPECT_EQ(s.p.ticked_type(), "Tarn");
    EXPECT_TRUE(s.view.texts.empty());
    EXPECT_TRUE(s.view.ticks.empty());
  }
  // show_parameters ticks nothing for a type that is not one of the five.
  Started s;
  // This goes past select_neuron_type and puts a name into the model that the panel has no tick
  // for.
  set_HH_type(s.m, "Other");
  show_parameters(s.m, s.p);
  EXPECT_EQ(s.p.ticked_type(), "");
  // The view is told of the lost tick by an empty name. The list already holds "Tarn" from the
  // start-up, so back() is valid even if no call came.
  EXPECT_EQ(s.view.ticks.back(), "");
}

TEST(Correspond, ControlTableLookups) {
  std::set<std::string> names, words;
  for (int i = 0; i < kControlCount; ++i) {
    const auto c = static_cast<Ctl>(i);
    const ControlEntry& s = control_entry(c);
    // An entry must carry the id it was looked up by, or a control would get another's factor,
    // domain and texts.
    EXPECT_EQ(s.id, c);
    names.insert(s.name);
    words.insert(s.word);
    Ctl found{};
    ASSERT_TRUE(control_by_word(s.word, found)) << s.word;
    EXPECT_EQ(found, c);
  }
  // Sets drop duplicates, so full sizes mean that no two controls share a name or a word. A shared
  // word would make control_by_word ambiguous.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kControlCount));
  EXPECT_EQ(words.size(), static_cast<std::size_t>(kControlCount));
  Ctl found{};
  // The lookup is exact: another case, as in "T_end", or a trailing blank, as in "dt ", finds
  // nothing.
  for (const char* w : {"", "T_end", "dt ", "DDSpinEdit7", "min dV/dt"})
    EXPECT_FALSE(control_by_word(w, found)) << w;
  // The boxes stand in the table in the order of the enum, so a Box value can serve as the index
  // of its entry.
  for (int i = 0; i < kBoxCount; ++i) EXPECT_EQ(box_table()[static_cast<std::size_t>(i)].id, static_cast<Box>(i));
}

}  // namespace
}  // namespace rdsim
