// The project's soft synths played into an offline render (export, mixdown, bounce): the
// sequencer's soft-synth pump moves the MIDI of the tracks on synth ports into the synths' queues
// ahead of the frames the render pulls, from the render's start on, as playback does live. The
// sequencer is stopped meanwhile; what the pass moves (the project's now time, the pump position)
// goes back at its end, and the synths are left with nothing queued and no note on.
#pragma once

#include <memory>

#include "audio/engine/OfflineRender.h"
#include "platform/win/Errors.h"

class CSeq;
class CPlaybackPump;
class CSoftSynthPump;
class COfflineSynthPump;
struct PumpClipEnvelopeTable;
struct PumpPlayedClips;
struct IProjectEngineObjects;

class CExportSynths final : public ISoftSynthPump {
public:
    // live: the program's playback pump; startSamples: where the render starts. A project without
    // soft synths renders as it stands: nothing is pumped. One with synths but no pump to play
    // them (no sequencer, no memory) fails at the render's reset rather than export them silent.
    CExportSynths(CSeq* project, CPlaybackPump* live, LONGLONG startSamples);
    ~CExportSynths();
    CExportSynths(const CExportSynths&) = delete;
    CExportSynths& operator=(const CExportSynths&) = delete;

    HRESULT Reset() override;
    HRESULT Pump(LONG samples) override;
    BOOL IsDone(LONG position, LONG frames) override;
    HRESULT Locate() override;

private:
    CSeq* m_project;
    CPlaybackPump* m_live;
    std::unique_ptr<CSoftSynthPump> m_synths;
    std::unique_ptr<COfflineSynthPump> m_offline;
    // The rendered project's clip envelopes as the pump reads them: the live table serves the
    // bound project, which a render of a copy is not.
    std::unique_ptr<PumpClipEnvelopeTable> m_envelopes;
    std::unique_ptr<PumpPlayedClips> m_played;
    LONGLONG m_savedNow = 0;
    LONGLONG m_savedPumpPosition = 0;
    LONGLONG m_startFixed = 0;
    HRESULT m_made = S_OK;  // or why the synths cannot be played
    bool m_active = false;  // between the render's reset and its locate
};

// The playback pump of the sequencer the program's engine objects bind projects to (null: none).
CPlaybackPump* ProgramPlaybackPump(IProjectEngineObjects* objects);
