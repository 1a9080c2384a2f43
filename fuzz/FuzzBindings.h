// What the key bindings fuzz targets share: a host that does nothing, and the check that every
// binding is a command of the table or a bare file name.
#pragma once

#include "app/KeyBindings.h"

namespace fuzzbindings {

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

inline void CheckTargets(const CKeyBindings& bindings) {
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
}

}  // namespace fuzzbindings
