/*
 * Holds the option dialogs of the editing commands and the two functions that turn a time into
 * measure:beat:tick text and back. Times are fixed-point ticks with the whole ticks above the low
 * 16 bits. Ordinary fields pass through DoDataExchange, but a time field is filled after the base
 * class has initialised and parsed in OnOK before the base class closes the dialog. Lists picked
 * by index get their rows before the base class's OnInitDialog, whose exchange selects one of
 * them.
 */
#include "app/documents/EditCommandDlgs.h"

#include <algorithm>
#include <cstdio>

#include "app/AppOptions.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/InsertTime.h"
#include "commands/midi/MidiEventCommands.h"
#include "model/MeterMap.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kFromField = 1200, kThruField = 1201;
constexpr UINT kFromAfterThru = 17535;
// Ticks per beat. Without a meter map a measure is taken as four beats, hence the 3840 used below.
constexpr LONG kTimebase = 960;

}  // namespace

CString FormatMbt(const CMeterMap* meters, LONGLONG fixedTicks) {
    // The fraction of a tick is dropped here, so a time that is shown and parsed again comes back
    // as a whole tick.
    const LONG ticks = static_cast<LONG>(fixedTicks >> 16);
    LONG measure = 1, beat = 1, tick = 0;
    if (meters) {
        meters->TicksToMbt(ticks, &measure, &beat, &tick);
    } else {
        // Measures and beats count from 1, ticks from 0. Tick 5000 is 3840 + 960 + 200, so it
        // shows as 2:02:200.
        measure = ticks / 3840 + 1;
        beat = ticks % 3840 / 960 + 1;
        tick = ticks % 960;
    }
    CString text;
    text.Format(u"%d:%02d:%03d", measure, beat, tick);
    return text;
}

BOOL ParseMbtText(const CMeterMap* meters, const CString& text, LONGLONG* fixedTicks) {
    CString copy = text;
    LONG measure = 0, beat = 0, tick = 0;
    // Text that does not parse, or a measure or beat below 1, is refused with *fixedTicks left
    // untouched.
    if (!ParseMbt(copy.GetString(), kTimebase, &measure, &beat, &tick) || measure < 1 || beat < 1) return FALSE;
    // The reverse of FormatMbt: without a map, 2:02:200 gives 1 * 3840 + 1 * 960 + 200 = 5000
    // ticks.
    LONG ticks = 0;
    if (meters)
        meters->MbtToTicks(&ticks, measure, beat, tick);
    else
        ticks = (measure - 1) * 3840 + (beat - 1) * 960 + tick;
    *fixedTicks = static_cast<LONGLONG>(ticks) << 16;
    return TRUE;
}

CSelectByTimeDlg::CSelectByTimeDlg(const CMeterMap* meters, LONGLONG from, LONGLONG thru, BOOL focusFrom, CWnd* parent)
    : CDialog(284, parent), m_from(from), m_thru(thru), m_meters(meters), m_focus(focusFrom ? kFromField : kThruField) {}

BOOL CSelectByTimeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemTextW(GetSafeHwnd(), kFromField, FormatMbt(m_meters, m_from).GetString());
    SetDlgItemTextW(GetSafeHwnd(), kThruField, FormatMbt(m_meters, m_thru).GetString());
    // With TRUE as the last parameter the message takes a window handle and moves the focus the
    // way the dialog manager does, keeping the default button right.
    SendMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(GetSafeHwnd(), m_focus)), TRUE);
    // FALSE tells the dialog manager to leave the focus where it was just put.
    return FALSE;
}

void CSelectByTimeDlg::OnOK() {
    WCHAR buffer[64] = {};
    LONGLONG from = 0, thru = 0;
    GetDlgItemTextW(GetSafeHwnd(), kFromField, buffer, 64);
    const BOOL fromOk = ParseMbtText(m_meters, CString(buffer), &from);
    GetDlgItemTextW(GetSafeHwnd(), kThruField, buffer, 64);
    const BOOL thruOk = ParseMbtText(m_meters, CString(buffer), &thru);
    // An unreadable time and a From after Thru share one message. Equal times are accepted. The
    // members are written after this test, so a refused entry changes neither.
    if (!fromOk || !thruOk || from > thru) {
        AfxMessageBox(kFromAfterThru, MB_ICONEXCLAMATION, kFromAfterThru);
        SendMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(GetSafeHwnd(), m_focus)), TRUE);
        return;
    }
    m_from = from;
    m_thru = thru;
    CDialog::OnOK();
}

