// What the loop construction view's fields and commands change in the shown clip's loop: each
// value checked against its limits before anything is made, then one undoable loop edit. A value
// out of range is refused (with a message where the user typed a loop setting, so that nothing
// happens silently); the same value again records nothing. The field texts and how typed text
// is read are here too: only a finite number is taken, so a typo never stores 0 or a NaN.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CStream;
class CStreamLoopRemix;
struct LoopMarker;
struct LoopRemixParams;

namespace loopedit {

constexpr LONG kMinBeats = 1, kMaxBeats = 256;
constexpr double kMinTempo = 8.0, kMaxTempo = 1000.0;
constexpr double kMinPitchRatio = 0.25, kMaxPitchRatio = 4.0;
constexpr float kGainCeiling = 3.9810717f;  // +12 dB
constexpr LONG kMaxSemitones = 24;
constexpr double kMaxCents = 50.0;

// A typed number: optional spaces, one finite decimal number, optional spaces, nothing else.
BOOL ParseNumber(const CString& text, double* out);
// The same for a whole number.
BOOL ParseInteger(const CString& text, LONG* out);

// The slice gain field: decibels of the factor, or the silent text for 0.
CString GainText(float gain);
// The slice pan field: how far left or right of the centre, in percent.
CString PanText(float pan);
// Typed decibels to a factor: -100 or less is silence.
float GainFromDecibels(double db);
// Typed percent (-100 left .. 100 right, beyond clamped) to a pan of 0..1.
float PanFromPercent(double percent);

enum class Result { Issued, Unchanged, Refused };

// The edits of one clip of a document's project.
class CLoopEdits {
public:
    CLoopEdits(CFenwirthDoc* doc, CStream* clip) : m_doc(doc), m_clip(clip) {}

    CStreamLoopRemix* Loop() const;
    Result SetBeatCount(LONG beats);
    Result SetTempo(double tempo);
    Result SetTranspose(LONG semitones, double cents);
    Result SetRootNote(LONG note);
    Result SetSlicing(LONG grid, LONG sensitivity);
    // force: issued even when the value is the stored one.
    Result SetSliceGain(LONG slice, double gain, BOOL force);
    Result SetSlicePan(LONG slice, double pan, BOOL force);
    Result SetSlicePitch(LONG slice, LONG semitones, BOOL force);
    Result SetSliceFine(LONG slice, double cents, BOOL force);
    // Beat mode on at the beats and tempo estimated from the audio, or off; a loop in tempo mode
    // is left as it is.
    Result ToggleBeatMode();
    // Tempo mode on at the estimated tempo, or off; a loop in beat mode is left as it is.
    Result ToggleTempoMode();
    Result ResetMarkers();
    // Slice markers by index, positions in the loop's marker units: each refused outside the loop.
    Result AddMarker(LONGLONG position, LONGLONG loopEnd);
    Result MoveMarker(LONG index, LONGLONG position, LONGLONG loopEnd);
    // A marker the user placed goes; a detected one is switched off.
    Result RemoveMarker(LONG index);
    // A switched-off marker cuts again; any other records nothing.
    Result RestoreMarker(LONG index);
    // A plain clip's window trimmed to [start, end) (absolute fixed-point ticks): refused for a
    // loop, for a start before the clip's origin and for an end not after the start.
    Result SetClipWindow(LONGLONG start, LONGLONG end);

private:
    // The clip and its loop are there and it has events.
    BOOL HasLoop() const;
    BOOL HasContent() const;
    // The loop's marker of that index; null without one.
    const LoopMarker* MarkerAt(LONG index) const;
    Result Issue(LONG mode, const LoopRemixParams& params);
    // The user told why nothing changed.
    void Tell(const CString& text) const;

    CFenwirthDoc* m_doc;
    CStream* m_clip;
};

}  // namespace loopedit
