/*
 * Fills the shared PropEditEnvironment with a dialog font, two sizes measured from that font, and
 * functions that create spin windows and reach the bitmap cache. Controls that read the
 * environment see these values only after InstallPropEditServices has run.
 */
#include "ui/framework/PropEditServices.h"

#include <algorithm>

#include "foundation/PropEditCtrl.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/SpinCtrl.h"

namespace {

constexpr int kMinLineHeight = 8;

CWnd* CreateSpin(CWnd* buddy, const RECT& rect, CWnd* parent, UINT id) {
    // On success the caller gets the new object; on failure it is deleted here and null is
    // returned.
    auto* spin = new CSpinCtrl(buddy);
    if (!spin->Create(rect, parent, id)) {
        delete spin;
        return nullptr;
    }
    return spin;
}

BOOL LoadSkin(UINT id) { return CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE); }
CBitmap* FindSkin(UINT id) { return CBitmapCache::Instance()->Find(id); }
BOOL ReleaseSkin(UINT id) { return CBitmapCache::Instance()->Release(id); }

}  // namespace

void InstallPropEditServices(HFONT dialogFont) {
    PropEditEnvironment& env = PropEditEnv();
    if (!dialogFont) dialogFont = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    env.dialogFont = dialogFont;
    // Measured on the display, as the application measures its own fonts.
    HDC screen = GetDC(nullptr);
    TEXTMETRICW tm = {};
    if (screen) {
        HGDIOBJ old = SelectObject(screen, dialogFont);
        const BOOL measured = GetTextMetricsW(screen, &tm);
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
        // Without a screen context or metrics the two sizes keep their earlier values. A height of
        // 6 with leading 1 gives 7, raised to 8.
        if (measured) {
            env.buttonWidth = std::max(1, static_cast<int>(tm.tmAveCharWidth));
            env.lineHeight = std::max(kMinLineHeight, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
        }
    }
    env.createSpin = &CreateSpin;
    env.loadSkinBitmap = &LoadSkin;
    env.findSkinBitmap = &FindSkin;
    env.releaseSkinBitmap = &ReleaseSkin;
}
