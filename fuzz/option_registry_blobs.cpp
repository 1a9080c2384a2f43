// Feeds arbitrary bytes to what the options read from the settings store: the colour pickers'
// custom colours (a binary block) and the key bindings (values whose names and contents come from
// the input). Any outcome but a crash, a sanitizer report or a hang is fine; the custom colours are
// the stored block only at its exact size (zeros otherwise), and what the bindings hold must be a
// command of the table or a bare file name.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppRegKey.h"
#include "app/KeyBindings.h"
#include "app/ScreenColorTable.h"
#include "fuzz/FuzzBindings.h"
#include "fuzz/FuzzTemp.h"
#include "platform/win/Registry.h"

namespace {

// The store lives in a folder of the run's own.
void OwnStore() {
    static bool made = false;
    if (made) return;
    fuzztemp::OwnSettingsFolder();
    made = true;
}

std::u16string Text(const unsigned char* p, size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += char16_t(p[i]);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    OwnStore();
    // Each write would replace the store file with an fsync; one batch writes it once an input.
    talvo::RegistryWriteBatch batch;
    {
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(u"Bindings");
        root.DeleteSubTree(u"Colors");
    }
    {
        CAppRegKey colors(u"Colors", TRUE);
        colors.WriteBinary(u"Custom Colors", data, DWORD(size));
    }
    BYTE custom[64];
    std::memset(custom, 0xAB, sizeof custom);
    LoadCustomColors(custom, sizeof custom);
    for (size_t i = 0; i < sizeof custom; ++i) {
        const BYTE want = size == sizeof custom ? data[i] : 0;
        if (custom[i] != want) __builtin_trap();
    }

    // Records of the input: a kind byte, a name length and name, then a DWORD or a text.
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        bindings.WriteDWord(u"Version", 201);
        // A few dozen records are enough.
        size_t at = 0;
        for (int records = 0; records < 32 && at + 2 <= size; ++records) {
            const unsigned char kind = data[at], nameLength = data[at + 1] % 16;
            at += 2;
            if (at + nameLength > size) break;
            const std::u16string name = Text(data + at, nameLength);
            at += nameLength;
            if (kind & 1) {
                const size_t textLength = at < size ? data[at] % 64 : 0;
                ++at;
                if (at + textLength > size) break;
                bindings.WriteString(name.c_str(), Text(data + at, textLength).c_str());
                at += textLength;
            } else {
                if (at + 4 > size) break;
                DWORD value;
                std::memcpy(&value, data + at, 4);
                bindings.WriteDWord(name.c_str(), value);
                at += 4;
            }
        }
    }
    batch.End();
    fuzzbindings::QuietHost host;
    CKeyBindings bindings(host);
    bindings.LoadFromRegistry();
    fuzzbindings::CheckTargets(bindings);
    return 0;
}
