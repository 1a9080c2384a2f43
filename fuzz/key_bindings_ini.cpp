// Feeds arbitrary bytes, as a key bindings file, to the import. Any outcome but a crash, a
// sanitizer report or a hang is fine; what the import binds must be a command of the table or a
// bare file name.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/KeyBindings.h"
#include "platform/user/Atom.h"
#include "platform/win/Text.h"

namespace {

struct QuietHost final : IKeyBindingHost {
    HWND GetMainWindow() override { return nullptr; }
    BOOL IsCommandEnabled(HWND, UINT) override { return FALSE; }
    BOOL HasActiveProject() override { return FALSE; }
    BOOL OpenLayout(const CString&) override { return FALSE; }
    BOOL RunMacro(const CString&) override { return FALSE; }
    BOOL OpenPanel(const CString&) override { return FALSE; }
    void Beep() override {}
    void SetMidiRemoteTarget(HWND, int) override {}
    void ClearMidiRemoteTarget() override {}
};

std::string TempFile() {
    char name[] = "/tmp/talvo-fuzz-keys-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = TempFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    QuietHost host;
    CKeyBindings bindings(host);
    bindings.ImportIni(CString(Utf8ToUtf16(path).c_str()));
    for (int s = 0; s < kBindingSetCount; ++s)
        for (int i = 0; i < kBindingSetSize; ++i) {
            const BindingTarget t = bindings.GetTarget(CKeyBindings::SetIdAt(s), i);
            if (t == kUnboundTarget) continue;
            if ((t & 0xFFFF) <= 0xFFFC) {
                if (t >= BindingTarget(kBindableCommandCount) || t == 0) __builtin_trap();
            } else if (!IsBareBindingFileName(BindingTargetFileName(t))) {
                __builtin_trap();
            }
        }
    return 0;
}
