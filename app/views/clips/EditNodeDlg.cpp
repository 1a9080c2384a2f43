/*
 * Edits one envelope node's time and value in a modal dialog. The constructor converts the raw
 * value into the shown unit of each property, then binds the time and the one property that fits
 * the value kind. DoModal runs the dialog and, on IDOK, turns that property's number back into the
 * normalised value. The form buttons and the time field's loss of focus both parse the typed text
 * into the time property.
 */
#include "app/views/clips/EditNodeDlg.h"

#include "app/views/clips/EnvelopeValueKinds.h"
#include "model/Seq.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

namespace {

// The index is the time form's number: DoModal stores GetForm() in m_radio and OnInitDialog looks
// up the button with it, so the order must follow the form values.
constexpr int kFormButtons[] = {kEditNodeMusical, kEditNodeSamples, kEditNodeSmpte, kEditNodeSeconds};

CXTime LowerOrZero(CSeq* project, const CXTime* lower) {
    if (lower) return *lower;
    CXTime zero(project ? project->GetTimeServer() : nullptr, LONGLONG(0));
    return zero;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEditNodeDlg, CGenDialog)
    ON_BN_CLICKED(kEditNodeMusical, &CEditNodeDlg::OnMusical)
    ON_BN_CLICKED(kEditNodeSamples, &CEditNodeDlg::OnSamples)
    ON_BN_CLICKED(kEditNodeSmpte, &CEditNodeDlg::OnSmpte)
    ON_BN_CLICKED(kEditNodeSeconds, &CEditNodeDlg::OnSeconds)
    ON_EN_KILLFOCUS(kEditNodeTime, &CEditNodeDlg::OnTimeKillFocus)
END_MESSAGE_MAP()

CEditNodeDlg::CEditNodeDlg(CSeq* project, const CXTime& nodeTime, double value, const CXTime* lowerBound,
                           const CXTime* upperBound, int kind, CWnd* parent)
    : CGenDialog(kEditNodeDialog, parent),
      m_project(project),
      m_value(value),
      m_time(this, nodeTime, nullptr, upperBound),
      m_db(0.0, -144.0, 6.0),
      m_pan(0.0, -100.0, 100.0),
      m_double(0.0, 0.0, 100.0),
      m_seven(0, 0, 127),
      m_fourteen(0, 0, 16383),
      m_wheel(0, -8192, 8191),
      m_signed(0, -127, 127),
      m_balance(0.0, -100.0, 100.0),
      m_surround(0.0, -75.1, 6.0),
      m_kind(kind >= kEnvelopeFaderDb && kind <= kEnvelopeSurroundDb ? kind : kEnvelopePercent) {
    const CXTime lower = LowerOrZero(project, lowerBound);
    // With no upper bound, the property's own maximum is passed back, so just the lower end
    // changes.
    if (upperBound) m_time.SetRange(lower, *upperBound);
    else m_time.SetRange(lower, m_time.GetMaximum());
    m_time.SetValue(nodeTime);
    // Every property shows the value; only the kind's one is bound.
    m_db.SetDb(EnvelopeShownValue(kEnvelopeFaderDb, value));
    m_surround.SetDb(EnvelopeShownValue(kEnvelopeSurroundDb, value));
    m_pan.SetValue(EnvelopeShownValue(kEnvelopePan, value));
    m_balance.SetValue(EnvelopeShownValue(kEnvelopeBalance, value));
    // The shared property starts with 0 to 100, which cannot hold an angle of -90 or a width of
    // 300, so its limits change before its value is set.
    if (m_kind == kEnvelopeAngle) m_double.SetLimits(-180.0, 180.0);
    else if (m_kind == kEnvelopeWidth) m_double.SetLimits(0.0, 360.0);
    m_double.SetValue(EnvelopeShownValue(m_kind == kEnvelopeAngle || m_kind == kEnvelopeWidth ? m_kind : kEnvelopePercent,
                                         value));
    // The cast drops the fraction towards zero: a shown 63.9 becomes 63.
    m_seven.SetValue(int32_t(EnvelopeShownValue(kEnvelopeSevenBit, value)));
    m_fourteen.SetValue(int32_t(EnvelopeShownValue(kEnvelopeFourteenBit, value)));
    m_wheel.SetValue(int32_t(EnvelopeShownValue(kEnvelopeWheel, value)));
    m_signed.SetValue(int32_t(EnvelopeShownValue(kEnvelopeSignedSevenBit, value)));
    BindProperty(kEditNodeTime, &m_time);
    BindProperty(kEditNodeValue, KindProperty());
}

CEditNodeDlg::~CEditNodeDlg() = default;

// m_project is declared before m_time, so it is already set if the time property asks for its host
// during construction.
ITimePropertyHost* CEditNodeDlg::GetTimePropertyHost() { return m_project ? m_project->GetTimePropertyHost() : nullptr; }

// The cases must pair kinds and properties as the switch in DoModal does, or a value other than
// the one edited would be read back. The default serves percent, angle and width.
CProperty* CEditNodeDlg::KindProperty() {
    switch (m_kind) {
    case kEnvelopeFaderDb: return &m_db;
    case kEnvelopePan: return &m_pan;
    case kEnvelopeSevenBit: return &m_seven;
    case kEnvelopeFourteenBit: return &m_fourteen;
    case kEnvelopeWheel: return &m_wheel;
    case kEnvelopeSignedSevenBit: return &m_signed;
    case kEnvelopeBalance: return &m_balance;
    case kEnvelopeSurroundDb: return &m_surround;
    default: return &m_double;
    }
}

BOOL CEditNodeDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (m_radio >= 0 && m_radio < 4) CheckDlgButton(kFormButtons[m_radio], BST_CHECKED);
    // SetTimeEditable just stores the flag, so it has to be called before DoModal to have an
    // effect.
    if (!m_timeEditable)
        if (HWND edit = ::GetDlgItem(m_hWnd, kEditNodeTime)) ::EnableWindow(edit, FALSE);
    return TRUE;
}

