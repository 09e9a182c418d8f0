#!/usr/bin/env python3
"""An excitatory-inhibitory network in an asynchronous state, under background input.

    python3 examples/networks/ei_async.py [--small] [--coupling mean-field|sparse] [--out-dir DIR]

Runs ei_async.json with the direct simulation beside the density model (10^4 neurons per
population) and writes ei_async.csv and ei_async.png: each population's rate, density against direct.
"""

from _compare import main

if __name__ == "__main__":
    main("ei_async.json", __doc__)
