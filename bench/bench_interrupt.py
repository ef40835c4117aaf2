"""Ctrl-C during a long call: the delay from SIGINT to the end of a solve of each kind and of a large read.

Each case runs in a process of its own: the model is built (or its file written) first, then a timer
thread sends SIGINT to the process --at seconds into the call (default 1.5 s; a read's at the share
--read-share, default 0.5, of the time an uninterrupted read of the file took). The table shows the moment of the signal, the delay
from it to the end of the call, what the call raised, the Status and SolCount the solve left, and the
Status of a second solve of the same model (MaxTime 1), which must run as usual. The first solve has
MaxTime 60: a delay near 60 s means the solve did not hear the interrupt. A delay beyond --allow
seconds (default 1, or 2 with --busy) is marked LATE, and the script then exits 1.

Cases (all by default; name some to run those only):
  lp-dual     a packing LP, 60,000 rows and columns, 5 entries a column, dual simplex
  lp-barrier  a packing LP, 5,000 rows and columns, 3 entries a column, CLP's barrier
  lp-ipm      GLPK's huge.mod (n = 2^20 - 1: a row and a column of n entries), interior point (2 GB)
  qp          Maros-Meszaros CVXQP3_L (../shared/data/maros), the interior point method
  mip         binpack30 (../shared/data/mip: 42,230 binaries), CBC
  miqp        40 integers in [-10, 10], a dense convex quadratic objective, 5 rows: the MIQP search
  sdp         the theta SDP of a random graph of 220 nodes and 3,000 edges, DSDP
  iis         computeIIS of an infeasible 150 x 150 transportation LP (demand 5 % over supply)
  read-mps    read() of a packing LP of 300,000 columns, 100,000 rows, 6 entries a column, as MPS
  read-lp     the same model as an LP file

--busy K starts K busy processes (`while True: pass`) for the duration, on the cores this script may
use (pin it with taskset). --repeat N runs each case N times.
    taskset -c 4-7 /usr/bin/python3 bench/bench_interrupt.py [--busy 6] [--repeat 3] [case ...]

--overhead: what listening costs a solve that is not interrupted, through the module (whose poll takes
the interpreter lock every 50 ms): each file given (default: the netlib LPs and a few MIPLIB 3 MIPs
under ../shared/data) read, then solved by this build and by the build whose python folder
BENCH_PREVIOUS names, alternating, one process per solve, best of --repeat (default 3); prints each
time and the ratio this / previous.
    BENCH_PREVIOUS=../main/build/python /usr/bin/python3 bench/bench_interrupt.py --overhead [file ...]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.dirname(os.path.abspath(__file__))
# ../shared/data from the project's folder, or the folder BENCH_DATA names.
DATA = os.environ.get("BENCH_DATA") or os.path.normpath(os.path.join(ROOT, "..", "shared", "data"))
STATUS = {0: "unknown", 1: "optimal", 2: "infeasible", 3: "unbounded", 4: "inf_or_ubd", 5: "sub_optimal"}
CASES = ["lp-dual", "lp-barrier", "lp-ipm", "qp", "mip", "miqp", "sdp", "iis", "read-mps", "read-lp"]


def packing_lp(n, m, per_column, seed):
    """max p'x, Ax <= 0.3 A1, 0 <= x <= 1, A sparse with entries in [1, 10]."""
    import numpy as np
    import scipy.sparse as sp

    import velmorpy
    from velmorpy import VLM

    rng = np.random.default_rng(seed)
    A = sp.random(m, n, density=per_column / m, random_state=rng, data_rvs=lambda k: rng.uniform(1, 10, k),
                  format="csr")
    model = velmorpy.Model("packing")
    x = model.addMVar(n, ub=1.0)
    model.setObjective(rng.uniform(1, 100, n) @ x, VLM.MAXIMIZE)
    model.addMConstr(A, x, "<", np.asarray(A.sum(axis=1)).ravel() * 0.3)
    return model


def miqp_model():
    import numpy as np

    import velmorpy
    from velmorpy import VLM

    n = 40
    rng = np.random.default_rng(5)
    B = rng.normal(size=(n, n))
    Q = B.T @ B / n + np.eye(n) * 0.1
    t = rng.uniform(-5, 5, n)
    model = velmorpy.Model("miqp")
    x = model.addMVar(n, lb=-10, ub=10, vtype=VLM.INTEGER)
    model.setObjective(x @ Q @ x - 2 * (Q @ t) @ x)
    A = rng.integers(-5, 6, size=(5, n))
    model.addMConstr(A, x, "<", A @ t * 0.5 + 3)
    return model


