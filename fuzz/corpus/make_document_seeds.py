#!/usr/bin/env python3
"""Writes the short-form seeds of document_reader_fuzz and the seeds of document_file_fuzz.

The whole-document seeds of document_reader_fuzz/ (made with the tests' document builder) are
kept; each one that reaches its size field is also written in the short form of
fuzz/fuzz_document.h as compact_<name>, with the same lock mark, size field and text, and for a
document of the Ver.6 layout the same layout fields. Short forms of both layouts, and of files
that are not clearly of the Ver.6 one, are written as layout_<name>. The seeds
of document_file_fuzz are those inputs behind its two control bytes: read sizes from 1 to 64,
the fast scan on and off, some with a read that fails, plus documents whose line ends and kind
bytes fall on the boundaries of small reads. For each of the two targets, one input on which
the fast scan passes over lines that the plain way visits is written as it stands.

Run from anywhere; the files go beside this script.
"""

import base64
import pathlib

here = pathlib.Path(__file__).resolve().parent
reader = here / "document_reader_fuzz"
files = here / "document_file_fuzz"
files.mkdir(exist_ok=True)
for f in files.iterdir():
    f.unlink()
for pattern in ("compact_*", "layout_*", "folded_*"):
    for f in reader.glob(pattern):
        f.unlink()

LOCK, SIZE, VER6_SIZE, COPY, VERSION, TEXT = 0xD0, 0x60C, 0x610, 0x800, 0x2B, 0x804
# Byte 6 of the short form: the bits that write the Ver.6 layout's fields.
AT_0X610, COPY_AT_0X800, VERSION_0X16 = 4, 8, 2 << 4


def size_offset(doc: bytes) -> int:
    """Where the reader takes the size field of `doc` (engine::TextSizeOffset)."""
    if len(doc) < TEXT or doc[VERSION] == 0x15:
        return SIZE
    copy = doc[COPY:COPY + 4]
    if copy == bytes(4) or doc[VER6_SIZE:VER6_SIZE + 4] != copy or doc[SIZE:SIZE + 4] == copy:
        return SIZE
    return VER6_SIZE


def short_form(doc: bytes) -> bytes:
    """The short form of a whole document that reaches its size field."""
    head = bytes([0x80 | (doc[0] & 3)]) + doc[1:5]
    flags = (1 if doc[LOCK] != 0xD6 else 0) | 2
    at = size_offset(doc)
    if at == VER6_SIZE:
        assert doc[COPY + 3] == 0 and doc[VERSION] in (0x00, 0x16), "not in the short form"
        flags |= AT_0X610 | COPY_AT_0X800 | (VERSION_0X16 if doc[VERSION] == 0x16 else 0)
    return head + bytes([doc[LOCK], flags]) + doc[at:at + 3] + doc[TEXT:]


def line(text: bytes, kind: int = 0x41) -> bytes:
    return text + bytes([0xFE, kind])


inputs = {}
for seed in sorted(reader.glob("*.j?w")):
    doc = seed.read_bytes()
    inputs[seed.stem] = doc
    if len(doc) >= SIZE + 3:
        short = short_form(doc)
        (reader / f"compact_{seed.stem}").write_bytes(short)
        inputs[f"compact_{seed.stem}"] = short

# Short forms with the keyword "ab" (byte 0 bits 0-1 = 1), the size taken from the text.
keyword = bytes([0x81]) + b"ab\x00\x00" + bytes([0, 0, 0, 0, 0])
inputs["boundary_kind_fe"] = keyword + line(b"ab" * 3, 0xFE) + line(b"xyab") + line(b"\xfe\xfe")
inputs["boundary_short_lines"] = keyword + line(b"a") + line(b"") + line(b"ab") + line(b"zab")
inputs["boundary_sjis"] = keyword + line(b"\x83\x5cab\x81\x40") + line(b"\x82\xa0ab") + b"ab"

# Short forms of the two layouts and of files between them, with the keyword "ghi" (byte 0 bits
# 0-1 = 2) in the last of three lines. The size field is the text's length (15), or with byte 6
# bit 1 the bytes 7-9 (4: the first line only); the other field is 0x00, so a Ver.6 document read
# the Ver.5 way shows nothing.
three_lines = line(b"abc") + line(b"def") + line(b"ghi")


def layout(flags: int, version: int = 0) -> bytes:
    return bytes([0x82]) + b"ghi\x00" + bytes([version, flags, 4, 0, 0]) + three_lines


