#!/usr/bin/env python3
"""How far the run's numbers can be trusted, measured on data with a known truth.

For every scenario (a planted mechanism of infpsm-gen, of either family) and seed it
generates a data set, runs infpsm once per design (with the time-shuffle placebo for
the placebo designs, whose run 0 is the same analysis), optionally again on the
network with every edge reversed (exposure counted through followers instead of
followees), pools each table with infpsm-report and prints, per scenario, design,
threshold and window (and all windows pooled): the median over seeds of the matched
ratio, its bootstrap interval and the raw ratio, in how many seeds the interval lies
above 1, covers 1 or is undefined, the placebo's median p-value and how many seeds give
p < 0.05, and for the reversal the median ratio forward / reversed and how many seeds
have its bootstrap interval (posts resampled, the same posts in both directions) above 1.

    scripts/validity.py --bin build/bin --work /tmp/validity            # the full measurement
    scripts/validity.py --bin build/bin --work /tmp/v --seeds 2 --posts 60   # a quick look

Everything it runs is seeded, so a rerun gives the same table; a run that is complete
(its folder holds `done`) is not run again, so an interrupted measurement resumes where
it stopped when given the same command. Results go to WORK/validity.csv (one line per
scenario, design, direction, seed, window and threshold) and WORK/validity.md (the
tables printed). Only the columns it names are read from infpsm-report's files, so
added columns do not disturb it.
"""

import argparse
import concurrent.futures
import csv
import os
import random
import subprocess
import sys

from validity_numbers import median, number, show

# Each design is a set of infpsm options; "default" is the run as it is.
DESIGNS = {
    "default": [],
    "log": ["--features", "log"],
    "prospective": ["--exposure", "prospective"],
    "nearest": ["--match", "nearest"],
    "caliper": ["--caliper", "0.2"],
    "combined": ["--features", "log", "--exposure", "prospective", "--match", "nearest",
                 "--caliper", "0.2"],
}

# name -> infpsm-gen options; "detect" says what a sound method should say.
# First family: "shown": homophily through the trait alone, which the profiles show
# (one community, no hidden trait); "latent": the generator's default homophily, mostly
# through community membership and a hidden trait, which no profile feature shows;
# "invisible": the same with profiles that show nothing.
# Second family (c-): a decaying, reinforcing cascade gated by interest, and its null
# with the same interest and timing (more self-found adopters, so that the posts are
# about as large); "c-fastpop" is a null in which the well followed also react faster.
SCENARIOS = {
    "influence": (["--mechanism", "influence"], "detect"),
    "shown": (["--mechanism", "homophily", "--communities", "1", "--hidden-trait", "0"], "null"),
    "latent": (["--mechanism", "homophily"], "null"),
    "invisible": (["--mechanism", "homophily", "--trait-signal", "0"], "null"),
    "mixed": (["--mechanism", "mixed"], "detect"),
    "c-influence": (["--mechanism", "cascade"], "detect"),
    "c-simple": (["--mechanism", "cascade", "--beta", "1"], "detect"),
    "c-visible": (["--mechanism", "cascade-null", "--trait-adopters", "100", "--communities", "1",
                   "--hidden-trait", "0"], "null"),
    "c-latent": (["--mechanism", "cascade-null", "--trait-adopters", "100"], "null"),
    "c-fastpop": (["--mechanism", "cascade-null", "--trait-adopters", "100", "--popular-speed",
                   "1"], "null"),
}

WINDOWS = ["all", "1", "5", "10", "24", "48", "72"]
REVERSED_NETWORK = "network_reversed.txt"


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    if result.returncode != 0:
        sys.exit("validity: %s failed (%d): %s" % (" ".join(command), result.returncode,
                                                    result.stderr.strip()))
    return result.stdout


def reverse_network(source, target):
    """Writes the network with every edge turned round: record t lists t's followers."""
    with open(source) as f:
        words = f.read().split()
    nodes, edges = int(words[0]), int(words[1])
    followers = [[] for _ in range(nodes)]
    i = 2
    for _ in range(nodes):
        s, k = int(words[i]), int(words[i + 1])
        i += 2
        for _ in range(k):
            followers[int(words[i])].append((s, words[i + 1]))
            i += 2
    with open(target + ".partial", "w") as f:
        f.write("%d %d\n" % (nodes, edges))
        for t in range(nodes):
            f.write("%d %d%s\n" % (t, len(followers[t]),
                                   "".join(" %d %s" % pair for pair in followers[t])))
    os.replace(target + ".partial", target)


