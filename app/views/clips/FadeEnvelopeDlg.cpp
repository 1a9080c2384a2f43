/*
 * Fills a list with fade shapes and keeps a preview control in step with the chosen one.
 * OnInitDialog builds the list from the table FadeEnvelopeChoices returns, storing each shape as
 * item data; a change of selection or the preview command then leads through OnCommand to
 * ShowChosen, which reads the shape back and updates m_shape, the value GetShape reports.
 */
#include "app/views/clips/FadeEnvelopeDlg.h"

#include "app/views/clips/EnvelopeCtl.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

constexpr FadeEnvelopeChoice kFadeEnvelopeSix[] = {{4, 0x41cc}, {5, 0x41cd}, {6, 0x41d0},
                                                   {7, 0x41d1}, {2, 0x41ce}, {3, 0x41cf}};
constexpr FadeEnvelopeChoice kFadeEnvelopeThree[] = {{5, 0x41e3}, {7, 0x41e4}, {3, 0x41e2}};
constexpr UINT kFadeEnvelopeCrossTitle = 0x41e1;

}  // namespace

const FadeEnvelopeChoice* FadeEnvelopeChoices(BOOL threeChoice, int* count) {
    if (count) *count = threeChoice ? 3 : 6;
    return threeChoice ? kFadeEnvelopeThree : kFadeEnvelopeSix;
}

CFadeEnvelopeDlg::CFadeEnvelopeDlg(CEnvelopeCtl* envelope, int shape, BOOL threeChoice, CWnd* parent)
    : CDialog(kTemplate, parent), m_envelope(envelope), m_threeChoice(threeChoice), m_shape(shape) {}

BOOL CFadeEnvelopeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(GetSafeHwnd(), int(kShapeList));
    int count = 0;
    const FadeEnvelopeChoice* choices = FadeEnvelopeChoices(m_threeChoice, &count);
    for (int i = 0; list && i < count; ++i) {
        CString name;
        name.LoadString(choices[i].name);
        const LRESULT at = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        // A string that could not be added is skipped. The index returned is used from here on,
        // not i, because a sorting list may place the string elsewhere.
        if (at < 0) continue;
        ::SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(choices[i].shape));
        // A shape the list lacks selects nothing: shape 4 with the three choices 5, 7 and 3 stays
        // in m_shape until the user picks another.
        if (choices[i].shape == m_shape) ::SendMessageW(list, CB_SETCURSEL, WPARAM(at), 0);
    }
    if (m_threeChoice) {
        CString title;
        if (title.LoadString(kFadeEnvelopeCrossTitle)) ::SetWindowTextW(GetSafeHwnd(), title.GetString());
    }
    if (m_envelope) {
        // The shape chosen first is drawn from the start.
        m_envelope->SetCurve(GetFadeCurve(m_shape));
        m_envelope->CreateInPlaceOf(this, kPreview);
    }
    return TRUE;
}

void CFadeEnvelopeDlg::ShowChosen() {
    HWND list = ::GetDlgItem(GetSafeHwnd(), int(kShapeList));
    const LRESULT at = list ? ::SendMessageW(list, CB_GETCURSEL, 0, 0) : -1;
    // CB_GETCURSEL answers -1 when nothing is selected.
    if (at < 0) return;
    const int shape = int(::SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0));
    const FadeSegment* curve = GetFadeCurve(shape);
    // m_shape changes only after a curve is found, so a shape without one leaves the earlier
    // choice standing.
    if (!curve) return;
    m_shape = shape;
    if (m_envelope && m_envelope->SetCurve(curve)) m_envelope->Refresh();
}

BOOL CFadeEnvelopeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if ((id == kShapeList && code == CBN_SELCHANGE) || id == kPreviewCommand) {
        ShowChosen();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
