"""velmorpy.read of large model files, this tree's build against a reference
build, in one run: a generated transportation LP of about 2M nonzeros as MPS
(plain and gzip-compressed) and as LP, and the files given on the command line.
Each build reads each file in a process of its own, turn about, several times;
the least CPU time of each is kept (the machine may be busy) and the ratio
this / reference printed.
    /usr/bin/python3 bench/bench_read.py --ref ../main/build/python [--rounds 3] [file ...]
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_solve import ROOT, write_transportation  # noqa: E402

READER = r"""
import os, sys, time
import velmorpy
sys.stdout = open(os.devnull, "w")
best = float("inf")
for _ in range(int(sys.argv[2])):
    t = time.process_time()
    m = velmorpy.read(sys.argv[1])
    best = min(best, time.process_time() - t)
    m.dispose()
sys.stdout = sys.__stdout__
print(best)
"""


def timed(build, path, reps):
    env = dict(os.environ, PYTHONPATH=build)
    out = subprocess.run([sys.executable, "-c", READER, path, str(reps)], env=env, capture_output=True, text=True,
                         check=True)
    return float(out.stdout.split()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ref", required=True, help="the reference build's python directory")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    ours = os.path.join(ROOT, "build", "python")
    work = tempfile.mkdtemp(prefix="velmor_read_")
    mps = os.path.join(work, "transport.mps")
    write_transportation(mps, 700, 1430, seed=1)
    with open(mps, "rb") as f, gzip.open(mps + ".gz", "wb", compresslevel=6) as g:
        shutil.copyfileobj(f, g)
    lp = os.path.join(work, "transport.lp")
    subprocess.run([sys.executable, "-c", "import sys, os, velmorpy\nsys.stdout = open(os.devnull, 'w')\n"
                    "velmorpy.read(sys.argv[1]).write(sys.argv[2])", mps, lp],
                   env=dict(os.environ, PYTHONPATH=ours), check=True)
    print(f"{'file':<28} {'this s':>8} {'ref s':>8} {'ratio':>6}")
    for path in [mps, mps + ".gz", lp, *a.files]:
        mine = ref = float("inf")
        for _ in range(a.rounds):
            mine = min(mine, timed(ours, path, a.reps))
            ref = min(ref, timed(a.ref, path, a.reps))
        print(f"{os.path.basename(path):<28} {mine:8.3f} {ref:8.3f} {mine / ref:6.2f}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