def data_set(args, scenario, seed):
    data = os.path.join(args.work, "data", "%s-%d" % (scenario, seed))
    if not os.path.exists(os.path.join(data, "done")):
        gen = [os.path.join(args.bin, "infpsm-gen"), "--users", str(args.users), "--edges",
               str(args.edges), "--posts", str(args.posts), "--seed", str(seed), "--out", data]
        run(gen + SCENARIOS[scenario][0])
        reverse_network(os.path.join(data, "network_sample.txt"),
                        os.path.join(data, REVERSED_NETWORK))
        open(os.path.join(data, "done"), "w").close()
    return data


def one_run(job):
    """Generates the data set if needed, runs one design and pools its table."""
    args, scenario, seed, design, placebo, reverse = job
    data = os.path.join(args.work, "data", "%s-%d" % (scenario, seed))
    if not args.tabulate_only:
        data = data_set(args, scenario, seed)
    name = "%s-%d-%s%s%s" % (scenario, seed, design, "-placebo" if placebo else "",
                             "-reversed" if reverse else "")
    out = os.path.join(args.work, "runs", name)
    summary = os.path.join(out, "summary.csv")
    posts_file = os.path.join(out, "posts.csv")
    if not os.path.exists(os.path.join(out, "done")):
        if args.tabulate_only:
            return None
        os.makedirs(out, exist_ok=True)
        # A run that was stopped (its journal is there, its table too) finishes with
        # infpsm --resume; anything else starts afresh.
        resume = all(os.path.exists(os.path.join(out, f))
                     for f in ("infpsm-journal.txt", "table.csv"))
        if not resume:
            for old in os.listdir(out):
                os.remove(os.path.join(out, old))
        network = os.path.join(data, REVERSED_NETWORK if reverse else "network_sample.txt")
        command = [os.path.join(args.bin, "infpsm"), "-g", network,
                   "-a", os.path.join(data, "adoptions.txt"), "-u",
                   os.path.join(data, "user_profile.txt"), "-u2",
                   os.path.join(data, "user_profile2.txt"), "-m",
                   os.path.join(data, "usermapfile.txt"), "-o", out + "/", "--table",
                   os.path.join(out, "table.csv"), "--quiet", "--threads", str(args.threads)]
        command += DESIGNS[design]
        if placebo:
            command += ["--placebo", "shuffle", "--placebo-runs", str(args.placebo_runs),
                        "--seed", str(seed)]
        if resume:
            finished = subprocess.run(command + ["--resume"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if finished.returncode != 0:
                sys.stderr.write("validity: %s: cannot resume (%s), starting afresh\n"
                                 % (name, finished.stderr.decode().strip()))
                for old in os.listdir(out):
                    os.remove(os.path.join(out, old))
                run(command, stdin=subprocess.DEVNULL)
        else:
            run(command, stdin=subprocess.DEVNULL)
        run([os.path.join(args.bin, "infpsm-report"), os.path.join(out, "table.csv"), "--boot",
             str(args.boot), "--seed", str(seed), "--out", out])
        # Per post, window and threshold, the real data's n1 and n2: what the paired
        # bootstrap of forward against reversed resamples.
        with open(os.path.join(out, "table.csv")) as f, open(posts_file + ".partial", "w",
                                                               newline="") as g:
            w = csv.writer(g)
            w.writerow(["post", "window", "threshold", "n1", "n2"])
            # A table's version line (#infpsm-table ...) comes before its header.
            for row in csv.DictReader(line for line in f if not line.startswith("#")):
                if row.get("placebo_run", "0") != "0" or int(row["threshold"]) > args.thresholds:
                    continue
                if row["n1"] == "0" and row["n2"] == "0":
                    continue
                w.writerow([row["post"], row["window_h"], row["threshold"], row["n1"], row["n2"]])
        os.replace(posts_file + ".partial", posts_file)
        os.remove(os.path.join(out, "table.csv"))  # large, and no longer needed
        open(os.path.join(out, "done"), "w").close()
    cells = {}
    with open(summary) as f:
        for row in csv.DictReader(f):
            cells[(row["window"], int(row["threshold"]))] = {
                "ratio": number(row["ratio"]), "lo": number(row["ratio_lo"]),
                "hi": number(row["ratio_hi"]), "raw": number(row["raw_ratio"])}
    if placebo:
        with open(os.path.join(out, "placebo.csv")) as f:
            for row in csv.DictReader(f):
                key = (row["window"], int(row["threshold"]))
                cells.setdefault(key, {})["p"] = number(row["p_value"])
                cells[key]["placebo_median"] = number(row.get("placebo_median"))
    posts = {}
    with open(posts_file) as f:
        for row in csv.DictReader(f):
            posts.setdefault((row["window"], int(row["threshold"])), {})[row["post"]] = (
                int(row["n1"]), int(row["n2"]))
    return scenario, seed, design, placebo, reverse, cells, posts


def reversal(forward, backward, resamples, seed):
    """Forward ratio over reversed ratio, pooled over posts, and its 95% percentile
    interval from resampling posts (each drawn post counts in both directions)."""
    out = {}
    for key in set(forward) | set(backward):
        f = forward.get(key, {})
        b = backward.get(key, {})
        ids = sorted(set(f) | set(b))
        if not ids:
            continue
        fv = [f.get(i, (0, 0)) for i in ids]
        bv = [b.get(i, (0, 0)) for i in ids]

        def ratio(pick):
            f1 = sum(fv[k][0] for k in pick)
            f2 = sum(fv[k][1] for k in pick)
            b1 = sum(bv[k][0] for k in pick)
            b2 = sum(bv[k][1] for k in pick)
            if f2 == 0 or b1 == 0 or b2 == 0:
                return None
            return (f1 / f2) / (b1 / b2)

        observed = ratio(range(len(ids)))
        rng = random.Random("%d %s %d" % (seed, key[0], key[1]))
        everyone = range(len(ids))
        draws = [ratio(rng.choices(everyone, k=len(ids))) for _ in range(resamples)]
        lo = hi = None
        if observed is not None and all(d is not None for d in draws):
            draws.sort()
            lo = draws[max(0, -(-len(draws) * 25 // 1000) - 1)]
            hi = draws[max(0, -(-len(draws) * 975 // 1000) - 1)]
        out[key] = {"ratio": observed, "lo": lo, "hi": hi}
    return out


def pool_windows(posts):
    """Adds the "all" cell: per post and threshold, the sum over the six windows."""
    pooled = {}
    for (window, t), per_post in posts.items():
        if window == "all":
            continue
        cell = pooled.setdefault(("all", t), {})
        for post, (n1, n2) in per_post.items():
            a, b = cell.get(post, (0, 0))
            cell[post] = (a + n1, b + n2)
    result = dict(posts)
    result.update(pooled)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default="build/bin", help="folder of infpsm, infpsm-gen, infpsm-report")
    parser.add_argument("--work", required=True, help="folder for data sets, runs and results")
    parser.add_argument("--users", type=int, default=20000)
    parser.add_argument("--edges", type=int, default=400000)
    parser.add_argument("--posts", type=int, default=300)
    parser.add_argument("--seeds", type=int, default=10, help="seeds 1 .. N per scenario")
    parser.add_argument("--scenarios",
                        default="influence,shown,latent,c-influence,c-visible,c-latent")
    parser.add_argument("--designs", default="default,prospective",
                        help="designs run without the placebo (a placebo design needs no "
                             "separate run: its run 0 is the same analysis)")
    parser.add_argument("--placebo-designs", default="default,prospective",
                        help="designs also run with the placebo ('' for none)")
    parser.add_argument("--placebo-scenarios", default="all",
                        help="scenarios also run with the placebo ('all' or a list)")
    parser.add_argument("--reverse-designs", default="default,prospective",
                        help="designs also run on the reversed network, without the placebo "
                             "('' for none)")
    parser.add_argument("--placebo-runs", type=int, default=39)
    parser.add_argument("--boot", type=int, default=2000)
    parser.add_argument("--reversal-boot", type=int, default=1000,
                        help="resamples of the forward / reversed interval")
    parser.add_argument("--thresholds", type=int, default=3, help="thresholds 1 .. T in the table")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--threads", type=int, default=1, help="infpsm --threads of each run")
    parser.add_argument("--tabulate-only", action="store_true",
                        help="run nothing: print the tables of the runs that are complete "
                             "(a cell's counts then say how many seeds it has)")
    parser.add_argument("--order", default="cheap",
                        help="'cheap': every run without the placebo first, then the placebo "
                             "runs by scenario; 'scenario': scenario by scenario")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    scenarios = [s for s in args.scenarios.split(",") if s]
    placebo_designs = [d for d in args.placebo_designs.split(",") if d]
    designs = [d for d in args.designs.split(",") if d]
    reverse_designs = [d for d in args.reverse_designs.split(",") if d]
    placebo_scenarios = (scenarios if args.placebo_scenarios == "all" else
                         [s for s in args.placebo_scenarios.split(",") if s in scenarios])
    if placebo_designs and 1.0 / (args.placebo_runs + 1) >= 0.05:
        sys.stderr.write("validity: warning: with %d placebo runs no p-value can be below 0.05 "
                         "(the smallest is 1/%d)\n" % (args.placebo_runs, args.placebo_runs + 1))
    for s in scenarios:
        if s not in SCENARIOS:
            sys.exit("validity: unknown scenario '%s' (known: %s)" % (s, ", ".join(SCENARIOS)))
    for d in designs + placebo_designs + reverse_designs:
        if d not in DESIGNS:
            sys.exit("validity: unknown design '%s' (known: %s)" % (d, ", ".join(DESIGNS)))

    seeds = range(1, args.seeds + 1)
    # A design run with the placebo needs no run without it (run 0 is that run), unless
    # the placebo leaves its scenario out.
    jobs = []
    for s in scenarios:
        for seed in seeds:
            for d in designs:
                if args.tabulate_only or not (d in placebo_designs and s in placebo_scenarios):
                    jobs.append((args, s, seed, d, False, False))
            for d in reverse_designs:
                jobs.append((args, s, seed, d, False, True))
    placebo_jobs = [(args, s, seed, d, True, False) for d in placebo_designs
                    for s in placebo_scenarios for seed in seeds]
    if args.order == "scenario":
        jobs = sorted(jobs + placebo_jobs, key=lambda j: scenarios.index(j[1]))
    else:
        jobs += placebo_jobs
    # Data sets first, one job per scenario and seed, so that no two jobs write the same
    # data set.
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        if not args.tabulate_only:
            list(pool.map(data_set, [args] * len(scenarios) * len(seeds),
                          [s for s in scenarios for _ in seeds],
                          [seed for _ in scenarios for seed in seeds]))
        results += [r for r in pool.map(one_run, jobs) if r is not None]

    by = {}
    posts = {}
    for scenario, seed, design, placebo, reverse, cells, per_post in results:
        by[(scenario, design, placebo, reverse, seed)] = cells
        posts[(scenario, design, placebo, reverse, seed)] = pool_windows(per_post)

    def forward(scenario, design, seed):
        """The forward cells of a design: its placebo run where there is one."""
        for placebo in (design in placebo_designs and scenario in placebo_scenarios, False):
            key = (scenario, design, placebo, False, seed)
            if key in by:
                return by[key], posts[key]
        return None, None

    pairs = [(s, d, seed) for s in scenarios for d in reverse_designs for seed in seeds
             if forward(s, d, seed)[1] is not None and (s, d, False, True, seed) in posts]
    # The bootstrap of a finished pair of runs is kept, so a rerun reads it back.
    cache = os.path.join(args.work, "reversal")
    os.makedirs(cache, exist_ok=True)

    def cached(pair):
        return os.path.join(cache, "%s-%d-%s-%d.csv" % (pair[0], pair[2], pair[1],
                                                        args.reversal_boot))

    todo = [p for p in pairs if not os.path.exists(cached(p))]
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for pair, cells in zip(todo, pool.map(
                reversal, [forward(s, d, seed)[1] for s, d, seed in todo],
                [posts[(s, d, False, True, seed)] for s, d, seed in todo],
                [args.reversal_boot] * len(todo), [seed for _, _, seed in todo])):
            with open(cached(pair) + ".partial", "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["window", "threshold", "ratio", "lo", "hi"])
                for (window, t), c in sorted(cells.items()):
                    w.writerow([window, t, repr(c["ratio"]), repr(c["lo"]), repr(c["hi"])])
            os.replace(cached(pair) + ".partial", cached(pair))
    rev = {}
    for pair in pairs:
        with open(cached(pair)) as f:
            rev[pair] = {(row["window"], int(row["threshold"])):
                         {k: None if row[k] == "None" else float(row[k])
                          for k in ("ratio", "lo", "hi")} for row in csv.DictReader(f)}

    with open(os.path.join(args.work, "validity.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["scenario", "design", "placebo", "reversed", "seed", "window", "threshold",
                      "ratio", "ratio_lo", "ratio_hi", "raw_ratio", "placebo_p", "placebo_median",
                      "fwd_over_rev", "fwd_over_rev_lo", "fwd_over_rev_hi"])
        for (scenario, design, placebo, reverse, seed), cells in sorted(by.items()):
            r = rev.get((scenario, design, seed), {}) if not reverse else {}
            for (window, t), c in sorted(cells.items()):
                if t > args.thresholds:
                    continue
                rc = r.get((window, t), {})
                out.writerow([scenario, design, int(placebo), int(reverse), seed, window, t,
                              show(c.get("ratio"), 6), show(c.get("lo"), 6), show(c.get("hi"), 6),
                              show(c.get("raw"), 6), show(c.get("p"), 6),
                              show(c.get("placebo_median"), 6), show(rc.get("ratio"), 6),
                              show(rc.get("lo"), 6), show(rc.get("hi"), 6)])

    lines = []
    lines.append("Data: %d users, %d edges, %d posts; seeds 1-%d; %d bootstrap resamples; "
                 "%d placebo runs; %d resamples of forward / reversed.\n" % (
                     args.users, args.edges, args.posts, args.seeds, args.boot, args.placebo_runs,
                     args.reversal_boot))
    lines.append("ratio, lo, hi, raw: medians over the seeds where each is defined; "
                 "above/covers/NA: seeds whose 95% interval lies above 1, covers 1, or is "
                 "undefined; placebo p and median: the placebo's median one-sided p-value and "
                 "the median of its runs' medians, p<.05 of: the seeds below 0.05 of the seeds run "
                 "with the placebo; f/r: the median ratio forward / reversed network, f/r>1 of: the "
                 "seeds whose 95% interval of it lies above 1, of the seeds with both runs.\n")
    header = ("| scenario | design | t | window | seeds | ratio | lo | hi | raw | above 1 | covers 1 | NA "
              "| placebo p | placebo median | p<.05 of | f/r | f/r>1 of |")
    lines.append(header)
    lines.append("|" + "---|" * (header.count("|") - 1))
    all_designs = list(dict.fromkeys(designs + placebo_designs + reverse_designs))
    for scenario in scenarios:
        for design in all_designs:
            if design not in designs and design not in placebo_designs:
                continue
            if design not in designs and scenario not in placebo_scenarios:
                continue
            for t in range(1, args.thresholds + 1):
                for window in WINDOWS:
                    cells = [forward(scenario, design, seed)[0].get((window, t), {})
                             for seed in seeds if forward(scenario, design, seed)[0] is not None]
                    if not any(c.get("ratio") is not None for c in cells):
                        continue
                    above = sum(1 for c in cells if c.get("lo") is not None and c["lo"] > 1)
                    undefined = sum(1 for c in cells if c.get("lo") is None or c.get("hi") is None)
                    covers = sum(1 for c in cells if c.get("lo") is not None and c.get("hi") is not None
                                 and c["lo"] <= 1 <= c["hi"])
                    p_text, pm_text, p_count = "", "", ""
                    if design in placebo_designs and scenario in placebo_scenarios:
                        ps = [c.get("p") for c in cells]
                        p_text = show(median(ps))
                        pm_text = show(median([c.get("placebo_median") for c in cells]))
                        p_count = "%d/%d" % (sum(1 for p in ps if p is not None and p < 0.05),
                                             sum(1 for c in cells if "p" in c))
                    fr_text, fr_count = "", ""
                    if design in reverse_designs:
                        rs = [rev[(scenario, design, seed)].get((window, t), {}) for seed in seeds
                              if (scenario, design, seed) in rev]
                        fr_text = show(median([r.get("ratio") for r in rs]))
                        fr_count = "%d/%d" % (sum(1 for r in rs if r.get("lo") is not None
                                                  and r["lo"] > 1), len(rs))
                    lines.append("| %s | %s | %d | %s | %d | %s | %s | %s | %s | %d | %d | %d | %s "
                                 "| %s | %s | %s | %s |" % (
                                     scenario, design, t, window, len(cells),
                                     show(median([c.get("ratio") for c in cells])),
                                     show(median([c.get("lo") for c in cells])),
                                     show(median([c.get("hi") for c in cells])),
                                     show(median([c.get("raw") for c in cells])), above, covers,
                                     undefined, p_text, pm_text, p_count, fr_text, fr_count))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.work, "validity.md"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
