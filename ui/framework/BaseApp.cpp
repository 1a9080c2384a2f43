/*
 * Holds the process-wide fonts, text metrics and palette, and gives the application its profile
 * file, its single-instance check and its way to the active document. SetIniFile has to run before
 * the profile is read or written, and so before CheckSingleInstance, which reads a setting from
 * it. The fonts are empty and the metrics hold their initial values until CreateDisplayFonts runs.
 */
#include "ui/framework/BaseApp.h"

#include <sys/stat.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/Document.h"
#include "ui/framework/views/BaseDocument.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/SingleInstance.h"
#include "platform/user/Window.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "ui/framework/dialogs/SettingsRoot.h"

CFont g_fontNormal;
CFont g_fontBold;
CFont g_fontItalic;
CFont g_fontSmall;
CFont g_fontNormal96;
CFont g_fontBold96;
CFont g_fontSmall96;
CFont g_fontSmallBold96;
int g_charWidth = 0;
int g_lineHeight = 8;
CPalette g_halftonePalette;
UINT g_wmSpinCtrlDropped = 0;

IMPLEMENT_DYNAMIC(CBaseApp, CWinApp)

namespace {
void RegisterSpinMessage() {
    // Both constructors come through here, and the test keeps an identifier that is already
    // registered.
    if (!g_wmSpinCtrlDropped) g_wmSpinCtrlDropped = RegisterWindowMessageW(u"spinctrl_dropped");
}
}  // namespace

CBaseApp::CBaseApp() { RegisterSpinMessage(); }

CBaseApp::CBaseApp(const WCHAR* productKey, const WCHAR* version) {
    SetSettingsRoot(productKey, version);
    CVantaRegKey key(u"", FALSE);
    m_localization.Apply(&key);
    RegisterSpinMessage();
}

// The listener calls back into this object, so it is stopped before any member is destroyed.
CBaseApp::~CBaseApp() { ReleaseInstanceChannel(); }

CBaseApp* GetBaseApp() {
    CWinApp* app = AfxGetApp();
    // The run-time class is checked before the static_cast, so another kind of application gives
    // null rather than a wrongly typed pointer.
    return app && app->IsKindOf(RUNTIME_CLASS(CBaseApp)) ? static_cast<CBaseApp*>(app) : nullptr;
}

void CBaseApp::SetIniFile(const WCHAR* fileName, const WCHAR* section) {
    ::mkdir(talvo::SettingsFolder().c_str(), 0700);
    // The mkdir result is ignored because the folder normally exists already. Only the last level
    // is created, so its parent must be there. A folder /a/b and the file name x.ini give
    // /a/b/x.ini.
    std::u16string path = Utf8ToUtf16(talvo::SettingsFolder());
    path += u"/";
    path += fileName ? fileName : u"";
    m_iniPath = path.c_str();
    m_iniSection = section ? section : u"";
}

int CBaseApp::GetIniInt(const WCHAR* key, int def, const WCHAR* section) {
    return static_cast<int>(GetPrivateProfileIntW(section ? section : m_iniSection.GetString(), key, def, m_iniPath));
}

void CBaseApp::GetIniString(CString& out, const WCHAR* key, const WCHAR* def, const WCHAR* section) {
    // The buffer bounds the value: with room for the terminator, at most 4095 characters come back
    // and a longer value is cut.
    std::vector<WCHAR> buf(4096);
    DWORD n = GetPrivateProfileStringW(section ? section : m_iniSection.GetString(), key, def ? def : u"", buf.data(),
                                       static_cast<DWORD>(buf.size()), m_iniPath);
    out = CString(buf.data(), static_cast<int>(n));
}

BOOL CBaseApp::WriteIniString(const WCHAR* key, const WCHAR* value, const WCHAR* section) {
    return WritePrivateProfileStringW(section ? section : m_iniSection.GetString(), key, value, m_iniPath);
}

int CBaseApp::GetIniKeyNames(const WCHAR* section, WCHAR* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // A null key name asks for the names of the section's keys instead of a value. They arrive one
    // after another, each ended by a null character, with one more null after the last.
    return static_cast<int>(GetPrivateProfileStringW(section ? section : m_iniSection.GetString(), nullptr, u"", buffer,
                                                     static_cast<DWORD>(size), m_iniPath));
}

std::u16string CBaseApp::InstanceRequest() { return m_lpCmdLine ? m_lpCmdLine : u""; }

BOOL CBaseApp::OnInstanceRequest(const std::u16string&) { return FALSE; }

void CBaseApp::ReleaseInstanceChannel() {
    // Listening ends before the channel is destroyed. The pointer is null afterwards, so calling
    // this again, as the destructor may, does nothing.
    if (m_instance) m_instance->StopListening();
    m_instance.reset();
}

BOOL CBaseApp::CheckSingleInstance(const WCHAR* name) {
    auto channel = std::make_unique<talvo::InstanceChannel>(name ? name : u"");
    if (channel->Acquire()) {
        // The lambda captures this, which is why ReleaseInstanceChannel has to stop the listener
        // while the object is still whole.
        channel->Listen([this](const std::u16string& request) { return OnInstanceRequest(request) != FALSE; });
        m_instance = std::move(channel);
        return TRUE;
    }
    // Tested only after Acquire has failed, so even an instance that may run beside others takes
    // the name when it is free. One that gets past here keeps no channel: GetInstanceChannel stays
    // null and later requests do not reach it.
    if (GetIniInt(u"MultipleInstance", 0) || RunsAlone()) return TRUE;
    // The first instance may still be starting: it answers once it can, so nothing of this
    // instance's request is lost.
    m_instanceAnswer = talvo::InstanceChannel::Send(name ? name : u"", InstanceRequest(), 20000);
    return FALSE;
}

