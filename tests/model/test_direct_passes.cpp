// The direct simulation's vectorised passes: their exponential, logarithm and cosine, their
// random numbers against Random123's Philox, their statistics against the neuron-by-neuron
// reference path, and the error for a potential that is no longer finite.
#include <gtest/gtest.h>

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "model/vector/CpuFeatures.h"
#include "model/direct/Direct.h"
#include "model/direct/DirectNeuron.h"
#include "model/direct/DirectVector.h"
#include "model/Faults.h"
#include "model/vector/LaneMath.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/Threshold.h"
#include "model/vector/VectorStep.h"
#include "support/IsaSupport.h"
#include "support/SpikeCounts.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// Tests the numerical kernels from the bottom up, then the simulation that uses them. LaneMath's
// functions are called directly on arrays and held to the standard library within stated error
// bounds. The normal and uniform draws are then rebuilt one neuron at a time from Philox and
// compared under each instruction set that isas_here lists. Whole populations come next:
// spike_counts runs one model by either path, and the mean counts are compared within their
// sampling error. The last test plants an infinite potential between two steps and expects
// direct_step to throw.
struct Tag {};
using Lanes = lanes::LaneMath<Tag>;

using test::IsaCap;
using test::isas_here;

// Relative error in units of 2^-52.
double ulps(double got, double want) {
  // Equal values return before the division, which would give NaN for 0 against 0 or for two equal
  // infinities. A nonzero result where 0 is wanted gives infinity and so breaks any bound.
  if (got == want) return 0;
  return std::fabs(got - want) / (std::fabs(want) * 0x1p-52);
}

TEST(LaneMath, AgreesWithTheStandardLibrary) {
  const struct {
    const char* name;
    void (*f)(const double*, double*, int);
    double (*ref)(double);
    double lo, hi;
    double max_ulps;
  } cases[] = {
      {"exp", Lanes::exp, [](double x) { return std::exp(x); }, -708, 709, 4},
      {"exp near 0", Lanes::exp, [](double x) { return std::exp(x); }, -1e-3, 1e-3, 2},
      {"log", Lanes::log, [](double x) { return std::log(x); }, 1e-300, 1e300, 4},
      {"log near 1", Lanes::log, [](double x) { return std::log(x); }, 0.5, 2, 4},
      {"log of the normal transform", Lanes::log, [](double x) { return std::log(x); }, 0x1p-54,
       1, 4},
  };
  for (const auto& c : cases) {
    constexpr int n = 20001;
    std::vector<double> x(n), y(n);
    const bool geometric = c.lo > 0 && c.hi / c.lo > 1e3;
    for (int k = 0; k < n; ++k) {
      const double f = static_cast<double>(k) / (n - 1);
      x[k] = geometric ? c.lo * std::pow(c.hi / c.lo, f) : c.lo + (c.hi - c.lo) * f;
    }
    c.f(x.data(), y.data(), n);
    double worst = 0;
    for (int k = 0; k < n; ++k) worst = std::max(worst, ulps(y[k], c.ref(x[k])));
    EXPECT_LE(worst, c.max_ulps) << c.name;
  }
  // log near 1 in absolute terms (its relative error is large where it is near 0).
  for (double x : {1 - 1e-12, 1.0, 1 + 1e-12, 0.9999, 1.0001}) {
    double y;
    Lanes::log(&x, &y, 1);
    // The tolerance is smaller than the spacing of doubles around log x, so in effect the result
    // must be the very double std::log returns. At x = 1 only the 1e-30 remains.
    EXPECT_NEAR(y, std::log(x), 1e-16 * std::fabs(std::log(x)) + 1e-30) << x;
  }
}

TEST(LaneMath, CosineOfTurns) {
  constexpr int n = 40001;
  std::vector<double> u(n), y(n);
  for (int k = 0; k < n; ++k) u[k] = -3 + 6.0 * k / (n - 1);
  Lanes::cos_turns(u.data(), y.data(), n);
  double worst = 0;
  for (int k = 0; k < n; ++k) {
    // Reduced exactly first: cos(2 pi u) with 2 pi u rounded would be off by more.
    const double r = u[k] - std::round(u[k]);
    worst = std::max(worst, std::fabs(y[k] - std::cos(6.283185307179586 * r)));
  }
  // The bound is absolute because the cosine passes through 0, where a relative error has no
  // useful limit. 8e-16 is about 3.6 units of 2^-52.
  EXPECT_LE(worst, 8e-16);
  const struct {
    double u, want;
  } exact[] = {{0, 1}, {0.5, -1}, {1, 1}, {-0.5, -1}, {0.25, 0}, {0.75, 0}};
  for (const auto& e : exact) {
    double y1;
    Lanes::cos_turns(&e.u, &y1, 1);
    // Doubles just below 1 are 1.1e-16 apart, so whole and half turns must give exactly 1 and -1.
    // Quarter turns may leave a residue below 1e-16.
    EXPECT_NEAR(y1, e.want, 1e-16) << e.u;
  }
}

