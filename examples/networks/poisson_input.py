#!/usr/bin/env python3
"""One population under Poisson input whose rate steps up twice.

    python3 examples/networks/poisson_input.py [--small] [--coupling mean-field|sparse] [--out-dir DIR]

Runs poisson_input.json with the direct simulation beside the density model (10^4 neurons per
population) and writes poisson_input.csv and poisson_input.png: each population's rate, density against direct.
"""

from _compare import main

if __name__ == "__main__":
    main("poisson_input.json", __doc__)
