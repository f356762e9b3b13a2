#!/usr/bin/env python3
"""The directed-order test (infpsm-order) measured on data with a known truth.

For every scenario (a planted mechanism of infpsm-gen) and seed it generates a
data set (or reuses the one in WORK/data), runs infpsm-order once per choice
of strata and prints, per scenario, strata and window: the median over seeds
of the observed share of followee-first edges, of the shuffles' median share
and of the one-way edges used, and in how many seeds p < 0.05.

    scripts/order_validity.py --bin build/bin --work /tmp/order     # 20k users, 300 posts
    scripts/order_validity.py --bin build/bin --work /tmp/order --seeds 2 --posts 60

Every run is seeded and kept (WORK/order/NAME.csv), so a rerun resumes and
gives the same table; the table also goes to WORK/order.md and every seed's
line to WORK/order.csv (order-rR.md and order-rR.csv with --reciprocate R).
--scenario NAME=KIND=OPTIONS adds a scenario (KIND detect or null; OPTIONS
the generator's, separated by blanks).
"""

import argparse
import concurrent.futures
import csv
import os
import random
import subprocess
import sys

from validity_numbers import median, number, show

# name -> (infpsm-gen options, what a sound test should say).
SCENARIOS = {
    "influence": (["--mechanism", "influence"], "detect"),
    "shown": (["--mechanism", "homophily", "--communities", "1", "--hidden-trait", "0"], "null"),
    "latent": (["--mechanism", "homophily"], "null"),
    "mixed": (["--mechanism", "mixed"], "detect"),
    # The second family: a decaying, reinforcing cascade and its null with
    # the same timing; c-fastpop's well-followed users also react faster.
    "c-influence": (["--mechanism", "cascade"], "detect"),
    "c-simple": (["--mechanism", "cascade", "--beta", "1"], "detect"),
    "c-latent": (["--mechanism", "cascade-null", "--trait-adopters", "100"], "null"),
    "c-visible": (["--mechanism", "cascade-null", "--trait-adopters", "100", "--communities", "1",
                   "--hidden-trait", "0"], "null"),
    "c-fastpop": (["--mechanism", "cascade-null", "--trait-adopters", "100", "--popular-speed",
                   "1"], "null"),
}

# name -> infpsm-order's strata options; the profile ones read -u and -m.
STRATA = {
    "none": ["--strata", "none"],
    "in-degree": ["--strata", "in-degree"],
    "in-degree-x2": ["--strata", "in-degree", "--classes-per-doubling", "2"],
    "in-degree-x4": ["--strata", "in-degree", "--classes-per-doubling", "4"],
    "followers": ["--strata", "followers"],
    "posts": ["--strata", "posts"],
    "adoptions": ["--strata", "adoptions"],
    "covariates": ["--strata", "covariates"],
    "in-degree+adoptions": ["--strata", "in-degree,adoptions"],
    "in-degree+out-degree": ["--strata", "in-degree,out-degree"],
}

WINDOWS = ["all", "1", "5", "10", "24", "48", "72"]


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit("order_validity: %s failed (%d): %s" % (" ".join(command), result.returncode,
                                                          result.stderr.strip()))
    return result.stdout


def generate(args, scenario, seed):
    data = os.path.join(args.work, "data", "%s-%d" % (scenario, seed))
    stamp = os.path.join(data, "done")
    if not os.path.exists(stamp):
        gen = [os.path.join(args.bin, "infpsm-gen"), "--users", str(args.users), "--edges",
               str(args.edges), "--posts", str(args.posts), "--seed", str(seed), "--out", data]
        run(gen + SCENARIOS[scenario][0])
        open(stamp, "w").close()
    if args.reciprocate > 0:
        reciprocated(data, args.reciprocate, seed)
    return data


def reciprocated(data, share, seed):
    """The data set's network with the reverse of a share of its one-way edges
    added (seeded), so that that share of them becomes reciprocal; the
    cascades stay those of the original network."""
    out = os.path.join(data, "network-reciprocated-%g.txt" % share)
    if os.path.exists(out):
        return out
    with open(os.path.join(data, "network_sample.txt")) as f:
        words = f.read().split()
    n = int(words[0])
    follows = [[] for _ in range(n)]
    at = 2
    for _ in range(n):
        u, k = int(words[at]), int(words[at + 1])
        follows[u] = [int(words[at + 2 + 2 * i]) for i in range(k)]
        at += 2 + 2 * k
    edges = set((u, v) for u in range(n) for v in follows[u] if u != v)
    rng = random.Random(seed)
    added = [(v, u) for (u, v) in sorted(edges) if (v, u) not in edges and rng.random() < share]
    for v, u in added:
        follows[v].append(u)
    lines = ["%d %d" % (n, sum(len(f) for f in follows))]
    for u in range(n):
        lines.append("%d %d%s" % (u, len(follows[u]), "".join(" %d 0" % v for v in follows[u])))
    with open(out + ".partial", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".partial", out)
    return out


