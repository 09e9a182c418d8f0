"""Exact stationary firing rate of a leaky integrate-and-fire neuron driven by white noise.

The membrane obeys tau dV/dt = mu - V + sigma sqrt(2 tau) xi(t), so that without threshold V
has mean mu and standard deviation sigma. A neuron that reaches theta fires, stays at Vr for
t_ref and continues from Vr. Its stationary rate is the inverse mean first-passage time
(Siegert 1951; Ricciardi 1977):

    1/rate = t_ref + tau sqrt(pi) * Integral_{y_r}^{y_theta} exp(u^2) (1 + erf u) du,
    y = (V - mu) / (sqrt(2) sigma).

exp(u^2) (1 + erf u) = erfcx(-u), the scaled complementary error function, which stays finite
where exp(u^2) alone would overflow; SciPy's erfcx and adaptive quadrature evaluate it.
"""
import math

from scipy.integrate import quad
from scipy.special import erfcx


def lif_rate(mu, sigma, theta, v_reset, tau, t_ref=0.0):
    """Rate in Hz; potentials in V (any common origin), tau and t_ref in s."""
    if sigma <= 0:
        if mu <= theta:
            return 0.0
        return 1.0 / (t_ref + tau * math.log((mu - v_reset) / (mu - theta)))
    lo = (v_reset - mu) / (math.sqrt(2.0) * sigma)
    hi = (theta - mu) / (math.sqrt(2.0) * sigma)
    # The integrand grows like exp(u^2) above 0: split there for the quadrature's sake.
    points = [p for p in (0.0,) if lo < p < hi]
    integral, _ = quad(lambda u: erfcx(-u), lo, hi, points=points or None, epsabs=0.0,
                       epsrel=1e-12, limit=500)
    return 1.0 / (t_ref + tau * math.sqrt(math.pi) * integral)


def kramers_rate(mu, sigma, theta, tau):
    """Low-rate limit for (theta - mu) >> sigma (Brunel and Hakim 1999):
    rate ~ y exp(-y^2) / (tau sqrt(pi)), y = (theta - mu) / (sqrt(2) sigma)."""
    y = (theta - mu) / (math.sqrt(2.0) * sigma)
    return y * math.exp(-y * y) / (tau * math.sqrt(math.pi))
