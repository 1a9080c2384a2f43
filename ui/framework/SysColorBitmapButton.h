// A bitmap push button whose faces are loaded with the standard greys replaced by the current
// button colours. The colours are taken at load time; call LoadBitmaps again after a change.
#pragma once

#include "platform/mfc/BitmapButton.h"

class CSysColorBitmapButton : public CBitmapButton {
public:
    CSysColorBitmapButton() = default;
    ~CSysColorBitmapButton() override;

    // 0 means no such face. FALSE when the up face or any non-zero face cannot be loaded.
    BOOL LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled);
    BOOL ReloadBitmaps();
    // Null when the resource is missing or damaged.
    static HBITMAP LoadButtonBitmap(UINT id);

private:
    UINT m_upId = 0;
    UINT m_downId = 0;
    UINT m_focusId = 0;
    UINT m_disabledId = 0;
};
