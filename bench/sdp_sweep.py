"""Semidefinite programs whose optimum is known by construction, solved as built and read back from
.cbf and .dat-s files, judged against the construction's optimum.

Each seed makes one model of one class, in turn (seed % 10):
  well      one PSD block of order 2 to 7, entries of order 1;
  scaled    the same with the objective and each row scaled by 1e4 to 1e8;
  singular  a near-singular optimum (eigenvalues of X* down to 1e-6) or one without strict
            complementarity (rank X* + rank S* < n);
  free      scalar columns, free or bounded on one side, held by rows (an epigraph variable
            and its kin), linear and PSD rows together;
  blocks    two or three PSD blocks with scalar columns beside them.
  far       the well class with X* (and so the rows' sides and the optimum) multiplied until the largest
            side is 1e8 to 1e9;
  farunb    unbounded: a PD point X0 with sides of 1e8 to 1e9 and a PSD ray D (rows made to vanish on D,
            the objective to fall along it);
  farinf    infeasible: row multipliers y with -sum y_i A_i PSD and sum y_i b_i > 0 (the last row made so),
            sides of 1e8 to 1e9;
  freeunb   unbounded with one to three free scalars in the rows, the ray moving a scalar (and X or not);
  freeinf   infeasible with one to three free scalars in the rows (sum y_i a_ij = 0 for each), sides of order 1.
The construction is a primal-dual pair: X* and S* PSD with X* S* = 0, scalars x* with reduced
costs d* (zero on free columns and off their bounds), row multipliers y* (zero on rows that do
not bind, of the row's sign on inequalities), C = sum y_i A_i + S*, c = sum y_i a_i + d*, and
the rows' sides from the activities at (X*, x*); the optimum is <C, X*> + c'x*, minimised or
(with everything negated) maximised. Each model is solved as built (Method -1, 0, 1 or 2 by the
seed, which must not matter), from the .cbf file the module writes, and from an SDPA sparse
file written here (scalars as a diagonal block, shifted onto their bound; a free scalar as the
difference of two; that file's model is judged in its own units, its objective maximised and without
the shifts' constant). A solve is right when OPTIMAL within 1e-6 (relative to max(1, |f*|)) of
the optimum, wrong when OPTIMAL elsewhere (or, as built, with duals that do not prove the optimum:
the rows' signs, C - sum pi_i A_i PSD and the bound they give, 1e-5 relative), weak when UNKNOWN or
SUB_OPTIMAL. An unbounded or infeasible program is right when UNBOUNDED or INFEASIBLE as built, weak when
UNKNOWN or INF_OR_UBD (or SUB_OPTIMAL when unbounded), wrong otherwise.

    /usr/bin/python3 bench/sdp_sweep.py --seeds 0:5000 --jobs 3
    /usr/bin/python3 bench/sdp_sweep.py --seeds 17:18 --verbose   # one model, every solve listed
With --large the blocks are of order 8 to 20 and the rows up to 40 (the free class's one more per scalar).
Exits 1 on any wrong answer.
"""
import os
import sys
import tempfile
import time
from collections import Counter

import numpy as np

import seed_sweep

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLASSES = ["well", "scaled", "singular", "free", "blocks", "far", "farunb", "farinf", "freeunb", "freeinf"]
VERDICTS = {"farunb": "unbounded", "freeunb": "unbounded", "farinf": "infeasible", "freeinf": "infeasible"}
INF = float("inf")


def _orthogonal(rng, n):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


def _pair(rng, n, cls):
    """X*, S*: PSD, X* S* = 0."""
    q = _orthogonal(rng, n)
    rank_x = int(rng.integers(1, n)) if n > 1 else 1
    lam = rng.uniform(0.5, 3.0, rank_x)
    sig = rng.uniform(0.5, 3.0, n - rank_x)
    if cls == "singular":
        if rng.random() < 0.5:
            lam[-1] = 10.0 ** rng.uniform(-6, -3)  # a near-singular optimum
        elif n - rank_x > 0:
            sig[-1] = 0.0  # no strict complementarity
    dx = np.concatenate([lam, np.zeros(n - rank_x)])
    ds = np.concatenate([np.zeros(rank_x), sig])
    return q @ np.diag(dx) @ q.T, q @ np.diag(ds) @ q.T