// The default goes into the caller's options straight away, not just into the field: 240 ticks, a
// quarter of the 960-tick beat.
CQuantizeDlg::CQuantizeDlg(QuantizeOptions* options, CWnd* parent) : CAuditionDlg(338, options, parent) {
    // The page offers a sixteenth when it opens on no resolution.
    if (m_options->resolution < 1) m_options->resolution = 240;
}

BOOL CQuantizeDlg::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    OfferAudition(TRUE);
    return result;
}

void CQuantizeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    int v[5] = {m_options->resolution, m_options->strength, m_options->swing, m_options->window, m_options->offset};
    int c[3] = {m_options->startTimes, m_options->durations, m_options->notesOnly};
    DDX_Text(pDX, 1210, v[0]);
    DDV_MinMaxInt(pDX, v[0], 1, 2147483647);
    DDX_Text(pDX, 1211, v[1]);
    DDV_MinMaxInt(pDX, v[1], 1, 100);
    DDX_Text(pDX, 1212, v[2]);
    DDV_MinMaxInt(pDX, v[2], 1, 99);
    DDX_Text(pDX, 1213, v[3]);
    DDV_MinMaxInt(pDX, v[3], 1, 100);
    // The offset is the one number here without a range check, so zero and negative values pass.
    DDX_Text(pDX, 1214, v[4]);
    // The ids 1215 to 1217 must stay in the order of c: start times, durations, notes only.
    for (int i = 0; i < 3; ++i) DDX_Check(pDX, 1215 + i, c[i]);
    m_options->resolution = v[0];
    m_options->strength = v[1];
    m_options->swing = v[2];
    m_options->window = v[3];
    m_options->offset = v[4];
    m_options->startTimes = c[0];
    m_options->durations = c[1];
    m_options->notesOnly = c[2];
}

void CTransposeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, 1220, m_interval);
    // The widest distance between two MIDI notes, 0 and 127, in either direction.
    DDV_MinMaxInt(pDX, m_interval, -127, 127);
    DDX_Check(pDX, 1221, m_audio);
    DDX_Check(pDX, 1439, m_diatonic);
}

void CScaleVelocityDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, 1230, m_begin);
    DDX_Text(pDX, 1231, m_end);
    DDX_Check(pDX, 1232, m_percentage);
}

void CDeglitchDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, 1240, m_useDuration);
    DDX_Text(pDX, 1241, m_duration);
    DDX_Check(pDX, 1242, m_usePitch);
    DDX_Text(pDX, 1243, m_pitch);
    // The number is checked whether or not its box is ticked, so a pitch outside 0 to 127 is
    // refused even with the pitch test switched off.
    DDV_MinMaxInt(pDX, m_pitch, 0, 127);
    DDX_Check(pDX, 1244, m_useVelocity);
    DDX_Text(pDX, 1245, m_velocity);
}

namespace {

constexpr int kTimeField = 1019;
constexpr int kInsertAmountField = 1060, kInsertUnitsBox = 1061, kInsertEventsBox = 1007, kInsertMarkersBox = 1010,
              kInsertMetersBox = 1009, kInsertTemposBox = 1420;
// The position in this array is the units value kept in the options, so the order must not change.
constexpr UINT kInsertUnitTexts[4] = {16261, 16262, 16263, 16264};
constexpr int kSplitTypeRadio = 1381, kSplitStartMeasureField = 1278, kSplitIntervalField = 1383,
              kSplitGapField = 1386, kSplitKeepLinkedBox = 2013;
constexpr int kUnlinkMethodRadio = 1440;
constexpr UINT kNotATime = 17562;

}  // namespace

void CTimeFieldDlg::ShowTime(LONGLONG fixedTicks) {
    SetDlgItemTextW(GetSafeHwnd(), kTimeField, FormatMbt(m_meters, fixedTicks).GetString());
}

