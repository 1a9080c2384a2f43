// The instrument editor's tests: definitions read from a small file in a folder of the test's
// own, a host that records what it is asked, and dialogs driven by scripted input, one step each
// time their modal loop runs dry.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/InstrMgrHostApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/instruments/EditorContext.h"
#include "midiplugins/instruments/Instrument.h"

namespace edtest {

struct RecordingHost : IInstrMgrHostApp {
    std::vector<std::u16string> outputs{u"Alpha Out", u"Beta Out", u"Gamma Out"};
    std::vector<std::u16string> warnings, statuses;
    int changed = 0;
    int GetOutputCount() override { return static_cast<int>(outputs.size()); }
    std::u16string GetOutputName(int port) override { return outputs[static_cast<size_t>(port) % outputs.size()]; }
    void SetStatusText(LPCWSTR format, va_list args) override;
    void ShowWarning(LPCWSTR text) override { warnings.emplace_back(text); }
    void DefinitionsChanged() override { ++changed; }
};

// Steps run when the dialog's loop, or that of a dialog it opened, has nothing to do. After the
// last step a dialog still open is ended with IDABORT.
template <class Base>
class Scripted : public Base {
public:
    using Base::Base;
    std::vector<std::function<void(Scripted&)>> steps;
    size_t step = 0;
    HWND nested = nullptr;  // the dialog opened over this one, while it idles
    struct MenuItem {
        UINT id;
        std::u16string text;
        UINT state;
    };
    std::vector<MenuItem> menu;  // the last pop-up's items as it opened
    int menusOpened = 0;

    static constexpr UINT kWake = WM_APP + 0x1000;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kWake) return 0;
        if (message == WM_KICKIDLE || (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX)) {
            nested = message == WM_ENTERIDLE ? reinterpret_cast<HWND>(lParam) : nullptr;
            if (step < steps.size()) {
                steps[step++](*this);
            } else {
                ADD_FAILURE() << "the dialog is still open after every step";
                if (nested) ::SendMessageW(nested, WM_COMMAND, IDCANCEL, 0);
                else this->EndDialog(IDABORT);
            }
            // Wakes the loop for the next step when the step queued nothing (a WM_NULL would
            // not count as something done).
            ::PostMessageW(this->m_hWnd, kWake, 0, 0);
            return 0;
        }
        if (message == WM_INITMENUPOPUP) {
            ++menusOpened;
            menu.clear();
            auto popup = reinterpret_cast<HMENU>(wParam);
            for (int k = 0; k < GetMenuItemCount(popup); ++k) {
                WCHAR text[128] = {};
                GetMenuStringW(popup, static_cast<UINT>(k), text, 128, MF_BYPOSITION);
                menu.push_back({GetMenuItemID(popup, k), text, GetMenuState(popup, static_cast<UINT>(k), MF_BYPOSITION)});
            }
        }
        return Base::WindowProc(message, wParam, lParam);
    }
    HWND Item(int id) const { return ::GetDlgItem(this->m_hWnd, id); }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string MasterPath() const { return dir.file("MASTER.INS"); }
    std::string ReadFile(const std::string& path) const;
    void WriteFile(const std::string& path, const std::string& bytes) const;

public:
    // Keys and text to the focus window.
    static void Key(UINT vk);
    static void KeyWith(UINT modifier, UINT vk);
    static void Type(const char16_t* text);

    // The item of a tree reached through labels from the roots ("" matches nothing).
    static HTREEITEM Find(HWND tree, const std::vector<const char16_t*>& path);
    static std::u16string Label(HWND tree, HTREEITEM item);
    static std::vector<std::u16string> ChildLabels(HWND tree, HTREEITEM parent);
    static void Select(HWND tree, HTREEITEM item);
    // A point of an item's label in screen coordinates.
    static POINT LabelPoint(HWND tree, HTREEITEM item);

protected:

    talvotest::TempDir dir;
    uitest::ResourceLibrary resources;
    CWinApp app{u"InstrumentEditorTest"};
    RecordingHost host;
    InstrumentEditorServices services;
};

extern const char kFixture[];

inline CInstrument* Instrument(const char16_t* name) {
    CInstrument* i = nullptr;
    FindInstrument(name, &i);
    return i;
}

}  // namespace edtest
