#!/usr/bin/python3
"""Draws the figures of an infpsm-report summary.csv.

  plot_report.py [--threshold T] [--min-posts N] SUMMARY_CSV OUT_DIR
  (installed by cmake --install as infpsm-plot-report)

writes into OUT_DIR (created when missing):
  ratios.png       matched ratio n1/n2 and raw ratio by threshold on a log
                   axis, with their 95 % bootstrap intervals and a dashed line
                   at 1 (no difference), one panel per window and one for all
                   windows pooled. Only thresholds with at least N posts
                   (--min-posts, default 10) are drawn; each matched point is
                   labelled with its matched pairs. A point without an
                   interval (NA, or a single value from one post) is hollow;
                   a ratio of 0 is drawn at the bottom edge, an undefined one
                   (no partner adopted) at the top edge.
  balance-tT.png   |SMD| of every feature before and after matching at
                   threshold T (default 1), one panel per window: the pooled
                   SMD over posts of the summary (smd_before_F, smd_after_F),
                   or the mean |SMD| of a summary of an earlier version; a
                   dotted line at 0.1, a common rule of thumb.
  risk.png         when the summary has the risk difference (risk_difference,
                   _lo, _hi): the matched risk difference (n1 - n2) / pairs by
                   threshold with its interval, a line at 0, the same
                   thresholds and markers as ratios.png.
  placebo.png      only when placebo.csv lies beside SUMMARY_CSV: per window,
                   the observed matched ratio by threshold against the placebo
                   runs' median and 2.5-97.5 % range, with the one-sided
                   p-value of every observed ratio; the same thresholds.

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
REQUIRED = ["window", "threshold", "rows", "posts", "matches", "ratio", "ratio_lo", "ratio_hi",
            "raw_ratio", "raw_ratio_lo", "raw_ratio_hi"]
# The balance columns: the pooled SMD of this version's summary, or the mean
# |SMD| over posts of an earlier one.
POOLED = ["smd_%s_%s" % (stage, f) for stage in ("before", "after") for f in FEATURES]
MEAN_ABS = ["mean_abs_smd_%s_%s" % (stage, f) for stage in ("before", "after") for f in FEATURES]
RISK = ["risk_difference", "risk_difference_lo", "risk_difference_hi"]
DEFAULT_MIN_POSTS = 10


class SummaryError(Exception):
    pass


def number(text):
    """A float, or None for NA."""
    return None if text == "NA" else float(text)


def read_summary(path):
    """The summary's lines by window, each a list of dicts in threshold order,
    and the kind of its balance columns ("pooled" or "mean")."""
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            names = reader.fieldnames or []
            missing = [c for c in REQUIRED if c not in names]
            if missing:
                raise SummaryError("%s: not an infpsm-report summary: no column %s"
                                   % (path, missing[0]))
            if all(c in names for c in POOLED):
                balance, columns = "pooled", POOLED
            elif all(c in names for c in MEAN_ABS):
                balance, columns = "mean", MEAN_ABS
            else:
                raise SummaryError("%s: not an infpsm-report summary: no column %s"
                                   % (path, POOLED[0]))
            risk = all(c in names for c in RISK)
            by_window = {}
            for line_number, row in enumerate(reader, start=2):
                try:
                    line = {"threshold": int(row["threshold"]), "rows": int(row["rows"]),
                            "posts": int(row["posts"]), "matches": int(row["matches"])}
                    for column in RISK if risk else []:
                        line[column] = number(row[column])
                    for column in REQUIRED[5:]:
                        line[column] = number(row[column])
                    for name, column in zip(MEAN_ABS, columns):
                        # Stored under one name whatever the summary's kind;
                        # a pooled SMD is signed, the figure shows its size.
                        v = number(row[column])
                        line[name] = abs(v) if v is not None else None
                except (TypeError, ValueError) as e:
                    raise SummaryError("%s:%d: %s" % (path, line_number, e))
                if row["window"] not in WINDOWS:
                    raise SummaryError("%s:%d: unknown window '%s'"
                                       % (path, line_number, row["window"]))
                by_window.setdefault(row["window"], []).append(line)
    except OSError as e:
        raise SummaryError("%s: cannot read: %s" % (path, e.strerror or e))
    return by_window, balance, risk


PLACEBO_REQUIRED = ["window", "threshold", "observed", "placebo_runs", "placebo_median",
                    "placebo_lo", "placebo_hi", "p_value"]


def read_placebo(path):
    """The lines of placebo.csv by window, each in threshold order."""
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in PLACEBO_REQUIRED if c not in (reader.fieldnames or [])]
            if missing:
                raise SummaryError("%s: not an infpsm-report placebo.csv: no column %s"
                                   % (path, missing[0]))
            by_window = {}
            for line_number, row in enumerate(reader, start=2):
                try:
                    line = {"threshold": int(row["threshold"]),
                            "placebo_runs": int(row["placebo_runs"])}
                    for column in PLACEBO_REQUIRED[4:] + ["observed"]:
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


def count(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def window_title(window):
    return "all windows" if window == "all" else "window %s h" % window


def grid(n):
    columns = min(4, n)
    return (n + columns - 1) // columns, columns


def panels(plt, n, width, height, **options):
    """A figure of n panels, four to a row: the figure, the grid of axes and
    the n panels in reading order; the grid's unused cells are blank."""
    rows, columns = grid(n)
    fig, axes = plt.subplots(rows, columns, figsize=(width * columns, height * rows),
                             squeeze=False, **options)
    cells = [axes[k // columns][k % columns] for k in range(rows * columns)]
    for ax in cells[n:]:
        ax.axis("off")
    return fig, axes, cells[:n]


def shown_thresholds(lines, min_posts):
    """The thresholds of a window with at least min_posts posts."""
    return set(line["threshold"] for line in lines if line["posts"] >= min_posts)


class LogAxis:
    """A ratio axis on a log scale: limits from the positive values and
    interval ends, a ratio of 0 at the bottom edge and an undefined one at
    the top edge (a log axis has neither)."""

    def __init__(self, values):
        positive = [v for v in values if v is not None and v > 0 and math.isfinite(v)]
        low, high = (min(positive), max(positive)) if positive else (0.5, 2.0)
        low, high = min(low, 1.0), max(high, 1.0)
        self.bottom, self.top = low / 1.8, high * 1.8

    def clip(self, v):
        if v is None:
            return self.top
        return min(max(v, self.bottom), self.top)

    def apply(self, ax):
        from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter
        ax.set_yscale("log")
        ax.set_ylim(self.bottom, self.top)
        # Plain numbers at 1, 2 and 5 of every decade, as ratios are read.
        ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: "%g" % v))
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.axhline(1.0, color="0.4", ls="--", lw=0.8, zorder=0)


