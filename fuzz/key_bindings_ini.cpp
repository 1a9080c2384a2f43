// Feeds arbitrary bytes, as a key bindings file, to the import. Any outcome but a crash, a
// sanitizer report or a hang is fine; what the import binds must be a command of the table or a
// bare file name.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/KeyBindings.h"
#include "fuzz/FuzzBindings.h"
#include "platform/user/Atom.h"
#include "platform/win/Text.h"
#include "fuzz/FuzzTemp.h"

namespace {

std::string TempFile() { return fuzztemp::NewFile("keys.ini"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = TempFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    fuzzbindings::QuietHost host;
    CKeyBindings bindings(host);
    bindings.ImportIni(CString(Utf8ToUtf16(path).c_str()));
    fuzzbindings::CheckTargets(bindings);
    return 0;
}
