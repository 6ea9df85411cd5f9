"""What the tests share: the build tree's programs and library, generated traces."""

import os
import pathlib
import random
import subprocess

import pytest

BUILD = pathlib.Path(os.environ.get("VELMARK_BUILD", pathlib.Path(__file__).resolve().parents[2] / "build"))
SOURCE = pathlib.Path(os.environ.get("VELMARK_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLE = SOURCE / "examples" / "trace.txt"


def run_tool(*args, program="velmark"):
    """Runs a program of the build tree; its status, standard output and error (bytes)."""
    done = subprocess.run([str(BUILD / program), *map(str, args)], capture_output=True)
    return done.returncode, done.stdout, done.stderr


def generate_trace(rng, frames, *, first_ts=0, concealed=0.05):
    """A valid trace of `frames` frames: jittered play-out, gaps, concealed frames,
    unknown receive times, timestamps from `first_ts` on (raw, wrapping at 2^32)."""
    lines = ["# generated"]
    ts = first_ts
    play = 100.0 + rng.random() * 50
    for k in range(frames):
        play += rng.choice([20, 20, 20, 10, 30, 45]) + rng.randrange(0, 1000) / 1000
        if k > 0 and rng.random() < concealed:
            lines.append(f"{k};-1;-1;{play:.3f};1")
            continue
        ts += rng.choice([20, 20, 20, 20, 40, 80])
        rcv = -1 if rng.random() < 0.02 else int(play) - rng.randrange(0, 80)
        lines.append(f"{k};{ts % 2**32};{rcv};{play:.3f};0")
    return "\n".join(lines) + "\n", ts


@pytest.fixture
def rng():
    return random.Random(20261225)
