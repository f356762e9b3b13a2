#!/usr/bin/env python3
"""How far the run's numbers can be trusted, measured on data with a known truth.

For every scenario (a planted mechanism of infpsm-gen) and seed it generates a
data set, runs infpsm once per design (and once with the time-shuffle placebo
per placebo design), pools each table with infpsm-report and prints, per
scenario, design, threshold and window (and all windows pooled): the median
over seeds of the matched ratio, its bootstrap interval and the raw ratio, in
how many seeds the interval lies above 1, covers 1 or is undefined, and the
placebo's median p-value and how many seeds give p < 0.05.

    scripts/validity.py --bin build/bin --work /tmp/validity            # the full measurement
    scripts/validity.py --bin build/bin --work /tmp/v --seeds 2 --posts 60   # a quick look

Everything it runs is seeded, so a rerun gives the same table. Results go to
WORK/validity.csv (one line per scenario, design, seed, window and threshold)
and WORK/validity.md (the table printed).
"""

import argparse
import concurrent.futures
import csv
import os
import statistics
import subprocess
import sys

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
# "shown": homophily through the trait alone, which the profiles show (one
# community, no hidden trait); "latent": the generator's default homophily,
# mostly through community membership and a hidden trait, which no profile
# feature shows; "invisible": the same with profiles that show nothing.
SCENARIOS = {
    "influence": (["--mechanism", "influence"], "detect"),
    "shown": (["--mechanism", "homophily", "--communities", "1", "--hidden-trait", "0"], "null"),
    "latent": (["--mechanism", "homophily"], "null"),
    "invisible": (["--mechanism", "homophily", "--trait-signal", "0"], "null"),
    "mixed": (["--mechanism", "mixed"], "detect"),
}

WINDOWS = ["all", "1", "5", "10", "24", "48", "72"]


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    if result.returncode != 0:
        sys.exit("validity: %s failed (%d): %s" % (" ".join(command), result.returncode,
                                                    result.stderr.strip()))
    return result.stdout


def number(text):
    return None if text in ("NA", "", None) else float(text)


