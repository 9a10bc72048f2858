#!/usr/bin/env python3
"""Summarises a benchmark run in interleaved rounds: both sides ran once per round, one right after
the other, so load that comes and goes falls on both alike. Each round gives one ratio per row; the
table shows each side's median, the median of the per-round ratios and their spread.

Input (a file or stdin): one measurement a line, "<round> <side> <key> <value>"; lines of another
shape are ignored. Rows are given as arguments, "<label>=<sideA>:<keyA>/<sideB>:<keyB>[=<target>]";
the ratio is A / B; a key B of "1" divides by one (for a ratio the program measured itself). A round
missing either value is left out of that row.

    paired_rounds.py --title "..." --unit ns results.txt "call=korvel:emitter_position_ns/love:emitter_position_ns=1.0"
"""
import argparse
import statistics
import sys


def parse_row(text):
    label, rest = text.split("=", 1)
    target = None
    if "=" in rest:
        rest, target = rest.rsplit("=", 1)
    a, b = rest.rsplit("/", 1)
    side_a, key_a = a.split(":", 1)
    side_b, key_b = b.split(":", 1)
    return label, (side_a, key_a), (side_b, key_b), target


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="")
    parser.add_argument("--unit", default="")
    parser.add_argument("--names", default="A,B", help="column names of the two sides")
    parser.add_argument("file")
    parser.add_argument("rows", nargs="+")
    args = parser.parse_args()

    values = {}
    with (sys.stdin if args.file == "-" else open(args.file)) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 4:
                continue
            try:
                values[(parts[0], parts[1], parts[2])] = float(parts[3])
            except ValueError:
                continue
    rounds = sorted({r for r, _, _ in values}, key=lambda r: (len(r), r))

    name_a, name_b = args.names.split(",", 1)
    unit = f" ({args.unit})" if args.unit else ""
    if args.title:
        print(args.title)
    print(f"{'row':<24} {name_a + unit:>16} {name_b + unit:>16} {'ratio':>8} {'spread':>13} {'rounds':>6} {'target':>7}")
    for text in args.rows:
        label, (side_a, key_a), (side_b, key_b), target = parse_row(text)
        a_values, b_values, ratios = [], [], []
        for r in rounds:
            a = values.get((r, side_a, key_a))
            b = 1.0 if key_b == "1" else values.get((r, side_b, key_b))
            if a is None or b is None or b <= 0:
                continue
            a_values.append(a)
            b_values.append(b)
            ratios.append(a / b)
        if not ratios:
            print(f"{label:<24} {'-':>16} {'-':>16} {'-':>8} {'-':>13} {0:>6} {target or '':>7}")
            continue
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}"
        print(f"{label:<24} {statistics.median(a_values):16.2f} {statistics.median(b_values):16.2f} "
              f"{statistics.median(ratios):7.2f}x {spread:>13} {len(ratios):>6} {(target + 'x') if target else '':>7}")


if __name__ == "__main__":
    main()
