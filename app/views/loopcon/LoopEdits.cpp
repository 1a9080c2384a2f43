/*
 * Turns typed field values and commands into loop edits on one clip. Each setter first looks up
 * the loop, then compares and range-checks the value, and fills only the LoopRemixParams fields
 * its mode needs. Everything that passes goes through Issue, the one place where the command runs
 * and the document is marked changed. Since Issue uses m_doc unchecked, a new edit must pass
 * HasContent or HasLoop before calling it.
 */
#include "app/views/loopcon/LoopEdits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/documents/FenwirthDoc.h"
#include "commands/edit/LoopRemix.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/TimeInterfaces.h"
#include "model/XTime.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace loopedit {

namespace {

// String resource ids. kBeatsOutOfRange is formatted with three ints (value, lowest, highest) and
// kTempoOutOfRange with two doubles, so the placeholders in those texts must match; the other two
// are shown as they are.
constexpr UINT kBeatsOutOfRange = 17437, kTempoFromBeatsOutOfRange = 17438, kLongClipQuestion = 17439,
               kTempoOutOfRange = 17442;
// The formats here each receive one double; kSilentGain is used without formatting.
constexpr UINT kGainFormat = 17770, kSilentGain = 17773, kPanLeftFormat = 17771, kPanRightFormat = 17774,
               kPanCentreFormat = 17775;
constexpr LONG kHintLoopContent = 15;
constexpr LONG kMaxSliceGrid = 7, kMaxSensitivity = 100;
constexpr LONG kLongClipSeconds = 65;

// Returns a temporary: the pointer from Resource(id).GetString() lasts until the end of the full
// expression, long enough for a Format call but not for storing.
CString Resource(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// Characters outside ASCII become 0x7F, which is neither a digit, sign, point nor blank, so
// ParseNumber rejects them instead of reading a truncated character as a digit.
std::string Narrow(const CString& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetString()[i];
        out += c < 128 ? char(c) : '\x7F';
    }
    return out;
}

// Both ends are included. A NaN fails both comparisons, so callers that refuse on a false result
// refuse NaN too.
bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Whole seconds of the clip's content at the project's rate; 0 when unknown.
LONGLONG ClipSeconds(CStream* clip) {
    CXTime start, end;
    clip->GetContentStart(&start);
    clip->GetContentEnd(&end, 0, FALSE);
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    const LONG rate = conv ? LONG(conv->GetSampleRate()) : 0;
    // The division drops the fraction: at 48000 Hz, 3,119,999 samples give 64, and one sample more
    // gives 65.
    return rate > 0 ? (end.GetSamples() - start.GetSamples()) / rate : 0;
}

}  // namespace

