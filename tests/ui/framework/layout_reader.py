#!/usr/bin/env python3
"""Prints the records of a window-layout stream, one line each.

Written from the record format alone: 16-byte header GUID; records of a 16-byte tag GUID and a
u32 size; a view's block is followed by its frame record (no size field): MDI (GUID, version,
lock), docking (GUID, version, floating, 44-byte placement, lock) or old (GUID and 72 bytes).
"""
import struct
import sys
import uuid

HEADER = "94779820-f9bb-11cf-b2a5-00aa0061ea5d"
TERMINATOR = "1464678f-f781-11cf-b2a5-00aa0061ea5d"
CURRENT_TRACK = "84637821-1af7-11d0-9d8d-00aa00a351be"
INSTANCE = "9b8a12e0-ca87-11d4-9cd4-0050dac9cac1"
HOSTS = {"45b2c882-105b-11d4-9cce-0050dac9cac1": "mdi", "45b2c881-105b-11d4-9cce-0050dac9cac1": "floating"}
MDI_FRAME = "c5595941-6787-11d4-9cd2-0050dac9cac1"
DOCKING_FRAME = "8b19e983-0c82-11d4-9ccd-0050dac9cac1"
OLD_FRAME = "8bb28002-0c82-11d4-9ccd-0050dac9cac1"


def guid(data, at):
    return str(uuid.UUID(bytes_le=bytes(data[at:at + 16])))


def main(path):
    data = open(path, "rb").read()
    if len(data) < 16 or guid(data, 0) != HEADER:
        print("bad header")
        return 1
    print("header")
    at = 16
    while True:
        if at + 20 > len(data):
            print("truncated")
            return 1
        tag = guid(data, at)
        (size,) = struct.unpack_from("<I", data, at + 16)
        at += 20
        if tag == TERMINATOR:
            print("terminator")
            return 0 if at == len(data) else 1
        if at + size > len(data):
            print("truncated")
            return 1
        if tag == CURRENT_TRACK:
            (index,) = struct.unpack_from("<i", data, at)
            print("current-track %d" % index)
        elif tag == INSTANCE:
            print("instance %s" % HOSTS.get(guid(data, at + 4), "unknown"))
        else:
            print("view {%s} %d" % (tag.upper(), size))
            at += size
            if at + 16 <= len(data):
                frame = guid(data, at)
                if frame == MDI_FRAME:
                    version, lock = struct.unpack_from("<II", data, at + 16)
                    print("frame mdi version=%d lock=%d" % (version, lock))
                    at += 24
                elif frame == DOCKING_FRAME:
                    version, floating = struct.unpack_from("<II", data, at + 16)
                    wp = struct.unpack_from("<IIIiiiiiiii", data, at + 24)
                    (lock,) = struct.unpack_from("<I", data, at + 68)
                    print("frame docking version=%d floating=%d placement=%s lock=%d"
                          % (version, floating, ",".join(str(v) for v in wp), lock))
                    at += 72
                elif frame == OLD_FRAME:
                    print("frame old")
                    at += 88
            continue
        at += size


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
