// Split Clips cuts the selected clips at a time (and a second one), at every n-th measure of the
// selection, at every marker or where the events leave a gap of empty measures; each cut makes a
// new clip of the part from the cut on. Create Clips moves the selected MIDI events of each track
// into one new clip per track. Unlink Clips gives selected linked clips event stores of their own,
// as a group or each alone. Each is one undo step.
#pragma once

#include <map>
#include <vector>

#include "model/Event.h"

#include "commands/FenwCommand.h"
#include "commands/edit/Paste.h"
#include "commands/undo/UndoComposite.h"
#include "commands/selection/SelectionCallbacks.h"

class CEvent;
class CStream;

enum : UINT { kCmdSplitClips = 32786, kCmdCreateClips = 32852, kCmdUnlinkClips = 32790 };

struct SplitClipsOptions {
    // 0 at the split time, 1 every interval-th measure from the start measure, 2 at markers, 3 at
    // gaps, 4 at the selection's start and end.
    LONG type = 0;
    LONGLONG time = 0;  // fixed-point ticks
    LONGLONG secondTime = 0;
    LONG startMeasure = 1;
    LONG interval = 8;
    LONG gapMeasures = 1;
    // The pieces of a MIDI clip share its event store and only their windows divide it; off, each
    // piece keeps only its own events.
    BOOL keepLinked = TRUE;
    BOOL bothTimes = FALSE;
};
SplitClipsOptions& GetSplitClipsOptions();

class CCmdSplitClips final : public CFenwCommand {
public:
    explicit CCmdSplitClips(const SplitClipsOptions& options) : m_options(options) {}
    UINT GetCommandId() override { return kCmdSplitClips; }
    CString GetName() override;
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    // The split without a dialog at one time (and a second one when given), or with atSelection
    // at the selection's start and end.
    static BOOL SplitAt(CTrkEvtSelection* selection, LONGLONG time, const LONGLONG* secondTime, BOOL atSelection,
                        BOOL keepLinked, CFenwCommand** done);
    // The times the clip is cut at, latest first (only those strictly inside its window).
    std::vector<LONGLONG> CutTimes(CStream* clip) const;

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    BOOL SplitStreamAt(CStream* clip, LONGLONG at);

    SplitClipsOptions m_options;
    // The cut times of types 0, 1, 2 and 4.
    std::vector<LONGLONG> m_times;
    std::vector<CStream*> m_clips;
    const class CMeterMap* m_meters = nullptr;
    BOOL m_headCut = FALSE;  // a cut of the clip in hand took events off its end
};

class CCmdCreateClips final : public CFenwCommand, IForEachEvent {
public:
    UINT GetCommandId() override { return kCmdCreateClips; }
    BOOL CanAudition() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;

    std::vector<std::pair<LONG, CStream*>> m_created;  // track id, its new clip
    // The events each new clip takes, gathered in the walk's order and placed in time order.
    std::vector<std::vector<CEvent>> m_taken;
    std::vector<CStream*> m_sources;
    std::vector<CStream*> m_audio;  // the duplicates of the audio clips over the range
};

class CCmdUnlinkClips final : public CFenwCommand {
public:
    // method 0: the selected clips keep sharing one new store among themselves; 1: each selected
    // clip gets a store of its own.
    explicit CCmdUnlinkClips(LONG method) : m_method(method) {}
    UINT GetCommandId() override { return kCmdUnlinkClips; }
    CString GetName() override;
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    LONG m_method;
    // The duplicates of the selected clips; those they share events with come along unselected.
    std::vector<CStream*> m_clips;
    // The store each of them shows in the project, in the same order.
    std::vector<const void*> m_liveStores;
};
// The method the Unlink dialog offered last.
LONG& GetUnlinkMethod();

