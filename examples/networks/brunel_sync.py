#!/usr/bin/env python3
"""A Brunel-type sparse excitatory-inhibitory network in its synchronous irregular fast state (Brunel 2000: g = 6, eta = 4).

    python3 examples/networks/brunel_sync.py [--small] [--coupling sparse|mean-field] [--out-dir DIR]

Runs brunel_sync.json (its published population sizes and connections, README.md beside it) with the
sparse direct simulation of as many neurons beside the density model, and writes brunel_sync.csv and
brunel_sync.png: each population's rate, density against direct. --small runs a tenth of the neurons
with a tenth of the in-degrees for 100 ms.
"""

from _compare import main

if __name__ == "__main__":
    main("brunel_sync.json", __doc__, published=True)
