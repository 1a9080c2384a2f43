/*
 * Runs the track-properties dialog on a Track: the controls take its values when the dialog opens
 * and give them back on a successful save. Fields bound in the constructor go through CGenDialog;
 * the output box, fader, solo and arm buttons are filled in OnInitDialog and read in
 * DoDataExchange. Messages from the fader and the velocity slider only refresh the numbers beside
 * them, not the track. A Setting supplies the resources and has to outlive the dialog.
 */
#include "tests/ui/framework/TrackPropertiesDemo.h"

#include <cmath>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/PropEditServices.h"

namespace demo {

namespace {
// The list index is the stored value: Track::output runs from 0 to 2.
const char16_t* const kOutputs[] = {u"Virtual MIDI Out 1", u"Virtual MIDI Out 2", u"Software synth"};
}

// Both old values are copied in the initialiser list, before the body changes them. If the library
// does not load, the resource handle stays as it was.
Setting::Setting() : m_savedResources(AfxGetResourceHandle()), m_savedEnvironment(PropEditEnv()) {
    m_library = LoadLibraryW(u"ZIZIZU14.dll");
    if (m_library) AfxSetResourceHandle(m_library);
    InstallPropEditServices();
}

Setting::~Setting() {
    // The library goes last, once the resource handle no longer names it.
    PropEditEnv() = m_savedEnvironment;
    CBitmapCache::DestroyInstance();
    AfxSetResourceHandle(m_savedResources);
    if (m_library) FreeLibrary(m_library);
}

TrackPropertiesDialog::TrackPropertiesDialog(Track& track, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_track(track) {
    // The dialog keeps pointers into the track, so the track must outlive it.
    BindProperty(kName, &track.name);
    BindProperty(kChannel, &track.channel);
    // Bound through the first radio button; the value is the place in the group, so 1 checks
    // kEchoAuto.
    BindProperty(kEchoOff, &track.echo);
    BindProperty(kMuteOnLoad, &track.muteOnLoad);
    BindProperty(kVelocity, &track.velocity);
}

TrackPropertiesDialog::~TrackPropertiesDialog() {
    // Done here, while the members and this class's overrides still exist to receive the messages
    // of the closing window.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND TrackPropertiesDialog::Marker(UINT id, CRect* rect) const {
    HWND marker = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    // rect is left untouched here, so callers use it only when a marker came back.
    if (!marker) return nullptr;
    ::GetWindowRect(marker, rect);
    ScreenToClient(rect);
    return marker;
}

void TrackPropertiesDialog::Replace(HWND marker, CWnd& made) {
    // If the new control has no window, the marker stays. Otherwise the control is placed right
    // behind the marker in the z-order, which is the tab order, and this must happen before the
    // marker is destroyed.
    if (!made.m_hWnd) return;
    ::SetWindowPos(made.m_hWnd, marker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::DestroyWindow(marker);
}

BOOL TrackPropertiesDialog::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CFont* font = GetFont();

    m_output.SubclassDlgItem(kOutput, this);
    for (const char16_t* name : kOutputs) m_output.AddString(name);
    m_output.SetCurSel(m_track.output.GetValue());

    CRect rc;
    // Without its marker the fader is not made and m_fader stays null, which the other methods
    // check for.
    if (HWND marker = Marker(kVolume, &rc)) {
        m_fader = std::make_unique<CZoomFader>(0.0f, 127.0f, 0.0f, 127.0f, static_cast<float>(m_track.volume.GetValue()),
                                               100.0f, FALSE, 1, u"Volume", u"", FALSE, kFaderFill, kFaderFill, FALSE,
                                               FALSE, TRUE, FALSE, 1.0f, 0, TRUE, RGB(255, 255, 255), FALSE,
                                               kFaderGround);
        m_fader->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, this, kVolume);
        Replace(marker, *m_fader);
    }
    if (HWND marker = Marker(kSolo, &rc)) {
        m_solo.Create(u"Solo", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | BS_AUTOCHECKBOX | BS_CENTER, rc, this,
                      kSolo, 0u);
        if (m_solo.m_hWnd && font) m_solo.SetFont(font, FALSE);
        m_solo.SetCheck(m_track.solo.GetValue());
        Replace(marker, m_solo);
    }
    if (HWND marker = Marker(kArm, &rc)) {
        // The key's faces come as one strip, an image per state.
        auto* faces = new CImageList;
        CBitmap strip;
        strip.Attach(reinterpret_cast<HGDIOBJ>(
            LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kArmBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
        BITMAP bm = {};
        // The faces are square, so the strip's height serves as their width too: a strip 22 high
        // is cut into faces of 22 x 22.
        if (strip.GetSafeHandle() && strip.GetBitmap(&bm) && faces->Create(bm.bmHeight, bm.bmHeight, ILC_COLOR32, 5, 0))
            faces->Add(&strip, static_cast<CBitmap*>(nullptr));
        // The key keeps its pictures' size, centred on the height of the marked place.
        rc.top += (rc.Height() - bm.bmHeight) / 2;
        // Set after top, which needed the marker's own height: in a place 30 high, a 22 high face
        // starts 4 lower.
        rc.right = rc.left + bm.bmHeight;
        rc.bottom = rc.top + bm.bmHeight;
        // On success the image list is left to m_arm; on failure it is deleted here and the marker
        // stays.
        if (m_arm.Create(u"Record arm", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, rc, this, kArm, faces)) {
            m_arm.SetCheck(m_track.armed.GetValue());
            Replace(marker, m_arm);
        } else {
            delete faces;
        }
    }
    // Last, because both texts are read back from the controls.
    ShowVolume();
    ShowVelocity();
    return TRUE;
}

void TrackPropertiesDialog::DoDataExchange(CDataExchange* pDX) {
    // The base comes first because it checks the bound fields and m_bFail carries the outcome: a
    // channel of 40, outside 1 to 16, leaves the four values below unwritten.
    CGenDialog::DoDataExchange(pDX);
    // What is not bound through the table is kept only when every bound control validated.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    m_track.output.SetValue(m_output.GetCurSel());
    // Rounded as in ShowVolume, so the stored number is the one shown: 99.6 gives 100.
    if (m_fader) m_track.volume.SetValue(static_cast<int32_t>(std::lround(m_fader->GetPos())));
    m_track.solo.SetValue(m_solo.GetCheck());
    m_track.armed.SetValue(m_arm.GetCheck());
}

void TrackPropertiesDialog::ShowVolume() {
    if (!m_fader) return;
    CString text;
    text.Format(u"%d", static_cast<int>(std::lround(m_fader->GetPos())));
    SetDlgItemText(kVolumeText, text);
}

void TrackPropertiesDialog::ShowVelocity() {
    CWnd* slider = GetDlgItem(kVelocity);
    if (!slider) return;
    const int offset = static_cast<int>(slider->SendMessage(TBM_GETPOS));
    CString text;
    // %d writes a minus itself, so only the plus is added: +13, 0, -5.
    text.Format(offset > 0 ? u"+%d" : u"%d", offset);
    SetDlgItemText(kVelocityText, text);
}

BOOL TrackPropertiesDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The window handle is compared too, so a menu or accelerator command with the same id, which
    // carries no handle, goes to the base.
    if (LOWORD(wParam) == kVolume && m_fader && reinterpret_cast<HWND>(lParam) == m_fader->m_hWnd) {
        switch (HIWORD(wParam)) {
        case CZoomFader::kChanged: ShowVolume(); break;
        case CZoomFader::kTab: NextDlgCtrl(); break;  // the fader wants every key, Tab included
        case CZoomFader::kShiftTab: PrevDlgCtrl(); break;
        default: break;
        }
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT TrackPropertiesDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the trackbar's handle and is null for the window's own scroll bar. The message
    // still goes on to the base.
    if (message == WM_HSCROLL && lParam && ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == static_cast<int>(kVelocity))
        ShowVelocity();
    return CGenDialog::WindowProc(message, wParam, lParam);
}

}  // namespace demo
