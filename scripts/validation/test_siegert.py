"""The exact LIF rate against its published limits and an independent implementation."""
import math

import pytest

from siegert import kramers_rate, lif_rate


@pytest.mark.parametrize("mu,theta,vr,tau,tref", [
    (0.03, 0.02, 0.01, 0.02, 0.002),
    (0.015613, 0.01, -0.0094, 0.0144, 0.0),
    (0.05, 0.02, 0.0, 0.01, 0.005),
])
def test_small_noise_gives_the_noise_free_period(mu, theta, vr, tau, tref):
    # tau ln((mu - Vr)/(mu - theta)) + t_ref: the deterministic LIF (Lapicque).
    exact = 1.0 / (tref + tau * math.log((mu - vr) / (mu - theta)))
    assert lif_rate(mu, 1e-5, theta, vr, tau, tref) == pytest.approx(exact, rel=2e-3)
    assert lif_rate(mu, 0.0, theta, vr, tau, tref) == pytest.approx(exact, rel=1e-12)


@pytest.mark.parametrize("y", [3.0, 4.0, 5.0])
def test_low_rate_limit(y):
    # Far below threshold the rate approaches the Kramers escape rate; the relative correction
    # is of order 1/(2 y^2).
    tau, sigma, theta = 0.02, 0.002, 0.02
    mu = theta - y * math.sqrt(2.0) * sigma
    r = lif_rate(mu, sigma, theta, mu - 0.01, tau)
    assert r == pytest.approx(kramers_rate(mu, sigma, theta, tau), rel=1.0 / y**2)


def test_value_of_the_independent_cpp_implementation():
    # tests/model/test_direct.cpp evaluates the same integral by Simpson's rule.
    assert lif_rate(0.02, 0.005, 0.02, 0.01, 0.02, 0.002) == pytest.approx(32.782488, abs=1e-5)


def test_no_drive_no_noise_no_rate():
    assert lif_rate(0.005, 0.0, 0.01, 0.0, 0.02) == 0.0


def test_rate_grows_with_drive_and_noise_below_threshold():
    rates = [lif_rate(mu, 0.002, 0.01, -0.01, 0.0144) for mu in (0.004, 0.006, 0.008, 0.010)]
    assert rates == sorted(rates)
    rates = [lif_rate(0.006, s, 0.01, -0.01, 0.0144) for s in (0.001, 0.002, 0.003, 0.004)]
    assert rates == sorted(rates)