ver6_fields = AT_0X610 | COPY_AT_0X800
inputs["layout_ver6"] = layout(ver6_fields | VERSION_0X16)
inputs["layout_ver6_template"] = layout(ver6_fields)
inputs["layout_ver6_other_version"] = layout(ver6_fields | 3 << 4, version=0x14)
inputs["layout_ver6_fields_ver5_version"] = layout(ver6_fields | 1 << 4)
inputs["layout_ver6_copy_differs"] = layout(ver6_fields | VERSION_0X16 | 0x80)
inputs["layout_ver6_without_copy"] = layout(AT_0X610 | VERSION_0X16)
inputs["layout_both_fields"] = layout(ver6_fields | VERSION_0X16 | 0x40)
inputs["layout_ver5_with_copy"] = layout(COPY_AT_0X800 | 1 << 4 | 2)
inputs["layout_ver6_size_field"] = layout(ver6_fields | VERSION_0X16 | 2)
for name in [n for n in inputs if n.startswith("layout_")]:
    (reader / name).write_bytes(inputs[name])

# The layout seeds are numbered after the others, so that adding them kept the others' names.
sizes = [1, 2, 3, 5, 7, 16, 31, 63, 64]
ordered = sorted(inputs.items(), key=lambda item: (item[0].startswith("layout_"), item[0]))
for number, (name, body) in enumerate(ordered):
    size = sizes[number % len(sizes)]
    fast = 0x40 if number % 2 else 0
    (files / f"{name}_read{size}").write_bytes(bytes([fast | (size - 1), 0]) + body)
    # The same with a read that fails: early (in the fixed fields) or late (in the text).
    fail = 3 if number % 3 == 0 else 40 + number
    (files / f"{name}_read{size}_fails_{fail}").write_bytes(bytes([fast | (size - 1), fail]) + body)

# Inputs on which the fast scan passes over lines the selector wants, which the plain way
# visits: one whose only line holds each byte of the keyword "ghi" but not the keyword, and one
# read from the file in reads of 2 bytes, whose fast scan visits other such lines there than in
# memory.
(reader / "fast_passes_over_wanted_line").write_bytes(
    base64.b64decode("gmdoaQQAAGdogGhpBAAAZ9YC"))
(files / "fast_visits_by_read_size_read2").write_bytes(
    base64.b64decode("QQCBY2QhAP9g/9AAFgiCYz1kZWZnaGv+QQ=="))

# Short forms whose byte 0 asks for the folded check (bit 2): a keyword of katakana or of
# full-width letters and digits, lines that hold it in the other width, in both, apart, or as
# bytes the filter writes (a ruled line's "|", "このファイルは表示できません").
def folded(keyword: bytes, text: bytes) -> bytes:
    return bytes([0x80 | 0x04 | (len(keyword) - 1)]) + keyword + bytes(5 - len(keyword)) + \
        bytes([0, 0, 0, 0]) + text


sheet = "シー".encode("cp932")
(reader / "folded_katakana").write_bytes(folded(sheet, line("表ｼｰﾄ1".encode("cp932")) + line(
    "シート2".encode("cp932")) + line("ｼ ｰﾄ".encode("cp932")) + line(b"\x12\x05\x00" + sheet)))
(reader / "folded_voiced").write_bytes(folded("ガパ".encode("cp932"), line(
    "ｶﾞﾊﾟｳﾞ".encode("cp932")) + line("ガﾊﾟ".encode("cp932")) + line("ｶﾞ ﾊﾟ".encode("cp932"))))
(reader / "folded_ascii").write_bytes(folded("ＦＡ".encode("cp932"), line(b"FAX 03") + line(
    "ＦＡＸ".encode("cp932")) + line("ＦA".encode("cp932"))))
(reader / "folded_written").write_bytes(folded("｜".encode("cp932") + "フ".encode("cp932"), line(
    b"\xFD\x23\x83\x74") + line(b"\x01\x30\x0A") + line(b"\xFD\x23\x01\x30\x0A")))

# The folded check with selectors chosen from a sample of the text (byte 0 bit 3; with bit 4,
# lines that hold the keyword after it): a keyword whose forms share no two adjacent bytes gets
# pair sets, here where シ and ー meet. In a sample of many lines that hold it their hits are
# dense (the fast scan takes the masks of a group of blocks); in one line among 3.5 KiB of other
# text, not (unless the lines of the keyword after it are there too).
def sampled(keyword: bytes, text: bytes, keyword_lines: bool) -> bytes:
    seed = folded(keyword, text)
    return bytes([seed[0] | 0x08 | (0x10 if keyword_lines else 0)]) + seed[1:]


dense = b"".join(line(("表ｼｰ%d" if i % 2 else "シー%d").encode("cp932") % i) for i in range(40))
sparse = line("ｼｰﾄ".encode("cp932")) + line("かな漢字の行です".encode("cp932") * 8) * 28
(reader / "folded_sampled_dense").write_bytes(sampled(sheet, dense, False))
(reader / "folded_sampled_sparse").write_bytes(sampled(sheet, sparse, False))
(reader / "folded_sampled_sparse_keyword_lines").write_bytes(sampled(sheet, sparse, True))
