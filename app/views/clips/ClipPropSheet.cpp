/*
 * Fills the pages of the clip property sheet, checks what is typed and records the outcome in the
 * one ClipPropEdits that the sheet owns. The clip page and the loop page hold a pointer to it, so
 * the sheet must outlive them. The clip page compares its controls with a copy taken at
 * construction and writes its results as it is left. The loop page stores each accepted value at
 * once and raises the loop flag as it is left. The audio files page just lists paths, and the
 * index of the last shown page outlives the sheet in a file-level variable.
 */
#include "app/views/clips/ClipPropSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/AppText.h"
#include "app/views/clips/ClipFxBinWnd.h"
#include "app/views/clips/ClipsView.h"
#include "platform/dshow/MediaType.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/mm/WaveFormat.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "video/media/WMProfiles.h"

namespace {

constexpr UINT kSheetCaption = 17454;
// Refuse formats the beats message with three integers and the two tempo messages with three
// doubles, so the placeholders in these strings must match.
constexpr UINT kBeatsRefused = 17572, kLoopTempoRefused = 17573, kLongStretchAsk = 17574,
               kStretchTempoRefused = 17575, kValueRange = 16204;
constexpr UINT kFileColumn = 17495, kFolderColumn = 17496, kBitsColumn = 17955;
constexpr UINT kInTrackTemplate = 691, kActionTemplate = 692, kAudioFilesTemplate = 904;

// Clip page items.
constexpr int kName = 1044, kStart = 1019, kLength = 1187, kLinked = 1188, kMute = 2283, kBinPlace = 2366;
// Loop page items.
constexpr int kLooping = 1990, kStretch = 1991, kTempo = 1992, kBeats = 1993, kPitchFollow = 1994,
              kReference = 1995, kFine = 1996, kTranspose = 2009, kFineLabel = 2221, kTempoLabel = 2225,
              kBeatsLabel = 2229, kReferenceLabel = 2230, kTransposeLabel = 2231;
// Audio files page items.
constexpr int kFileList = 2122, kFolderText = 1019;

// Both ends are allowed. Together with the tempo limits they bound the length of a loop: 256 beats
// at 8 per minute last 1920 seconds, and one beat at 1000 per minute lasts 0.06 seconds.
constexpr LONG kMinBeats = 1, kMaxBeats = 256;
constexpr double kMinTempo = 8.0, kMaxTempo = 1000.0;
// Above this length, ticking stretch by itself asks first; ticking looping does not ask.
constexpr double kLongClipSeconds = 64.0;

// Which page the sheet showed when it closed: 0 the clip page, 1 the loop page, 2 the audio files.
int g_lastPage = 0;

// Takes at most 511 characters, as the buffer also holds the terminator. Trimming makes a field of
// blanks count as empty, which the callers read as "left blank".
CString FieldText(HWND page, int id) {
    WCHAR buffer[512] = {};
    ::GetDlgItemTextW(page, id, buffer, 512);
    CString text(buffer);
    text.Trim();
    return text;
}

void SetItemText(HWND page, int id, const CString& text) { ::SetDlgItemTextW(page, id, text.GetString()); }

// The field shows a rounded value: a stored 123.4567 appears as 123.457. CheckTempo therefore
// compares texts made by this function, so that leaving an untouched field does not replace the
// finer stored value.
CString NumberText(double value) {
    CString text;
    text.Format(u"%.3f", value);
    return text;
}

CString WholeText(LONG value) {
    CString text;
    text.Format(u"%d", int(value));
    return text;
}

void Enable(HWND page, int id, BOOL on) { ::EnableWindow(::GetDlgItem(page, id), on); }

void Show(HWND page, int id, BOOL on) { ::ShowWindow(::GetDlgItem(page, id), on ? SW_SHOW : SW_HIDE); }

void Message(const CString& text, UINT style = MB_OK | MB_ICONEXCLAMATION) { AfxMessageBox(text.GetString(), style); }

// 96000 samples at 48000 per second give 2.0. A missing sample rate gives 0, which CheckBeats
// takes as "no length to derive a tempo from".
double ClipSeconds(const ClipPropValues& v) {
    return v.sampleRate > 0 ? double(v.lengthSamples) / v.sampleRate : 0.0;
}

// The clip's file's bits per sample, "??" when its format cannot be read.
CString BitsText(const CString& path) {
    AM_MEDIA_TYPE type{};
    if (FAILED(GetMediaStreamType(path.GetString(), MEDIATYPE_Audio, &type))) return CString(u"??");
    CString text(u"??");
    // The required size is the structure without its trailing cbSize word, because a plain PCM
    // format block may end there. The bits per sample lie just before that word.
    if (type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD))
        text = WholeText(LONG(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wBitsPerSample));
    // The format block belongs to this function once the call above has succeeded, so it is
    // released on both outcomes of the size check, after the number has been turned into text.
    FreeMediaType(type);
    return text;
}

}  // namespace

