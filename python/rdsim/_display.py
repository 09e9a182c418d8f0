"""What a notebook shows: HTML tables of a simulator's, a network's and a result's settings
with a small rate plot, and matplotlib plots of results."""

from __future__ import annotations

import base64
import html
import io
from typing import Iterable, Sequence, Tuple


def _table(header: Sequence[str], rows: Iterable[Sequence[object]]) -> str:
    head = "".join(f"<th style='text-align:left'>{html.escape(str(h))}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td style='text-align:left'>{html.escape(str(c))}</td>"
                                   for c in row) + "</tr>" for row in rows)
    return f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"


def _png(fig) -> str:
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=72)
    data = base64.b64encode(buf.getvalue()).decode("ascii")
    return f"<img alt='rate against time' src='data:image/png;base64,{data}'/>"


def _small_figure():
    # a figure of its own, never shown: the notebook gets it as an image in the HTML
    from matplotlib.figure import Figure

    fig = Figure(figsize=(4.5, 2.0))
    return fig, fig.subplots()


def plot_result(r, ax=None, *, show_V: bool = True, label: str = "nu"):
    """nu (and nu_direct) against t; V of cell Nts on a second axis."""
    import matplotlib.pyplot as plt

    if ax is None:
        _, ax = plt.subplots(figsize=(7, 3))
    ax.plot(r.t_ms, r.nu_Hz, lw=1, label=label)
    if r.nu_direct_Hz is not None:
        ax.plot(r.t_ms, r.nu_direct_smoothed_Hz, lw=0.8, alpha=0.7, label="nu_direct (1 ms)")
    ax.set_xlabel("t, ms")
    ax.set_ylabel("nu, Hz")
    if show_V and r.steps:
        ax2 = ax.twinx()
        ax2.plot(r.t_ms, r.V_Nts_mV, lw=0.8, color="tab:red", alpha=0.6)
        ax2.set_ylabel("V[Nts], mV", color="tab:red")
    if r.nu_direct_Hz is not None:
        ax.legend(fontsize=8, loc="upper right")
    ax.set_title(f"{r.type}, {r.steps} steps")
    return ax


def plot_network_result(r, ax=None):
    """Every population's rate against t."""
    import matplotlib.pyplot as plt

    if ax is None:
        _, ax = plt.subplots(figsize=(7, 3))
    for name, p in r.populations.items():
        ax.plot(r.t_ms, p.nu_Hz, lw=1, label=f"{name} ({p.type})")
    ax.set_xlabel("t, ms")
    ax.set_ylabel("nu, Hz")
    ax.legend(fontsize=8)
    return ax


def _parameter_rows(parameters, texts=None) -> Iterable[Tuple[object, ...]]:
    from ._simulation import controls

    table = controls()
    for name, value in parameters.items():
        info = table[name]
        row = (name, f"{value:g}", info["unit"], info["domain"])
        yield row if texts is None else row + (texts[name].strip(),)


def simulation_html(sim) -> str:
    options = ", ".join(f"{k}={'on' if v else 'off'}" for k, v in sim.options().items())
    direct = sim.direct_settings()
    head = (f"<b>rdsim.Simulation</b> {html.escape(sim.type)}, {sim.n_steps} steps; "
            f"{html.escape(options)}; hazard noise {html.escape(sim.hazard_noise)}; direct "
            f"N={direct['neurons']}, seed {direct['seed']}")
    texts = {name: sim.text(name) for name in sim}
    return head + _table(("control", "value", "unit", "domain", "shown"),
                         _parameter_rows(sim.parameters(), texts))


def result_html(r) -> str:
    fig, ax = _small_figure()
    plot_result(r, ax, show_V=False)
    ax.set_title("")
    fig.tight_layout()
    state = "completed" if r.error is None else f"ended: {r.error}"
    head = (f"<b>rdsim.Result</b> {html.escape(r.type)}, {len(r.run_starts)} run(s), "
            f"{r.steps} steps, {html.escape(state)}")
    rows = _table(("control", "value", "unit", "domain"), _parameter_rows(r.parameters))
    return head + "<div style='display:flex;gap:1em'>" + f"<div>{_png(fig)}</div>" + \
        f"<div style='max-height:20em;overflow:auto'>{rows}</div></div>"


def network_html(net) -> str:
    doc = net._doc()
    pops = doc.get("populations", {})
    rows = [(name, p.get("type", ""), p.get("N", ""),
             ", ".join(f"{k}={v}" for k, v in p.get("controls", {}).items()))
            for name, p in pops.items()]
    parts = [f"<b>rdsim.Network</b> dt={doc.get('dt')} ms, t_end={doc.get('t_end')} ms",
             _table(("population", "type", "N", "controls"), rows)]
    projections = doc.get("projections", {})
    if projections:
        parts.append(_table(("projection", "pre", "post", "receptor", "K", "g_nS", "delay_ms"),
                            [(n, p.get("pre"), p.get("post"), p.get("receptor"), p.get("K"),
                              p.get("g_nS"), p.get("delay_ms", 0))
                             for n, p in projections.items()]))
    inputs = doc.get("inputs", {})
    if inputs:
        def rate(p):
            for k in ("rate_Hz", "rate_steps", "rate_table", "rate_csv"):
                if k in p:
                    return f"{k}={p[k]}"
            return ""
        parts.append(_table(("input", "post", "receptor", "K", "g_nS", "rate"),
                            [(n, p.get("post"), p.get("receptor"), p.get("K"), p.get("g_nS"),
                              rate(p)) for n, p in inputs.items()]))
    return "".join(parts)


def network_result_html(r) -> str:
    fig, ax = _small_figure()
    plot_network_result(r, ax)
    fig.tight_layout()
    rows = _table(("population", "type", "N", "mean nu, Hz (second half)"),
                  [(name, p.type, p.N, f"{p.nu_Hz[p.nu_Hz.size // 2:].mean():.4g}"
                    if p.nu_Hz.size else "") for name, p in r.populations.items()])
    head = f"<b>rdsim.NetworkResult</b> {r.steps} steps" + (", stopped" if r.stopped else "")
    return head + f"<div style='display:flex;gap:1em'><div>{_png(fig)}</div><div>{rows}</div></div>"