// On text that is no time it tells the user, puts the focus back in the field and returns FALSE.
// The caller must then return without closing the dialog.
BOOL CTimeFieldDlg::ReadTime(LONGLONG* fixedTicks) {
    WCHAR buffer[64] = {};
    GetDlgItemTextW(GetSafeHwnd(), kTimeField, buffer, 64);
    if (ParseMbtText(m_meters, CString(buffer), fixedTicks)) return TRUE;
    AfxMessageBox(kNotATime, MB_ICONEXCLAMATION, kNotATime);
    SendMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(GetSafeHwnd(), kTimeField)), TRUE);
    return FALSE;
}

CInsertTimeDlg::CInsertTimeDlg(const CMeterMap* meters, InsertTimeOptions* options, CWnd* parent)
    : CTimeFieldDlg(503, meters, parent), m_options(options) {}

BOOL CInsertTimeDlg::OnInitDialog() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kInsertUnitsBox);
    for (UINT id : kInsertUnitTexts) {
        CString text;
        text.LoadString(id);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    // The exchange run in here selects the units row by index, so the rows have to be in the list
    // already. The time is not part of the exchange and is shown afterwards.
    const BOOL result = CDialog::OnInitDialog();
    ShowTime(m_options->at);
    return result;
}

void CInsertTimeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    int amount = m_options->amount, units = m_options->units;
    int boxes[4] = {m_options->eventsAndClips, m_options->markers, m_options->meters, m_options->tempos};
    DDX_Text(pDX, kInsertAmountField, amount);
    DDV_MinMaxInt(pDX, amount, 0, 2147483647);
    DDX_CBIndex(pDX, kInsertUnitsBox, units);
    DDX_Check(pDX, kInsertEventsBox, boxes[0]);
    DDX_Check(pDX, kInsertMarkersBox, boxes[1]);
    DDX_Check(pDX, kInsertMetersBox, boxes[2]);
    DDX_Check(pDX, kInsertTemposBox, boxes[3]);
    // When the dialog is being filled it ends here, so the options are written only on the way
    // back.
    if (!pDX->m_bSaveAndValidate) return;
    m_options->amount = amount;
    // No row chosen reads as -1 and is stored as 0, the first unit.
    m_options->units = units >= 0 && units <= 3 ? units : 0;
    m_options->eventsAndClips = boxes[0];
    m_options->markers = boxes[1];
    m_options->meters = boxes[2];
    m_options->tempos = boxes[3];
}

void CInsertTimeDlg::OnOK() {
    LONGLONG at = 0;
    // The time is parsed before the base class gathers the other fields, so a bad time keeps the
    // dialog open.
    if (!ReadTime(&at)) return;
    m_options->at = at;
    CDialog::OnOK();
}

CSplitClipsDlg::CSplitClipsDlg(const CMeterMap* meters, SplitClipsOptions* options, CWnd* parent)
    : CTimeFieldDlg(289, meters, parent), m_options(options) {}

BOOL CSplitClipsDlg::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    ShowTime(m_options->time);
    return result;
}

void CSplitClipsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // A stored type outside 0 to 3 is shown as 0, so that one of the radio buttons is set.
    int type = m_options->type >= 0 && m_options->type <= 3 ? m_options->type : 0;
    int start = m_options->startMeasure, interval = m_options->interval, gap = m_options->gapMeasures;
    int linked = m_options->keepLinked;
    // The id is that of the first button in the group, and the value is the position within the
    // group, counted from 0.
    DDX_Radio(pDX, kSplitTypeRadio, type);
    DDX_Text(pDX, kSplitStartMeasureField, start);
    // The three numbers are checked whichever type is chosen, so a field the type has no use for
    // must still hold at least 1.
    DDV_MinMaxInt(pDX, start, 1, 2147483647);
    DDX_Text(pDX, kSplitIntervalField, interval);
    DDV_MinMaxInt(pDX, interval, 1, 2147483647);
    DDX_Text(pDX, kSplitGapField, gap);
    DDV_MinMaxInt(pDX, gap, 1, 2147483647);
    DDX_Check(pDX, kSplitKeepLinkedBox, linked);
    if (!pDX->m_bSaveAndValidate) return;
    m_options->type = type >= 0 && type <= 3 ? type : 0;
    m_options->startMeasure = start;
    m_options->interval = interval;
    m_options->gapMeasures = gap;
    m_options->keepLinked = linked;
}

