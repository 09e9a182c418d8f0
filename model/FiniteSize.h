// A population of N neurons instead of infinitely many: every step the number of neurons that
// fire is drawn, and the reset cell receives that number.
//
// The density ro over t* stands for the expected number of survivors of each age, given the
// counts drawn so far: cell i holds m_i = N*ro_i*dts neurons on average. The survivors' true
// numbers spread about m_i; their variance v_i (neurons²) is carried over t* with the density
// (the same upwind transport, which neither makes nor loses variance) and depleted with it: a
// cell whose neurons each fire with probability p in the step keeps
//     v' = (1-p)² v + p (1-p) m.
// The counts m_i no longer add up to N once a draw has differed from its mean; the neurons the
// expected survival misses, N - Σ m_i, fire with the variance-weighted probability of the cells
// whose numbers are uncertain, P = Σ p_i v_i / Σ v_i. The step's expected count is
//     Λ = Σ p_i m_i + P (N - Σ m_i)
// and the count n ~ Binomial(N, Λ/N). The reset cell's count is then known exactly: v_0 gains
// nothing. Assumed: the neurons are independent given the population's input; the conductances
// fluctuate only through the presynaptic rates.
#pragma once

namespace rdsim {

struct Model;

// The largest population of a finite-size run.
inline constexpr int kFiniteSizeMaxNeurons = 100000000;

// Called after the cells 1..Nts were carried and depleted (ro after the step, Hzrd = fired/dt),
// before the reset cell gains what fired: carries and depletes the variances, draws the count
// and returns the density that enters the reset cell (n/(N*dts)). `sum` is the density the cells
// lost in the step.
[[nodiscard]] double finite_size_fired(Model& m, double sum);

}  // namespace rdsim