UINT ClipLoopRangeFault(LONG beats, double tempo, BOOL withBeats) {
    if (withBeats && (beats < kMinBeats || beats > kMaxBeats)) return kBeatsRefused;
    // Written as a negated range so that a tempo that is not a number is refused too; every
    // comparison with it is false.
    if (!(tempo >= kMinTempo && tempo <= kMaxTempo)) return withBeats ? kLoopTempoRefused : kStretchTempoRefused;
    return 0;
}

// Leaves value untouched on failure; CheckPitch relies on that to keep the stored pitch. The
// syntax is that of strtod, so "1e2" is read as 100.
BOOL ParseClipPropNumber(const CString& text, double* value) {
    const std::string bytes = Utf16ToUtf8(std::u16string_view(text.GetString(), size_t(text.GetLength())));
    if (bytes.empty()) return FALSE;
    char* end = nullptr;
    const double v = std::strtod(bytes.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Refuses a text where nothing was converted, one with anything but blanks left over, such as
    // "12x", and one that overflows to infinity, such as "1e400".
    if (!end || end == bytes.c_str() || *end != '\0' || !std::isfinite(v)) return FALSE;
    *value = v;
    return TRUE;
}

// ---- The clip page ------------------------------------------------------------------------------

CClipPropPageInTrack::CClipPropPageInTrack(ClipPropEdits* edits, CFenwirthDoc* doc, CStream* binClip,
                                           CClipsView* view)
    : CGenPropertyPage(kInTrackTemplate), m_edits(edits), m_initial(edits->values), m_doc(doc),
      m_binClip(binClip), m_view(view) {}

// Defined here rather than in the header because destroying the unique_ptr needs the full
// CClipFxBinWnd type, which the header just forward-declares.
CClipPropPageInTrack::~CClipPropPageInTrack() = default;

BOOL CClipPropPageInTrack::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    HWND page = GetSafeHwnd();
    const ClipPropValues& v = m_initial;
    // Several clips: what they do not share is shown blank.
    SetItemText(page, kName, v.sameName ? v.name : CString());
    SetItemText(page, kStart, v.sameStart ? WholeText(v.startTicks) : CString());
    SetItemText(page, kLength, v.sameLength ? WholeText(v.lengthTicks) : CString());
    // With differing starts the field is blank and disabled, and OnKillActive then skips it, so
    // the start flag stays FALSE.
    Enable(page, kStart, v.sameStart);
    SetItemText(page, kLinked, WholeText(v.linkedCount));
    Enable(page, kLinked, v.single);
    HWND mute = ::GetDlgItem(page, kMute);
    // The three-state style has to be set before the indeterminate mark, which a two-state box
    // cannot show.
    if (v.mutedDiffers) {
        ::SendMessageW(mute, BM_SETSTYLE, BS_AUTO3STATE | WS_TABSTOP, TRUE);
        ::SendMessageW(mute, BM_SETCHECK, BST_INDETERMINATE, 0);
    } else {
        ::SendMessageW(mute, BM_SETCHECK, v.muted ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // The clip's effects bin where the template keeps room for it; its edits act at once and stay
    // out of the undo history whichever button closes the sheet.
    if (m_binClip && m_doc) {
        // The hidden placeholder supplies the rectangle. Its screen coordinates are mapped to the
        // page's own before the bin is created there as a child.
        HWND place = ::GetDlgItem(page, kBinPlace);
        RECT band{};
        if (place) {
            ::GetWindowRect(place, &band);
            ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&band), 2);
            ::ShowWindow(place, SW_HIDE);
            m_bin = std::make_unique<CClipFxBinWnd>(m_doc, m_binClip);
            // When the bin cannot be created it is dropped, and the page opens without it.
            if (!m_bin->CreateEmbedded(this, band, m_view)) m_bin.reset();
        }
    }
    return result;
}

