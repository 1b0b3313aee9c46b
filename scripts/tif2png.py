#!/usr/bin/python3
"""Writes every page of a thumbnail TIFF as PREFIX-N.png, and a contact sheet PREFIX-all.png."""
import sys
from PIL import Image

src, prefix = sys.argv[1], sys.argv[2]
im = Image.open(src)
pages = []
i = 0
while True:
    try:
        im.seek(i)
    except EOFError:
        break
    page = im.convert("RGB")
    page.save(f"{prefix}-{i + 1}.png")
    pages.append(page)
    i += 1
if pages:
    cols = min(4, len(pages))
    rows = (len(pages) + cols - 1) // cols
    w = max(p.width for p in pages)
    sheet = Image.new("RGB", (cols * (w + 4), rows * 154), "gray")
    for k, p in enumerate(pages):
        sheet.paste(p, ((k % cols) * (w + 4), (k // cols) * 154))
    sheet.save(f"{prefix}-all.png")
print(f"{len(pages)} pages")
