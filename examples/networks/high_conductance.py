#!/usr/bin/env python3
"""One population in a conductance-driven state: strong excitatory and inhibitory Poisson input.

    python3 examples/networks/high_conductance.py [--small] [--coupling mean-field|sparse] [--out-dir DIR]

Runs high_conductance.json with the direct simulation beside the density model (10^4 neurons per
population) and writes high_conductance.csv and high_conductance.png: each population's rate, density against direct.
"""

from _compare import main

if __name__ == "__main__":
    main("high_conductance.json", __doc__)
