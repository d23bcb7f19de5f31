#!/usr/bin/env python3
"""Writes the seed corpus of line_scan_fuzz: choice bytes for its maker of record documents.

Byte 0 sets the keyword's length (bits 0-1), a selector chosen with a sample of text (bit 4),
the folded match mode (bit 5), a visitor that ends the document after a few lines (bit 6) and
a size field that cuts the text short (bit 7); byte 1 where the keyword is cut from the text;
the rest drives the records (and, folded, its last bytes the keyword's forms and the
characters of both widths). The seeds are made from fixed random seeds, small and large, with
every combination of the flags; the folded ones again with bit 5 set, and the smaller ones of
both again with bit 4 set (sampled_*).

Run from anywhere; the files go to fuzz/corpus/line_scan_fuzz/ beside this script.
"""

import pathlib
import random

out = pathlib.Path(__file__).resolve().parent / "line_scan_fuzz"
out.mkdir(exist_ok=True)
for f in out.iterdir():
    f.unlink()
for number, size in enumerate([12, 40, 100, 300, 700, 1500, 4000, 9000, 20000, 60000]):
    for flags in (0x00, 0x40, 0x80, 0xC0):
        rng = random.Random(number * 4 + flags)
        head = bytes([flags | rng.randrange(64) & 0x3F, rng.randrange(256)])
        body = bytes(rng.randrange(256) for _ in range(size))
        (out / f"records_{size}_{flags:02x}").write_bytes(head + body)
        folded = bytes([head[0] | 0x20]) + head[1:]
        (out / f"folded_{size}_{flags:02x}").write_bytes(folded + body)
        if size <= 4000:
            for name, start in (("records", head), ("folded", folded)):
                sampled = bytes([start[0] | 0x10]) + start[1:]
                (out / f"sampled_{name}_{size}_{flags:02x}").write_bytes(sampled + body)
