#!/usr/bin/python3
"""The report's pooled balance against the same numbers computed directly.

Runs infpsm on the bundled sample with --table, --save-rows and --pairs
--pairs-features, then infpsm-report, and recomputes from the saved rows (every
row of every post) the pooled SMD and variance ratio before matching of each
window at thresholds 1 to 3, and from the pairs file the kept pairs, the pairs
where both adopted and the variance ratios after matching at threshold 1.
summary.csv prints 6 significant digits, so they agree to 5e-6.

  pooled_balance_test.py INFPSM INFPSM_REPORT SAMPLE_DIR
"""
import csv
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile

FEATURES = ["bi_followers", "followers", "followees", "posts", "gender", "verified"]
WINDOWS = ["1", "5", "10", "24", "48", "72"]


def mean_var(xs):
    m = sum(xs) / len(xs)
    return m, (sum((x - m) ** 2 for x in xs) / (len(xs) - 1) if len(xs) > 1 else 0.0)


def close(got, want):
    if math.isnan(want):
        return math.isnan(got)
    return abs(got - want) <= 5e-6 * max(1.0, abs(want))


def number(text):
    return float("nan") if text == "NA" else float(text)


def main():
    infpsm, report, sample = sys.argv[1:4]
    work = tempfile.mkdtemp()
    try:
        return compare(infpsm, report, sample, work)
    finally:
        shutil.rmtree(work)


def compare(infpsm, report, sample, work):
    os.mkdir(os.path.join(work, "rows"))
    inputs = ["-g", "network_sample.txt", "-a", "adoptions.txt", "-u", "user_profile.txt",
              "-u2", "user_profile2.txt", "-m", "usermapfile.txt"]
    command = [infpsm] + [a if a.startswith("-") else os.path.join(sample, a) for a in inputs]
    subprocess.run(command + ["-o", work + "/", "--table", os.path.join(work, "table.csv"),
                              "--save-rows", os.path.join(work, "rows") + "/",
                              "--pairs", os.path.join(work, "pairs.csv"), "--pairs-features",
                              "--quiet"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([report, os.path.join(work, "table.csv"), "--boot", "10"], check=True,
                   stdout=subprocess.DEVNULL)
    summary = {(r["window"], r["threshold"]): r
               for r in csv.DictReader(open(os.path.join(work, "summary.csv")))}
    posts = []  # per post, its rows per window: (exposure, features)
    for path in glob.glob(os.path.join(work, "rows", "post-*.txt")):
        blocks = [[]]
        for line in open(path):
            if line.startswith("#"):
                blocks.append([])
                continue
            v = line.split()
            blocks[-1].append((int(v[1]), [float(x) for x in v[2:8]]))
        posts.append(blocks)
    failures, compared = [], 0
    for w, window in enumerate(WINDOWS):
        for t in (1, 2, 3):
            line = summary.get((window, str(t)))
            if line is None or line["rows"] == "0":
                continue
            treated, untreated = [], []
            for blocks in posts:
                rows = blocks[w] if w < len(blocks) else []
                if rows and max(e for e, _ in rows) >= t:  # the post has a row at t
                    for e, f in rows:
                        (treated if e > t else untreated).append(f)
            for j, feature in enumerate(FEATURES):
                mt, vt = mean_var([f[j] for f in treated])
                mu, vu = mean_var([f[j] for f in untreated])
                smd = (mt - mu) / math.sqrt(vt) if vt > 0 else (0.0 if mt == mu else float("nan"))
                checks = [("smd_before_" + feature, smd)]
                if j < 4:
                    checks.append(("vr_before_" + feature, vt / vu if vu > 0 else float("nan")))
                for column, want in checks:
                    compared += 1
                    if not close(number(line[column]), want):
                        failures.append("%s/%d %s: %s, computed %r" % (window, t, column,
                                                                      line[column], want))
    pairs = list(csv.DictReader(open(os.path.join(work, "pairs.csv"))))
    for window in WINDOWS:
        kept = [p for p in pairs if p["window_h"] == window and p["threshold"] == "1"]
        line = summary.get((window, "1"))
        if not kept or line is None:
            continue
        both = sum(p["treated_adopted"] == "1" and p["untreated_adopted"] == "1" for p in kept)
        for column, want in (("matches", len(kept)), ("both_adopted", both)):
            compared += 1
            if line[column] != str(want):
                failures.append("%s/1 %s: %s, the pairs file has %d" % (window, column,
                                                                        line[column], want))
        for feature in FEATURES[:4]:
            _, va = mean_var([float(p["treated_" + feature]) for p in kept])
            _, vb = mean_var([float(p["untreated_" + feature]) for p in kept])
            compared += 1
            want = va / vb if vb > 0 else float("nan")
            if not close(number(line["vr_after_" + feature]), want):
                failures.append("%s/1 vr_after_%s: %s, computed %r" % (
                    window, feature, line["vr_after_" + feature], want))
    for f in failures:
        print("FAILED: " + f)
    if compared < 100:
        print("FAILED: only %d numbers compared" % compared)
        return 1
    print("%d pooled numbers agree with the rows and the pairs" % compared)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