void CSplitClipsDlg::OnOK() {
    LONGLONG at = 0;
    // The field has to hold a valid time even for type 1, which then takes its time from the start
    // measure instead.
    if (!ReadTime(&at)) return;
    // Goes first because its exchange stores the type and start measure that are read below.
    CDialog::OnOK();
    if (m_options->type == 1) {
        // Without a meter map, measure 5 starts at 4 * 3840 = 15360 ticks. With one, the map's
        // answer for beat 1, tick 0 replaces this.
        LONG ticks = (m_options->startMeasure - 1) * 3840;
        if (m_meters) m_meters->MbtToTicks(&ticks, m_options->startMeasure, 1, 0);
        m_options->time = static_cast<LONGLONG>(ticks) << 16;
    } else {
        m_options->time = at;
    }
}

void CUnlinkClipsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Whatever is not 1 is treated as 0, both when shown and when stored.
    int method = *m_method == 1 ? 1 : 0;
    DDX_Radio(pDX, kUnlinkMethodRadio, method);
    if (pDX->m_bSaveAndValidate) *m_method = method == 1 ? 1 : 0;
}

namespace {

constexpr CControllerChoiceDlg::Boxes kShapeBoxes{1193, 1194, 1197, true, false};
constexpr CControllerChoiceDlg::Boxes kEnvelopeBoxes{2008, 1221, 1197, false, true};

}  // namespace

BOOL CControllerChoiceDlg::OnInitDialog() {
    HWND kinds = ::GetDlgItem(GetSafeHwnd(), m_boxes.kind);
    // The rows stand for the types 1 to 5 in this order, so a row index is the type less one.
    for (const char16_t* kind : {u"Pitch Wheel", u"Channel Aftertouch", u"Controller", u"RPN", u"NRPN"})
        ::SendMessageW(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    HWND channels = ::GetDlgItem(GetSafeHwnd(), m_boxes.channel);
    // This extra row moves the channels down by one: channel 1 is row 1 with it and row 0 without.
    if (m_boxes.everyChannel) ::SendMessageW(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"All"));
    for (int c = 1; c <= 16; ++c) {
        CString text;
        text.Format(u"%d", c);
        ::SendMessageW(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    return CDialog::OnInitDialog();
}

// Converts the stored type, number and channel to list rows and back. The three targets are
// written together at the end, after the checks, so a refused entry leaves them unchanged.
void CControllerChoiceDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    const int first = m_boxes.everyChannel ? 1 : 0;  // the index of channel 1
    int kind = std::clamp<int>(*m_type, 1, 5) - 1, number = *m_number;
    // With an "All" row, a stored -1 selects row 0 and a stored 9 selects row 10, which reads 10.
    // Without that row, 9 selects row 9, also reading 10, and a negative channel falls back to
    // channel 1.
    int channel = *m_channel < 0 && m_boxes.everyChannel ? 0 : std::clamp<int>(*m_channel, 0, 15) + first;
    DDX_CBIndex(pDX, m_boxes.kind, kind);
    DDX_Text(pDX, m_boxes.number, number);
    // The limit depends on the kind just read: 200 is refused for a controller and accepted for an
    // RPN.
    if (pDX->m_bSaveAndValidate) {
        kind = std::clamp(kind, 0, 4);
        // The wheel and aftertouch have no number; RPN and NRPN numbers are 14 bits.
        if (kind >= 2) DDV_MinMaxInt(pDX, number, 0, kind == 2 ? 127 : 16383);
    }
    // Comes after the number's check, because a DDV call lays a failure on the control exchanged
    // last.
    DDX_CBIndex(pDX, m_boxes.channel, channel);
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    *m_type = kind + 1;
    // For a kind without a number the stored one is kept under keepNumber and otherwise cleared.
    // The channel is then converted back: with an "All" row, row 10 stores 9, and row 0 or no
    // choice stores -1. Without it, no choice stores 0.
    if (kind >= 2) *m_number = number;
    else if (!m_boxes.keepNumber) *m_number = 0;
    *m_channel = m_boxes.everyChannel ? (channel < 1 || channel > 16 ? -1 : channel - 1) : std::clamp(channel, 0, 15);
}

CMidiToShapesDlg::CMidiToShapesDlg(LONG* type, LONG* number, LONG* channel, CWnd* parent)
    : CControllerChoiceDlg(2415, kShapeBoxes, type, number, channel, parent) {}

CMidiEnvelopeDlg::CMidiEnvelopeDlg(LONG* type, LONG* number, LONG* channel, LPCWSTR caption, CWnd* parent)
    : CControllerChoiceDlg(kTemplate, kEnvelopeBoxes, type, number, channel, parent), m_caption(caption) {}

BOOL CMidiEnvelopeDlg::OnInitDialog() {
    // An empty caption leaves the title as the dialog template has it.
    if (!m_caption.IsEmpty()) SetWindowText(m_caption);
    CControllerChoiceDlg::OnInitDialog();
    // The focus is set here: the kind first.
    if (CWnd* kind = GetDlgItem(m_boxes.kind)) GotoDlgCtrl(kind);
    return FALSE;
}

namespace {

constexpr int kFadeInField = 2325, kFadeOutField = 2326, kFadeInCurveBox = 1926, kFadeOutCurveBox = 1927,
              kAlterTimesBox = 1625, kAlterCurvesBox = 1626, kShiftToShowBox = 1633;
struct FadeCurveChoice {
    const char16_t* text;
    int value;
};
// The stored curve is the value, not the row, so rows can be reordered without changing what is
// kept.
constexpr FadeCurveChoice kFadeCurveChoices[] = {{u"Linear", 1}, {u"Slow", -2}, {u"Fast", 2}};

}  // namespace

BOOL CSelectionFadeDlg::OnInitDialog() {
    for (int box : {kFadeInCurveBox, kFadeOutCurveBox}) {
        const int stored = box == kFadeInCurveBox ? m_settings->fadeInCurve : m_settings->fadeOutCurve;
        HWND combo = ::GetDlgItem(GetSafeHwnd(), box);
        for (int i = 0; i < int(std::size(kFadeCurveChoices)); ++i) {
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFadeCurveChoices[i].text));
            // A stored -2 selects row 1, Slow. A value missing from the table selects nothing, and
            // the box then stays empty until the user picks a curve.
            if (kFadeCurveChoices[i].value == stored) ::SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
        }
    }
    return CDialog::OnInitDialog();
}

