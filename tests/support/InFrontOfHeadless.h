// A display that stands in front of the headless one: everything goes on to the headless display
// unless the test's own display answers it first.
#pragma once

#include <string>
#include <vector>

#include "platform/user/Display.h"
#include "platform/user/NotifyIcon.h"

namespace talvotest {

// Passes each call it overrides straight to the headless display and hands back that display's
// answer unchanged, keeping no state but the reference to it. A test derives from this class and
// overrides just the calls it wants to answer or watch; an override that still wants the usual
// effect calls the same method on h. The headless display is a separate object, so calls it makes
// on itself do not come back through the test's overrides. A virtual added to DisplayBackend needs
// a forward here too, or the base's own version runs instead of the headless one.
class InFrontOfHeadless : public DisplayBackend {
public:
    // Gives the headless display's name, so code that asks by name can't tell the two apart unless
    // a test overrides this.
    const char* Name() const override { return h.Name(); }
    SIZE ScreenSize() const override { return h.ScreenSize(); }
    void WindowChanged(HWND window) override { h.WindowChanged(window); }
    void WindowDestroyed(HWND window) override { h.WindowDestroyed(window); }
    void ActivationMoving() override { h.ActivationMoving(); }
    void SurfaceDrawn(HWND window, const RECT& rc) override { h.SurfaceDrawn(window, rc); }
    void Flash(HWND window, DWORD flags, UINT count, DWORD timeout) override { h.Flash(window, flags, count, timeout); }
    void Beep(UINT type) override { h.Beep(type); }
    void CursorChanged(HCURSOR cursor, bool shown) override { h.CursorChanged(cursor, shown); }
    void CaptureChanged(HWND window) override { h.CaptureChanged(window); }
    bool MovePointer(int x, int y) override { return h.MovePointer(x, y); }
    bool ConfineCursor(const RECT* screenRect) override { return h.ConfineCursor(screenRect); }
    void WindowItems(HWND window, const std::u16string& items) override { h.WindowItems(window, items); }
    void ThreadIdle() override { h.ThreadIdle(); }
    int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override {
        return h.AskMessageBox(owner, text, caption, type);
    }
    UINT RunMenu(const talvo::user::MenuRequest& request) override { return h.RunMenu(request); }
    void ClipboardChanged() override { h.ClipboardChanged(); }
    // The caller's vector goes on as it is; an override that doesn't call h has to fill it itself.
    bool ClipboardRead(UINT format, std::vector<BYTE>* out) override { return h.ClipboardRead(format, out); }
    bool ClipboardFormats(std::vector<UINT>* out) override { return h.ClipboardFormats(out); }
    // The three DragOutside calls are forwarded separately: a test that overrides one leaves the
    // other two with the headless display.
    bool DragOutside(IDataObject* data, POINT pt, DWORD keys, DWORD okEffects, DWORD* effect) override {
        return h.DragOutside(data, pt, keys, okEffects, effect);
    }
    void DragOutsideLeave() override { h.DragOutsideLeave(); }
    DWORD DragOutsideDrop() override { return h.DragOutsideDrop(); }
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override { return h.NotifyIcon(message, data); }
    CommonDialogAnswer AnswerCommonDialog(CommonDialogKind kind) override { return h.AnswerCommonDialog(kind); }
    void CommonDialogEnded(const CommonDialogRecord& record) override { h.CommonDialogEnded(record); }

protected:
    // Bound when the object is made and not owned; protected so that overrides can reach it.
    DisplayBackend& h = DisplayHeadless();
};

}  // namespace talvotest