def _sym(rng, n):
    a = rng.integers(-3, 4, (n, n)).astype(float)
    return np.triu(a) + np.triu(a, 1).T


def _far(rng, sides):
    """The factor that makes the largest side 1e8 to 1e9."""
    return 10.0 ** rng.uniform(8, 9) / max(1e-9, max(abs(v) for v in sides))


def make_verdict(seed, rng, cls):
    """An unbounded or infeasible program of class cls (see the module's text), as make() gives it."""
    large = os.environ.get("SDP_SWEEP_LARGE") == "1"
    n = int(rng.integers(8, 21) if large else rng.integers(2, 7))
    nscal = int(rng.integers(1, 4)) if cls.startswith("free") else 0
    m = int(rng.integers(1, (12 if large else 6) + 1)) + nscal
    A = [_sym(rng, n) for _ in range(m)]
    a = [[float(rng.integers(-2, 3)) for _ in range(nscal)] for _ in range(m)]
    for i in range(min(m, nscal)):
        a[i][i] = a[i][i] or 1.0  # each scalar held by a row
    C = _sym(rng, n)
    c = [float(rng.integers(-2, 3)) for _ in range(nscal)]
    sense = ["="] * m
    if cls.endswith("unb"):
        q = _orthogonal(rng, n)
        x0 = q @ np.diag(rng.uniform(0.5, 3.0, n)) @ q.T
        xs0 = [float(rng.integers(-3, 4)) for _ in range(nscal)]
        u = rng.standard_normal((n, int(rng.integers(1, 3))))
        d = u @ u.T if (nscal == 0 or rng.random() < 0.5) else np.zeros((n, n))
        dx = [float(rng.integers(-2, 3)) for _ in range(nscal)]
        if nscal:
            dx[0] = dx[0] or 1.0
        for i in range(m):  # the row vanishes on the ray
            r = float(np.sum(A[i] * d)) + float(np.dot(a[i], dx))
            if nscal:
                a[i][0] -= r / dx[0]
            else:
                A[i] = A[i] - r / float(np.sum(d * d)) * d
        g = float(np.sum(C * d)) + float(np.dot(c, dx))
        fall = float(rng.uniform(0.5, 2.0))
        if nscal:
            c[0] -= (g + fall) / dx[0]
        else:
            C = C - (g + fall) / float(np.sum(d * d)) * d
        rhs = [float(np.sum(A[i] * x0)) + float(np.dot(a[i], xs0)) for i in range(m)]
        for i in range(m):  # some rows inequalities that the ray keeps (their activity is constant on it)
            if rng.random() < 0.3:
                sense[i] = str(rng.choice([">", "<"]))
                rhs[i] += (-1.0 if sense[i] == ">" else 1.0) * float(rng.uniform(0.0, 1.0))
    else:
        y = [float(rng.uniform(0.5, 2.0)) * (1.0 if rng.random() < 0.5 else -1.0) for _ in range(m)]
        k = int(rng.integers(1, n + 1))
        u = rng.standard_normal((n, k))
        p = u @ u.T  # -sum y_i A_i
        A[-1] = -(p + sum(y[i] * A[i] for i in range(m - 1))) / y[-1]
        for j in range(nscal):
            a[-1][j] = -sum(y[i] * a[i][j] for i in range(m - 1)) / y[-1]
        rhs = [float(rng.uniform(-5, 5)) for _ in range(m)]
        scale = 1.0 + sum(abs(y[i] * rhs[i]) for i in range(m - 1))
        rhs[-1] = (float(rng.uniform(0.1, 1.0)) * scale - sum(y[i] * rhs[i] for i in range(m - 1))) / y[-1]
        for i in range(m):  # a row whose multiplier has its sign may be an inequality
            if rng.random() < 0.3:
                sense[i] = ">" if y[i] > 0 else "<"
    if cls.startswith("far"):
        f = _far(rng, rhs)
        rhs = [f * v for v in rhs]
    rows = [{"psd": [A[i]], "scal": a[i], "sense": sense[i], "rhs": rhs[i], "y": 0.0} for i in range(m)]
    maximize = bool(rng.random() < 0.5)
    if maximize:
        C, c = -C, [-v for v in c]
    return {"class": cls, "dims": [n], "rows": rows, "lb": [-INF] * nscal, "ub": [INF] * nscal, "C": [C], "c": c,
            "maximize": maximize, "opt": None, "expect": VERDICTS[cls], "method": int(rng.integers(-1, 3))}