def one_run(job):
    args, scenario, seed, strata = job
    data = os.path.join(args.work, "data", "%s-%d" % (scenario, seed))  # made by generate()
    network = os.path.join(data, "network_sample.txt")
    tag = ""
    if args.reciprocate > 0:
        network = reciprocated(data, args.reciprocate, seed)
        tag = "-r%g" % args.reciprocate
    out = os.path.join(args.work, "order", "%s-%d-%s%s.csv" % (scenario, seed, strata, tag))
    if not os.path.exists(out):
        command = [os.path.join(args.bin, "infpsm-order"),
                   "-g", network,
                   "-a", os.path.join(data, "adoptions.txt"),
                   "-u", os.path.join(data, "user_profile.txt"),
                   "-u2", os.path.join(data, "user_profile2.txt"),
                   "-m", os.path.join(data, "usermapfile.txt"),
                   "--shuffles", str(args.shuffles),
                   "--seed", str(seed), "--windows", "--threads", str(args.threads)]
        command += STRATA[strata]
        # The tables of docs/validity.md were measured with one class per
        # doubling (the default then); a name that sets no width keeps it.
        if "--classes-per-doubling" not in STRATA[strata]:
            command += ["--classes-per-doubling", "1"]
        text = run(command)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out + ".partial", "w") as f:
            f.write(text)
        os.replace(out + ".partial", out)
    with open(out) as f:
        return scenario, seed, strata, {row["window"]: row for row in csv.DictReader(f)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default="build/bin", help="folder of infpsm-gen, infpsm-order")
    parser.add_argument("--work", required=True, help="folder for data sets, runs and results")
    parser.add_argument("--users", type=int, default=20000)
    parser.add_argument("--edges", type=int, default=400000)
    parser.add_argument("--posts", type=int, default=300)
    parser.add_argument("--seeds", type=int, default=10, help="seeds 1 .. N per scenario")
    parser.add_argument("--scenarios", default="influence,shown,latent")
    parser.add_argument("--scenario", action="append", default=[],
                        help="NAME=KIND=OPTIONS: a scenario of its own (KIND detect or null)")
    parser.add_argument("--strata", default="none,in-degree,followers,posts,adoptions,covariates")
    parser.add_argument("--shuffles", type=int, default=999)
    parser.add_argument("--windows", default="all", help="windows in the table, or 'every'")
    parser.add_argument("--reciprocate", type=float, default=0,
                        help="make this share of the one-way edges reciprocal after the data "
                             "are generated (the cascades unchanged): the test's loss of edges")
    parser.add_argument("--jobs", type=int, default=4, help="runs at once")
    parser.add_argument("--threads", type=int, default=2, help="threads of each run")
    args = parser.parse_args()
    for extra in args.scenario:
        parts = extra.split("=", 2)
        if len(parts) != 3 or parts[1] not in ("detect", "null"):
            sys.exit("order_validity: --scenario wants NAME=detect|null=OPTIONS, got '%s'" % extra)
        SCENARIOS[parts[0]] = (parts[2].split(), parts[1])
    scenarios = args.scenarios.split(",")
    strata = args.strata.split(",")
    for s in scenarios:
        if s not in SCENARIOS:
            sys.exit("order_validity: unknown scenario '%s' (known: %s)" % (s, ", ".join(SCENARIOS)))
    for s in strata:
        if s not in STRATA:
            sys.exit("order_validity: unknown strata '%s' (known: %s)" % (s, ", ".join(STRATA)))
    windows = WINDOWS if args.windows == "every" else args.windows.split(",")

    # Generate first, one job per data set, so that two runs never write one.
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(lambda j: generate(args, *j),
                      [(s, seed) for s in scenarios for seed in range(1, args.seeds + 1)]))
    jobs = [(args, s, seed, st) for s in scenarios for seed in range(1, args.seeds + 1)
            for st in strata]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(one_run, jobs))

    tag = "-r%g" % args.reciprocate if args.reciprocate > 0 else ""
    with open(os.path.join(args.work, "order%s.csv" % tag), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["scenario", "seed", "strata", "window", "used", "share", "shuffled_median",
                    "shuffled_lo", "shuffled_hi", "p", "strata_classes"])
        for scenario, seed, st, rows in results:
            for win in WINDOWS:
                if win in rows:
                    r = rows[win]
                    w.writerow([scenario, seed, st, win, r["used"], r["share"], r["shuffled_median"],
                                r["shuffled_lo"], r["shuffled_hi"], r["p"], r["strata_classes"]])

    lines = ["| scenario | truth | strata | window | edges used | share | shuffled median | "
             "shuffled 95% | p (median) | p<.05 |", "|---|---|---|---|---|---|---|---|---|---|"]
    for s in scenarios:
        for st in strata:
            for win in windows:
                got = [rows[win] for (sc, _, t, rows) in results if sc == s and t == st and win in rows]
                if not got:
                    continue
                ps = [number(r["p"]) for r in got]
                lines.append("| %s | %s | %s | %s | %d | %s | %s | [%s, %s] | %s | %d/%d |" % (
                    s, "influence" if SCENARIOS[s][1] == "detect" else "none", st, win,
                    int(median([number(r["used"]) for r in got])),
                    show(median([number(r["share"]) for r in got])),
                    show(median([number(r["shuffled_median"]) for r in got])),
                    show(median([number(r["shuffled_lo"]) for r in got])),
                    show(median([number(r["shuffled_hi"]) for r in got])),
                    show(median(ps)), sum(1 for p in ps if p is not None and p < 0.05), len(got)))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.work, "order%s.md" % tag), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