BOOL CClipPropPageInTrack::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kMute && HIWORD(wParam) == BN_CLICKED) {
        // A click leaves the undecided state behind: the box has two states from then on.
        HWND mute = ::GetDlgItem(GetSafeHwnd(), kMute);
        // Applies to the first click on an undecided box, which leaves it checked. Later clicks
        // toggle it through the automatic two-state style.
        if (m_initial.mutedDiffers && !m_muteClicked) {
            ::SendMessageW(mute, BM_SETSTYLE, BS_AUTOCHECKBOX | WS_TABSTOP, TRUE);
            ::SendMessageW(mute, BM_SETCHECK, BST_CHECKED, 0);
        }
        // Lets OnKillActive tell a state the user chose from one the box started with.
        m_muteClicked = TRUE;
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// A whole number of the page; blank keeps the clips' own values. FALSE, with the message shown,
// for a text that is no number in minimum..2147483647.
BOOL CClipPropPageInTrack::TakeNumber(int id, LONG initial, BOOL same, LONG minimum, LONG* out, BOOL* changed) {
    // The caller seeds out with the initial value, so an accepted blank leaves it valid. A number
    // typed over differing values counts as changed even when it equals initial, since it makes
    // the clips agree.
    HWND page = GetSafeHwnd();
    const CString text = FieldText(page, id);
    *changed = FALSE;
    // A blank is accepted just for values that differ between the clips; for a shared value it
    // falls through and is refused as no number.
    if (text.IsEmpty() && !same) return TRUE;
    double value = 0;
    // The range is tested on the double, before the conversion to LONG, because converting a value
    // out of range is undefined. "12.0" passes, "12.5" does not.
    if (!ParseClipPropNumber(text, &value) || value != std::floor(value) || value < minimum || value > 2147483647.0) {
        CString format, message;
        format.LoadString(kValueRange);
        message.Format(format.GetString(), WholeText(minimum).GetString(), u"2147483647");
        Message(message);
        ::SetFocus(::GetDlgItem(page, id));
        return FALSE;
    }
    *out = LONG(value);
    *changed = *out != initial || !same;
    return TRUE;
}

// Both numbers are read into locals first, so a refusal leaves the shared edits as they were and
// keeps the page active. Each flag is worked out against m_initial every time the page is left:
// changing a length from 480 to 960 and later back to 480 clears its flag again.
BOOL CClipPropPageInTrack::OnKillActive() {
    if (!CGenPropertyPage::OnKillActive()) return FALSE;
    HWND page = GetSafeHwnd();
    ClipPropEdits& e = *m_edits;
    LONG start = m_initial.startTicks, length = m_initial.lengthTicks;
    BOOL startChanged = FALSE, lengthChanged = FALSE;
    if (::IsWindowEnabled(::GetDlgItem(page, kStart)) &&
        !TakeNumber(kStart, m_initial.startTicks, m_initial.sameStart, 0, &start, &startChanged))
        return FALSE;
    // The smallest length is 1 tick, while a start may be 0.
    if (!TakeNumber(kLength, m_initial.lengthTicks, m_initial.sameLength, 1, &length, &lengthChanged)) return FALSE;
    e.values.startTicks = start;
    e.start = startChanged;
    e.values.lengthTicks = length;
    e.length = lengthChanged;
    // With several clips a blank name keeps each clip's own.
    const CString name = FieldText(page, kName);
    e.values.name = name;
    // The condition groups as (single or sameName). A single clip or a shared name can thus be
    // cleared to an empty one, while for differing names an empty field means no change.
    e.name = m_initial.single || m_initial.sameName ? name != m_initial.name : !name.IsEmpty();
    const LRESULT mute = ::SendMessageW(::GetDlgItem(page, kMute), BM_GETCHECK, 0, 0);
    e.values.muted = mute == BST_CHECKED;
    // An undecided box changes nothing. For clips that differ, a click is what counts, since there
    // is no common state to compare with; otherwise the new state must differ from the old.
    e.mute = mute != BST_INDETERMINATE && (m_initial.mutedDiffers ? m_muteClicked : e.values.muted != m_initial.muted);
    return TRUE;
}

// ---- The loop page ------------------------------------------------------------------------------

CClipPropPageAction::CClipPropPageAction(ClipPropEdits* edits, BOOL hideTempoGroup)
    : CGenPropertyPage(kActionTemplate), m_edits(edits), m_hideTempo(hideTempoGroup) {
    // The stored ratio is one number, while the page edits semitones and cents apart. CheckPitch
    // joins them into a ratio again.
    SplitPitchRatio(edits->values.pitchRatio, &m_semitones, &m_cents);
}

BOOL CClipPropPageAction::Checked(int id) const {
    return ::IsDlgButtonChecked(GetSafeHwnd(), id) == BST_CHECKED ? TRUE : FALSE;
}

void CClipPropPageAction::Check(int id, BOOL on) { ::CheckDlgButton(GetSafeHwnd(), id, on ? BST_CHECKED : BST_UNCHECKED); }

BOOL CClipPropPageAction::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    HWND combo = ::GetDlgItem(GetSafeHwnd(), kReference);
    // The list position is the stored reference, 0 for C to 11 for B, so the order of these names
    // must not change.
    for (const char16_t* note : {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"})
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(note));
    // The values come first because UpdateControls reads the check boxes they set.
    ShowValues();
    UpdateControls();
    return result;
}

// Also serves to undo a refused entry, by writing the stored values over whatever was typed.
void CClipPropPageAction::ShowValues() {
    HWND page = GetSafeHwnd();
    const ClipPropValues& v = m_edits->values;
    Check(kLooping, v.looping);
    // Looping implies stretching, so the stretch box is ticked for a looping clip whatever its own
    // flag says.
    Check(kStretch, v.stretch || v.looping);
    Check(kPitchFollow, v.pitchFollow);
    SetItemText(page, kBeats, WholeText(v.beats));
    SetItemText(page, kTempo, NumberText(v.tempo));
    SetItemText(page, kTranspose, WholeText(m_semitones));
    SetItemText(page, kFine, NumberText(m_cents));
    ::SendMessageW(::GetDlgItem(page, kReference), CB_SETCURSEL, WPARAM(std::clamp<LONG>(v.reference, 0, 11)), 0);
}

// Works from the boxes as they stand on the page, not from the stored values, so it must run after
// every programmatic tick.
void CClipPropPageAction::UpdateControls() {
    HWND page = GetSafeHwnd();
    const BOOL looping = Checked(kLooping), stretch = Checked(kStretch), follow = Checked(kPitchFollow);
    Enable(page, kReferenceLabel, follow);
    Enable(page, kReference, follow);
    // Looping and plain stretching lock each other out: with stretch alone ticked, looping is
    // disabled and the tempo can be typed; with looping ticked, stretch is disabled, the beats can
    // be typed and the tempo follows from them.
    Enable(page, kLooping, !(stretch && !looping));
    Enable(page, kBeatsLabel, looping);
    Enable(page, kBeats, looping);
    Enable(page, kPitchFollow, stretch);
    Enable(page, kTransposeLabel, stretch);
    Enable(page, kTranspose, stretch);
    if (!m_hideTempo) {
        Enable(page, kStretch, !looping);
        Enable(page, kTempo, stretch && !looping);
        Enable(page, kFine, stretch);
        Enable(page, kFineLabel, TRUE);
        Enable(page, kTempoLabel, TRUE);
    }
    for (int id : {kStretch, kTempo, kTempoLabel, kFine, kFineLabel}) {
        Show(page, id, !m_hideTempo);
        // Hiding a control does not stop its keyboard mnemonic from reaching it, so the hidden
        // ones are disabled as well.
        if (m_hideTempo) Enable(page, id, FALSE);
    }
}

BOOL CClipPropPageAction::OnSetActive() {
    const BOOL result = CGenPropertyPage::OnSetActive();
    UpdateControls();
    return result;
}

void CClipPropPageAction::Refuse(UINT message, LONG beats, double tempo) {
    // Opening the message moves the focus, which can send an edit's focus loss back into the
    // checks while this call is still running. The flag keeps a second message from opening on top
    // of the first.
    if (m_refusing) return;
    m_refusing = TRUE;
    CString format, text;
    format.LoadString(message);
    if (message == kBeatsRefused)
        text.Format(format.GetString(), unsigned(beats), int(kMinBeats), int(kMaxBeats));
    else
        text.Format(format.GetString(), tempo, kMinTempo, kMaxTempo);
    Message(text);
    m_refusing = FALSE;
}

BOOL CClipPropPageAction::CheckBeats() {
    HWND page = GetSafeHwnd();
    ClipPropValues& v = m_edits->values;
    const CString text = FieldText(page, kBeats);
    // An unchanged text ends the check here, so leaving the field alone does not recompute the
    // tempo or mark the page as modified.
    if (text == WholeText(v.beats)) return TRUE;
    double typed = 0;
    // The bound of 1e9 keeps the conversion to LONG in range. Anything that is not such a whole
    // number becomes 0 beats, which the range check then refuses.
    const BOOL number = ParseClipPropNumber(text, &typed) && typed == std::floor(typed) && std::fabs(typed) < 1e9;
    const LONG beats = number ? LONG(typed) : 0;
    const double seconds = ClipSeconds(v);
    // Beats divided by minutes: 8 beats over a clip of 4 seconds give 120. With no known length
    // the stored tempo is kept.
    const double tempo = seconds > 0 ? double(beats) / (seconds / 60.0) : v.tempo;
    if (const UINT fault = ClipLoopRangeFault(beats, tempo, TRUE)) {
        // The stored values back first: the message takes the focus, and the edit's focus loss
        // must then find nothing more to refuse.
        ShowValues();
        Refuse(fault, beats, tempo);
        return FALSE;
    }
    v.beats = beats;
    v.tempo = tempo;
    // The tempo field must follow the new stored tempo, or CheckTempo would take its old text for
    // a typed value.
    SetItemText(page, kTempo, NumberText(tempo));
    m_modified = TRUE;
    return TRUE;
}

BOOL CClipPropPageAction::CheckTempo() {
    HWND page = GetSafeHwnd();
    ClipPropValues& v = m_edits->values;
    const CString text = FieldText(page, kTempo);
    if (text == NumberText(v.tempo)) return TRUE;
    double tempo = 0;
    // An unreadable text becomes 0, which lies below the smallest tempo and is refused by the same
    // path as a number out of range.
    if (!ParseClipPropNumber(text, &tempo)) tempo = 0;
    if (const UINT fault = ClipLoopRangeFault(v.beats, tempo, FALSE)) {
        ShowValues();
        Refuse(fault, v.beats, tempo);
        return FALSE;
    }
    v.tempo = tempo;
    m_modified = TRUE;
    return TRUE;
}

// Unlike the other two checks this one refuses nothing: numbers out of range are clamped, and a
// text that is no number keeps the stored value. A transpose of 30 becomes 24, and a fine value of
// -80 becomes -50.
void CClipPropPageAction::CheckPitch() {
    HWND page = GetSafeHwnd();
    ClipPropValues& v = m_edits->values;
    double semitones = m_semitones, cents = m_cents;
    if (ParseClipPropNumber(FieldText(page, kTranspose), &semitones)) semitones = std::clamp(std::round(semitones), -24.0, 24.0);
    if (ParseClipPropNumber(FieldText(page, kFine), &cents)) cents = std::clamp(cents, -50.0, 50.0);
    if (LONG(semitones) != m_semitones || cents != m_cents) {
        m_semitones = LONG(semitones);
        m_cents = cents;
        // Twelve semitones double the ratio and 100 cents make one semitone: 12 and 0 give 2.0,
        // -12 and 0 give 0.5.
        v.pitchRatio = std::pow(2.0, (semitones + cents / 100.0) / 12.0);
        m_modified = TRUE;
    }
    const LONG reference = LONG(::SendMessageW(::GetDlgItem(page, kReference), CB_GETCURSEL, 0, 0));
    // The combo answers -1 when nothing is selected, and the stored reference then stays.
    if (reference >= 0 && reference != v.reference) {
        v.reference = reference;
        m_modified = TRUE;
    }
}

BOOL CClipPropPageAction::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    ClipPropValues& v = m_edits->values;
    if (code == BN_CLICKED && id == kLooping) {
        if (Checked(kLooping)) {
            LONG beats = 1;
            double tempo = 120.0;
            ClipLoopDefaults(v.lengthSamples, v.sampleRate, &beats, &tempo);
            // The proposed values are checked in locals, so a refusal just unticks the box and
            // leaves the stored values alone. Setting the tick from code sends no click, so this
            // branch is not entered again.
            if (const UINT fault = ClipLoopRangeFault(beats, tempo, TRUE)) {
                Check(kLooping, FALSE);
                Refuse(fault, beats, tempo);
                UpdateControls();
                return TRUE;
            }
            v.beats = beats;
            v.tempo = tempo;
            v.looping = v.stretch = TRUE;
            Check(kStretch, TRUE);
            SetItemText(GetSafeHwnd(), kBeats, WholeText(beats));
            SetItemText(GetSafeHwnd(), kTempo, NumberText(tempo));
        } else {
            // Pitch following depends on stretching, so it is cleared along with it.
            v.looping = v.stretch = v.pitchFollow = FALSE;
            Check(kStretch, FALSE);
            Check(kPitchFollow, FALSE);
        }
        m_modified = TRUE;
        UpdateControls();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kStretch) {
        if (Checked(kStretch)) {
            const double seconds = ClipSeconds(v);
            LONG beats = v.beats;
            double tempo = v.tempo;
            ClipLoopDefaults(v.lengthSamples, v.sampleRate, &beats, &tempo);
            // Answering anything but yes takes the tick back before a value is stored or the page
            // marked as modified.
            if (seconds > kLongClipSeconds &&
                AfxMessageBox(LoadAppText(kLongStretchAsk).GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
                Check(kStretch, FALSE);
                UpdateControls();
                return TRUE;
            }
            // Plain stretching has no beat limit, so just the tempo is checked, and the beats
            // found here are not stored.
            if (const UINT fault = ClipLoopRangeFault(beats, tempo, FALSE)) {
                Check(kStretch, FALSE);
                Refuse(fault, beats, tempo);
                UpdateControls();
                return TRUE;
            }
            v.tempo = tempo;
            v.stretch = TRUE;
            v.looping = FALSE;
            SetItemText(GetSafeHwnd(), kTempo, NumberText(tempo));
        } else {
            v.stretch = v.pitchFollow = FALSE;
            Check(kPitchFollow, FALSE);
        }
        m_modified = TRUE;
        UpdateControls();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kPitchFollow) {
        v.pitchFollow = Checked(kPitchFollow);
        m_modified = TRUE;
        UpdateControls();
        return TRUE;
    }
    if (code == EN_KILLFOCUS && id == kBeats) {
        // The result can be ignored here: on a refusal the stored values are already back in the
        // controls. OnKillActive does use it, to keep the page open.
        CheckBeats();
        return TRUE;
    }
    if (code == EN_KILLFOCUS && id == kTempo) {
        CheckTempo();
        return TRUE;
    }
    if ((code == EN_KILLFOCUS && (id == kTranspose || id == kFine)) || (code == CBN_SELCHANGE && id == kReference)) {
        CheckPitch();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

BOOL CClipPropPageAction::OnKillActive() {
    // Enter or another page: the checks the edits make when they lose the focus, first.
    if (!CheckBeats() || !CheckTempo()) return FALSE;
    CheckPitch();
    if (!CGenPropertyPage::OnKillActive()) return FALSE;
    // Set after the base class has agreed to leave the page. m_modified is not cleared, so a later
    // visit without changes keeps the flag raised.
    m_edits->loop = m_modified;
    return TRUE;
}

// The checks have written accepted values into the shared edits by now, and leaving the page
// earlier may have raised the loop flag. Cancelling does not restore those values; it withdraws
// the flag that says to apply them.
void CClipPropPageAction::OnReset() {
    m_modified = FALSE;
    m_edits->loop = FALSE;
    CGenPropertyPage::OnReset();
}

// ---- The audio files page -----------------------------------------------------------------------

CClipPropPageAudioFiles::CClipPropPageAudioFiles(std::vector<CString> files, CString projectAudioFolder)
    : CGenPropertyPage(kAudioFilesTemplate), m_files(std::move(files)), m_projectFolder(std::move(projectAudioFolder)) {}

BOOL CClipPropPageAudioFiles::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    HWND page = GetSafeHwnd();
    HWND list = ::GetDlgItem(page, kFileList);
    if (!m_projectFolder.IsEmpty()) SetItemText(page, kFolderText, m_projectFolder);
    RECT client{};
    ::GetClientRect(list, &client);
    // Room for a vertical scroll bar is taken off first. A client width of 417 with a bar of 17
    // gives 200 for the name and folder columns and 100 for the bits.
    const int width = (client.right - client.left - GetSystemMetrics(SM_CXVSCROLL)) / 2;
    int index = 0;
    for (UINT id : {kFileColumn, kBitsColumn, kFolderColumn}) {
        CString text;
        text.LoadString(id);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = id == kBitsColumn ? width / 2 : width;
        column.pszText = const_cast<LPWSTR>(text.GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index++), reinterpret_cast<LPARAM>(&column));
    }
    int row = 0;
    for (const CString& path : m_files) {
        const std::u16string full(path.GetString(), size_t(path.GetLength()));
        // Either separator counts, and the last one splits the path: "audio/take.wav" gives
        // "take.wav" and "audio". A path without one is all name, with an empty folder.
        const size_t slash = full.find_last_of(u"/\\");
        const CString name(slash == std::u16string::npos ? full.c_str() : full.c_str() + slash + 1);
        const CString folder(slash == std::u16string::npos ? u"" : full.substr(0, slash).c_str());
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(name.GetString());
        // The list answers with the position it really used, and the other cells are written to
        // that one. A failed insertion skips the file without using up a row number.
        const int at = int(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (at < 0) continue;
        const CString bits = BitsText(path);
        // The order must match the inserted columns: bits are subitem 1, the folder is subitem 2.
        const CString* cells[] = {&bits, &folder};
        for (int sub = 1; sub <= 2; ++sub) {
            LVITEMW cell{};
            cell.iSubItem = sub;
            cell.pszText = const_cast<LPWSTR>(cells[sub - 1]->GetString());
            ::SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&cell));
        }
        ++row;
    }
    return result;
}

