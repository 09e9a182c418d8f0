#!/usr/bin/env python3
"""A Brunel-type sparse excitatory-inhibitory network in its asynchronous irregular state (Brunel 2000: g = 5, eta = 2).

    python3 examples/networks/brunel_ai.py [--small] [--coupling sparse|mean-field] [--out-dir DIR]

Runs brunel_ai.json (its published population sizes and connections, README.md beside it) with the
sparse direct simulation of as many neurons beside the density model, and writes brunel_ai.csv and
brunel_ai.png: each population's rate, density against direct. --small runs a tenth of the neurons
with a tenth of the in-degrees for 100 ms.
"""

from _compare import main

if __name__ == "__main__":
    main("brunel_ai.json", __doc__, published=True)
