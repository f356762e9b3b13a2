"""Runs infpsm-report on the hand-written table and plot_report.py on its
summary, and checks that every figure is a whole PNG image with something
drawn in it: the signature, the IHDR chunk and its CRC, the IDAT stream
inflated to the size the header promises, more than one colour, and IEND.

  plot_report_test.py INFPSM_REPORT PLOT_SCRIPT TABLE
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # PNG colour type -> samples per pixel


def check_png(path):
    """Returns (width, height); raises AssertionError on a broken file."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) > 8, "%s: empty" % path
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "%s: no PNG signature" % path
    pos, chunks, idat, header = 8, [], b"", None
    while pos < len(data):
        assert pos + 12 <= len(data), "%s: cut inside a chunk" % path
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        assert pos + 12 + length <= len(data), "%s: cut inside chunk %s" % (path, kind)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "%s: bad CRC in %s" % (path, kind)
        chunks.append(kind)
        if kind == b"IHDR":
            assert length == 13, "%s: IHDR of %d bytes" % (path, length)
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", "%s: chunks %s" % (path, chunks)
    width, height, depth, colour, _, _, interlace = header
    assert width > 0 and height > 0
    assert depth == 8 and colour in CHANNELS and interlace == 0, (depth, colour, interlace)
    pixels = zlib.decompress(idat)
    stride = 1 + width * CHANNELS[colour]
    assert len(pixels) == height * stride, "%s: %d bytes of pixels for %dx%d" % (
        path, len(pixels), width, height)
    # Drop each scanline's filter byte; a blank figure has one colour only.
    samples = set()
    for y in range(0, height, max(1, height // 50)):
        samples.update(pixels[y * stride + 1:(y + 1) * stride])
        if len(samples) > 2:
            break
    assert len(samples) > 2, "%s: a blank image" % path
    return width, height


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def main(report, script, table):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="infpsm-plot-") as tmp:
        r = run([report, table, "--out", tmp])
        if r.returncode != 0:
            print("infpsm-report failed:", r.stderr)
            return 1
        summary = os.path.join(tmp, "summary.csv")
        plots = os.path.join(tmp, "plots")
        # A summary with the risk difference gets its figure too.
        with open(summary) as f:
            risk = ["risk.png"] if "risk_difference" in f.readline().split(",") else []
        for extra, names in (([], ["ratios.png", "balance-t1.png"] + risk),
                             (["--threshold", "3"], ["ratios.png", "balance-t3.png"] + risk)):
            r = run([sys.executable, script, summary, plots] + extra)
            expect(r.returncode == 0, "plot %s: status %d: %s" % (extra, r.returncode, r.stderr))
            expect(r.stdout.split() == [os.path.join(plots, n) for n in names],
                   "plot %s printed %r" % (extra, r.stdout))
            for name in names:
                path = os.path.join(plots, name)
                try:
                    width, height = check_png(path)
                    print("%s: %dx%d, %d bytes" % (name, width, height, os.path.getsize(path)))
                except (AssertionError, OSError, struct.error, zlib.error) as e:
                    failures.append("%s: %s" % (name, e))
        # Refusals: a threshold the summary lacks, a file that is no summary,
        # a command line without its folder.
        r = run([sys.executable, script, summary, plots, "--threshold", "99"])
        expect(r.returncode == 1 and r.stderr == "plot_report.py: %s: no line at threshold 99\n"
               % summary, "threshold 99: %d %r" % (r.returncode, r.stderr))
        r = run([sys.executable, script, table, plots])
        expect(r.returncode == 1 and "not an infpsm-report summary: no column window" in r.stderr,
               "a table as summary: %d %r" % (r.returncode, r.stderr))
        r = run([sys.executable, script, summary])
        expect(r.returncode == 2 and r.stderr.startswith("usage: plot_report.py"),
               "no folder: %d %r" % (r.returncode, r.stderr))
        r = run([sys.executable, script, summary, plots, "--min-posts", "0"])
        expect(r.returncode == 2 and "--min-posts must be at least 1" in r.stderr,
               "--min-posts 0: %d %r" % (r.returncode, r.stderr))
        # Every threshold, or none (each panel then says so): both draw.
        for min_posts in ("1", "100000"):
            r = run([sys.executable, script, summary, os.path.join(tmp, "m" + min_posts),
                     "--min-posts", min_posts])
            expect(r.returncode == 0, "--min-posts %s: %d %r" % (min_posts, r.returncode, r.stderr))
            try:
                check_png(os.path.join(tmp, "m" + min_posts, "ratios.png"))
            except (AssertionError, OSError, struct.error, zlib.error) as e:
                failures.append("--min-posts %s: %s" % (min_posts, e))
        # The balance comes from the pooled columns when the summary has them
        # and from the mean |SMD| of an older one otherwise; a summary with
        # neither is refused.
        with open(summary) as f:
            header, rest = f.read().split("\n", 1)
        names = header.split(",")
        pooled = os.path.join(tmp, "pooled", "summary.csv")
        bare = os.path.join(tmp, "bare", "summary.csv")
        def balance_column(n):
            return n.startswith(("mean_abs_smd_", "smd_before_", "smd_after_"))

        for path, rename in ((pooled, lambda n: n.replace("mean_abs_smd_", "smd_")),
                             (bare, lambda n: "unknown_" + n if balance_column(n) else n)):
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write(",".join(rename(n) for n in names) + "\n" + rest)
        r = run([sys.executable, script, pooled, os.path.join(tmp, "pooled", "plots")])
        expect(r.returncode == 0, "pooled summary: %d %r" % (r.returncode, r.stderr))
        # The risk difference's figure, from its three columns.
        if not risk:
            with_risk = os.path.join(tmp, "risk", "summary.csv")
            os.makedirs(os.path.dirname(with_risk))
            lines = [header + ",risk_difference,risk_difference_lo,risk_difference_hi"]
            for line in rest.splitlines():
                lines.append(line + ",0.25,0.125,0.5")
            with open(with_risk, "w") as f:
                f.write("\n".join(lines) + "\n")
            r = run([sys.executable, script, with_risk, os.path.join(tmp, "risk", "plots")])
            expect(r.returncode == 0 and r.stdout.split()[-1].endswith("risk.png"),
                   "risk summary: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        risk_png = (os.path.join(plots, "risk.png") if risk
                    else os.path.join(tmp, "risk", "plots", "risk.png"))
        try:
            check_png(risk_png)
        except (AssertionError, OSError, struct.error, zlib.error) as e:
            failures.append("risk.png: %s" % e)
        r = run([sys.executable, script, bare, os.path.join(tmp, "bare", "plots")])
        expect(r.returncode == 1 and r.stderr == "plot_report.py: %s: not an infpsm-report "
               "summary: no column smd_before_bi_followers\n" % bare,
               "summary without balance: %d %r" % (r.returncode, r.stderr))
        expect(not os.path.exists(os.path.join(plots, "placebo.png")),
               "placebo.png without placebo.csv")
        # A placebo table's summary has placebo.csv beside it: a third figure.
        placebo_out = os.path.join(tmp, "placebo")
        placebo_table = os.path.join(os.path.dirname(table), "placebo.csv")
        r = run([report, placebo_table, "--out", placebo_out])
        expect(r.returncode == 0, "infpsm-report on %s: %s" % (placebo_table, r.stderr))
        plots = os.path.join(placebo_out, "plots")
        r = run([sys.executable, script, os.path.join(placebo_out, "summary.csv"), plots])
        names = ["ratios.png", "balance-t1.png"] + risk + ["placebo.png"]
        expect(r.returncode == 0 and r.stdout.split() == [os.path.join(plots, n) for n in names],
               "plot with placebo.csv: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        try:
            width, height = check_png(os.path.join(plots, "placebo.png"))
            print("placebo.png: %dx%d" % (width, height))
        except (AssertionError, OSError, struct.error, zlib.error) as e:
            failures.append("placebo.png: %s" % e)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
