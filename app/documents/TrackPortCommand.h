// The outputs of the target tracks changed as one undo step: an audio destination for the audio
// tracks among them and a MIDI port for the MIDI ones. kUnchanged leaves that kind of output as it
// is. A destination that a track cannot be routed to is refused for that track, after asking.
#pragma once

#include <map>
#include <vector>

#include "commands/UndoAction.h"
#include "commands/macro/Evl.h"

class CFenwirthDoc;
class CTrack;

class CCmdSetTrackPort : public CUndoAction {
public:
    static constexpr LONG kUnchanged = 0x7FFFFFFF;

    CCmdSetTrackPort(LONG audioDestination, LONG midiPort) : m_audio(audioDestination), m_midi(midiPort) {}

    CString GetName() override;
    // The first run over the targets. Tracks that cannot reach the audio destination are named in
    // a Yes/No question (ask) and left out on Yes; No, or a topology failure, changes nothing
    // and answers FALSE. Without ask they are left out silently.
    BOOL Do(CFenwirthDoc* doc, const std::vector<LONG>& targets, BOOL ask = TRUE);
    BOOL Undo() override;
    BOOL Redo() override;

    // The output a track has now: its MIDI port, or the bus its main output plays to (-1 none).
    static LONG GetValue(CFenwirthDoc* doc, CTrack* track);

private:
    BOOL SetValue(CTrack* track, LONG value);
    BOOL Refused() const;

    LONG m_audio;
    LONG m_midi;
    std::map<LONG, LONG> m_previous;  // per target track id, its output before
    CFenwirthDoc* m_document = nullptr;
};

// The command's call with arguments: (output) or (output, track index); another count is macro
// error 3. A negative output is the audio destination and leaves MIDI ports alone; any other is
// the MIDI port, taken modulo the project's MIDI outputs (0 without any), and leaves audio
// outputs alone. The index -1, also when it is left out, targets what the menu command does
// (the selected tracks, else the current one); another index the track at that position. The
// change is one undo step. FALSE when nothing changed.
BOOL RunTrackPortCall(CFenwirthDoc* doc, const EvlArgs& args);