def has_interval(lo, hi):
    return lo is not None and hi is not None and lo != hi


def draw_series(ax, axis, points, marker, color, label, shift, annotate=False):
    """points: (threshold, value, lo, hi, pairs). Filled with an interval,
    hollow without; a 0 at the bottom edge, an undefined value at the top.
    With annotate, about eight points of the panel carry their pairs."""
    size = 4.5 if len(points) <= 20 else 3
    every = max(1, (len(points) + 7) // 8)
    for k, (x, v, lo, hi, pairs) in enumerate(points):
        x = x + shift
        if v is None or v <= 0:
            edge = "v" if v is not None else "^"
            ax.plot([x], [axis.clip(v if v is not None else None)], edge, color=color, ms=5,
                    mfc="white", clip_on=False, zorder=3)
            continue
        filled = has_interval(lo, hi)
        if filled:
            ax.plot([x, x], [axis.clip(lo), axis.clip(hi)], color=color, lw=1, zorder=2)
        ax.plot([x], [v], marker, color=color, ms=size, mfc=color if filled else "white",
                zorder=3)
        if annotate and k % every == 0:
            ax.annotate(str(pairs), (x, v), xytext=(3, 3), textcoords="offset points",
                        fontsize=5.5, color="0.35")


def threshold_axis(ax, shown):
    from matplotlib.ticker import MaxNLocator
    last = max(shown or [1])
    first = min(shown or [1])
    ax.set_xlim(first - 0.5, last + 0.5)
    ax.xaxis.set_major_locator(MaxNLocator(nbins=8, integer=True, min_n_ticks=1))
    ax.set_xlabel("threshold t (treated: > t exposures)", fontsize=8)
    ax.tick_params(labelsize=8)


def empty_panel(ax, text):
    ax.text(0.5, 0.5, text, transform=ax.transAxes, ha="center", va="center", fontsize=8,
            color="0.4")
    ax.set_yticks([])
    ax.set_xticks([])


def draw_ratios(plt, by_window, min_posts, path):
    windows = [w for w in WINDOWS if w in by_window]
    fig, axes, cells = panels(plt, len(windows), 4.2, 3.4)
    for ax, window in zip(cells, windows):
        shown = shown_thresholds(by_window[window], min_posts)
        lines = [line for line in by_window[window] if line["threshold"] in shown]
        ax.set_title("%s (t with >= %s)" % (window_title(window), count(min_posts, "post")),
                     fontsize=9)
        if not lines:
            empty_panel(ax, "no threshold with\nat least %s" % count(min_posts, "post"))
            continue
        values = []
        for line in lines:
            values += [line[c] for c in ("ratio", "ratio_lo", "ratio_hi", "raw_ratio",
                                         "raw_ratio_lo", "raw_ratio_hi")]
        axis = LogAxis(values)
        matched = [(l["threshold"], l["ratio"], l["ratio_lo"], l["ratio_hi"], l["matches"])
                   for l in lines if l["matches"] > 0]
        raw = [(l["threshold"], l["raw_ratio"], l["raw_ratio_lo"], l["raw_ratio_hi"], 0)
               for l in lines]
        draw_series(ax, axis, raw, "s", "C1", "raw (before matching)", 0.12)
        draw_series(ax, axis, matched, "o", "C0", "matched n1/n2 (label: pairs)", -0.12,
                    annotate=True)
        axis.apply(ax)
        threshold_axis(ax, shown)
        ax.set_ylabel("ratio (log scale)", fontsize=8)
    head(fig, axes, "Adoption ratio, treated vs untreated, with 95% bootstrap intervals over "
         "posts", ratio_legend([("o", "C0", "matched n1/n2 (label: matched pairs)"),
                                ("s", "C1", "raw, before matching")]))
    fig.text(0.5, 0.01, "Thresholds with fewer than %s are left out (--min-posts). Intervals "
             "are 95%% each, not jointly; thresholds reuse the same users." % count(min_posts, "post"),
             ha="center", fontsize=7, color="0.3")
    fig.tight_layout(rect=(0, 0.03, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def ratio_legend(series):
    """Legend entries of a ratio figure: every series, and what a hollow point
    and an edge triangle mean, whether or not a panel has one."""
    from matplotlib.lines import Line2D
    handles = [Line2D([], [], marker=m, color=c, ls="", ms=5, label=l) for m, c, l in series]
    handles += [
        Line2D([], [], marker="o", color="0.3", mfc="white", ls="", ms=5,
               label="hollow: no interval (NA, or one post)"),
        Line2D([], [], marker="v", color="0.3", mfc="white", ls="", ms=5,
               label="ratio 0, at the bottom edge"),
        Line2D([], [], marker="^", color="0.3", mfc="white", ls="", ms=5,
               label="undefined (no untreated adopter), at the top edge"),
    ]
    return handles


def draw_risk(plt, by_window, min_posts, path):
    from matplotlib.lines import Line2D
    windows = [w for w in WINDOWS if w in by_window]
    fig, axes, cells = panels(plt, len(windows), 4.2, 3.4)
    for ax, window in zip(cells, windows):
        shown = shown_thresholds(by_window[window], min_posts)
        lines = [l for l in by_window[window] if l["threshold"] in shown and l["matches"] > 0
                 and l["risk_difference"] is not None]
        ax.set_title("%s (t with >= %s)" % (window_title(window), count(min_posts, "post")),
                     fontsize=9)
        if not lines:
            empty_panel(ax, "no threshold with matches and\nat least %s" % count(min_posts, "post"))
            continue
        every = max(1, (len(lines) + 7) // 8)
        size = 4.5 if len(lines) <= 20 else 3
        for i, l in enumerate(lines):
            x, v, lo, hi = l["threshold"], l["risk_difference"], l["risk_difference_lo"], \
                l["risk_difference_hi"]
            filled = has_interval(lo, hi)
            if filled:
                ax.plot([x, x], [lo, hi], color="C2", lw=1, zorder=2)
            ax.plot([x], [v], "o", color="C2", ms=size, mfc="C2" if filled else "white", zorder=3)
            if i % every == 0:
                ax.annotate(str(l["matches"]), (x, v), xytext=(3, 3), textcoords="offset points",
                            fontsize=5.5, color="0.35")
        ax.axhline(0.0, color="0.4", ls="--", lw=0.8, zorder=0)
        threshold_axis(ax, shown)
        ax.set_ylabel("risk difference (n1 - n2) / pairs", fontsize=8)
    handles = [Line2D([], [], marker="o", color="C2", ls="", ms=5,
                      label="matched risk difference (label: matched pairs)"),
               Line2D([], [], marker="o", color="0.3", mfc="white", ls="", ms=5,
                      label="hollow: no interval (NA, or one post)")]
    head(fig, axes, "Matched risk difference, treated minus partners, with 95% bootstrap "
         "intervals over posts", handles)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def head(fig, axes, title, handles=None):
    """The title and, below it, one legend: the handles given, or every
    label some panel drew."""
    height = fig.get_figheight()
    fig.suptitle(title, fontsize=11, y=1 - 0.08 / height, va="top")
    if handles is not None:
        fig.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, 1 - 0.32 / height),
                   ncol=min(len(handles), 5), fontsize=8, frameon=False)
        return
    handles, labels = [], []
    for ax_row in axes:
        for ax in ax_row:
            for h, l in zip(*ax.get_legend_handles_labels()):
                if l not in labels:
                    handles.append(h)
                    labels.append(l)
    if handles:
        fig.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 1 - 0.32 / height),
                   ncol=min(len(handles), 4), fontsize=8, frameon=False)


