#!/usr/bin/env python3
"""Inhibition-paced gamma: a strongly driven excitatory population and the inhibitory one it drives.

    python3 examples/networks/gamma.py [--small] [--coupling mean-field|sparse] [--out-dir DIR]

Runs gamma.json with the direct simulation beside the density model (10^4 neurons per
population) and writes gamma.csv and gamma.png: each population's rate, density against direct.
"""

from _compare import main

if __name__ == "__main__":
    main("gamma.json", __doc__)
