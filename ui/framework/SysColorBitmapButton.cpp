/*
 * Loads up to four button faces by resource identifier into the bitmaps the base class draws from.
 * LoadBitmaps keeps the identifiers, so ReloadBitmaps can load the same faces again with newer
 * system colours.
 */
#include "ui/framework/SysColorBitmapButton.h"

#include "platform/user/MappedBitmap.h"
#include "platform/win/Resource.h"

CSysColorBitmapButton::~CSysColorBitmapButton() = default;

BOOL CSysColorBitmapButton::LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled) {
    m_upId = up;
    m_downId = down;
    m_focusId = focus;
    m_disabledId = disabled;
    return ReloadBitmaps();
}

BOOL CSysColorBitmapButton::ReloadBitmaps() {
    // Attach needs empty objects, so the old faces go first; if the up face then fails, the button
    // is left with no bitmaps.
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    HBITMAP up = LoadButtonBitmap(m_upId);
    if (!up) return FALSE;
    m_bitmap.Attach(reinterpret_cast<HGDIOBJ>(up));
    BOOL ok = TRUE;
    struct Face { UINT id; CBitmap* bitmap; } faces[] = {
        {m_downId, &m_bitmapSel}, {m_focusId, &m_bitmapFocus}, {m_disabledId, &m_bitmapDisabled}};
    // A face that fails does not stop the others from loading; the result is FALSE all the same.
    for (const Face& f : faces) {
        if (!f.id) continue;
        HBITMAP h = LoadButtonBitmap(f.id);
        if (h) f.bitmap->Attach(reinterpret_cast<HGDIOBJ>(h));
        else ok = FALSE;
    }
    return ok;
}

HBITMAP CSysColorBitmapButton::LoadButtonBitmap(UINT id) {
    if (!id) return nullptr;
    CBitmap temp;
    if (!temp.Attach(reinterpret_cast<HGDIOBJ>(CreateMappedBitmap(AfxGetResourceHandle(), id, 0, nullptr, 0))))
        return nullptr;
    // Detached so that temp does not delete the bitmap handed to the caller.
    return reinterpret_cast<HBITMAP>(temp.Detach());
}