BOOL ParseNumber(const CString& text, double* out) {
    const std::string s = Narrow(text);
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Only digits, a sign and a point start a number: strtod would also take "nan", "inf" and
    // hexadecimal forms.
    for (const char* p = begin; *p && *p != ' ' && *p != '\t'; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.' && *p != '-' && *p != '+' && *p != 'e' && *p != 'E')
            return FALSE;
    char* end = nullptr;
    // strtod leaves errno alone on success, so an older ERANGE would make a good number fail.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Empty text or a lone sign leaves end at begin; "1e400" overflows and sets ERANGE.
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return FALSE;
    while (*end == ' ' || *end == '\t') ++end;
    // Text after the blanks fails the whole input: "1.5 dB" stops at the d. *out is written only
    // on success.
    if (*end) return FALSE;
    if (out) *out = v;
    return TRUE;
}

// Accepts a whole value in any form ParseNumber reads: "2.0" gives 2 and "1e3" gives 1000, while
// "2.5" fails. The range is checked before the cast because converting a double that does not fit
// a LONG is undefined.
BOOL ParseInteger(const CString& text, LONG* out) {
    double v = 0;
    if (!ParseNumber(text, &v) || v != std::floor(v) || !InRange(v, -2147483647.0, 2147483647.0)) return FALSE;
    if (out) *out = LONG(v);
    return TRUE;
}

// A factor of 2.0 shows about 6.02 and 0.5 about -6.02. Zero takes the other branch because its
// logarithm has no finite value.
CString GainText(float gain) {
    CString text;
    if (gain > 0) text.Format(Resource(kGainFormat).GetString(), 20.0 * std::log10(double(gain)));
    else text = Resource(kSilentGain);
    return text;
}

// Maps 0..1 to -100..100 and shows the distance without a sign, since the chosen format tells the
// side: 0.25 gives 50 on the left, 0.75 gives 50 on the right.
CString PanText(float pan) {
    CString text;
    if (pan < 0.5f) text.Format(Resource(kPanLeftFormat).GetString(), std::fabs(double(pan) * 200.0 - 100.0));
    else if (pan > 0.5f) text.Format(Resource(kPanRightFormat).GetString(), double(pan) * 200.0 - 100.0);
    else text.Format(Resource(kPanCentreFormat).GetString(), double(pan));
    return text;
}

// -6 dB gives 10^-0.3, about 0.501. There is no upper limit here; SetSliceGain refuses factors
// above kGainCeiling.
float GainFromDecibels(double db) { return db <= -100.0 ? 0.0f : float(std::pow(10.0, db * 0.05)); }

// -50 percent becomes -0.25 + 0.5 = 0.25; the inverse of the scale in PanText.
float PanFromPercent(double percent) { return float(std::clamp(percent, -100.0, 100.0) * 0.005 + 0.5); }

// A remix object that is not looping counts as no loop, which sends the toggles down their
// switch-on path.
CStreamLoopRemix* CLoopEdits::Loop() const {
    CStreamLoopRemix* loop = m_clip ? m_clip->FindLoopRemix() : nullptr;
    return loop && loop->IsLooping() ? loop : nullptr;
}

BOOL CLoopEdits::HasContent() const { return m_doc && m_clip && m_clip->GetEventCount() > 0 ? TRUE : FALSE; }

BOOL CLoopEdits::HasLoop() const { return HasContent() && Loop() ? TRUE : FALSE; }

void CLoopEdits::Tell(const CString& text) const { AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION); }

// Selection, modified flag and view update follow only a successful Perform, so a refused command
// leaves all three untouched.
Result CLoopEdits::Issue(LONG mode, const LoopRemixParams& params) {
    CTrkEvtSelection* selection = m_doc->GetSelection();
    if (!selection || !CCmdLoopRemix::Perform(selection, m_doc->GetUndoHistory(), m_clip, mode, params))
        return Result::Refused;
    if (!selection->IsStreamSelected(m_clip)) selection->SelectStream(m_clip);
    m_doc->SetModifiedFlag(TRUE);
    m_doc->NotifyViews(nullptr, kHintLoopContent, 0);
    return Result::Issued;
}

// Sets the beats and the tempo that follows from them in one edit, as the audio length stays
// fixed. The stored count is compared first, so entering it again brings up no message.
Result CLoopEdits::SetBeatCount(LONG beats) {
    CStreamLoopRemix* loop = Loop();
    // A negative count wraps to a large DWORD, differs from the stored one and goes on to the
    // range check.
    if (!HasLoop() || DWORD(beats) == loop->GetBeats()) return Result::Unchanged;
    CString text;
    if (!InRange(beats, kMinBeats, kMaxBeats)) {
        text.Format(Resource(kBeatsOutOfRange).GetString(), int(beats), int(kMinBeats), int(kMaxBeats));
        Tell(text);
        return Result::Refused;
    }
    const double samples = double(loop->GetContentSamples(loop->IsBeatMode())), rate = double(loop->GetSampleRate());
    // Beats divided by minutes: 192000 samples at 48000 Hz last 4 seconds, so 8 beats give 120. An
    // unknown length or rate gives 0, which is below kMinTempo and is refused.
    const double tempo = samples > 0 && rate > 0 ? beats / ((samples / rate) / 60.0) : 0.0;
    if (!InRange(tempo, kMinTempo, kMaxTempo)) {
        Tell(Resource(kTempoFromBeatsOutOfRange));
        return Result::Refused;
    }
    LoopRemixParams p;
    p.beats = beats;
    p.tempo = tempo;
    return Issue(kSetLoopBeats, p);
}