def draw_balance(plt, by_window, balance, threshold, path):
    chosen = []
    for window in WINDOWS:
        for line in by_window.get(window, []):
            if line["threshold"] == threshold:
                chosen.append((window, line))
    fig, axes, cells = panels(plt, len(chosen), 3.6, 3.2, sharey=True)
    ys = list(range(len(FEATURES)))[::-1]
    top = 0.0
    for _, line in chosen:
        for stage in ("before", "after"):
            for f in FEATURES:
                v = line["mean_abs_smd_%s_%s" % (stage, f)]
                if v is not None and math.isfinite(v):
                    top = max(top, v)
    what = ("|SMD| pooled over posts, by the treated SD before matching" if balance == "pooled"
            else "mean |SMD| over posts, unweighted (the summary has no pooled balance)")
    for ax, (window, line) in zip(cells, chosen):
        for y, f in zip(ys, FEATURES):
            before = line["mean_abs_smd_before_" + f]
            after = line["mean_abs_smd_after_" + f]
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
        ax.set_xlabel("|SMD|", fontsize=8)
        ax.tick_params(axis="x", labelsize=8)
        ax.set_title("%s (%s, %s)" % (window_title(window), count(line["posts"], "post"),
                                      count(line["matches"], "pair")), fontsize=9)
    head(fig, axes, "Balance at threshold %d: %s" % (threshold, what))
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def p_text(p):
    if p is None:
        return "p NA"
    return "p=%.2g" % p if p >= 0.001 else "p<.001"