// Builds one set of fonts for the display's resolution and one for a fixed 96 dots per inch,
// changing a single LOGFONTW step by step, so a field keeps its value until it is set again. A
// font that already exists is kept, so a later call with another size or face does not replace it.
void CBaseApp::CreateDisplayFonts(int pointSize, BYTE charSet, int boldWeight, const WCHAR* normalFace,
                                  const WCHAR* smallFace) {
    m_fontPointSize = pointSize;
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const int ppi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    CString defNormal, defSmall;
    defNormal.LoadString(16201);
    defSmall.LoadString(16202);

    LOGFONTW lf = {};
    // A negative height asks for the character height without internal leading. Size 8 at 120 dots
    // per inch gives 960 / 72, rounded to -13; at 96 it gives -11.
    lf.lfHeight = -MulDiv(pointSize, ppi, 72);
    lf.lfCharSet = charSet;
    lf.lfWeight = 400;
    lf.lfPitchAndFamily = 0x22;
    m_normalFace = normalFace ? CString(normalFace) : defNormal;
    lstrcpynW(lf.lfFaceName, m_normalFace.GetString(), LF_FACESIZE);
    if (!g_fontNormal.GetSafeHandle()) g_fontNormal.CreateFontIndirect(&lf);
    lf.lfWeight = boldWeight;
    if (!g_fontBold.GetSafeHandle()) g_fontBold.CreateFontIndirect(&lf);
    lf.lfWeight = 400;
    lf.lfItalic = 1;
    if (!g_fontItalic.GetSafeHandle()) g_fontItalic.CreateFontIndirect(&lf);

    // Nine tenths in whole points, rounded before the conversion to pixels: 8 gives 7, and 7 at 96
    // dots per inch gives -9.
    const int small = MulDiv(pointSize, 9, 10);
    lf.lfItalic = 0;
    lf.lfHeight = -MulDiv(small, ppi, 72);
    lf.lfWeight = 0;
    lf.lfPitchAndFamily = 0;
    m_smallFace = smallFace ? CString(smallFace) : defSmall;
    lstrcpynW(lf.lfFaceName, m_smallFace.GetString(), LF_FACESIZE);
    if (!g_fontSmall.GetSafeHandle()) g_fontSmall.CreateFontIndirect(&lf);

    // lf still carries the small face and the upright style from above, so the four fonts below
    // use the small face.
    lf.lfHeight = -MulDiv(pointSize, 96, 72);
    lf.lfWeight = 400;
    if (!g_fontNormal96.GetSafeHandle()) g_fontNormal96.CreateFontIndirect(&lf);
    lf.lfWeight = boldWeight;
    if (!g_fontBold96.GetSafeHandle()) g_fontBold96.CreateFontIndirect(&lf);
    lf.lfHeight = -MulDiv(small, 96, 72);
    lf.lfWeight = 400;
    if (!g_fontSmall96.GetSafeHandle()) g_fontSmall96.CreateFontIndirect(&lf);
    lf.lfWeight = boldWeight;
    if (!g_fontSmallBold96.GetSafeHandle()) g_fontSmallBold96.CreateFontIndirect(&lf);

    if (dc) {
        // The metrics come from the bold font. The previous font is selected back before the DC is
        // deleted, so that the global font is not left selected in it. Without a DC the metrics
        // keep their earlier values.
        HGDIOBJ old = SelectObject(dc, g_fontBold.GetSafeHandle());
        TEXTMETRICW tm = {};
        if (GetTextMetricsW(dc, &tm)) {
            g_charWidth = tm.tmAveCharWidth;
            g_lineHeight = tm.tmHeight + tm.tmExternalLeading;
            if (g_lineHeight < 8) g_lineHeight = 8;
        }
        SelectObject(dc, old);
        DeleteDC(dc);
    }
}

BOOL CBaseApp::CreateHalftonePalette() {
    if (g_halftonePalette.GetSafeHandle()) return TRUE;
    HDC dc = GetDC(GetDesktopWindow());
    if (!dc) return FALSE;
    // The DC serves only as the reference for creating the palette and can be released before the
    // palette is attached.
    HPALETTE pal = ::CreateHalftonePalette(dc);
    ReleaseDC(GetDesktopWindow(), dc);
    return pal && g_halftonePalette.Attach(reinterpret_cast<HGDIOBJ>(pal));
}

CDocument* CBaseApp::GetActiveDocument() {
    CWnd* main = m_pMainWnd;
    // The main window's class is checked before the cast; a missing window, another kind of frame
    // or no active child each give null.
    if (!main || !main->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return nullptr;
    CMDIChildWnd* child = static_cast<CMDIFrameWnd*>(main)->MDIGetActive();
    return child ? child->GetActiveDocument() : nullptr;
}

// The dynamic_cast turns both a null document and one of another class into null.
CBaseDocument* CBaseApp::GetActiveBaseDocument() { return dynamic_cast<CBaseDocument*>(GetActiveDocument()); }

void CBaseApp::PollTransport() {}
void CBaseApp::WarningBox(const WCHAR*, UINT) {}
void CBaseApp::WarningBoxById(UINT, UINT) {}
BOOL CBaseApp::PickMarkerTime(LONGLONG*, CWnd*) { return FALSE; }
BOOL CBaseApp::IsEnglishUI() { return m_localization.GetLanguage() == LanguageSetting::English; }
BOOL CBaseApp::IsJapaneseUI() { return m_localization.GetLanguage() == LanguageSetting::Japanese; }
BYTE CBaseApp::GetFontCharset() { return 1; }