Result CLoopEdits::SetTempo(double tempo) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop() || tempo == loop->GetSourceTempo()) return Result::Unchanged;
    if (!InRange(tempo, kMinTempo, kMaxTempo)) {
        CString text;
        text.Format(Resource(kTempoOutOfRange).GetString(), kMinTempo, kMaxTempo);
        Tell(text);
        return Result::Refused;
    }
    LoopRemixParams p;
    p.tempo = tempo;
    return Issue(kSetLoopTempo, p);
}

// Joins semitones and cents into a single pitch ratio. Out-of-range values are refused without a
// message.
Result CLoopEdits::SetTranspose(LONG semitones, double cents) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop()) return Result::Unchanged;
    if (!InRange(semitones, -kMaxSemitones, kMaxSemitones) || !InRange(cents, -kMaxCents, kMaxCents)) return Result::Refused;
    // The cents are compared with a tolerance, so a difference below 0.005 does not add an undo
    // step.
    if (semitones == loop->GetSemitones() && std::fabs(cents - loop->GetCents()) < 0.005) return Result::Unchanged;
    LoopRemixParams p;
    // 12 semitones and 0 cents give 2.0. The clamp matters at the ends: 24 semitones and 50 cents
    // give about 4.12, which becomes 4.0.
    p.pitchRatio = std::clamp(std::pow(2.0, semitones / 12.0) * std::pow(2.0, cents / 1200.0), kMinPitchRatio, kMaxPitchRatio);
    return Issue(kSetLoopPitch, p);
}

// The note is one of twelve, 0 to 11, and travels in the loopOption field.
Result CLoopEdits::SetRootNote(LONG note) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop()) return Result::Unchanged;
    if (!InRange(note, 0, 11)) return Result::Refused;
    if (DWORD(note) == loop->GetRootNote()) return Result::Unchanged;
    LoopRemixParams p;
    p.loopOption = note;
    return Issue(kSetLoopOption, p);
}

// Grid and sensitivity go out together: if either differs, both are sent, and one bad value
// refuses the pair.
Result CLoopEdits::SetSlicing(LONG grid, LONG sensitivity) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop()) return Result::Unchanged;
    if (!InRange(grid, 0, kMaxSliceGrid) || !InRange(sensitivity, 0, kMaxSensitivity)) return Result::Refused;
    if (DWORD(grid) == loop->GetSliceResolution() && DWORD(sensitivity) == loop->GetTransientSensitivity())
        return Result::Unchanged;
    LoopRemixParams p;
    p.slicingMode = grid;
    p.slicingSensitivity = sensitivity;
    return Issue(kSetSlicing, p);
}

// A slice index outside the loop returns Unchanged, whereas a bad gain returns Refused; the other
// slice setters draw the same line.
Result CLoopEdits::SetSliceGain(LONG slice, double gain, BOOL force) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop() || !InRange(slice, 0, loop->GetSlicesPerLoop() - 1)) return Result::Unchanged;
    if (!InRange(gain, 0.0, kGainCeiling)) return Result::Refused;
    // Compared as the float that is issued: 0.1 as a double is not equal to 0.1f, so without the
    // cast a repeated value could look new.
    if (!force && float(gain) == loop->GetSliceGain(slice)) return Result::Unchanged;
    LoopRemixParams p;
    p.sliceIndex = slice;
    p.sliceGain = float(gain);
    return Issue(kSetSliceGain, p);
}

