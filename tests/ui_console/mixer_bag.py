#!/usr/bin/env python3
"""Reads the console's "MixMgrBag2" state out of a saved project, independently of the program.

    mixer_bag.py PROJECT                 prints the state, one fact a line
    mixer_bag.py PROJECT --widths A,B..  writes the width modes of the bus strips (class 2), in key
                                         order, into the strip table
    mixer_bag.py PROJECT --list-entry A,B  writes B over every entry A of the strips' plug-in lists

The bag holds: the tag GUID, a section length that counts itself and the section, the reserved
option, the EQ plot range, the module count and states, the plug-in default lists, then five
tables (strips, meter records, secondary meter records, item lists, plug-in lists), each a count
and that many entries.
"""
import struct
import sys
import uuid

TAG = uuid.UUID("865C1F71-D0C0-436E-BD80-1C243D22EC52").bytes_le


class Reader:
    def __init__(self, data, at):
        self.data, self.at = data, at

    def words(self, n):
        values = struct.unpack_from("<%di" % n, self.data, self.at)
        self.at += 4 * n
        return values

    def word(self):
        return self.words(1)[0]

    def guid(self):
        g = uuid.UUID(bytes_le=bytes(self.data[self.at:self.at + 16]))
        self.at += 16
        return g


def parse(data):
    # The bag set keeps each bag as a 32-byte name, a size word and the data. (The window layout
    # holds the same tag too, with the module rows only.)
    name_at = data.find(b"MixMgrBag2".ljust(32, b"\0"))
    if name_at < 0 or data[name_at + 36:name_at + 52] != TAG:
        raise SystemExit("no console bag")
    start = name_at + 36
    name = bytes(data[name_at:name_at + 32]).split(b"\0")[0].decode("cp1252")
    (bag_size,) = struct.unpack_from("<I", data, start - 4)
    r = Reader(data, start + 16)
    section = r.word()
    state = {"bag": name, "bag_size": bag_size, "section": section, "start": start}
    state["reserved"], state["eq_range"] = r.words(2)
    count = r.word()
    state["modules"] = list(r.words(count))
    defaults = r.word()
    state["default_lists"] = []
    for _ in range(defaults):
        clsid = r.guid()
        n = r.word()
        state["default_lists"].append((clsid, r.words(n)))
    state["defaults"] = defaults
    strips = []
    for _ in range(r.word()):
        at = r.at
        key, width, shown, kind, step = r.words(5)
        strips.append({"key": key, "width": width, "shown": shown, "class": kind, "step": step, "at": at})
    state["strips"] = strips
    for table in ("meters", "secondary"):
        records = []
        for _ in range(r.word()):
            key = r.word()
            records.append((key,) + r.words(7))
        state[table] = records
    items = []
    for _ in range(r.word()):
        key = r.word()
        m = r.word()
        words = r.words(3 * m)
        items.append((key, m, [tuple(words[3 * i:3 * i + 3]) for i in range(m)]))
    state["items"] = items
    lists = r.word()
    state["plugin_lists"] = []
    for _ in range(lists):
        key = r.word()
        for _ in range(r.word()):
            clsid, instance = r.guid(), r.guid()
            n = r.word()
            at = r.at
            state["plugin_lists"].append((key, clsid, instance, r.words(n)))
            state.setdefault("list_entries_at", []).append((at, n))
    state["lists"] = lists
    state["end"] = r.at
    return state


def main():
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    state = parse(data)
    if len(sys.argv) > 3 and sys.argv[2] == "--list-entry":
        old, new = (int(v) for v in sys.argv[3].split(","))
        for at, n in state.get("list_entries_at", []):
            for i in range(n):
                if struct.unpack_from("<i", data, at + 4 * i)[0] == old:
                    struct.pack_into("<i", data, at + 4 * i, new)
        open(path, "wb").write(data)
        return
    if len(sys.argv) > 3 and sys.argv[2] == "--widths":
        widths = [int(w) for w in sys.argv[3].split(",")]
        buses = [s for s in state["strips"] if s["class"] == 2]
        for strip, width in zip(buses, widths):
            struct.pack_into("<i", data, strip["at"] + 4, width)
        open(path, "wb").write(data)
        return
    print("bag", state["bag"])
    print("bag_size", state["bag_size"])
    print("section", state["section"])
    print("used", state["end"] - state["start"])
    print("modules", len(state["modules"]), " ".join(map(str, state["modules"])))
    print("strips", len(state["strips"]))
    for s in state["strips"]:
        print("strip", s["key"], s["width"], s["shown"], s["class"], s["step"])
    print("meters", " ".join(str(m[0]) for m in state["meters"]))
    for m in state["meters"]:
        print("meter", " ".join(map(str, m)))
    print("secondary", len(state["secondary"]))
    for m in state["secondary"]:
        print("second", " ".join(map(str, m)))
    print("eq_range", state["eq_range"])
    print("items", len(state["items"]))
    for key, m, records in state["items"]:
        print("itemlist", key, " ".join(",".join(map(str, rec)) for rec in records))
    print("lists", state["lists"])
    for key, clsid, instance, values in state["plugin_lists"]:
        print("plist", key, "{%s}" % str(clsid).upper(), ",".join(map(str, values)))
    for clsid, values in state["default_lists"]:
        print("pdefault", "{%s}" % str(clsid).upper(), ",".join(map(str, values)))


main()