def theta_sdp(folder):
    """The theta SDP of a random graph on 220 nodes with 3,000 edges, as an SDPA file read back."""
    import numpy as np

    import velmorpy

    rng = np.random.default_rng(920108)
    nv, ne = 220, 3000
    edges = set()
    while len(edges) < ne:
        i, j = sorted(rng.choice(nv, 2, replace=False))
        edges.add((int(i) + 1, int(j) + 1))
    lines = [str(ne + 1), "1", str(nv), " ".join(["1"] + ["0"] * ne)]
    lines += ["0 1 %d %d 1.0" % (i, j) for i in range(1, nv + 1) for j in range(i, nv + 1)]
    lines += ["1 1 %d %d 1.0" % (i, i) for i in range(1, nv + 1)]
    lines += ["%d 1 %d %d 1.0" % (k + 2, i, j) for k, (i, j) in enumerate(sorted(edges))]
    path = os.path.join(folder, "theta220.dat-s")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return velmorpy.read(path)


def infeasible_transportation():
    import numpy as np

    import velmorpy

    S = D = 150
    rng = np.random.default_rng(7)
    supply, demand = rng.uniform(50, 150, S), rng.uniform(50, 150, D)
    demand *= supply.sum() * 1.05 / demand.sum()
    model = velmorpy.Model("transportation")
    x = model.addMVar((S, D), ub=rng.uniform(5, 40, (S, D)))
    for i in range(S):
        model.addConstr(x[i, :].sum() <= supply[i])
    for j in range(D):
        model.addConstr(x[:, j].sum() >= demand[j])
    return model


def solve_case(name, folder):
    """The model of a solve case, and the call to interrupt."""
    import velmorpy

    sys.path.insert(0, HERE)
    if name == "lp-dual":
        model = packing_lp(60000, 60000, 5, 1)
        model.setParam("Method", 1)
    elif name == "lp-barrier":
        model = packing_lp(5000, 5000, 3, 1)
        model.setParam("Method", 2)
    elif name == "lp-ipm":
        from bench_max_time import huge_model

        model = huge_model(20)
        model.setParam("Method", 2)
    elif name == "qp":
        from bench_max_time import maros_model

        model = maros_model(os.path.join(DATA, "maros", "CVXQP3_L.mat"))
    elif name == "mip":
        model = velmorpy.read(os.path.join(DATA, "mip", "binpack30.mps.gz"))
    elif name == "miqp":
        model = miqp_model()
    elif name == "sdp":
        model = theta_sdp(folder)
    elif name == "iis":
        model = infeasible_transportation()
        return model, model.computeIIS
    else:
        raise SystemExit("unknown case " + name)
    return model, model.optimize


def timed_call(call, at):
    """Runs call() with SIGINT sent `at` seconds in: (signal's moment, delay to the end, what it raised)."""
    sent = []
    timer = threading.Timer(at, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT)))
    t0 = time.perf_counter()
    timer.start()
    try:
        call()
        raised = "nothing"
    except KeyboardInterrupt:
        raised = "KeyboardInterrupt"
    except Exception as e:  # noqa: BLE001 (the table shows what it was)
        raised = type(e).__name__
    end = time.perf_counter()
    timer.join()
    if not sent:
        return None, end - t0, raised
    return sent[0] - t0, end - sent[0], raised


class Quiet:
    """The library's log (which goes through sys.stdout) dropped."""

    def write(self, s):
        return len(s)

    def flush(self):
        pass


def child(job):
    """One case; prints a line of JSON."""
    import velmorpy

    name, folder = job["case"], job["folder"]
    real, sys.stdout = sys.stdout, Quiet()
    try:
        if name.startswith("read-"):
            path = os.path.join(folder, "packing." + name[5:])
            if not os.path.exists(path):
                packing_lp(300000, 100000, 6, 3).write(path)
            t0 = time.perf_counter()
            velmorpy.read(path)
            whole = time.perf_counter() - t0
            at, delay, raised = timed_call(lambda: velmorpy.read(path), whole * job["read_share"])
            result = {"at": at, "delay": delay, "raised": raised, "status": None, "count": None, "again": None,
                      "note": "read %.2f s" % whole}
        else:
            model, call = solve_case(name, folder)
            model.setParam("MaxTime", 60)
            at, delay, raised = timed_call(call, job["at"])
            status = int(model.Status) if call == model.optimize else None
            count = int(model.SolCount) if call == model.optimize else None
            model.setParam("MaxTime", 1)
            try:
                call()
                again = STATUS.get(int(model.Status)) if call == model.optimize else "ran"
            except Exception as e:  # noqa: BLE001 (computeIIS at MaxTime 1: VelmorError IIS_NO_SOLN)
                again = "%s %s" % (type(e).__name__, getattr(e, "errno", ""))
            result = {"at": at, "delay": delay, "raised": raised, "status": status, "count": count, "again": again,
                      "note": ""}
    finally:
        sys.stdout = real
    print(json.dumps(result))


