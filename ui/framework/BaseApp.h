// The reusable application class: a private profile file with a default section, the
// application-wide fonts and text metrics, a halftone palette, the single-instance guard, and the
// operations lower layers call without knowing the concrete application.
#pragma once

#include <memory>
#include <string>

#include "foundation/Language.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"

namespace talvo {
class InstanceChannel;
}

extern CFont g_fontNormal;
extern CFont g_fontBold;
extern CFont g_fontItalic;
extern CFont g_fontSmall;
extern CFont g_fontNormal96;
extern CFont g_fontBold96;
extern CFont g_fontSmall96;
extern CFont g_fontSmallBold96;
extern int g_charWidth;
extern int g_lineHeight;
extern CPalette g_halftonePalette;
extern UINT g_wmSpinCtrlDropped;

class CBaseApp : public CWinApp {
    DECLARE_DYNAMIC(CBaseApp)
public:
    CBaseApp();
    CBaseApp(const WCHAR* productKey, const WCHAR* version);
    ~CBaseApp() override;

    // The file is looked up in the user's settings folder: the program's own folder is not
    // writable where the program is installed.
    void SetIniFile(const WCHAR* fileName, const WCHAR* section);
    const CString& GetIniPath() const { return m_iniPath; }
    int GetIniInt(const WCHAR* key, int defaultValue, const WCHAR* section = nullptr);
    void GetIniString(CString& out, const WCHAR* key, const WCHAR* defaultValue, const WCHAR* section = nullptr);
    BOOL WriteIniString(const WCHAR* key, const WCHAR* value, const WCHAR* section = nullptr);
    int GetIniKeyNames(const WCHAR* section, WCHAR* buffer, int size);

    // TRUE when this instance may run. FALSE when another instance of the name runs and
    // "MultipleInstance" is 0: the other one has been handed this one's request
    // (InstanceRequest) and has come to the front.
    // An instance that RunsAlone runs beside the other one; an instance that handed its request
    // on finds the other one's answer in InstanceAnswer (1 done, 2 failed, 0 refused, -1 none).
    BOOL CheckSingleInstance(const WCHAR* name);
    int InstanceAnswer() const { return m_instanceAnswer; }
    // Whether this instance's request is work the other one cannot answer for it (a batch whose
    // result the caller waits for): it runs here whatever else runs.
    virtual BOOL RunsAlone() { return FALSE; }
    // What a second instance hands the first: by default its command line.
    virtual std::u16string InstanceRequest();
    // The first instance's answer to a request of a later one (on the channel's thread).
    virtual BOOL OnInstanceRequest(const std::u16string& request);
    talvo::InstanceChannel* GetInstanceChannel() const { return m_instance.get(); }
    void ReleaseInstanceChannel();

    void CreateDisplayFonts(int pointSize, BYTE charSet, int boldWeight, const WCHAR* normalFace,
                            const WCHAR* smallFace);
    BOOL CreateHalftonePalette();

    // Operations of the concrete application; the base does nothing.
    virtual void PollTransport();
    virtual void WarningBox(const WCHAR* text, UINT helpId);
    virtual void WarningBoxById(UINT stringId, UINT helpId);
    virtual BOOL PickMarkerTime(LONGLONG* outTime, CWnd* owner);
    virtual BOOL IsEnglishUI();
    virtual BOOL IsJapaneseUI();
    virtual BYTE GetFontCharset();

    // The document of the active view of the MDI child frame that is active in the main window,
    // or null; the same as a CBaseDocument.
    CDocument* GetActiveDocument();
    class CBaseDocument* GetActiveBaseDocument();

    LanguageSetting& Localization() { return m_localization; }
    int GetFontPointSize() const { return m_fontPointSize; }
    const CString& GetNormalFace() const { return m_normalFace; }
    const CString& GetSmallFace() const { return m_smallFace; }

protected:
    LanguageSetting m_localization;
    CString m_iniPath;
    CString m_iniSection;
    int m_fontPointSize = 8;
    CString m_normalFace;
    CString m_smallFace;
    int m_reserved[2] = {0, 0};
    std::unique_ptr<talvo::InstanceChannel> m_instance;
    int m_instanceAnswer = 1;
};

// The running application as a CBaseApp, null when it is not one.
CBaseApp* GetBaseApp();