TEST(LaneMath, ExponentialOutsideItsRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest finite double is near exp(709.78), so 710 must already give infinity. At the other
  // end exp(-709) is about 1.2e-308, a subnormal number, and the function is expected to return 0
  // there instead.
  const struct {
    double x, want;
  } cases[] = {{0, 1}, {710, inf}, {1e300, inf}, {inf, inf}, {-709, 0}, {-1e300, 0}, {-inf, 0}};
  for (const auto& c : cases) {
    double y;
    Lanes::exp(&c.x, &y, 1);
    EXPECT_EQ(y, c.want) << c.x;
  }
  double y;
  Lanes::exp(&nan, &y, 1);
  // NaN compares unequal even to itself, so it can't join the table above and its EXPECT_EQ.
  EXPECT_TRUE(std::isnan(y));
}

// The normal and uniform numbers of neurons j0..j0+n-1 as the passes draw them, against those
// formed here from Random123's Philox4x32 of the counter (step, j, 0) under the key (seed).
TEST(DirectDraws, AreRandom123PhiloxNumbersOnEveryWidth) {
  // The third case ends at neuron 0xffffffff, the last index before 32-bit wrap-around. Counts
  // such as 255 and 3 aren't multiples of an even lane width, so a remainder is left over.
  const struct {
    std::uint64_t seed, step;
    std::uint32_t j0;
    int n;
  } cases[] = {
      {1, 1, 0, 300},
      {7, 12345, 1000, 255},
      {0x123456789abcULL, 0x1'0000'0003ULL, 0xffffff00u, 256},  // words above 2^32
      {~0ULL, 2, 17, 3},
  };
  IsaCap restore;
  for (const auto& c : cases) {
    neuron::StepConstants k{};
    // Low word first: seed 0x123456789abc gives key[0] = 0x56789abc and key[1] = 0x1234. The step
    // number is split the same way.
    k.key[0] = static_cast<std::uint32_t>(c.seed);
    k.key[1] = static_cast<std::uint32_t>(c.seed >> 32);
    k.step[0] = static_cast<std::uint32_t>(c.step);
    k.step[1] = static_cast<std::uint32_t>(c.step >> 32);
    std::vector<double> first_normal;
    for (VectorIsa isa : isas_here()) {
      limit_step_isa(isa);
      std::vector<double> normal(c.n), uniform(c.n);
      direct_draws_vector(k, c.j0, c.n, normal.data(), uniform.data());
      for (int i = 0; i < c.n; ++i) {
        const r123::Philox4x32::ctr_type ctr = {
            {k.step[0], k.step[1], c.j0 + static_cast<std::uint32_t>(i), 0}};
        const r123::Philox4x32::ctr_type r = r123::Philox4x32()(ctr, {{k.key[0], k.key[1]}});
        // Two 32-bit words are joined and the top 53 bits kept, as many as a double's significand
        // holds.
        const std::uint64_t bits = (static_cast<std::uint64_t>(r.v[0]) << 32 | r.v[1]) >> 11;
        // The half keeps u1 above 0, where the logarithm would be infinite. The smallest value is
        // 2^-54, the lower end of the normal transform's range in the LaneMath table.
        const double u1 = (static_cast<double>(bits) + 0.5) * 0x1p-53;
        const double u2 = static_cast<double>(r.v[2]) * 0x1p-32;
        const double u3 = (static_cast<double>(r.v[3]) + 0.5) * 0x1p-32;
        // Every operation in u3 is exact in double precision, so equality can be demanded. The
        // normal goes through a logarithm and a cosine that may round differently from the
        // library's, hence its tolerance.
        ASSERT_EQ(uniform[i], u3) << vector_isa_name(isa) << " neuron " << c.j0 + i;
        ASSERT_NEAR(normal[i], std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2),
                    1e-13)
            << vector_isa_name(isa) << " neuron " << c.j0 + i;
      }
      // The first instruction set's normals become the standard for the others, which must match
      // them bit for bit.
      if (first_normal.empty())
        first_normal = normal;
      else
        EXPECT_EQ(normal, first_normal) << vector_isa_name(isa);
    }
  }
}

