// Paste of the program's clipboard project into a project: events and clips onto tracks (new
// clips, or merged into the clips already there), tempo changes, meter/key changes and markers,
// once or several times, blended with the material already there, replacing it or sliding it
// later. CCmdPasteImp does the paste as a selection command; CCmdPaste runs the slide or wipe
// first when asked and keeps both as one undo step.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "commands/FenwCommand.h"
#include "commands/undo/UndoComposite.h"
#include "platform/com/Guid.h"

class CEvent;
class CSeq;
class CStream;
class CTrack;

enum : UINT { kCmdEditPaste = 57637 };
enum : LONG { kPasteBlend = 0, kPasteReplace = 1, kPasteSlide = 2 };
enum : LONG { kPasteIntoNewClips = 0, kPasteIntoExistingClips = 1 };

struct PasteOptions {
    LONGLONG pasteTime = 0;     // fixed-point ticks
    LONG startTrackId = -1;     // the first destination track; -1 or an id the project lacks: a new track
    LONG doWithExisting = kPasteBlend;
    BOOL toOneTrack = FALSE;
    LONG repetitions = 1;
    BOOL alignToMeasures = FALSE;
    LONGLONG repeatLength = 0;  // fixed-point ticks between repetitions
    LONG method = kPasteIntoNewClips;
    BOOL events = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackAutomation = TRUE;
    BOOL tempos = TRUE;
    BOOL meters = TRUE;
    BOOL markers = TRUE;
    BOOL linkRepetitions = TRUE;
    // Track and bus automation goes onto the envelopes of the bus destinationBus (no events).
    BOOL automationToBus = FALSE;
    LONG destinationBus = -1;
    BOOL linkToSource = FALSE;
    // Pasted audio clips crossfade with the clips they overlap, the earlier one's fade-out taking
    // crossOutCurve and the later one's fade-in crossInCurve.
    BOOL autoCrossfade = FALSE;
    LONG crossInCurve = 1;
    LONG crossOutCurve = 1;
    BOOL mergeAlways = FALSE;
    // Pasted notes: moved by Transpose semitones (chromatic) or scale steps of the key in effect
    // at each note, and their tablature string moved by TabStringOffset (0: as they were).
    BOOL chromatic = FALSE;
    LONG transpose = 0;
    LONG tabStringOffset = 0;
    // The clipboard came from another project: nothing can be linked to it.
    BOOL otherProject = TRUE;
    BOOL hasTrackMap = FALSE;
    // Clipboard track id -> destination id (-1: a new track).
    std::map<LONG, LONG> trackMap;
};

// What an automation envelope drives: its container (a track's or a bus's) and parameter.
struct AutomationParameter {
    GUID parameter = GUID_NULL;
    LONG index = -1;  // the parameter number; -1 none
    GUID container = GUID_NULL;
};
enum : LONG { kAutomationBus = 0, kAutomationAudioTrack = 1, kAutomationMidiTrack = 2 };
// The parameter that an envelope driving from on an owner of kind fromKind drives on one of kind
// toKind (kAutomation...): from itself when the kinds are the same, else the translation table's
// row. FALSE when the table has none.
BOOL TranslateAutomation(const AutomationParameter& from, LONG fromKind, LONG toKind, AutomationParameter* to);

// The clipboard's length rounded out to whole measures of the project from the measure that holds
// start (fixed-point ticks), at least one measure.
LONGLONG RoundLengthToMeasures(CSeq* project, LONGLONG start, LONGLONG length);
// The destination of each clipboard track as the interactive paste places them from the display
// index start: tracks pasted into the project they came from keep their spacing.
std::map<LONG, LONG> BuildPasteTrackMap(CSeq* project, LONG start);

class CCmdPasteImp final : public CFenwCommand {
public:
    explicit CCmdPasteImp(const PasteOptions& options) : m_options(options) {}
    UINT GetCommandId() override { return kCmdEditPaste; }
    CString GetMacroName() override { return u"EditPaste40"; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    UINT GetWarning() override { return m_warning; }
    const PasteOptions& Options() const { return m_options; }
    // The destination id of the clipboard track at display index i (-1: a new track).
    LONG MapTrack(CSeq* project, LONG clipboardId, LONG i);
    // Pasted clip -> the clipboard clip it came from, after a run.
    const std::map<CStream*, CStream*>& GetPastedStreams() const { return m_pasted; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    BOOL PasteTracks();
    // The track of the edit with the id: the live one's duplicate, or one this paste made.
    CTrack* DestinationTrack(LONG* id, CTrack* source);
    BOOL PasteClip(CStream* source, CTrack* into, CStream* mergeInto);
    // A clip linked to the clipboard clip's source, windowed as the clipboard clip and moved by
    // offset; null when the source is gone or the link cannot be made.
    CStream* LinkToSource(CStream* source, CTrack* into, LONGLONG offset);
    // The clipboard clip's own envelopes onto the pasted clip, moved with it.
    BOOL PasteClipEnvelopes(CStream* source, CStream* clone);
    BOOL MergeEvents(CStream* source, CTrack* into, CStream* target, LONGLONG offset);
    // A clipboard envelope onto the track's envelope of the same parameter (a new one when it
    // has none), once per repetition: what lay under the pasted segments goes. With automation to
    // a bus, into is the bus-automation track and the envelope is the bus's.
    BOOL PasteEnvelope(CStream* source, CTrack* into, LONG sourceKind);
    BOOL PasteEnvelopes() const;
    // The buses' envelopes the clipboard's system track holds.
    std::vector<CStream*> ClipboardBusEnvelopes() const;
    // Each back onto its own bus, or onto the chosen one with automation to a bus.
    BOOL PasteBusEnvelopes();
    // A note's pitch and tablature string as the options ask; FALSE when nothing changed.
    BOOL RetuneNote(CEvent* event);
    // Every note inside the pasted clip's window.
    BOOL RetuneClip(CStream* clip);
    BOOL PasteTempos();
    BOOL PasteMeters();
    BOOL PasteMarkers();

    PasteOptions m_options;
    LONG m_startIndex = -1;
    LONGLONG m_offset = 0;
    LONG m_created = 0;
    UINT m_warning = 0;
    std::map<CStream*, CStream*> m_pasted;
    std::map<LONG, CTrack*> m_newTracks;
};

class CCmdPaste final : public CUndoAction {
public:
    explicit CCmdPaste(const PasteOptions& options) : m_group(kCmdEditPaste), m_options(options) {}
    CString GetName() override { return m_group.GetName(); }
    BOOL Undo() override { return Step(m_group.Undo(), kUndone); }
    BOOL Redo() override { return Step(m_group.Redo(), kDone); }
    BOOL CanUndo() override { return !m_group.IsEmpty() && m_group.CanUndo(); }
    BOOL CanRedo() override { return !m_group.IsEmpty() && m_group.CanRedo(); }
    UINT GetWarning() const { return m_warning; }

    // The slide or wipe when asked, then the paste: TRUE with both done and kept as one step;
    // FALSE with the project as it was (a wipe already made is taken back).
    BOOL Run(CTrkEvtSelection* selection);
    // The clips the paste made, as the project holds them once it ran.
    const std::vector<CStream*>& GetPasted() const { return m_pasted; }

private:
    BOOL Step(BOOL ok, LONG state) {
        if (ok) m_state = state;
        return ok;
    }
    BOOL ClearOrSlideExisting(CTrkEvtSelection* selection, CCmdPasteImp* paste);

    CUndoComposite m_group;
    PasteOptions m_options;
    UINT m_warning = 0;
    std::vector<CStream*> m_pasted;
};
