// The command that applies one audio plug-in to the selected clips, or to a stereo mix-down of
// the selected tracks: a small graph source -> plug-in -> renderer of its own, pulled a buffer at
// a time on the calling thread, its result written to new wave files that the clips take in only
// once everything has been written (a failed or cancelled command changes no clip and leaves no
// file).
#pragma once

#include <memory>
#include <vector>

#include "audio/clips/Interfaces.h"
#include "audio/dxframework/offline/AudFx.h"
#include "audio/engine/EngineError.h"
#include "platform/dshow/Filter.h"
#include "platform/win/Types.h"

class CAudClip;
class CPlugInDst;
class CPlugInSrc;
class CPlugInSrcStream;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaEvent;

// A plug-in's passes, as the command uses them.
// {F7FDEB83-B94C-11CF-BBF8-00AA00A8658E}
inline constexpr IID IID_IAudPlugInPasses = {0xF7FDEB83, 0xB94C, 0x11CF, {0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};
struct IAudPlugInPasses : IUnknown {
    // Not called by the command.
    STDMETHOD(GetPassInfo)(LONG pass, LONG* info) PURE;
    STDMETHOD_(LONG, GetPassCount)() PURE;
    // Before every pass: its index and the range it covers.
    STDMETHOD(BeginPass)(LONG pass, LONG start, LONG count) PURE;
};

// One pass of a connected offline graph: buffers pulled from the source until its region is
// done, the progress shown whenever *counter moves (a refusal there stops the pass with E_ABORT
// and sets *cancelled), end of stream delivered unless the source is a loop clip's, the graph
// stopped. An abort event posted in the graph ends the pass with its error.
HRESULT RunPlugInGraph(IMediaControl* control, IMediaEvent* events, CPlugInSrcStream* source, EngineMessage& message,
                       const LONGLONG* counter, LONGLONG total, BOOL* cancelled);

struct PlugInRun : AudFxRun {
    LONG sampleRate = 44100;
    LONG targetBits = 32;    // the width of the new files: 16, 24 or 32 (float)
    LONG panLaw = 0;         // the document's pan law, for mix-downs
    LONG ditherAlgorithm = 0;
};

class CAudAMFilterImp final : public ISourceAdvise {
public:
    CAudAMFilterImp(const PlugInRun& run, IBaseFilter* plugIn);
    ~CAudAMFilterImp();
    CAudAMFilterImp(const CAudAMFilterImp&) = delete;
    CAudAMFilterImp& operator=(const CAudAMFilterImp&) = delete;

    LONG Advise(LONG frames) override;

    HRESULT BuildGraph(LONG inputChannels, LONG outputChannels, LONG width);
    // One pass of the source's region through the graph.
    HRESULT RunGraph();
    // channelMode 0: the clips as mono, 1: as stereo, 2: a stereo mix-down of the tracks over
    // [from, to), a new clip that starts at from, placed on destination when one is given (the
    // tracks read are never written) and handed over by ReleaseNewClip.
    // FALSE with the engine's last error set (E_ABORT for a cancel).
    BOOL ProcessSelection(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to, LONG channelMode,
                          aud::CAudTrack* destination = nullptr);
    BOOL IsCancelled() const { return m_cancelled; }
    // The mix-down's clip: the destination's entry refers to it, the caller keeps it alive.
    CAudClip* ReleaseNewClip() { return m_newClip.release(); }
    LONG GetPassCount() const { return m_passes; }

private:
    void Teardown();
    BOOL ProcessClips(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to, LONG channels);
    BOOL ProcessMixdown(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to, aud::CAudTrack* destination);

    PlugInRun m_run;
    IGraphBuilder* m_graph = nullptr;
    CPlugInSrc* m_source = nullptr;
    CPlugInDst* m_renderer = nullptr;
    IBaseFilter* m_plugIn = nullptr;
    IAudPlugInPasses* m_passFace = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEvent* m_events = nullptr;
    BOOL m_built = FALSE;
    LONGLONG m_total = 0;
    LONGLONG m_counter = 0;
    LONG m_passes = 1;
    BOOL m_cancelled = FALSE;
    EngineMessage m_message;
    bool m_messageMade = false;
    std::unique_ptr<CAudClip> m_newClip;
};
