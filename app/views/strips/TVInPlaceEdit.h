// The strips' in-place text editor: an edit box over a control that ends with Enter (the text is
// handed on), Escape or a click elsewhere (nothing is), and then goes away by itself.
#pragma once

#include <functional>

#include "platform/mfc/Controls.h"

class CTVInPlaceEdit : public CEdit {
public:
    // done gets the text, or null when the edit was cancelled; it runs once.
    explicit CTVInPlaceEdit(std::function<void(const CString*)> done);

    BOOL Open(CWnd* parent, const RECT& rect, const CString& text);
    // Closes without telling anybody (its owner is going).
    void Abandon();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void Finish(BOOL keep);

    std::function<void(const CString*)> m_done;
    BOOL m_finished = FALSE;
};