def make(seed):
    """The model as data: blocks (dims), rows (PSD terms per block, scalar terms, sense, rhs),
    scalar columns (lb, ub), objective (C per block, c), sense, and the optimum (None for an
    unbounded or infeasible program, whose "expect" says which)."""
    rng = np.random.default_rng(seed)
    cls = CLASSES[seed % len(CLASSES)]
    if cls in VERDICTS:
        return make_verdict(seed, rng, cls)
    nblocks = int(rng.integers(2, 4)) if cls == "blocks" else 1
    large = os.environ.get("SDP_SWEEP_LARGE") == "1"
    dims = [int(rng.integers(8, 21) if large else rng.integers(2, 8 if nblocks == 1 else 5)) for _ in range(nblocks)]
    pairs = [_pair(rng, n, cls) for n in dims]
    nscal = int(rng.integers(1, 4)) if cls in ("free", "blocks") else 0
    kinds = [rng.choice(["free", "lb", "ub"]) for _ in range(nscal)]
    if cls == "free" and nscal:
        kinds[0] = "free"
    xs, ds, lbs, ubs = [], [], [], []
    for kind in kinds:
        v = float(rng.integers(-3, 4))
        if kind == "free":
            xs.append(v), ds.append(0.0), lbs.append(-INF), ubs.append(INF)
        else:
            at_bound = rng.random() < 0.6
            d = float(rng.uniform(0.5, 2.0)) if at_bound else 0.0
            bound = v if at_bound else v + (-1.0 if kind == "lb" else 1.0) * float(rng.integers(1, 3))
            if kind == "lb":
                xs.append(v), ds.append(d), lbs.append(bound), ubs.append(INF)
            else:
                xs.append(v), ds.append(-d), lbs.append(-INF), ubs.append(bound)
    total = sum(n * (n + 1) // 2 for n in dims)
    m = int(rng.integers(1, max(2, min(total, 40 if large else 8)) + 1)) + (nscal if cls == "free" else 0)
    rows = []
    for i in range(m):
        psd = [_sym(rng, n) if (rng.random() < 0.8 or nblocks == 1) else np.zeros((n, n)) for n in dims]
        scal = [float(rng.integers(-2, 3)) if rng.random() < 0.7 else 0.0 for _ in range(nscal)]
        if cls == "free" and i < nscal and scal[i] == 0.0:
            scal[i] = 1.0  # each scalar held by a row
        act = sum(float(np.sum(a * p[0])) for a, p in zip(psd, pairs)) + float(np.dot(scal, xs))
        sense = "=" if (nscal == 0 or rng.random() < 0.4) else str(rng.choice([">", "<"]))
        y = float(rng.uniform(-2, 2))
        rhs = act
        if sense != "=":
            if rng.random() < 0.75:
                y = abs(y) if sense == ">" else -abs(y)  # binding
            else:
                y, rhs = 0.0, act + (-1.0 if sense == ">" else 1.0) * float(rng.uniform(0.1, 2.0))
        rows.append({"psd": psd, "scal": scal, "sense": sense, "rhs": rhs, "y": y})
    C = [p[1] + sum(r["y"] * r["psd"][b] for r in rows) for b, p in enumerate(pairs)]
    c = [ds[j] + sum(r["y"] * r["scal"][j] for r in rows) for j in range(nscal)]
    if cls == "scaled":
        fs = 10.0 ** rng.uniform(4, 8)
        C, c = [fs * a for a in C], [fs * v for v in c]
        for r in rows:
            rs = 10.0 ** rng.uniform(4, 8)
            r["psd"], r["scal"], r["rhs"] = [rs * a for a in r["psd"]], [rs * v for v in r["scal"]], rs * r["rhs"]
    if cls == "far":  # X* and the sides multiplied: C and the duals keep their values
        f = _far(rng, [r["rhs"] for r in rows])
        pairs = [(f * p[0], p[1]) for p in pairs]
        for r in rows:
            r["rhs"] *= f
    opt = sum(float(np.sum(a * p[0])) for a, p in zip(C, pairs)) + float(np.dot(c, xs))
    maximize = bool(rng.random() < 0.5)
    if maximize:
        C, c, opt = [-a for a in C], [-v for v in c], -opt
    return {"class": cls, "dims": dims, "rows": rows, "lb": lbs, "ub": ubs, "C": C, "c": c,
            "maximize": maximize, "opt": opt, "method": int(rng.integers(-1, 3))}


def build(vp, md):
    from velmorpy import VLM
    m = vp.Model()
    X = [m.addPsdVar(dim=n) for n in md["dims"]]
    x = [m.addVar(lb=lb, ub=ub) for lb, ub in zip(md["lb"], md["ub"])]
    for r in md["rows"]:
        e = sum((Xb * a for Xb, a in zip(X, r["psd"]) if np.any(a)), 0) + sum(
            (v * xj for v, xj in zip(r["scal"], x) if v), 0)
        if isinstance(e, int):
            continue
        m.addConstr(e == r["rhs"] if r["sense"] == "=" else (e >= r["rhs"] if r["sense"] == ">" else e <= r["rhs"]))
    obj = sum((Xb * a for Xb, a in zip(X, md["C"])), 0) + sum((v * xj for v, xj in zip(md["c"], x)), 0)
    m.setObjective(obj, VLM.MAXIMIZE if md["maximize"] else VLM.MINIMIZE)
    return m


def duals_certify(md, m):
    """Whether the model's duals (DualSoln, RC) prove the optimum: the rows' signs, C_b - sum pi_i A_ib
    PSD (NSD when maximised), and the bound they give, sum pi_i rhs_i + sum RC_j bound_j, at the optimum
    (1e-5 relative). The rows are the model's in order, rows without terms left out as build() does."""
    sgn = -1.0 if md["maximize"] else 1.0  # the minimised objective is sgn * the model's
    rows = [r for r in md["rows"] if any(np.any(a) for a in r["psd"]) or any(r["scal"])]
    pi = [sgn * v for v in m.getAttr("DualSoln", m.getConstrs())]
    rc = [sgn * v for v in m.getAttr("RC", m.getVars())]
    scale = max([1.0] + [float(np.max(np.abs(a))) for a in md["C"]] + [abs(v) for v in md["c"]])
    tol = 1e-6 * (1.0 + max([0.0] + [abs(v) for v in pi]))
    for r, y in zip(rows, pi):
        if (r["sense"] == ">" and y < -tol) or (r["sense"] == "<" and y > tol):
            return False
    for b, c in enumerate(md["C"]):
        s = sgn * c - sum(y * r["psd"][b] for r, y in zip(rows, pi))
        if np.linalg.eigvalsh(s)[0] < -1e-5 * scale:
            return False
    bound = sum(y * r["rhs"] for r, y in zip(rows, pi))
    for j, d in enumerate(rc):
        lb, ub = md["lb"][j], md["ub"][j]
        if abs(d) <= 1e-6 * scale:
            continue
        side = lb if d > 0 else ub
        if not np.isfinite(side):
            return False
        bound += d * side
    return abs(sgn * bound - md["opt"]) <= 1e-5 * max(1.0, abs(md["opt"]))


def write_dats(md, path):
    """max <F0, Y> s.t. <F_i, Y> = c_i: the model with scalars shifted onto their bound (a diagonal
    block; a free one split in two), each inequality's slack a diagonal entry, in the maximised sense."""
    sgn = 1.0 if md["maximize"] else -1.0
    diag_cost, diag_rows, const = [], [], 0.0  # per diagonal column: objective, {row: coef}
    rhs = [r["rhs"] for r in md["rows"]]
    for j, (lb, ub) in enumerate(zip(md["lb"], md["ub"])):
        parts = [(1.0, 0.0)] if lb > -INF else ([(-1.0, 0.0)] if ub < INF else [(1.0, 0.0), (-1.0, 0.0)])
        shift = lb if lb > -INF else (ub if ub < INF else 0.0)
        const += sgn * md["c"][j] * shift
        for i, r in enumerate(md["rows"]):
            rhs[i] -= r["scal"][j] * shift
        for s, _ in parts:
            diag_cost.append(sgn * md["c"][j] * s)
            diag_rows.append({i: r["scal"][j] * s for i, r in enumerate(md["rows"]) if r["scal"][j]})
    for i, r in enumerate(md["rows"]):
        if r["sense"] != "=":
            diag_cost.append(0.0)
            diag_rows.append({i: -1.0 if r["sense"] == ">" else 1.0})
    sizes = list(md["dims"]) + ([-len(diag_cost)] if diag_cost else [])
    lines = ['"sweep"', "%d =mdim" % len(md["rows"]), "%d =nblocks" % len(sizes),
             " ".join(str(s) for s in sizes), " ".join(repr(float(v)) for v in rhs)]

    def entries(k, mats, diag):
        for b, a in enumerate(mats):
            for i in range(a.shape[0]):
                for j in range(i, a.shape[0]):
                    if a[i, j] != 0:
                        lines.append("%d %d %d %d %r" % (k, b + 1, i + 1, j + 1, float(a[i, j])))
        for col, v in diag:
            if v != 0:
                lines.append("%d %d %d %d %r" % (k, len(md["dims"]) + 1, col + 1, col + 1, float(v)))
    entries(0, [sgn * a for a in md["C"]], list(enumerate(diag_cost)))
    for i, r in enumerate(md["rows"]):
        entries(i + 1, r["psd"], [(col, d[i]) for col, d in enumerate(diag_rows) if i in d])
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")
    return sgn * const  # the model's objective: sgn * (the file's) + this


def solve(vp, md, road, max_time, tmp):
    from velmorpy import VLM
    offset = 0.0
    with seed_sweep.Captured() as log:
        if road == "built":
            m = build(vp, md)
        elif road == "cbf":
            path = os.path.join(tmp, "m.cbf")
            build(vp, md).write(path)
            m = vp.read(path)
        else:
            path = os.path.join(tmp, "m.dat-s")
            offset = write_dats(md, path)
            m = vp.read(path)
        m.setParam("Method", md["method"])
        m.setParam("MaxTime", max_time)
        t0 = time.perf_counter()
        m.optimize()
        elapsed = time.perf_counter() - t0
    # The SDPA file's model is maximised and its scalars shifted: it is judged in its own units.
    opt = md["opt"]
    if opt is not None and road == "dats":
        opt = (md["opt"] - offset) * (1.0 if md["maximize"] else -1.0)
    duals = duals_certify(md, m) if opt is not None and road == "built" and m.Status == VLM.OPTIMAL else None
    return {"status": m.Status, "obj": m.ObjVal if m.SolCount > 0 else None, "opt": opt, "time": elapsed,
            "duals": duals, "log": log.text, "expect": md.get("expect")}


def judge(res):
    from velmorpy import VLM
    if res.get("expect"):
        if res["status"] == (VLM.UNBOUNDED if res["expect"] == "unbounded" else VLM.INFEASIBLE):
            return "right"
        weak = [VLM.UNKNOWN, VLM.INF_OR_UBD] + ([VLM.SUB_OPTIMAL] if res["expect"] == "unbounded" else [])
        return "weak" if res["status"] in weak else "wrong"
    if res["status"] == VLM.OPTIMAL:
        at = abs(res["obj"] - res["opt"]) <= 1e-6 * max(1.0, abs(res["opt"]))
        return "right" if at and res["duals"] is not False else "wrong"
    return "weak" if res["status"] in (VLM.UNKNOWN, VLM.SUB_OPTIMAL) else "wrong"


def check(seed, max_time):
    import velmorpy as vp
    md = make(seed)
    out = {"seed": seed, "class": md["class"], "roads": {}}
    with tempfile.TemporaryDirectory() as tmp:
        for road in ("built", "cbf", "dats"):
            seed_sweep.stage(road)
            res = solve(vp, md, road, max_time, tmp)
            out["roads"][road] = {"verdict": judge(res), "status": int(res["status"]), "obj": res["obj"],
                                  "opt": res["opt"], "time": res["time"]}
    return out


def failure(seed, what, detail):
    return {"seed": seed, "class": CLASSES[seed % len(CLASSES)], "failure": what, "detail": detail, "roads": {}}


def main():
    if "--large" in sys.argv:  # read by make() in this process and in the children
        sys.argv.remove("--large")
        os.environ["SDP_SWEEP_LARGE"] = "1"
    args, first, last = seed_sweep.arguments(__doc__, ROOT, "0:500", 30.0, "in this process, every solve listed",
                                             check, failure)
    if args.verbose:
        sys.path.insert(0, args.build)
        import velmorpy as vp
        for seed in range(first, last):
            md = make(seed)
            with tempfile.TemporaryDirectory() as tmp:
                for road in ("built", "cbf", "dats"):
                    res = solve(vp, md, road, args.max_time, tmp)
                    print("seed %d %s %s: status %d objective %s optimum %s: %s" % (
                        seed, md["class"], road, res["status"], res["obj"], res["opt"] or md.get("expect"),
                        judge(res)))
                    print(res["log"])
        return 0
    t0 = time.time()
    results = seed_sweep.run(__file__, first, last, args, failure)
    counts, models, wrong, fails, times = Counter(), Counter(), [], [], Counter()
    for r in results:
        models[r["class"]] += 1
        if "failure" in r:
            fails.append(r)
        for road, v in r["roads"].items():
            counts[(r["class"], road, v["verdict"])] += 1
            times[r["class"]] += v["time"]
            if v["verdict"] == "wrong":
                wrong.append((r["seed"], r["class"], road, v))
    print("%-9s %6s  %s" % ("class", "models", "  ".join("%-22s" % road for road in ("built", "cbf", "dats"))))
    for cls in CLASSES:
        cells = []
        for road in ("built", "cbf", "dats"):
            n = sum(counts[(cls, road, v)] for v in ("right", "weak", "wrong"))
            weak = counts[(cls, road, "weak")]
            cells.append("%4d weak (%.2f%%) %d wrong" % (weak, 100.0 * weak / max(n, 1), counts[(cls, road, "wrong")]))
        print("%-9s %6d  %s  solve time %.1f s" % (cls, models[cls], "  ".join(cells), times[cls]))
    for w in wrong[:20]:
        print("WRONG seed %d %s %s: %s" % w)
    for f in fails[:20]:
        print("FAILED seed %d %s: %s %s" % (f["seed"], f["class"], f["failure"], f["detail"]))
    print("%d models in %.0f s" % (len(results), time.time() - t0))
    return 1 if wrong or fails else 0


if __name__ == "__main__":
    sys.exit(main())
