// Channels without conductance: the density's steps leave their gates as the initial profiles
// set them, on the vectorised and the reference path alike, while the gates of the channels a
// type has move.
#include <gtest/gtest.h>

#include <string>

#include "model/CellCurrents.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/ph_Volt.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

Profile Model::*const kGateProfiles[] = {&Model::nn, &Model::yK, &Model::nA,
                                         &Model::lA, &Model::nM, &Model::wAHP};
const char* const kGateNames[] = {"nn", "yK", "nA", "lA", "nM", "wAHP"};

TEST(AbsentChannels, GatesStayAsTheInitialProfilesSetThem) {
  struct Case {
    const char* type;
    double gKA, gAHP;  // < 0: the preset's
    GateChannels in_use;
  };
  const Case cases[] = {
      {"Passive", -1, -1, {false, false, false, false}},
      {"Calmar", -1, -1, {true, false, false, false}},
      {"Destexhe", -1, -1, {true, false, true, false}},
      {"Chow", -1, -1, {true, false, false, false}},
      {"Tarn", 0, 0, {true, false, true, false}},
      {"Tarn", -1, -1, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    for (bool scalar : {false, true}) {
      const std::string what = std::string(c.type) + (c.gKA == 0 ? " without A and AHP" : "") +
                               (scalar ? ", reference path" : ", vectorised");
      Model m = test::started_model_of(c.type);
      if (c.gKA >= 0) m.gKA = c.gKA;
      if (c.gAHP >= 0) m.gAHP = c.gAHP;
      m.scalar_step = scalar;
      m.I_ind = 400;
      m.n_steps = 300;
      start_steps(m);
      const GateChannels ch = channels_in_use(m);
      for (int g = 0; g < 6; ++g) ASSERT_EQ(ch.has_gate(g), c.in_use.has_gate(g)) << what;

      Model initial = m;
      initial.step_count = 1;
      init_profiles(initial);
      for (int s = 0; s < 300; ++s) advance_step(m);
      ASSERT_GT(m.nu, 0) << what << ": the population fires";

      for (int g = 0; g < 6; ++g) {
        const Profile& now = m.*kGateProfiles[g];
        const Profile& init = initial.*kGateProfiles[g];
        bool moved = false;
        for (int i = 1; i <= m.Nts; ++i) moved = moved || now[i] != init[i];
        if (c.in_use.has_gate(g)) {
          // Tarn's y gate relaxes toward a value of its own; the others' y stays at 0.
          if (g != 1 || std::string(c.type) == "Tarn") {
            EXPECT_TRUE(moved) << what << ": gate " << kGateNames[g] << " is carried";
          }
        } else {
          EXPECT_FALSE(moved) << what << ": gate " << kGateNames[g] << " stays";
        }
      }
    }
  }
}

}  // namespace
}  // namespace rdsim
