// A control site without a window, for the strip controls' tests: it counts the pointer's hides
// and shows and the values it is told of.
#pragma once

#include "ui/controls/NWControlSite.h"

struct WindowlessSite : CNWControlSite {
    int hidden = 0;
    int changes = 0;
    void Invalidate() override {}
    void ClientToScreen(POINT*) override {}
    void ScreenToClient(POINT*) override {}
    CWnd* GetWnd() override { return nullptr; }
    void RecalcLayout() override {}
    DWORD GetHostCookie() override { return 0; }
    int GetIndex() override { return -1; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}
    void ShowPointer(BOOL show) override { hidden += show ? -1 : 1; }
    void OnControlValueChanged(CNWControl*) override { ++changes; }
};
