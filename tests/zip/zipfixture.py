#!/usr/bin/env python3
"""Builds and inspects ZIP archives for the ZIP component's tests, independently of libarchive.

make OUT    reads entries from stdin, one per line: KIND MODE NAME_HEX DATA_HEX
            KIND  u: the name is UTF-8 and flagged so (bit 11) when not ASCII;
                  r: the name bytes are stored as they are, without the flag
            MODE  "-" for a plain file, else the octal Unix mode (120777 a symbolic link,
                  020644 a character device); DATA_HEX may be "-" for no data
dump ZIP    prints one line per entry in stored order: FLAGS_HEX METHOD NAME_HEX
"""
import sys
import zipfile


def make(out):
    placeholders = []
    with zipfile.ZipFile(out, "w") as z:
        for n, line in enumerate(sys.stdin.read().splitlines()):
            if not line.strip():
                continue
            kind, mode, name_hex, data_hex = line.split()
            raw = bytes.fromhex(name_hex)
            data = b"" if data_hex == "-" else bytes.fromhex(data_hex)
            if kind == "u" or all(b < 0x80 for b in raw):
                name = raw.decode("utf-8")
            else:
                # zipfile flags every non-ASCII name as UTF-8; write a same-length stand-in and
                # put the raw bytes in its place afterwards.
                name = ("%04d" % n + "x" * len(raw))[: len(raw)]
                if len(raw) < 4:
                    raise SystemExit("raw names need at least 4 bytes")
                placeholders.append((name.encode("ascii"), raw))
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            if mode != "-":
                info.create_system = 3
                info.external_attr = int(mode, 8) << 16
            z.writestr(info, data)
    blob = open(out, "rb").read()
    for stand_in, raw in placeholders:
        if blob.count(stand_in) != 2:
            raise SystemExit("stand-in name is not unique")
        blob = blob.replace(stand_in, raw)
    open(out, "wb").write(blob)


def dump(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.flag_bits & 0x800:
                raw = info.filename.encode("utf-8")
            else:
                raw = info.filename.encode("cp437")
            print("%x %d %s" % (info.flag_bits, info.compress_type, raw.hex()))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        raise SystemExit(__doc__)