INT_PTR CEditNodeDlg::DoModal() {
    // Taken before the base call, because OnInitDialog runs inside it and checks the button for
    // this form.
    m_radio = int(m_time.GetForm());
    const INT_PTR result = CGenDialog::DoModal();
    // On this path m_value is still the constructor's value, but m_time may already hold typed
    // text, so the getters count only after IDOK.
    if (result != IDOK) return result;
    if (m_time.GetValue().IsAfter(m_time.GetMaximum())) m_time.SetValue(m_time.GetMaximum());
    double shown = 0.0;
    switch (m_kind) {
    case kEnvelopeFaderDb: shown = m_db.GetValue(); break;
    case kEnvelopeSurroundDb: shown = m_surround.GetValue(); break;
    case kEnvelopePan: shown = m_pan.GetValue(); break;
    case kEnvelopeBalance: shown = m_balance.GetValue(); break;
    case kEnvelopeSevenBit: shown = m_seven.GetValue(); break;
    case kEnvelopeFourteenBit: shown = m_fourteen.GetValue(); break;
    case kEnvelopeWheel: shown = m_wheel.GetValue(); break;
    case kEnvelopeSignedSevenBit: shown = m_signed.GetValue(); break;
    default: shown = m_double.GetValue(); break;
    }
    m_value = EnvelopeValueFromShown(m_kind, shown);
    return result;
}

void CEditNodeDlg::SwitchForm(LONG form) {
    WCHAR text[128] = {};
    ::GetDlgItemTextW(m_hWnd, kEditNodeTime, text, 128);
    // A text that does not parse keeps the time it had.
    m_time.Parse(text);
    // The form changes only after the parse, since the text is still written in the old form.
    m_time.SetForm(form);
    CString shown;
    m_time.Format(shown);
    SetDlgItemText(kEditNodeTime, shown.GetString());
}

void CEditNodeDlg::OnTimeKillFocus() {
    WCHAR text[128] = {};
    ::GetDlgItemTextW(m_hWnd, kEditNodeTime, text, 128);
    // Only the property is updated here; the field's text is left as typed.
    m_time.Parse(text);
}
