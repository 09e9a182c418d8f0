#!/usr/bin/env python3
"""The COBA benchmark network (Vogels and Abbott 2005; Brette et al. 2007) with its external drive.

    python3 examples/networks/coba.py [--small] [--coupling sparse|mean-field] [--out-dir DIR]

Runs coba.json (its published population sizes and connections, README.md beside it) with the
sparse direct simulation of as many neurons beside the density model, and writes coba.csv and
coba.png: each population's rate, density against direct. --small runs a tenth of the neurons
with a tenth of the in-degrees for 100 ms.
"""

from _compare import main

if __name__ == "__main__":
    main("coba.json", __doc__, published=True)