// ---- The sheet ----------------------------------------------------------------------------------

CClipPropSheet::CClipPropSheet(const ClipPropValues& values, CFenwirthDoc* doc, CStream* binClip, CClipsView* view,
                               std::vector<CString> files, CString projectAudioFolder)
    : CGenPropertySheet(LoadAppText(kSheetCaption).GetString(), view) {
    // Must come before the pages are made: their constructors read the values, one to copy them
    // and the other to split the pitch ratio.
    m_edits.values = values;
    m_inTrack = std::make_unique<CClipPropPageInTrack>(&m_edits, doc, binClip, view);
    // The base sheet gets a plain pointer; the page stays owned by the unique_ptr member.
    AddPage(m_inTrack.get());
    // Several clips share the clip page alone; a single clip that cannot loop keeps the loop page
    // without its tempo group, and only a single audio clip that can loop lists its files.
    if (values.single) {
        m_action = std::make_unique<CClipPropPageAction>(&m_edits, !values.loopAllowed);
        AddPage(m_action.get());
        if (values.audio && values.loopAllowed) {
            m_files = std::make_unique<CClipPropPageAudioFiles>(std::move(files), std::move(projectAudioFolder));
            AddPage(m_files.get());
        }
    }
    // Pages are added in a fixed order, so their count tells which kinds exist. A remembered index
    // of 2 opens the audio files page in a sheet of three, but the clip page in a sheet of two.
    const int kinds = m_files ? 3 : m_action ? 2 : 1;
    m_psh.nStartPage = UINT(g_lastPage < kinds ? g_lastPage : 0);
}

CClipPropSheet::~CClipPropSheet() {
    // The pages are members and go before the base sheet, which would still reach them.
    for (int i = GetPageCount() - 1; i >= 0; --i) RemovePage(i);
}

INT_PTR CClipPropSheet::DoModal() {
    // A result other than OK or Cancel leaves the remembered page alone, and a negative active
    // index is stored as 0.
    const INT_PTR result = CGenPropertySheet::DoModal();
    // The pages stand in their fixed order, so the index is the page's kind.
    if (result == IDOK || result == IDCANCEL) g_lastPage = std::max(0, GetActiveIndex());
    return result;
}

// Gives the index as stored, without regard to the pages a new sheet will have; the constructor
// does the falling back.
int CClipPropSheet::RememberedPage() { return g_lastPage; }
