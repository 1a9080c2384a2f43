// Feeds arbitrary bytes to the macro language as a macro file: decoded, read into expressions
// and run without a project. Any outcome but a crash, a sanitizer report or a hang is fine; a
// run always ends (loops are cut short by an Escape the host reports after a bounded number of
// polls, which the headless display answers with its default, Cancel) and the reader never
// gives back more text than it was given.
#include <cstddef>
#include <cstdint>

#include "macro/EvlInterp.h"

namespace {

struct BoundedHost : CEvlPlatformHost {
    int polls = 0;
    void WarningBox(const WCHAR*) override {}
    void WarningBoxById(UINT) override {}
    BOOL EscapePressed() override { return ++polls > 20000; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    CString text;
    if (!EvlDecodeMacroFile(reinterpret_cast<const char*>(data), size, &text)) return 0;
    size_t pos = 0;
    const size_t length = static_cast<size_t>(text.GetLength());
    for (int i = 0; i < 64 && pos < length; ++i) {
        const size_t before = pos;
        BOOL unbalanced = FALSE;
        const CString e = EvlReadExpressionText(text.GetString(), &pos, &unbalanced);
        if (pos < before || pos > length || static_cast<size_t>(e.GetLength()) > length) __builtin_trap();
        if (e.IsEmpty()) break;
    }
    BoundedHost host;
    WCHAR result[64];
    EvlRunRequest r;
    r.host = &host;
    r.text = text.GetString();
    r.result = result;
    r.capacity = 64;
    if (RunEvlText(r) != 1) __builtin_trap();
    return 0;
}
