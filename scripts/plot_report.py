#!/usr/bin/python3
"""Draws the figures of an infpsm-report summary.csv.

  plot_report.py [--threshold T] SUMMARY_CSV OUT_DIR
  (installed by cmake --install as infpsm-plot-report)

writes into OUT_DIR (created when missing):
  ratios.png       matched ratio n1/n2 and raw ratio by threshold, with their
                   95 % bootstrap intervals, one panel per window and one for
                   all windows pooled; a dashed line at 1 (no difference).
  balance-tT.png   mean |SMD| of every feature before and after matching at
                   threshold T (default 1), one panel per window; a dotted
                   line at 0.1, a common rule of thumb for adequate balance.
  placebo.png      only when placebo.csv lies beside SUMMARY_CSV: for all
                   windows pooled, the observed matched ratio by threshold
                   against the placebo runs' median and 2.5-97.5 % range.

Needs only matplotlib (Debian: python3-matplotlib, which installs it for
/usr/bin/python3, hence the first line). Exit status: 0 success, 1 a summary
that cannot be read or holds no such threshold, 2 a command-line error.
"""

import argparse
import csv
import math
import os
import sys

# Installed as infpsm-plot-report: messages name the program as it was called.
PROG = os.path.basename(sys.argv[0]) or "plot_report.py"
WINDOWS = ["1", "5", "10", "24", "48", "72", "all"]
FEATURES = ["bi_followers", "followers", "followees", "posts", "gender", "verified"]
REQUIRED = (["window", "threshold", "rows", "posts", "ratio", "ratio_lo", "ratio_hi",
             "raw_ratio", "raw_ratio_lo", "raw_ratio_hi"]
            + ["weighted_abs_smd_%s_%s" % (stage, f)
               for stage in ("before", "after") for f in FEATURES])


class SummaryError(Exception):
    pass


def number(text):
    """A float, or None for NA."""
    return None if text == "NA" else float(text)


def read_summary(path):
    """The summary's lines by window, each a list of dicts in threshold order."""
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in REQUIRED if c not in (reader.fieldnames or [])]
            if missing:
                raise SummaryError("%s: not an infpsm-report summary: no column %s"
                                   % (path, missing[0]))
            by_window = {}
            for line_number, row in enumerate(reader, start=2):
                try:
                    line = {"threshold": int(row["threshold"]), "rows": int(row["rows"]),
                            "posts": int(row["posts"])}
                    for column in REQUIRED[4:]:
                        line[column] = number(row[column])
                except (TypeError, ValueError) as e:
                    raise SummaryError("%s:%d: %s" % (path, line_number, e))
                if row["window"] not in WINDOWS:
                    raise SummaryError("%s:%d: unknown window '%s'"
                                       % (path, line_number, row["window"]))
                by_window.setdefault(row["window"], []).append(line)
    except OSError as e:
        raise SummaryError("%s: cannot read: %s" % (path, e.strerror or e))
    return by_window


PLACEBO_REQUIRED = ["window", "threshold", "observed", "placebo_runs", "placebo_median",
                    "placebo_lo", "placebo_hi", "p_value"]


def read_placebo(path):
    """The lines of placebo.csv for all windows pooled, in threshold order."""
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in PLACEBO_REQUIRED if c not in (reader.fieldnames or [])]
            if missing:
                raise SummaryError("%s: not an infpsm-report placebo.csv: no column %s"
                                   % (path, missing[0]))
            lines = []
            for line_number, row in enumerate(reader, start=2):
                if row["window"] != "all":
                    continue
                try:
                    line = {"threshold": int(row["threshold"]),
                            "placebo_runs": int(row["placebo_runs"])}
                    for column in PLACEBO_REQUIRED[4:] + ["observed"]:
                        line[column] = number(row[column])
                except (TypeError, ValueError) as e:
                    raise SummaryError("%s:%d: %s" % (path, line_number, e))
                lines.append(line)
    except OSError as e:
        raise SummaryError("%s: cannot read: %s" % (path, e.strerror or e))
    return lines