def draw_placebo(plt, placebo, by_window, min_posts, path):
    windows = [w for w in WINDOWS if w in placebo]
    fig, axes, cells = panels(plt, len(windows), 4.2, 3.4)
    for ax, window in zip(cells, windows):
        shown = shown_thresholds(by_window.get(window, []), min_posts)
        lines = [line for line in placebo[window] if line["threshold"] in shown]
        ax.set_title("%s (t with >= %s)" % (window_title(window), count(min_posts, "post")),
                     fontsize=9)
        if not lines:
            empty_panel(ax, "no threshold with\nat least %s" % count(min_posts, "post"))
            continue
        values = []
        for line in lines:
            values += [line["observed"], line["placebo_lo"], line["placebo_hi"],
                       line["placebo_median"]]
        axis = LogAxis(values)
        for line in lines:
            x = line["threshold"]
            median = line["placebo_median"]
            if median is not None:
                ax.plot([x + 0.1, x + 0.1], [axis.clip(line["placebo_lo"]),
                                             axis.clip(line["placebo_hi"])],
                        color="0.55", lw=3, alpha=0.6, zorder=1,
                        label="placebo runs: 2.5-97.5%")
                ax.plot([x + 0.1], [axis.clip(median)], "_", color="0.25", ms=8, zorder=2,
                        label="placebo runs: median")
        observed = [(l["threshold"], l["observed"], None, None, 0) for l in lines]
        for x, v, _, _, _ in observed:
            if v is None or v <= 0:
                edge = "v" if v is not None else "^"
                ax.plot([x - 0.1], [axis.clip(v)], edge, color="C0", ms=5, mfc="white",
                        clip_on=False, zorder=3)
            else:
                ax.plot([x - 0.1], [v], "o", color="C0", ms=4.5, zorder=3)
        for line in lines:
            v = line["observed"]
            # Above the point, but below one at the top edge.
            below = v is None
            ax.annotate(p_text(line["p_value"]), (line["threshold"] - 0.1, axis.clip(v)),
                        xytext=(0, -10 if below else 6), textcoords="offset points",
                        ha="center", fontsize=6, color="C3")
        axis.apply(ax)
        threshold_axis(ax, shown)
        ax.set_ylabel("matched ratio n1/n2 (log)", fontsize=8)
    from matplotlib.lines import Line2D
    handles = [Line2D([], [], marker="o", color="C0", ls="", ms=5,
                      label="observed matched ratio (red: one-sided placebo p)"),
               Line2D([], [], color="0.55", lw=3, alpha=0.6, label="placebo runs: 2.5-97.5%"),
               Line2D([], [], marker="_", color="0.25", ls="", ms=8,
                      label="placebo runs: median")] + ratio_legend([])[1:]
    head(fig, axes, "Observed matched ratio against time-shuffled placebo runs", handles)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.5 / fig.get_figheight()))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv):
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Draws ratios.png, balance-tT.png and risk.png (and placebo.png, "
                    "when placebo.csv lies beside it) from an infpsm-report summary.csv.")
    parser.add_argument("summary", metavar="SUMMARY_CSV", help="summary.csv of infpsm-report")
    parser.add_argument("out_dir", metavar="OUT_DIR", help="folder for the PNG files")
    parser.add_argument("--threshold", type=int, default=1, metavar="T",
                        help="threshold of the balance plot (default 1; T >= 1)")
    parser.add_argument("--min-posts", type=int, default=DEFAULT_MIN_POSTS, metavar="N",
                        help="draw the ratios of thresholds with at least N posts (default %d; "
                             "1 draws every threshold with a post)" % DEFAULT_MIN_POSTS)
    args = parser.parse_args(argv)
    if args.threshold < 1:
        parser.error("--threshold must be at least 1")
    if args.min_posts < 1:
        parser.error("--min-posts must be at least 1")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.stderr.write("%s: matplotlib is missing (Debian: apt-get install python3-matplotlib, "
                         "for /usr/bin/python3)\n" % PROG)
        return 1
    try:
        by_window, balance_kind, has_risk = read_summary(args.summary)
        if not by_window:
            raise SummaryError("%s: the summary has no lines" % args.summary)
        if not any(line["threshold"] == args.threshold
                   for lines in by_window.values() for line in lines):
            raise SummaryError("%s: no line at threshold %d" % (args.summary, args.threshold))
        os.makedirs(args.out_dir, exist_ok=True)
        ratios = os.path.join(args.out_dir, "ratios.png")
        balance = os.path.join(args.out_dir, "balance-t%d.png" % args.threshold)
        draw_ratios(plt, by_window, args.min_posts, ratios)
        draw_balance(plt, by_window, balance_kind, args.threshold, balance)
        risk = None
        if has_risk:
            risk = os.path.join(args.out_dir, "risk.png")
            draw_risk(plt, by_window, args.min_posts, risk)
        # infpsm-report writes placebo.csv beside the summary of a placebo
        # table and removes it for any other.
        placebo_csv = os.path.join(os.path.dirname(args.summary), "placebo.csv")
        placebo = None
        if os.path.exists(placebo_csv):
            placebo = os.path.join(args.out_dir, "placebo.png")
            draw_placebo(plt, read_placebo(placebo_csv), by_window, args.min_posts, placebo)
    except SummaryError as e:
        sys.stderr.write("%s: %s\n" % (PROG, e))
        return 1
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (PROG, e.filename or args.out_dir, e.strerror or e))
        return 1
    print(ratios)
    print(balance)
    if risk:
        print(risk)
    if placebo:
        print(placebo)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
