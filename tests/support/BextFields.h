// A wave file's "bext" chunk as python reads it, for tests that check what the program wrote
// without our own reader.
#pragma once

#include <string>

#include "tests/support/RunTool.h"

namespace talvotest {

// Description, time reference (low word), the version in the originator reference and the
// coding history, joined by "|"; empty when python finds no chunk.
inline std::string BextFields(const std::string& path) {
    return ToolFirstLine("python3 -c \"import struct\nd=open('" + path +
                         "','rb').read()\np=12\nwhile p+8<=len(d):\n c,n=struct.unpack('<4sI',d[p:p+8])\n"
                         " if c==b'bext':\n  b=d[p+8:p+8+n]\n  print('|'.join([b[:256].rstrip(b'\\0').decode(), "
                         "str(struct.unpack('<I',b[338:342])[0]), b[293:305].split(b'\\0')[0].decode(), "
                         "b[602:].split(b'\\0')[0].decode().strip()]))\n p+=8+n+(n&1)\" 2>&1");
}

}  // namespace talvotest
