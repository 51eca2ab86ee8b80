#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora and the hand-made regression inputs,
one maker per target in fuzz/seeds/ (fuzz_input.py: how the structured
targets read their input).

    /usr/bin/python3 fuzz/corpus/make-seeds.py  (Debian's python3, which has python3-pil)
"""
import os
import sys

# No __pycache__ beside the makers: every folder here is a target's corpus.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "seeds"))

from analysis_seeds import analysis_seeds  # noqa: E402
from filter_seeds import filter_seeds  # noqa: E402
from image_seeds import image_seeds  # noqa: E402
from metadata_seeds import metadata_seeds  # noqa: E402
from round_trip_seeds import round_trip_seeds  # noqa: E402
from script_seeds import script_seeds  # noqa: E402

if __name__ == "__main__":
    filter_seeds()
    analysis_seeds()
    script_seeds()
    image_seeds()
    # After the image seeds: the round trip's JPEGs are built on one of them.
    metadata_seeds()
    round_trip_seeds()
