"""The cost of an exit while solves run: a program whose 3 daemon threads are solving when its main thread
returns, against the same program ending idle (its 3 threads solved and ended before).

Each run is a process of its own: the threads solve a MIP in a loop (a 30-binary knapsack, or with --long a
market-split MIP no search ends, MaxTime 600, or 1 when idle); the main thread records the moment it returns,
and the exit cost is the time from there to the end of the process (the exit stops every solve and waits for
it to leave the library, then the interpreter finalises). Prints the median and the worst of --repeat runs
(default 20) for each program, and the ratio of the medians solving / idle. A run that does not end with
status 0 within its time is counted and makes the script exit 1.
    /usr/bin/python3 bench/bench_exit.py [--repeat 20] [--long]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

PROGRAM = r'''
import sys, threading, time
import numpy as np
import velmorpy
from velmorpy import VLM, Model

def knapsack():
    rng = np.random.default_rng(1)
    m = Model("knap")
    m.setParam("NumThreads", 2)
    x = m.addVars(30, vtype=VLM.BINARY)
    for _ in range(4):
        m.addConstr(velmorpy.quicksum(int(rng.integers(1, 30)) * x[i] for i in range(30)) <= 200)
    m.setObjective(velmorpy.quicksum(int(rng.integers(5, 60)) * x[i] for i in range(30)), VLM.MAXIMIZE)
    return m

def market_split(seed):
    A = np.random.default_rng(seed).integers(0, 100, size=(5, 40))
    m = Model("split")
    x = m.addMVar(40, vtype=VLM.BINARY, obj=1.0)
    m.addMConstr(A, x, "=", A.sum(axis=1) // 2)
    m.setParam("MaxTime", 600 if solving else 1)
    return m

solving, long_solves = SOLVING, LONG
solved = threading.Semaphore(0)
def solve(k):
    m = market_split(k) if long_solves else knapsack()
    while True:
        solved.release()
        m.optimize()
        if not solving:
            return

threads = [threading.Thread(target=solve, args=(k,), daemon=True) for k in range(3)]
for t in threads:
    t.start()
for _ in threads:
    solved.acquire()
if not solving:
    for t in threads:
        t.join()
time.sleep(0.2)
sys.stdout.flush()
print(time.time(), file=sys.stderr, flush=True)
'''


def one(solving, long_solves):
    code = PROGRAM.replace("SOLVING", repr(solving)).replace("LONG", repr(long_solves))
    try:
        p = subprocess.run([sys.executable, "-c", code], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True, timeout=60 if not long_solves else 120)
        end = time.time()
    except subprocess.TimeoutExpired:
        return None
    if p.returncode != 0:
        return None
    return end - float(p.stderr.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=20)
    ap.add_argument("--long", action="store_true", help="market-split MIPs no search ends instead of knapsacks")
    args = ap.parse_args()
    bad = 0
    medians = {}
    for solving in (False, True):
        costs = []
        for _ in range(args.repeat):
            c = one(solving, args.long)
            if c is None:
                bad += 1
            else:
                costs.append(c)
        name = "solving" if solving else "idle"
        medians[name] = statistics.median(costs)
        print("%-8s exit cost: median %.3f s, worst %.3f s (%d runs)" % (name, medians[name], max(costs), len(costs)))
    print("ratio solving / idle: %.2f; runs that did not end with status 0: %d" % (
        medians["solving"] / medians["idle"], bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
