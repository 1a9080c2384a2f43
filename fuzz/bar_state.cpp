// Feeds arbitrary bytes as the settings file a saved bar layout is read from. Any outcome but a
// crash, a sanitizer report or a hang is fine; what loads must hold only entries in their ranges.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mfc/WinApp.h"
#include "platform/win/Text.h"
#include "ui/framework/bars/BarState.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CWinApp app(u"BarStateFuzz");
    static const std::string path = fuzztemp::NewFile("bar_state.ini");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    app.SetProfileName(Utf8ToUtf16(path).c_str());
    CBarState state;
    if (state.Load(app, u"ToolBars0.97")) {
        if (state.m_entries.size() > size_t(CBarState::kMaxBars)) std::abort();
        for (const CBarState::Entry& e : state.m_entries) {
            if (e.id == 0 || e.id > 0xFFFF || e.index < 0) std::abort();
            if (!e.floating && (e.dockBarId < AFX_IDW_DOCKBAR_TOP || e.dockBarId > AFX_IDW_DOCKBAR_BOTTOM)) std::abort();
        }
    } else if (!state.m_entries.empty()) {
        std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
