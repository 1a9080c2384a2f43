// Copy, Cut and Delete of what the selection covers: MIDI events and clips, audio clips,
// automation envelopes, tempo changes, meter/key changes and markers, each kind switched by an
// option. Copy fills the program's
// clipboard holder and changes nothing; Cut copies and removes; Delete removes. With Delete Hole
// the time range itself leaves the project and everything after it moves earlier, the tempo and
// meter maps and the markers included. Cut and Delete are one undo step each: the undo record
// swaps the edited clips, the time maps and the markers.
#pragma once

#include <set>
#include <vector>

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CMarkerMap;
class CMeterMap;
class CSeq;
class CTempoMap;

enum : UINT { kCmdEditCopy = 57634, kCmdEditCut = 57635, kCmdEditDelete = 32800 };

struct CopyOptions {
    BOOL events = TRUE;
    BOOL tempos = TRUE;
    BOOL meters = TRUE;
    BOOL markers = TRUE;
    BOOL linked = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackAutomation = TRUE;
};
// The options the Copy dialog shows, kept for the life of the program.
CopyOptions& GetCopyOptions();

struct CutOrDeleteOptions {
    BOOL events = TRUE;
    BOOL tempos = TRUE;
    BOOL meters = TRUE;
    BOOL markers = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackAutomation = TRUE;
    BOOL deleteHole = FALSE;
    BOOL holeBookkeeping = TRUE;
    BOOL wholeMeasures = FALSE;
};
// The options the Cut and Delete dialog shows; tempos, meters, markers, track automation and
// Delete Hole start off the first time the dialog is used.
CutOrDeleteOptions& GetCutOrDeleteOptions();
BOOL TakeFirstCutDialogUse();

// to's clip takes effects of its own (an effects bin or a MIDI-effects chain), a copy of from's
// clip's, made for to's project; S_FALSE when from's clip has none (or either has no clip).
HRESULT CopyClipEffects(CStream* from, CStream* to);
// The tracks a selection covers: those selected and those of its selected clips (never the
// system track, whose bus envelopes take part bus by bus).
std::set<LONG> SelectionTrackIds(CTrkEvtSelection* selection);
// The envelopes of the clip's own (the other streams of its clip object that are envelopes).
std::vector<CStream*> ClipEnvelopesOf(CStream* clip);
// The envelopes of the system track bound to a bus that the selection covers: one with a
// selected node or of a selected bus.
std::vector<CStream*> SelectedBusEnvelopes(CTrkEvtSelection* selection);
// The track envelopes of the tracks the selection covers, then the selected bus envelopes.
std::vector<CStream*> SelectionTrackEnvelopes(CTrkEvtSelection* selection);
// The audio clips whose windows reach into the selection's range, on the tracks it covers.
std::vector<CStream*> AudioClipsOver(CTrkEvtSelection* selection);
// Whether an audio clip over the selection's range, on the tracks it covers, has envelopes of its
// own; whether a track envelope there has a segment in the range.
BOOL SelectionHasClipAutomation(CTrkEvtSelection* selection);
BOOL SelectionHasTrackAutomation(CTrkEvtSelection* selection);

// The envelopes of a clip cut in two: tail's clip gets a copy of each with what lies from
// tailStart on (a new stream of the record), the clip's keep what lies before headEnd (fixed-point
// ticks). made: the tail's envelopes; edited: the clip's envelopes that changed. FALSE when a copy
// fails.
BOOL SplitClipEnvelopes(CDuperSwapper* record, CStream* clip, CStream* tail, LONGLONG headEnd, LONGLONG tailStart,
                        std::vector<CStream*>* made, std::vector<CStream*>* edited);

// Copies what the selection covers into the clipboard holder. The maps are the source's (the
// tempo, meter and marker maps the selection's range refers to); the holder's project is set up
// like source.
class CSelectionCopier final : IForEachEvent, IForEachTrack {
public:
    CSelectionCopier(const CopyOptions& options, CSeq* source, const CTempoMap* tempos, const CMeterMap* meters,
                     const CMarkerMap* markers)
        : m_options(options), m_source(source), m_tempos(tempos), m_meters(meters), m_markers(markers) {}
    // FALSE, the holder empty, when a step fails; TRUE with the holder empty when nothing was
    // there to copy (GotMaterial answers which).
    BOOL Run(CTrkEvtSelection* selection);
    // The clips whole (window, hidden events and, for audio, their own envelopes), each recorded
    // as the copy of its source, over the range from..thru: what a drag carries. FALSE, the
    // holder empty, when a copy fails or none of them is a MIDI or audio clip.
    BOOL RunForTransfer(const std::vector<CStream*>& clips, LONGLONG from, LONGLONG thru);
    BOOL GotMaterial() const { return m_got; }

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    CTrack* ClipboardTrack(CTrack* source);
    void FinishStream();
    // The clipboard's tracks in the order the source shows them.
    void OrderTracks();
    // The audio clips over the range, each cut to it. FALSE when a copy fails.
    BOOL CopyAudioClips(CTrkEvtSelection* selection);
    // The envelopes of the audio clip onto its copy's clip, cut to the range. FALSE when one fails.
    BOOL CopyClipEnvelopes(CStream* clip, CStream* copy);
    // The track envelopes over the range, each cut to it. FALSE when a copy fails.
    BOOL CopyEnvelopes(CTrkEvtSelection* selection);

