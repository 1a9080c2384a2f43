// The display test programs run on: it stands in front of the headless display, records what
// leaves nothing on a surface to read back (flashes and beeps), answers message boxes from their
// script (MessageBoxScript.h), works menus by theirs (MenuScript.h) and hands everything else on.
#pragma once

#include "platform/user/Display.h"

namespace talvotest {

class TestDisplay : public DisplayBackend {
public:
    // The program asks for the headless display by name, and gets its behaviour.
    const char* Name() const override { return DisplayHeadless().Name(); }
    SIZE ScreenSize() const override { return DisplayHeadless().ScreenSize(); }
    void WindowChanged(HWND window) override { DisplayHeadless().WindowChanged(window); }
    void WindowDestroyed(HWND window) override { DisplayHeadless().WindowDestroyed(window); }
    void ActivationMoving() override { DisplayHeadless().ActivationMoving(); }
    void SurfaceDrawn(HWND window, const RECT& rc) override { DisplayHeadless().SurfaceDrawn(window, rc); }
    void Flash(HWND window, DWORD flags, UINT count, DWORD timeout) override;
    void Beep(UINT type) override;
    void CursorChanged(HCURSOR cursor, bool shown) override { DisplayHeadless().CursorChanged(cursor, shown); }
    void CaptureChanged(HWND window) override { DisplayHeadless().CaptureChanged(window); }
    bool MovePointer(int x, int y) override { return DisplayHeadless().MovePointer(x, y); }
    bool ConfineCursor(const RECT* screenRect) override { return DisplayHeadless().ConfineCursor(screenRect); }
    void WindowItems(HWND window, const std::u16string& items) override {
        DisplayHeadless().WindowItems(window, items);
    }
    void ThreadIdle() override { DisplayHeadless().ThreadIdle(); }
    int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;
    UINT RunMenu(const talvo::user::MenuRequest& request) override;
    void ClipboardChanged() override { DisplayHeadless().ClipboardChanged(); }
    bool ClipboardRead(UINT format, std::vector<BYTE>* out) override {
        return DisplayHeadless().ClipboardRead(format, out);
    }
    bool ClipboardFormats(std::vector<UINT>* out) override { return DisplayHeadless().ClipboardFormats(out); }
    bool DragOutside(IDataObject* data, POINT pt, DWORD keys, DWORD okEffects, DWORD* effect) override {
        return DisplayHeadless().DragOutside(data, pt, keys, okEffects, effect);
    }
    void DragOutsideLeave() override { DisplayHeadless().DragOutsideLeave(); }
    DWORD DragOutsideDrop() override { return DisplayHeadless().DragOutsideDrop(); }
    bool NotifyIcon(DWORD message, const struct _NOTIFYICONDATAW& data) override {
        return DisplayHeadless().NotifyIcon(message, data);
    }
};

// Puts a test display in place of the headless one; a real display (X11) is left as it is. A test
// that replaced the display calls it to come back.
void UseTestDisplay();
// Has the test display put in place when the tests start, after main chose the display kind:
// the test-support files that answer or record call it as they are linked.
bool UseTestDisplayFromTheStart();

}  // namespace talvotest
