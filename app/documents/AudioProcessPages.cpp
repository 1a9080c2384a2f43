/*
 * Connects three option pages to option values owned by the caller. A constructor copies the
 * caller's values into property members and registers them under control ids; DoDataExchange later
 * writes them back when it runs in the saving direction. The pointer given to a constructor is
 * kept, so its target has to outlive the page.
 */
#include "app/documents/AudioProcessPages.h"

#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

namespace {

enum : UINT { kGainPage = 8217, kDcPage = 8218, kNormalizePage = 8230 };
// The gain fields in the matrix's order, then the two polarity boxes.
constexpr int kGainFields[4] = {1925, 1926, 1927, 1928};
constexpr int kInvertBoxes[2] = {1624, 1625};
// Ids repeat here (1921 twice, 1624 also for a polarity box) without clashing, because a page
// registers just its own fields and looks them up in its own window.
constexpr int kLevelField = 1921, kUseThresholdBox = 1624, kThresholdField = 1921, kFirstSecondsBox = 1625;

}  // namespace

const GUID CGainPropPage::kPresetClass = {
    0x2C2BD1CF, 0x3912, 0x4B66, {0x89, 0xBC, 0xFE, 0x80, 0xB6, 0x2D, 0x2C, 0x1E}};
const GUID CNormalizePropPage::kPresetClass = {
    0x524A209B, 0x26D8, 0x4543, {0x81, 0xBB, 0x97, 0x2B, 0x38, 0x3F, 0x96, 0x76}};
const GUID CRemoveDcOffsetPropPage::kPresetClass = {
    0x8AFE8625, 0xF695, 0x4465, {0xAF, 0xC4, 0xE0, 0x90, 0x80, 0x11, 0xA5, 0xFF}};

CGainPropPage::CGainPropPage(GainOptions* options) : CGenPropertyPage(kGainPage), m_options(options) {
    for (int i = 0; i < 4; ++i) {
        m_db[i] = CPropDBFine(options->db[i], -144.0, 18.0);
        // The order of the AddProperty calls is the order in a saved preset, so swapping or
        // inserting calls changes how existing presets read.
        AddProperty(kGainFields[i], &m_db[i]);
    }
    for (int i = 0; i < 2; ++i) {
        m_invert[i].SetValue(options->invert[i]);
        AddProperty(kInvertBoxes[i], &m_invert[i]);
    }
}

void CGainPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // The base class runs first so that the properties hold the new field contents before Values()
    // collects them. When data goes to the controls, the caller's options stay untouched.
    if (pDX->m_bSaveAndValidate) *m_options = Values();
}

GainOptions CGainPropPage::Values() const {
    GainOptions v;
    for (int i = 0; i < 4; ++i) v.db[i] = m_db[i].GetValue();
    for (int i = 0; i < 2; ++i) v.invert[i] = m_invert[i].GetValue();
    return v;
}

CNormalizePropPage::CNormalizePropPage(double* levelDb)
    : CGenPropertyPage(kNormalizePage), m_target(levelDb), m_level(*levelDb, -144.0, 0.0) {
    AddProperty(kLevelField, &m_level);
}

void CNormalizePropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate) *m_target = m_level.GetValue();
}

CRemoveDcOffsetPropPage::CRemoveDcOffsetPropPage(RemoveDcOptions* options)
    : CGenPropertyPage(kDcPage),
      m_options(options),
      m_use(options->useThreshold),
      m_threshold(options->thresholdDb, -144.0, -6.0),
      m_first(options->firstSeconds) {
    AddProperty(kUseThresholdBox, &m_use);
    AddProperty(kThresholdField, &m_threshold);
    AddProperty(kFirstSecondsBox, &m_first);
}

BOOL CRemoveDcOffsetPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    // EnableThreshold asks the check box window for its state, so the base class must have set up
    // the controls first.
    EnableThreshold();
    return result;
}

BOOL CRemoveDcOffsetPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kUseThresholdBox) EnableThreshold();
    return handled;
}

void CRemoveDcOffsetPropPage::EnableThreshold() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kUseThresholdBox) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kThresholdField), on);
}

void CRemoveDcOffsetPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate) *m_options = Values();
}

RemoveDcOptions CRemoveDcOffsetPropPage::Values() const {
    RemoveDcOptions v;
    v.useThreshold = m_use.GetValue();
    // The threshold is returned even with its box off; callers have to test useThreshold before
    // applying it.
    v.thresholdDb = m_threshold.GetValue();
    v.firstSeconds = m_first.GetValue();
    return v;
}
