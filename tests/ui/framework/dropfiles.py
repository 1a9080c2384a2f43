# Reads a CF_HDROP block (a DROPFILES record and its file list) from a file and prints what it
# holds, one fact a line: the list's offset, the point, the non-client and wide flags, the block's
# size, whether the list ends in a double NUL right at the block's end, then each path.
import struct
import sys

data = open(sys.argv[1], "rb").read()
offset, x, y, nc, wide = struct.unpack_from("<IiiII", data, 0)
print("offset", offset)
print("point", x, y)
print("nc", nc)
print("wide", wide)
print("size", len(data))
text = data[offset:].decode("utf-16-le") if wide else data[offset:].decode("latin-1")
print("double-nul-end", text.endswith("\0\0") and not text.endswith("\0\0\0"))
for path in text.rstrip("\0").split("\0"):
    print("path", path)
