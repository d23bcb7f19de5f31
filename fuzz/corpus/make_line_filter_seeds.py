#!/usr/bin/env python3
"""Writes the seed corpus of line_filter_fuzz: small lines, each with one kind of code or record.

Run from anywhere; the files go to fuzz/corpus/line_filter_fuzz/ beside this script.
"""

import pathlib

CENTRED = bytes([0x1F, 0x00, 0x07, 0x00, 0x0C, 0x00, 0x02])
RIGHT = bytes([0x1F, 0x00, 0x07, 0x00, 0x0C, 0x00, 0x01])


def wrapped(width: int) -> bytes:
    return bytes([0x1F, 0x00, 0x09, 0x00, 0x00, 0x00, width, 0x00, 0x00])


def x(count: int) -> bytes:
    return b"x" * count


SEEDS = {
    "plain": b"plain text \x82\xa0\x82\xa2 0123",
    "code11_02_12": b"A\x11\x01\x02B\x02CD\x12\x02\x00E\x12\x22\x00F\x12\x05\x00G",
    "zeros": b"\x00\x00A" + b"\x00" * 11 + b"B" + b"\x00" * 10 + b"\x11CD",
    "one_30_0a": b"AB\x01\x30\x0aC\x01\x41\x42\x01\x30\x41",
    "ruled": b"".join(bytes([0xFD, k]) for k in (0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
                                                0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x23, 0x24, 0x25,
                                                0x2F, 0x81, 0xFD)) + b"\xfd",
    "1e_kind31": b"\x1e\x00\x31AB\x1e" + x(11) + b"C" + b"\x1e\x00\x99\x1e" + x(11) + b"D",
    "1e_kind30_24_14": b"\x1e\x00\x30" + x(39) + b"A\x1e\x00\x24" + x(21) + b"B\x1e\x00\x14"
    + x(9) + b"C",
    "1e_kind5e_0c": b"\x1e\x00\x5e\x03" + x(89) + b"A\x1e\x00\x0c\x05" + x(7) + b"B",
    "1e_field": b"\x1e\x00\x21\x06" + b"\x00" * 10 + b"\x02" + b"\x00" * 7 + b"AB"
    + b"\x1e\x00\x20\x01" + b"\x00" * 10 + b"\x03" + b"\x00" * 7 + b"CDE",
    "1e_kind1e_back": b"\x1e\x04" + x(19) + b"\x04x\x1e" + b"y" * 20 + b"C\x1eA\x1e",
    "1e_kind5c": b"\x1e\x00\x5c" + x(39) + b"A\x12\x1e\x1eD\x1e\x00\x0c\x02" + x(7) + b"Z",
    "1e_step2_high": b"\x1e\x05\x3exx\x1ey\x12A\x11B\x00C\x12D\x1e" + b"z" * 11 + b"AE",
    "1e_step2_low": b"\x1e\x05\x04" + x(38) + b"y" * 21 + b"\x0c\x01" + x(7) + b"E",
    "1e_step3": b"\x1e\x03q\xff\x0c" + x(12) + b"A" + CENTRED + b"AB",
    "1e_step4_step5": b"\x1e\x04" + x(21) + b"\x0c\x02" + b"y" * 7
    + b"\x1e\x07\x00\x45bc\x45\x00xx\x0c\x03" + b"y" * 7 + b"\x1e\x07\x45\x45xx\x0c\x01" + x(7),
    "1f_0d_08_0a": b"\x1f\x00\x0d" + x(10) + b"\x1f\x00\x08" + x(4) + b"\x05E"
    + b"\x1f\x00\x0ax\x04" + b"y" * 5 + b"\x1f\x00\x0ax\x00" + b"y" * 35 + b"F",
    "1f_07_table": b"".join(bytes([0x1F, 0x00, 0x07, 0x78, k]) + b"yy"
                            for k in (0x0B, 0x0A, 0x00, 0x01, 0x09, 0x07, 0x41)) + b"E",
    "1f_wrapped": wrapped(4) + b"ABC\x88\x9fDEFG\xe0\x40H",
    "1f_onebyte_centred": b"\x1f\x00\x63" + x(5) + b"\x03yyy" + CENTRED + b"0123456789",
    "1f_right": b"\x1f\x00\x51" + x(5) + b"\x00" + RIGHT + b"AB\x1e" + b"z" * 29 + b"CD",
    "1f_other_80": b"\x1f\x00\x41x\x80ab\x1e" + b"z" * 29 + b"E\x1f\x00\x41xBC",
    "truncated": b"A\x1e\x05\x3e\x1e\x12B",
}


def main() -> None:
    out = pathlib.Path(__file__).resolve().parent / "line_filter_fuzz"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        assert 0xFE not in data, name
        (out / name).write_bytes(data)
    print(f"wrote {len(SEEDS)} seeds to {out}")


if __name__ == "__main__":
    main()
