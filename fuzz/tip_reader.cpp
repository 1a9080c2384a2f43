// Feeds arbitrary bytes as the tip-of-the-day file and reads tips from several start positions.
// Every read must end (one wrap without a tip at most) and never crash.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win/NativePath.h"
#include "ui/framework/dialogs/TipDlg.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = fuzztemp::NewFile("tips.txt");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CTipFileReader reader;
    if (!reader.Open(CString(TalvoWidePath(path).c_str()))) return 0;
    for (long start : {0L, long(size / 2), long(size), long(size) + 3}) {
        reader.Seek(start);
        for (int i = 0; i < 4; ++i) {
            CString tip;
            if (reader.NextTip(tip) != CTipFileReader::kTip) break;
            if (tip.IsEmpty()) __builtin_trap();  // an empty tip is never handed out
        }
    }
    return 0;
}