def draw_placebo(plt, lines, path):
    fig, ax = plt.subplots(figsize=(6.4, 3.8))
    xs = [line["threshold"] for line in lines]
    ranged = [line for line in lines if line["placebo_median"] is not None]
    if ranged:
        ax.errorbar([line["threshold"] + 0.1 for line in ranged],
                    [line["placebo_median"] for line in ranged],
                    yerr=[[line["placebo_median"] - line["placebo_lo"] for line in ranged],
                          [line["placebo_hi"] - line["placebo_median"] for line in ranged]],
                    fmt="s", color="0.45", mfc="white", ms=4, capsize=2, lw=1,
                    label="placebo runs: median, 2.5-97.5%")
    observed = [line for line in lines if line["observed"] is not None]
    if observed:
        ax.plot([line["threshold"] - 0.1 for line in observed],
                [line["observed"] for line in observed], "o", color="C0", ms=5,
                label="observed (real data)")
    if not ranged and not observed:
        ax.text(0.5, 0.5, "no defined ratio", transform=ax.transAxes, ha="center",
                va="center", fontsize=8, color="0.4")
    ax.axhline(1.0, color="0.4", ls="--", lw=0.8)
    last = max(xs or [1])
    ax.set_xlim(0.5, last + 0.5)
    ax.set_xticks(range(1, last + 1, max(1, (last + 9) // 10)))
    ax.set_xlabel("threshold t (treated: > t exposures)", fontsize=8)
    ax.set_ylabel("matched ratio n1/n2", fontsize=8)
    ax.tick_params(labelsize=8)
    ax.set_title("All windows: observed ratio against time-shuffled placebo runs", fontsize=10)
    if ranged or observed:
        ax.legend(fontsize=7, frameon=False)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def count(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def window_title(window):
    return "all windows" if window == "all" else "window %s h" % window


def grid(n):
    columns = min(4, n)
    return (n + columns - 1) // columns, columns


def draw_ratios(plt, by_window, path):
    windows = [w for w in WINDOWS if w in by_window]
    rows, columns = grid(len(windows))
    fig, axes = plt.subplots(rows, columns, figsize=(4.2 * columns, 3.4 * rows),
                             squeeze=False)
    series = [("ratio", "matched n1/n2", "o", "C0", -0.12),
              ("raw_ratio", "raw (before matching)", "s", "C1", 0.12)]
    for k, window in enumerate(windows):
        ax = axes[k // columns][k % columns]
        lines = by_window[window]
        drawn = False
        for column, label, marker, color, shift in series:
            xs, ys, low, high = [], [], [], []
            for line in lines:
                v = line[column]
                if v is None:
                    continue
                lo, hi = line[column + "_lo"], line[column + "_hi"]
                xs.append(line["threshold"] + shift)
                ys.append(v)
                # An undefined interval draws no bar, not a zero-length one.
                low.append(v - lo if lo is not None else 0.0)
                high.append(hi - v if hi is not None else 0.0)
            if xs:
                drawn = True
                ax.errorbar(xs, ys, yerr=[low, high], fmt=marker, color=color, ms=4,
                            capsize=2, lw=1, label=label,
                            mfc=color if marker == "o" else "white")
        if not drawn:
            ax.text(0.5, 0.5, "no defined ratio\n(no untreated adopters)",
                    transform=ax.transAxes, ha="center", va="center", fontsize=8, color="0.4")
            ax.set_yticks([])
        ax.axhline(1.0, color="0.4", ls="--", lw=0.8)
        # Thresholds past the last defined ratio hold nothing to draw.
        defined = [line["threshold"] for line in lines
                   if line["ratio"] is not None or line["raw_ratio"] is not None]
        last = max(defined or [line["threshold"] for line in lines])
        ax.set_xlim(0.5, last + 0.5)
        ax.set_xticks(range(1, last + 1, max(1, (last + 9) // 10)))
        ax.set_title(window_title(window), fontsize=10)
        ax.set_xlabel("threshold t (treated: > t exposures)", fontsize=8)
        ax.set_ylabel("ratio", fontsize=8)
        ax.tick_params(labelsize=8)
    for k in range(len(windows), rows * columns):
        axes[k // columns][k % columns].axis("off")
    head(fig, axes, "Adoption ratio, treated vs untreated, with 95% bootstrap intervals over "
         "posts")
    fig.text(0.5, 0.01, "A point without a bar has an interval of one value (one post) or none "
             "(a resample with a zero denominator); summary.csv tells which.",
             ha="center", fontsize=7, color="0.3")
    fig.tight_layout(rect=(0, 0.03, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def head(fig, axes, title):
    """The title and, below it, one legend of every label some panel drew."""
    height = fig.get_figheight()
    fig.suptitle(title, fontsize=11, y=1 - 0.08 / height, va="top")
    handles, labels = [], []
    for ax_row in axes:
        for ax in ax_row:
            for h, l in zip(*ax.get_legend_handles_labels()):
                if l not in labels:
                    handles.append(h)
                    labels.append(l)
    if handles:
        fig.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 1 - 0.32 / height),
                   ncol=len(handles), fontsize=8, frameon=False)


def draw_balance(plt, by_window, threshold, path):
    chosen = []
    for window in WINDOWS:
        for line in by_window.get(window, []):
            if line["threshold"] == threshold:
                chosen.append((window, line))
    rows, columns = grid(len(chosen))
    fig, axes = plt.subplots(rows, columns, figsize=(3.6 * columns, 3.2 * rows),
                             squeeze=False, sharey=True)
    ys = list(range(len(FEATURES)))[::-1]
    top = 0.0
    for _, line in chosen:
        for stage in ("before", "after"):
            for f in FEATURES:
                v = line["weighted_abs_smd_%s_%s" % (stage, f)]
                if v is not None and math.isfinite(v):
                    top = max(top, v)
    for k, (window, line) in enumerate(chosen):
        ax = axes[k // columns][k % columns]
        for y, f in zip(ys, FEATURES):
            before = line["weighted_abs_smd_before_" + f]
            after = line["weighted_abs_smd_after_" + f]
            if before is not None and after is not None:
                ax.plot([before, after], [y, y], color="0.7", lw=1, zorder=1)
            if before is not None:
                ax.scatter([before], [y], s=28, facecolors="white", edgecolors="C3", zorder=2,
                           label="before matching")
            if after is not None:
                ax.scatter([after], [y], s=28, color="C0", zorder=3, label="after matching")
        if line["rows"] == 0:
            ax.text(0.5, 0.5, "no rows with matches", transform=ax.transAxes, ha="center",
                    va="center", fontsize=8, color="0.4")
        ax.axvline(0.1, color="0.4", ls=":", lw=0.9)
        ax.set_yticks(ys)
        ax.set_yticklabels(FEATURES, fontsize=8)
        ax.set_xlim(0, max(0.25, top * 1.1))
        ax.set_xlabel("mean |SMD|", fontsize=8)
        ax.tick_params(axis="x", labelsize=8)
        ax.set_title("%s (%s, %s)" % (window_title(window), count(line["rows"], "row"),
                                      count(line["posts"], "post")), fontsize=9)
    for k in range(len(chosen), rows * columns):
        axes[k // columns][k % columns].axis("off")
    head(fig, axes, "Balance at threshold %d: mean |SMD| per feature" % threshold)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Draws ratios.png and balance-tT.png from an infpsm-report summary.csv.")
    parser.add_argument("summary", metavar="SUMMARY_CSV", help="summary.csv of infpsm-report")
    parser.add_argument("out_dir", metavar="OUT_DIR", help="folder for the PNG files")
    parser.add_argument("--threshold", type=int, default=1, metavar="T",
                        help="threshold of the balance plot (default 1; T >= 1)")
    args = parser.parse_args(argv)
    if args.threshold < 1:
        parser.error("--threshold must be at least 1")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.stderr.write("%s: matplotlib is missing (Debian: apt-get install python3-matplotlib, "
                         "for /usr/bin/python3)\n" % PROG)
        return 1
    try:
        by_window = read_summary(args.summary)
        if not by_window:
            raise SummaryError("%s: the summary has no lines" % args.summary)
        if not any(line["threshold"] == args.threshold
                   for lines in by_window.values() for line in lines):
            raise SummaryError("%s: no line at threshold %d" % (args.summary, args.threshold))
        os.makedirs(args.out_dir, exist_ok=True)
        ratios = os.path.join(args.out_dir, "ratios.png")
        balance = os.path.join(args.out_dir, "balance-t%d.png" % args.threshold)
        draw_ratios(plt, by_window, ratios)
        draw_balance(plt, by_window, args.threshold, balance)
        # infpsm-report writes placebo.csv beside the summary of a placebo
        # table and removes it for any other.
        placebo_csv = os.path.join(os.path.dirname(args.summary), "placebo.csv")
        placebo = None
        if os.path.exists(placebo_csv):
            placebo = os.path.join(args.out_dir, "placebo.png")
            draw_placebo(plt, read_placebo(placebo_csv), placebo)
    except SummaryError as e:
        sys.stderr.write("%s: %s\n" % (PROG, e))
        return 1
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (PROG, e.filename or args.out_dir, e.strerror or e))
        return 1
    print(ratios)
    print(balance)
    if placebo:
        print(placebo)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
