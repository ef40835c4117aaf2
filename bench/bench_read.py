"""velmorpy.read of large model files, this tree's build against a reference
build, in one run: a generated transportation LP of about 2M nonzeros as MPS
(plain and gzip-compressed) and as LP, the MPS file with a comment and a blank
line after each line and 256 MiB of blank lines before its end (gzip), and the
files given on the command line. Each build reads each file in a process of
its own, turn about, several times; the least CPU time of each is kept (the
machine may be busy) and the ratio this / reference printed, and the most the
peak resident memory grew during a read (MB).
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
peak = lambda: int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0]) >> 10
before = peak()
best = float("inf")
for _ in range(int(sys.argv[2])):
    t = time.process_time()
    m = velmorpy.read(sys.argv[1])
    best = min(best, time.process_time() - t)
    m.dispose()
sys.stdout = sys.__stdout__
print(best, peak() - before)
"""


def timed(build, path, reps):
    env = dict(os.environ, PYTHONPATH=build)
    out = subprocess.run([sys.executable, "-c", READER, path, str(reps)], env=env, capture_output=True, text=True,
                         check=True)
    seconds, grown = out.stdout.split()[-2:]
    return float(seconds), int(grown)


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
    commented = os.path.join(work, "commented.mps.gz")
    with open(mps) as f, gzip.open(commented, "wt", compresslevel=1) as g:
        text = f.read()
        g.write(text[:-len("ENDATA\n")].replace("\n", "\n* a comment\n\n"))
        for _ in range(256):
            g.write("\n" * (1 << 20))
        g.write("ENDATA\n")
    print(f"{'file':<28} {'this s':>8} {'ref s':>8} {'ratio':>6} {'this MB':>8} {'ref MB':>8}")
    for path in [mps, mps + ".gz", lp, commented, *a.files]:
        mine = ref = (float("inf"), 0)
        for _ in range(a.rounds):
            t, grown = timed(ours, path, a.reps)
            mine = (min(mine[0], t), max(mine[1], grown))
            t, grown = timed(a.ref, path, a.reps)
            ref = (min(ref[0], t), max(ref[1], grown))
        print(f"{os.path.basename(path):<28} {mine[0]:8.3f} {ref[0]:8.3f} {mine[0] / ref[0]:6.2f} {mine[1]:8d} {ref[1]:8d}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
