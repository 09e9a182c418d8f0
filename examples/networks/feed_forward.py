#!/usr/bin/env python3
"""A feed-forward pair: a population firing steadily drives a second one through AMPA synapses.

    python3 examples/networks/feed_forward.py [--small] [--coupling mean-field|sparse] [--out-dir DIR]

Runs feed_forward.json with the direct simulation beside the density model (10^4 neurons per
population) and writes feed_forward.csv and feed_forward.png: each population's rate, density against direct.
"""

from _compare import main

if __name__ == "__main__":
    main("feed_forward.json", __doc__)
