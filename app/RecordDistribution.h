// The MIDI a pass captured, handed to the armed tracks whose input filters take it: every armed
// MIDI track that hears an event's input and channel gets it, in a take of its own placed as the
// capture (the same pass, start, length and name). An event without a channel goes where the
// lowest channel its input has on the last armed track hearing that input would. An event that
// came in through a rack synth's own input goes only to armed tracks playing that synth, unless
// that input is echoed to every track. A capture left with nothing goes; events no armed track
// hears stay in the capture, so nothing played is lost.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CRecordStreams;
class CSeq;
class CStream;
class CTrack;

// Where recorded events came in, asked on the editing thread.
struct IRecordedEventSources {
    // The rack entry whose input the capture's event came through; -1 for any other input.
    virtual LONG GetSourceSynth(CStream* capture, LONG index) = 0;
    // The rack entry the track's output plays; -1 for any other output.
    virtual LONG GetOutputSynth(CTrack* track) = 0;

protected:
    ~IRecordedEventSources() = default;
};

// FALSE when memory ran short, with nothing changed. takes loses the captures that went and gains
// the new takes; unheard, when given, gets the number of events no armed track hears. sources
// null: the filters alone decide (as with "EchoDxiInputToAllMidiTracks" on).
BOOL DistributeRecordedMidi(CSeq* project, std::vector<CStream*>* takes, LONG* unheard = nullptr,
                            IRecordedEventSources* sources = nullptr);

// The recorder's account of each event's plug-in input, matched against the project's rack; a
// track's output through the project's port lists.
class CRecorderEventSources final : public IRecordedEventSources {
public:
    CRecorderEventSources(CSeq* project, CRecordStreams* record) : m_project(project), m_record(record) {}
    LONG GetSourceSynth(CStream* capture, LONG index) override;
    LONG GetOutputSynth(CTrack* track) override;

private:
    CSeq* m_project;
    CRecordStreams* m_record;
};