OVERHEAD_FILES = ["netlib/80bau3b", "netlib/d2q06c", "netlib/greenbea", "netlib/perold", "netlib/pilotnov",
                  "miplib3/p2756", "miplib3/fiber", "miplib3/vpm1", "miplib3/gesa2", "miplib3/qnet1_o"]


def solve_file(path):
    """One uninterrupted solve of a file; prints a line of JSON: the time optimize took and the status."""
    import velmorpy

    real, sys.stdout = sys.stdout, Quiet()
    try:
        model = velmorpy.read(path)
        model.setParam("MaxTime", 120)
        t0 = time.perf_counter()
        model.optimize()
        seconds = time.perf_counter() - t0
    finally:
        sys.stdout = real
    print(json.dumps({"seconds": seconds, "status": int(model.Status)}))


def overhead(args):
    previous = os.environ.get("BENCH_PREVIOUS")
    if not previous:
        print("set BENCH_PREVIOUS to the python folder of the reference build")
        return 2
    previous = os.path.abspath(previous)
    paths = args.cases or [os.path.join(DATA, name + ".mps.gz") for name in OVERHEAD_FILES]
    print("%-12s  %9s  %9s  %6s  %s" % ("model", "this s", "previous", "ratio", "status (this, previous)"))
    ratios = []
    for path in paths:
        best, status = {}, {}
        for _ in range(args.repeat):
            for key, build in (("previous", previous), ("this", args.build)):
                r = run({"solve": path}, build)
                status[key] = STATUS.get(r["status"], r["status"])
                best[key] = min(best.get(key, r["seconds"]), r["seconds"])
        ratios.append(best["this"] / best["previous"])
        print("%-12s  %9.3f  %9.3f  %6.3f  %s, %s" % (os.path.basename(path).split(".")[0], best["this"],
                                                     best["previous"], ratios[-1], status["this"],
                                                     status["previous"]))
        sys.stdout.flush()
    ratios.sort()
    print("median ratio %.3f, largest %.3f" % (ratios[len(ratios) // 2], ratios[-1]))
    return 0


def run(job, build):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([build, HERE]))
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", json.dumps(job)], env=env,
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("cases", nargs="*")
    ap.add_argument("--at", type=float, default=1.5)
    ap.add_argument("--read-share", type=float, default=0.5)
    ap.add_argument("--busy", type=int, default=0)
    ap.add_argument("--repeat", type=int, default=None)
    ap.add_argument("--allow", type=float, default=None)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "python"))
    ap.add_argument("--overhead", action="store_true")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        job = json.loads(args.child)
        solve_file(job["solve"]) if "solve" in job else child(job)
        return 0
    if args.overhead:
        args.repeat = args.repeat or 3
        return overhead(args)
    args.repeat = args.repeat or 1
    from bench_max_time import Busy

    allow = args.allow if args.allow is not None else (2.0 if args.busy else 1.0)
    print("SIGINT %.1f s into each call; %d busy processes on cores %s" % (
        args.at, args.busy, ",".join(map(str, sorted(os.sched_getaffinity(0))))))
    print("%-10s  %6s  %7s  %-17s  %-11s  %5s  %-11s  %s" % ("case", "signal", "delay", "raised", "status", "sols",
                                                          "2nd solve", ""))
    late = False
    with tempfile.TemporaryDirectory() as folder, Busy(args.busy):
        for name in args.cases or CASES:
            for _ in range(args.repeat):
                r = run({"case": name, "folder": folder, "at": args.at, "read_share": args.read_share}, args.build)
                slow = r["at"] is None or r["delay"] > allow
                late = late or slow
                print("%-10s  %6s  %7.3f  %-17s  %-11s  %5s  %-11s  %s" % (
                    name, "-" if r["at"] is None else "%.2f" % r["at"], r["delay"], r["raised"],
                    "-" if r["status"] is None else STATUS.get(r["status"], r["status"]),
                    "-" if r["count"] is None else r["count"], r["again"] or "-",
                    " ".join(filter(None, [r["note"], "LATE" if slow else ""]))))
                sys.stdout.flush()
    return 1 if late else 0


if __name__ == "__main__":
    sys.exit(main())
