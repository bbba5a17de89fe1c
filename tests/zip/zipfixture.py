#!/usr/bin/env python3
"""Builds and inspects ZIP archives for the ZIP component's tests, independently of libarchive.

make OUT    reads entries from stdin, one per line: KIND MODE NAME_HEX DATA_HEX
            KIND  u: the name is UTF-8 and flagged so (bit 11) when not ASCII;
                  r: the name bytes are stored as they are, without the flag
            MODE  "-" for a plain file, else the octal Unix mode (120777 a symbolic link,
                  020644 a character device); DATA_HEX may be "-" for no data
raw OUT     writes an archive field by field, so that every field can lie; reads a JSON list
            of entries from stdin, each an object with
              name    the central directory's name bytes (hex)
              lname   the local header's name bytes (hex; default: name)
              data    the data bytes (hex; default: none); method 0 stores, 8 deflates them
              flags   general purpose flags (default 0, with bit 11 set by "utf8": true)
              mode    octal Unix mode (the entry is then made on Unix), default none
              crc, csize, usize   the declared checksum and sizes (default: the true ones),
                      in both headers
                      written in a ZIP64 extra field when "zip64" is true or they need one
            (the end records are ZIP64 ones when the entries are more than 65,534)
              lcrc    the checksum the local header declares (default: crc)
dump ZIP    prints one line per entry in stored order: FLAGS_HEX METHOD NAME_HEX
"""
import json
import struct
import sys
import zipfile
import zlib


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


def raw(out):
    blob = bytearray()
    central = bytearray()
    entries = json.load(sys.stdin)
    for e in entries:
        name = bytes.fromhex(e["name"])
        lname = bytes.fromhex(e.get("lname", e["name"]))
        data = bytes.fromhex(e.get("data", ""))
        method = e.get("method", 0)
        if method == 8:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            body = packer.compress(data) + packer.flush()
        else:
            body = data
        crc = e.get("crc", zlib.crc32(data))
        csize = e.get("csize", len(body))
        usize = e.get("usize", len(data))
        flags = e.get("flags", 0) | (0x800 if e.get("utf8") else 0)
        zip64 = e.get("zip64", False) or csize >= 0xFFFFFFFF or usize >= 0xFFFFFFFF
        extra = struct.pack("<HHQQ", 1, 16, usize, csize) if zip64 else b""
        c32, u32 = (0xFFFFFFFF, 0xFFFFFFFF) if zip64 else (csize, usize)
        version = 45 if zip64 else 20
        made_by = version | (3 << 8 if "mode" in e else 0)
        attr = int(e["mode"], 8) << 16 if "mode" in e else 0
        offset = len(blob)
        blob += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0x1820, 0x5822,
                            e.get("lcrc", crc), c32, u32, len(lname), len(extra))
        blob += lname + extra + body
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, version, flags, method,
                               0x1820, 0x5822, crc, c32, u32, len(name), len(extra), 0, 0, 0,
                               attr, offset)
        central += name + extra
    offset = len(blob)
    blob += central
    count = len(entries)
    if count >= 0xFFFF or offset >= 0xFFFFFFFF:
        end64 = len(blob)
        blob += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                            len(central), offset)
        blob += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        count, offset = 0xFFFF, 0xFFFFFFFF
    blob += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), offset, 0)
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
    elif sys.argv[1] == "raw":
        raw(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        raise SystemExit(__doc__)
