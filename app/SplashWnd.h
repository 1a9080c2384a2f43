// The splash window: "Splash.dib" from the program's folder, centred in the work area while the
// program starts. A missing or damaged file shows nothing and start-up goes on.
#pragma once

#include <string>

#include "foundation/DibFile.h"
#include "platform/mfc/Wnd.h"

class CSplashWnd : public CWnd {
public:
    CSplashWnd() = default;
    // The picture read from the file; FALSE (and no window) when it cannot be read.
    BOOL CreateFromFile(const std::string& path, DWORD minimumMs);
    const DibImage& GetImage() const { return m_image; }
    DWORD GetHideTime() const { return m_hideTime; }

protected:
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    DibImage m_image;
    DWORD m_hideTime = 0;
};

// The program's splash: shown with a minimum time (FALSE when there is none to show), hidden
// after that time unless immediately, moved in or out of the top-most band.
BOOL ShowSplash(DWORD minimumMs, const std::string& folder);
void HideSplash(BOOL immediately);
void SetSplashTopMost(BOOL on);
CSplashWnd* GetSplash();
