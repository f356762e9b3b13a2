#!/usr/bin/env python3
"""Which rows the time-shuffle placebo moves between treated and untreated, per window.

Rebuilds the default design's rows of every post (docs/method.md, "Exposure windows")
from a data set's network and adoption log, once with the real repost times and SHUFFLES
times with the times permuted among each post's adopters (Python's own generator, seeded:
statistically the placebo's shuffle, not its exact draws), and prints per window, at
threshold T, where the users of the real rows go under the shuffle: a row is an adopter
of the window (A) or a user at risk who does not adopt in it (R), treated (+, more than T
exposures) or not (-), or absent (x: adopted in an earlier window). It also prints the
raw ratio, P(adopt | treated) / P(adopt | untreated), real and shuffled, and the mean
exposure count of the window's adopters, real and shuffled. No matching: the profiles do
not change under the shuffle, so what moves the matched ratio shows in these rows.

    scripts/shuffle_rows.py DATA_DIR [--threshold 1] [--shuffles 10] [--seed 1]
"""

import argparse
import collections
import random
import sys

LIMITS = [1, 5, 10, 24, 48, None]  # window limits in hours; the last has none
NAMES = ["1", "5", "10", "24", "48", "72"]


def days(y, m, d):
    y -= m <= 2
    era = y // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy


def parse(stamp):
    """(seconds, whole clock hours since day 0) of YYYY-MM-DD-hh:mm:ss."""
    y, m, d = int(stamp[0:4]), int(stamp[5:7]), int(stamp[8:10])
    h, mi, s = int(stamp[11:13]), int(stamp[14:16]), int(stamp[17:19])
    day = days(y, m, d)
    return day * 86400 + h * 3600 + mi * 60 + s, day * 24 + h


def window_of(delay_hours):
    for w, limit in enumerate(LIMITS):
        if limit is None or delay_hours < limit:
            return w
    return len(LIMITS) - 1


def read_followees(path):
    with open(path) as f:
        words = f.read().split()
    nodes = int(words[0])
    followees = [[] for _ in range(nodes)]
    i = 2
    for _ in range(nodes):
        s, k = int(words[i]), int(words[i + 1])
        i += 2
        followees[s] = [int(words[i + 2 * j]) for j in range(k)]
        i += 2 * k
    return followees


def read_posts(path):
    with open(path) as f:
        lines = f.read().split("\n")
    posts = []
    for i in range(0, len(lines) - 1, 2):
        head = lines[i].split()
        if len(head) < 4:
            continue
        if head[1] < "2012":
            continue
        pairs = lines[i + 1].split()
        first = {}
        post_sec, post_hour = parse(head[1])
        for k in range(0, len(pairs), 2):
            user = int(pairs[k])
            sec, hour = parse(pairs[k + 1])
            if sec < post_sec or user in first:
                continue
            first[user] = (sec, hour - post_hour)
        posts.append(first)
    return posts


def states(adopters, followers, threshold):
    """Per window, user -> (state, exposure) for the window's rows."""
    # Every exposure of a user: (exposer's seconds, exposer's delay in hours).
    exposures = collections.defaultdict(list)
    for u, (sec, hours) in adopters.items():
        for v in followers[u]:
            exposures[v].append((sec, hours))
    result = []
    for w, limit in enumerate(LIMITS):
        rows = {}
        for v, ex in exposures.items():
            if v in adopters:
                sec, hours = adopters[v]
                own = window_of(hours)
                if own < w:
                    continue
                if own == w:
                    count = sum(1 for s, _ in ex if s < sec)
                    rows[v] = ("A", count)
                    continue
            count = sum(1 for _, h in ex if limit is None or h < limit)
            rows[v] = ("R", count)
        for v, (sec, hours) in adopters.items():
            if v not in rows and window_of(hours) == w:
                rows[v] = ("A", 0)
            elif v not in rows and window_of(hours) > w:
                rows[v] = ("R", 0)
        result.append({v: (kind + ("+" if count > threshold else "-"), count)
                       for v, (kind, count) in rows.items()})
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("data", help="folder of network_sample.txt and adoptions.txt")
    parser.add_argument("--threshold", type=int, default=1)
    parser.add_argument("--shuffles", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    followees = read_followees(args.data + "/network_sample.txt")
    followers = [[] for _ in followees]
    for s, targets in enumerate(followees):
        for t in targets:
            followers[t].append(s)
    posts = read_posts(args.data + "/adoptions.txt")
    rng = random.Random(args.seed)
    moves = [collections.Counter() for _ in LIMITS]
    real_cells = [collections.Counter() for _ in LIMITS]
    fake_cells = [collections.Counter() for _ in LIMITS]
    real_exposure = [[0, 0] for _ in LIMITS]
    fake_exposure = [[0, 0] for _ in LIMITS]
    for adopters in posts:
        real = states(adopters, followers, args.threshold)
        users = sorted(adopters)
        times = [adopters[u] for u in users]
        for _ in range(args.shuffles):
            order = times[:]
            rng.shuffle(order)
            fake = states(dict(zip(users, order)), followers, args.threshold)
            for w in range(len(LIMITS)):
                for v in set(real[w]) | set(fake[w]):
                    a = real[w].get(v, ("x", 0))[0]
                    b = fake[w].get(v, ("x", 0))[0]
                    moves[w][(a, b)] += 1.0 / args.shuffles
                for state, count in fake[w].values():
                    fake_cells[w][state] += 1.0 / args.shuffles
                    if state[0] == "A":
                        fake_exposure[w][0] += count / args.shuffles
                        fake_exposure[w][1] += 1.0 / args.shuffles
        for w in range(len(LIMITS)):
            for state, count in real[w].values():
                real_cells[w][state] += 1
                if state[0] == "A":
                    real_exposure[w][0] += count
                    real_exposure[w][1] += 1

    def raw(c):
        treated = c["A+"] + c["R+"]
        untreated = c["A-"] + c["R-"]
        if treated == 0 or untreated == 0 or c["A-"] == 0:
            return float("nan")
        return (c["A+"] / treated) / (c["A-"] / untreated)

    out = sys.stdout
    out.write("threshold %d, %d shuffles per post, %d posts; counts per shuffle (mean)\n"
              % (args.threshold, args.shuffles, len(posts)))
    out.write("| window | raw ratio real | shuffled | A+ real | A+ shuf | A- real | A- shuf "
              "| R+ real | R+ shuf | mean exposure of adopters real | shuf "
              "| A+ -> x | A+ -> R | R+ -> A+ | x -> A+ | A- -> A+ |\n")
    out.write("|" + "---|" * 16 + "\n")
    for w in range(len(LIMITS)):
        r, f, m = real_cells[w], fake_cells[w], moves[w]
        out.write("| %s | %.3f | %.3f | %d | %.0f | %d | %.0f | %d | %.0f | %.2f | %.2f "
                  "| %.0f | %.0f | %.0f | %.0f | %.0f |\n" % (
                      NAMES[w], raw(r), raw(f), r["A+"], f["A+"], r["A-"], f["A-"], r["R+"],
                      f["R+"], real_exposure[w][0] / max(1, real_exposure[w][1]),
                      fake_exposure[w][0] / max(1, fake_exposure[w][1]),
                      m[("A+", "x")], m[("A+", "R+")] + m[("A+", "R-")],
                      m[("R+", "A+")], m[("x", "A+")], m[("A-", "A+")]))


if __name__ == "__main__":
    main()