// Takes the 0..1 pan that PanFromPercent produces, not a percentage; 0.5 is the centre.
Result CLoopEdits::SetSlicePan(LONG slice, double pan, BOOL force) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop() || !InRange(slice, 0, loop->GetSlicesPerLoop() - 1)) return Result::Unchanged;
    if (!InRange(pan, 0.0, 1.0)) return Result::Refused;
    if (!force && float(pan) == loop->GetSlicePan(slice)) return Result::Unchanged;
    LoopRemixParams p;
    p.sliceIndex = slice;
    p.slicePan = float(pan);
    return Issue(kSetSlicePan, p);
}

Result CLoopEdits::SetSlicePitch(LONG slice, LONG semitones, BOOL force) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop() || !InRange(slice, 0, loop->GetSlicesPerLoop() - 1)) return Result::Unchanged;
    if (!InRange(semitones, -kMaxSemitones, kMaxSemitones)) return Result::Refused;
    if (!force && semitones == loop->GetSliceSemitones(slice)) return Result::Unchanged;
    LoopRemixParams p;
    p.sliceIndex = slice;
    p.sliceTranspose = semitones;
    return Issue(kSetSliceTranspose, p);
}

// Applies to one slice and sends the cents as given, with an exact comparison, unlike
// SetTranspose, which folds them into a ratio.
Result CLoopEdits::SetSliceFine(LONG slice, double cents, BOOL force) {
    CStreamLoopRemix* loop = Loop();
    if (!HasLoop() || !InRange(slice, 0, loop->GetSlicesPerLoop() - 1)) return Result::Unchanged;
    if (!InRange(cents, -kMaxCents, kMaxCents)) return Result::Refused;
    if (!force && cents == loop->GetSliceCents(slice)) return Result::Unchanged;
    LoopRemixParams p;
    p.sliceIndex = slice;
    p.sliceFineTune = cents;
    return Issue(kSetSliceFineTune, p);
}

Result CLoopEdits::ToggleBeatMode() {
    if (!HasContent() || m_clip->IsWindowEmpty()) return Result::Unchanged;
    CStreamLoopRemix* loop = Loop();
    LoopRemixParams p;
    // With a loop present the command can only switch off, and only from beat mode.
    if (loop) {
        if (!loop->IsBeatMode()) return Result::Unchanged;
        p.tempoFollow = FALSE;
        return Issue(kSetTempoFollow, p);
    }
    // The estimates serve as a check: the edit carries just tempoFollow. Starting at 0 means that
    // an estimate left unset fails the range test.
    DWORD beats = 0;
    double tempo = 0.0;
    m_clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    if (!InRange(double(beats), kMinBeats, kMaxBeats)) {
        CString text;
        text.Format(Resource(kBeatsOutOfRange).GetString(), int(beats), int(kMinBeats), int(kMaxBeats));
        Tell(text);
        return Result::Refused;
    }
    if (!InRange(tempo, kMinTempo, kMaxTempo)) {
        Tell(Resource(kTempoFromBeatsOutOfRange));
        return Result::Refused;
    }
    p.tempoFollow = TRUE;
    return Issue(kSetTempoFollow, p);
}

