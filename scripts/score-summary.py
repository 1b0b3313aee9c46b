#!/usr/bin/python3
"""Per-folder figures of a scored corpus run: mean ssim, share of pages at 0.8 or more, mean blur_de."""
import csv
import sys
from collections import defaultdict

rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
by = defaultdict(list)
for r in rows:
    by[r["file"].split("/")[0]].append(r)
for folder, rs in sorted(by.items()):
    ss = [float(r["ssim"]) for r in rs]
    de = [float(r["blur_de"]) for r in rs if r.get("blur_de") not in (None, "", "NA")]
    print(f"{folder}: pages={len(rs)} mean_ssim={sum(ss)/len(ss):.4f} ge0.8={sum(s >= 0.8 for s in ss)/len(ss):.3f} "
          f"mean_blur_de={sum(de)/max(1,len(de)):.2f}")
if len(sys.argv) > 2:
    worst = sorted(rows, key=lambda r: float(r["ssim"]))[: int(sys.argv[2])]
    for r in worst:
        print(f"  {float(r['ssim']):.3f} {r['file']} page {r.get('page', '?')}")