    CopyOptions m_options;
    CSeq* m_source;
    const CTempoMap* m_tempos;
    const CMeterMap* m_meters;
    const CMarkerMap* m_markers;
    LONGLONG m_from = 0;
    LONGLONG m_thru = 0;
    BOOL m_got = FALSE;
    CStream* m_lastSource = nullptr;
    CStream* m_lastCopy = nullptr;
    LONGLONG m_copyFirst = 0;
    LONGLONG m_copyEnd = 0;
};

class CCmdCopy final : public CFenwCommand {
public:
    CCmdCopy() : m_options(GetCopyOptions()) {}
    explicit CCmdCopy(const CopyOptions& options) : m_options(options) {}
    UINT GetCommandId() override { return kCmdEditCopy; }
    CString GetMacroName() override { return u"EditCopy40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    // Changes nothing of the project: never an undo step.
    BOOL Undo() override { return FALSE; }
    BOOL Redo() override { return FALSE; }
    BOOL CanUndo() override { return FALSE; }
    BOOL CanRedo() override { return FALSE; }
    BOOL Do(CTrkEvtSelection* selection) override;
    CopyOptions& Options() { return m_options; }

private:
    CopyOptions m_options;
};

class CCmdCutOrDelete : public CFenwCommand, IForEachEvent {
public:
    CutOrDeleteOptions& Options() { return m_options; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    // The time taken out by the last run (fixed-point ticks); equal when none was.
    LONGLONG GetHoleFrom() const { return m_holeFrom; }
    LONGLONG GetHoleThru() const { return m_holeThru; }

protected:
    CCmdCutOrDelete(BOOL cut, const CutOrDeleteOptions& options) : m_cut(cut), m_options(options) {}
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    // The hole of Delete Hole from the range, shrunk to whole measures when asked; FALSE when
    // whole measures leave no measure to take out.
    BOOL ComputeHole(const CMeterMap* meters);
    // The audio clips and envelopes over the range lose what lies inside it: a clip inside goes,
    // one over an edge is trimmed to it, one over both is split in two; envelope nodes inside go.
    BOOL TrimClips();
    BOOL TrimAudioClip(CStream* clip);
    BOOL TakesEnvelope(CStream* envelope) const;
    // A clip envelope whose clip content the hole moves.
    BOOL MovesWithClip(CStream* envelope) const;
    BOOL RemoveTimeMapRange();
    BOOL CloseHole(CSeq* scratch);

    BOOL m_cut;
    CutOrDeleteOptions m_options;
    BOOL m_hole = FALSE;
    LONGLONG m_from = 0;
    LONGLONG m_thru = 0;
    LONGLONG m_holeFrom = 0;
    LONGLONG m_holeThru = 0;
    // The duplicates of the clips the hole may move, and of those the event walk edited.
    std::vector<CStream*> m_moving;
    // The duplicates of the audio clips and envelopes that reach into the range.
    std::vector<CStream*> m_overRange;
    std::set<CStream*> m_edited;
};

class CCmdCut final : public CCmdCutOrDelete {
public:
    CCmdCut() : CCmdCutOrDelete(TRUE, GetCutOrDeleteOptions()) {}
    explicit CCmdCut(const CutOrDeleteOptions& options) : CCmdCutOrDelete(TRUE, options) {}
    UINT GetCommandId() override { return kCmdEditCut; }
    CString GetMacroName() override { return u"EditCut40"; }
};

class CCmdDelete final : public CCmdCutOrDelete {
public:
    CCmdDelete() : CCmdCutOrDelete(FALSE, GetCutOrDeleteOptions()) {}
    explicit CCmdDelete(const CutOrDeleteOptions& options) : CCmdCutOrDelete(FALSE, options) {}
    UINT GetCommandId() override { return kCmdEditDelete; }
    CString GetMacroName() override { return u"EditDelete40"; }
    // The run with another command's options (paste with replace deletes this way).
    BOOL RunWithOptions(CTrkEvtSelection* selection, const CutOrDeleteOptions& options) {
        Options() = options;
        return Do(selection);
    }
};