Result CLoopEdits::ToggleTempoMode() {
    if (!HasContent() || m_clip->IsWindowEmpty()) return Result::Unchanged;
    CStreamLoopRemix* loop = Loop();
    LoopRemixParams p;
    if (loop) {
        if (loop->IsBeatMode()) return Result::Unchanged;
        p.looping = FALSE;
        return Issue(kSetLooping, p);
    }
    DWORD beats = 0;
    double tempo = 0.0;
    m_clip->GetLoopBeatsAndTempo(&beats, &tempo, 1);
    // Asked from 65 whole seconds up. An unknown sample rate makes ClipSeconds return 0, so no
    // question appears. Any answer but Yes ends here with no edit.
    if (ClipSeconds(m_clip) >= kLongClipSeconds &&
        AfxMessageBox(Resource(kLongClipQuestion).GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return Result::Refused;
    // An estimate the loop cannot take is said, not passed over in silence.
    if (!InRange(tempo, kMinTempo, kMaxTempo)) {
        Tell(Resource(kTempoFromBeatsOutOfRange));
        return Result::Refused;
    }
    p.looping = TRUE;
    return Issue(kSetLooping, p);
}

Result CLoopEdits::ResetMarkers() {
    if (!HasLoop()) return Result::Unchanged;
    return Issue(kResetSliceMarkers, LoopRemixParams{});
}

// The pointer leads into the loop's own marker list, so use it before Issue, as the callers here
// do, because an edit may change that list.
const LoopMarker* CLoopEdits::MarkerAt(LONG index) const {
    CStreamLoopRemix* loop = HasLoop() ? Loop() : nullptr;
    if (!loop || !InRange(index, 0, loop->GetMarkers().GetMarkerCount() - 1)) return nullptr;
    return &loop->GetMarkers().GetMarkers()[size_t(index)];
}

Result CLoopEdits::AddMarker(LONGLONG position, LONGLONG loopEnd) {
    if (!HasLoop()) return Result::Unchanged;
    // Adding excludes both ends, while MoveMarker accepts 0: with loopEnd 1000, a new marker may
    // lie at 1..999 and a moved one at 0..999.
    if (position <= 0 || position >= loopEnd) return Result::Refused;
    LoopRemixParams p;
    p.position = position;
    return Issue(kAddSliceMarker, p);
}

Result CLoopEdits::MoveMarker(LONG index, LONGLONG position, LONGLONG loopEnd) {
    const LoopMarker* marker = MarkerAt(index);
    if (!marker) return Result::Unchanged;
    if (position < 0 || position >= loopEnd) return Result::Refused;
    if (position == marker->position) return Result::Unchanged;
    LoopRemixParams p;
    p.markerIndex = index;
    p.position = position;
    return Issue(kMoveSliceMarker, p);
}

// Unlike the loop edits, this one needs a clip without a loop, and missing content gives Refused,
// not Unchanged.
Result CLoopEdits::SetClipWindow(LONGLONG start, LONGLONG end) {
    if (!HasContent() || Loop()) return Result::Refused;
    const LONGLONG origin = m_clip->GetAbsoluteStart().GetFixedTicks();
    if (start < origin || end <= start) return Result::Refused;
    // GetAbsStart and GetAbsEnd are the present window edges; GetAbsoluteStart above is the origin
    // that offsets count from.
    if (start == m_clip->GetAbsStart().GetFixedTicks() && end == m_clip->GetAbsEnd().GetFixedTicks())
        return Result::Unchanged;
    LoopRemixParams p;
    // The edit takes an offset and a length: origin 1000, start 1500 and end 4000 give position
    // 500 and length 2500.
    p.position = start - origin;
    p.length = end - start;
    return Issue(kSetLoopWindow, p);
}

Result CLoopEdits::RemoveMarker(LONG index) {
    const LoopMarker* marker = MarkerAt(index);
    if (!marker) return Result::Unchanged;
    LoopRemixParams p;
    p.markerIndex = index;
    // Kinds other than kUser are disabled and not removed, which leaves them for RestoreMarker to
    // switch on again.
    return Issue(marker->kind == CLoopMarkerManager::kUser ? kRemoveSliceMarker : kDisableSliceMarker, p);
}

Result CLoopEdits::RestoreMarker(LONG index) {
    const LoopMarker* marker = MarkerAt(index);
    if (!marker || !marker->disabled) return Result::Unchanged;
    LoopRemixParams p;
    p.markerIndex = index;
    return Issue(kRestoreSliceMarker, p);
}

}  // namespace loopedit