// Drag and drop of the selected clips: the clips, copied whole into a clipboard of the drop's own
// (the user's clipboard stays as it was), are pasted at the drop with the paste's handling of the
// material already there; a move takes them out first. One undo step.
struct DragDropPlan {
    LONGLONG delta = 0;  // fixed-point ticks
    // Source track id -> destination id (-1: a new track); every dragged clip's track is in it.
    std::map<LONG, LONG> trackMap;
    BOOL copy = FALSE;
    LONG dropBehavior = kPasteBlend;  // kPasteBlend, kPasteReplace or kPasteSlide
    // With a replace or slide, the affected range widened to whole measures from the drop time.
    BOOL measureAlign = FALSE;
    // A copy's clips linked to the clips they were copied from.
    BOOL linked = FALSE;
    BOOL autoCrossfade = FALSE;
    LONG crossInCurve = 1;
    LONG crossOutCurve = 1;
    // The dropped clips change layer: those on baseLayer land on targetLayer, those above it as
    // many layers above targetLayer, those below it on targetLayer.
    BOOL moveLayers = FALSE;
    LONG baseLayer = 0;
    LONG targetLayer = 0;
};

class CCmdDragDrop final : public CUndoComposite {
public:
    explicit CCmdDragDrop(DragDropPlan plan);
    // The move or copy and the paste: TRUE with both done as the group's members; FALSE with the
    // project as it was.
    BOOL Run(CTrkEvtSelection* selection);
    // The clips where they landed, as the project holds them once the drop ran.
    const std::vector<CStream*>& GetLanded() const { return m_landed; }

private:
    BOOL RunSteps(CTrkEvtSelection* selection, const std::vector<CStream*>& clips);

    DragDropPlan m_plan;
    std::vector<CStream*> m_landed;
};

// The clip properties of the selected clips: gathered into the values the dialog shows (with the
// loop defaults an audio clip's length suggests), and applied as one undo step of one action per
// clip, each exchanging the clip's name, start, length and mute flag with the values it keeps,
// and the loop settings of a single clip in the same step.


// A loop's beat count and tempo from a length in samples at a sample rate: beats the power of two
// nearest the length in half seconds, within 1..1024; tempo the beats over the length in
// minutes. A length or rate that is not positive gives 1 beat at 120.
void ClipLoopDefaults(LONGLONG lengthSamples, double sampleRate, LONG* beats, double* tempo);
// A pitch ratio as semitones and cents (hundredths), within -24..24 semitones; a ratio that is
// not positive (or not a number) gives 0 and 0.
void SplitPitchRatio(double ratio, LONG* semitones, double* cents);

struct ClipPropValues {
    CString name;
    LONG startTicks = 0;    // whole ticks, rounded
    LONG lengthTicks = 0;
    BOOL single = TRUE;     // one clip (or all selected clips alike)
    LONGLONG lengthSamples = 0;
    double sampleRate = 0.0;
    LONG beats = 1;
    double tempo = 120.0;
    // Several clips: whether each value is the same in all of them (names without regard to case).
    BOOL sameName = TRUE, sameStart = TRUE, sameLength = TRUE;
    // The clip's mute flag; mutedDiffers when the selected clips do not agree on it.
    BOOL muted = FALSE, mutedDiffers = FALSE;
    LONG linkedCount = 0;   // other clips of the track sharing the first clip's events
    BOOL audio = FALSE;     // the first clip is an audio clip
    // The loop settings can be edited: a single clip with content.
    BOOL loopAllowed = FALSE;
    // The first clip's loop settings: looping follows the project's tempo over a beat count,
    // stretch follows it from a source tempo; pitch follow, the root note choice and the ratio.
    BOOL looping = FALSE, stretch = FALSE, pitchFollow = FALSE;
    LONG reference = 0;
    double pitchRatio = 1.0;
};

class CClipProperties {
public:
    // The values of the first selected clip (MIDI or audio); FALSE without one.
    static BOOL LoadSheet(CTrkEvtSelection* selection, ClipPropValues* out);
    // The changed values onto every selected clip: the group of per-clip actions (name string
    // 16871), null when nothing changed or a clip refused (nothing is then left changed).
    static CUndoComposite* Run(CTrkEvtSelection* selection, const ClipPropValues& values, BOOL nameChanged,
                               BOOL startChanged, BOOL lengthChanged, BOOL muteChanged = FALSE);
    // The same, with the loop settings of the values onto the first selected clip in the same
    // group when loopChanged: one undo step for the whole dialog.
    static CUndoComposite* RunWithLoop(CTrkEvtSelection* selection, const ClipPropValues& values, BOOL nameChanged,
                                       BOOL startChanged, BOOL lengthChanged, BOOL muteChanged, BOOL loopChanged);
};