// A null setup leaves the model and simulation at the values spike_counts gives them.
struct AgreementCase {
  const char* name;
  const char* type;
  void (*setup)(Model&, DirectSim&);
};

// Per-neuron spike counts over a run after its first 20 ms.
test::CountStats spike_counts(const AgreementCase& c, std::uint64_t seed, bool reference) {
  Model m = test::started_model_of(c.type);
  m.n_steps = 1000;
  DirectSim d;
  d.N = 2000;
  d.seed = seed;
  d.reference_path = reference;
  m.direct = &d;
  // Runs after the common settings, so a case can override any of them.
  if (c.setup) c.setup(m, d);
  test::SpikeCountsAt h;
  h.at_step = 200;
  run_simulation(m, h);
  return test::counts_since(d, h.counts);
}

const AgreementCase kAgreement[] = {
    {"Passive", "Passive", nullptr},
    {"Calmar", "Calmar", nullptr},
    {"Destexhe", "Destexhe", nullptr},
    {"Chow", "Chow", nullptr},
    {"Tarn", "Tarn", nullptr},
    {"Tarn_without_A", "Tarn", [](Model& m, DirectSim&) { m.without_A = true; }},
    {"Chow_fixed_threshold", "Chow", [](Model& m, DirectSim&) { m.fix_threshold = true; }},
    {"Passive_no_bridge", "Passive", [](Model&, DirectSim& d) { d.bridge = false; }},
    {"Passive_long_dead_time", "Passive", [](Model& m, DirectSim&) { m.t_ref = 0.01; }},
    {"Passive_noise_driven",
     "Passive",
     [](Model& m, DirectSim&) {
       m.I_ind = 200;
       m.sgm_V = 0.003;
       m.t_ind = 10;
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class DirectAgreement : public ::testing::TestWithParam<AgreementCase> {};

// Independent seeds: the two paths must give the same mean count per neuron within the
// statistical error.
TEST_P(DirectAgreement, VectorisedAndReferencePathsAgreeStatistically) {
  const AgreementCase& c = GetParam();
  const test::CountStats vec = spike_counts(c, 101, false);
  const test::CountStats ref = spike_counts(c, 202, true);
  // Two silent populations would agree trivially, with zero error.
  ASSERT_GT(vec.mean, 1) << "the population must fire";
  // Errors of independent runs add in quadrature, which is why the seeds differ: 0.03 and 0.04
  // give 0.05, and a tolerance of 0.2. The 1e-9 covers runs where both errors are 0.
  const double se = std::sqrt(vec.se * vec.se + ref.se * ref.se);
  EXPECT_NEAR(vec.mean, ref.mean, 4 * se + 1e-9)
      << "vectorised " << vec.mean << " +- " << vec.se << ", reference " << ref.mean << " +- "
      << ref.se;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndOption, DirectAgreement, ::testing::ValuesIn(kAgreement),
                         [](const auto& info) { return std::string(info.param.name); });

// A neuron whose potential is no longer finite ends the run with an error, on both paths,
// wherever it lies among the blocks and parts.
TEST(DirectSimulation, PotentialNoLongerFiniteIsAnError) {
  const int n = 2 * kDirectNeuronsPerThread + 300;
  for (bool reference : {false, true}) {
    // Takes the first and last neurons, both sides of 128 and 256, and one in the middle of the
    // population.
    for (int j : {0, 127, 128, 255, 256, n / 2, n - 1}) {
      Model m = test::started_model_of("Tarn");
      m.n_steps = 1;
      DirectSim d;
      d.N = n;
      d.threads = 2;
      d.reference_path = reference;
      m.direct = &d;
      RunHooks none;
      // One ordinary step comes first, so that d holds the potentials of a running population
      // before one is overwritten.
      run_simulation(m, none);
      m.step_count = 2;
      d.V[static_cast<std::size_t>(j)] = std::numeric_limits<double>::infinity();
      try {
        direct_step(d, m);
        ADD_FAILURE() << "no error for neuron " << j << (reference ? " (reference)" : "");
      } catch (const ModelError& e) {
        // The text is checked too, since a ModelError raised for another reason would otherwise
        // pass.
        EXPECT_NE(std::string(e.what()).find("no longer finite"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace rdsim