def one_run(job):
    """Generates the data set if needed, runs one design and pools its table."""
    args, scenario, seed, design, placebo = job
    data = os.path.join(args.work, "data", "%s-%d" % (scenario, seed))
    stamp = os.path.join(data, "done")
    if not os.path.exists(stamp):
        gen = [os.path.join(args.bin, "infpsm-gen"), "--users", str(args.users), "--edges",
               str(args.edges), "--posts", str(args.posts), "--seed", str(seed), "--out", data]
        run(gen + SCENARIOS[scenario][0])
        open(stamp, "w").close()
    name = "%s-%d-%s%s" % (scenario, seed, design, "-placebo" if placebo else "")
    out = os.path.join(args.work, "runs", name)
    summary = os.path.join(out, "summary.csv")
    if not os.path.exists(os.path.join(out, "done")):
        os.makedirs(out, exist_ok=True)
        for old in os.listdir(out):
            os.remove(os.path.join(out, old))
        command = [os.path.join(args.bin, "infpsm"), "-g", os.path.join(data, "network_sample.txt"),
                   "-a", os.path.join(data, "adoptions.txt"), "-u",
                   os.path.join(data, "user_profile.txt"), "-u2",
                   os.path.join(data, "user_profile2.txt"), "-m",
                   os.path.join(data, "usermapfile.txt"), "-o", out + "/", "--table",
                   os.path.join(out, "table.csv"), "--quiet", "--threads", str(args.threads)]
        command += DESIGNS[design]
        if placebo:
            command += ["--placebo", "shuffle", "--placebo-runs", str(args.placebo_runs),
                        "--seed", str(seed)]
        run(command, stdin=subprocess.DEVNULL)
        run([os.path.join(args.bin, "infpsm-report"), os.path.join(out, "table.csv"), "--boot",
             str(args.boot), "--seed", str(seed), "--out", out])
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
    return scenario, seed, design, placebo, cells


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def show(v, digits=3):
    return "NA" if v is None else "%.*f" % (digits, v)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default="build/bin", help="folder of infpsm, infpsm-gen, infpsm-report")
    parser.add_argument("--work", required=True, help="folder for data sets, runs and results")
    parser.add_argument("--users", type=int, default=20000)
    parser.add_argument("--edges", type=int, default=400000)
    parser.add_argument("--posts", type=int, default=300)
    parser.add_argument("--seeds", type=int, default=10, help="seeds 1 .. N per scenario")
    parser.add_argument("--scenarios", default="influence,shown,latent,mixed")
    parser.add_argument("--designs", default=",".join(DESIGNS))
    parser.add_argument("--placebo-designs", default="default,caliper",
                        help="designs also run with the placebo ('' for none)")
    parser.add_argument("--placebo-scenarios", default="influence,shown,latent",
                        help="scenarios also run with the placebo (mixed's large cascades make "
                             "its placebo the slowest by far)")
    parser.add_argument("--placebo-runs", type=int, default=39)
    parser.add_argument("--boot", type=int, default=2000)
    parser.add_argument("--thresholds", type=int, default=3, help="thresholds 1 .. T in the table")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--threads", type=int, default=1, help="infpsm --threads of each run")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    scenarios = [s for s in args.scenarios.split(",") if s]
    designs = [d for d in args.designs.split(",") if d]
    placebo_designs = [d for d in args.placebo_designs.split(",") if d]
    placebo_scenarios = [s for s in args.placebo_scenarios.split(",") if s in scenarios]
    if placebo_designs and 1.0 / (args.placebo_runs + 1) >= 0.05:
        sys.stderr.write("validity: warning: with %d placebo runs no p-value can be below 0.05 "
                         "(the smallest is 1/%d)\n" % (args.placebo_runs, args.placebo_runs + 1))
    for s in scenarios:
        if s not in SCENARIOS:
            sys.exit("validity: unknown scenario '%s' (known: %s)" % (s, ", ".join(SCENARIOS)))
    for d in designs + placebo_designs:
        if d not in DESIGNS:
            sys.exit("validity: unknown design '%s' (known: %s)" % (d, ", ".join(DESIGNS)))

    # Data sets first, one job per scenario and seed, so that no two jobs
    # write the same data set.
    seeds = range(1, args.seeds + 1)
    jobs = [(args, s, seed, d, False) for s in scenarios for seed in seeds for d in designs]
    jobs += [(args, s, seed, d, True) for s in placebo_scenarios for seed in seeds
             for d in placebo_designs]
    first = {}
    for job in jobs:
        first.setdefault((job[1], job[2]), job)
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        results += list(pool.map(one_run, list(first.values())))
        done = {id(j) for j in first.values()}
        results += list(pool.map(one_run, [j for j in jobs if id(j) not in done]))

    by = {}
    for scenario, seed, design, placebo, cells in results:
        by[(scenario, design, placebo, seed)] = cells

    with open(os.path.join(args.work, "validity.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["scenario", "design", "placebo", "seed", "window", "threshold", "ratio",
                      "ratio_lo", "ratio_hi", "raw_ratio", "placebo_p"])
        for (scenario, design, placebo, seed), cells in sorted(by.items()):
            for (window, t), c in sorted(cells.items()):
                out.writerow([scenario, design, int(placebo), seed, window, t, show(c.get("ratio"), 6),
                              show(c.get("lo"), 6), show(c.get("hi"), 6), show(c.get("raw"), 6),
                              show(c.get("p"), 6)])

    lines = []
    lines.append("Data: %d users, %d edges, %d posts; seeds 1-%d; %d bootstrap resamples; "
                 "%d placebo runs.\n" % (args.users, args.edges, args.posts, args.seeds, args.boot,
                                         args.placebo_runs))
    lines.append("ratio, lo, hi, raw: medians over the seeds where each is defined; "
                 "above/covers/NA: seeds whose 95% interval lies above 1, covers 1, or is undefined; p: the placebo's median "
                 "one-sided p-value, p<.05 the seeds below 0.05.\n")
    header = ("| scenario | design | t | window | ratio | lo | hi | raw | above 1 | covers 1 | NA "
              "| placebo p | p<.05 |")
    lines.append(header)
    lines.append("|" + "---|" * (header.count("|") - 1))
    for scenario in scenarios:
        for design in designs:
            for t in range(1, args.thresholds + 1):
                for window in WINDOWS:
                    cells = [by[(scenario, design, False, seed)].get((window, t), {}) for seed in seeds]
                    if not any(c.get("ratio") is not None for c in cells):
                        continue
                    above = sum(1 for c in cells if c.get("lo") is not None and c["lo"] > 1)
                    undefined = sum(1 for c in cells if c.get("lo") is None or c.get("hi") is None)
                    covers = sum(1 for c in cells if c.get("lo") is not None and c.get("hi") is not None
                                 and c["lo"] <= 1 <= c["hi"])
                    p_text, p_count = "", ""
                    if design in placebo_designs and scenario in placebo_scenarios:
                        ps = [by[(scenario, design, True, seed)].get((window, t), {}).get("p")
                              for seed in seeds]
                        p_text = show(median(ps))
                        p_count = str(sum(1 for p in ps if p is not None and p < 0.05))
                    lines.append("| %s | %s | %d | %s | %s | %s | %s | %s | %d | %d | %d | %s | %s |" % (
                        scenario, design, t, window, show(median([c.get("ratio") for c in cells])),
                        show(median([c.get("lo") for c in cells])),
                        show(median([c.get("hi") for c in cells])),
                        show(median([c.get("raw") for c in cells])), above, covers, undefined,
                        p_text, p_count))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.work, "validity.md"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