// Exchanges the two fade lengths and the three switches. The curve boxes take no part in filling,
// since OnInitDialog has already set them by value, and they are read directly at the end.
void CSelectionFadeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    int fadeIn = m_settings->fadeInMs, fadeOut = m_settings->fadeOutMs;
    int times = m_settings->alterExistingTimes ? 1 : 0, curves = m_settings->alterExistingCurves ? 1 : 0,
        shift = m_settings->shiftToShow ? 1 : 0;
    DDX_Text(pDX, kFadeInField, fadeIn);
    DDV_MinMaxInt(pDX, fadeIn, 0, 5000);
    DDX_Text(pDX, kFadeOutField, fadeOut);
    DDV_MinMaxInt(pDX, fadeOut, 0, 5000);
    DDX_Check(pDX, kAlterTimesBox, times);
    DDX_Check(pDX, kAlterCurvesBox, curves);
    DDX_Check(pDX, kShiftToShowBox, shift);
    // Past this point the entries are being saved and have passed their checks, so the settings
    // change together or not at all.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    m_settings->fadeInMs = fadeIn;
    m_settings->fadeOutMs = fadeOut;
    m_settings->alterExistingTimes = times ? TRUE : FALSE;
    m_settings->alterExistingCurves = curves ? TRUE : FALSE;
    m_settings->shiftToShow = shift ? TRUE : FALSE;
    // A box with nothing chosen leaves its curve as it was.
    for (int box : {kFadeInCurveBox, kFadeOutCurveBox}) {
        const LRESULT at = SendDlgItemMessageW(GetSafeHwnd(), box, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when no row is chosen, as happens with a stored curve that the
        // table does not list. Otherwise the row is turned back into its value: row 2, Fast,
        // stores 2.
        if (at < 0 || at >= LRESULT(std::size(kFadeCurveChoices))) continue;
        (box == kFadeInCurveBox ? m_settings->fadeInCurve : m_settings->fadeOutCurve) = kFadeCurveChoices[at].value;
    }
}
