// The loop construction view's audition: a source node of its own in the project's audio graph,
// a track bus fed by a loop stream, routed to the bus the user chose and played by the render
// engine's preview while the project's transport stays where it is. The node lives only while
// the preview plays, so a project saved meanwhile carries none of it. Everything here runs on
// the user-interface thread; the streams only ever see the loop list the source swaps in whole.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CAppAudioEngine;
class CAudClip;
class CSeq;

class CLoopPreview {
public:
    CLoopPreview() = default;
    ~CLoopPreview() { Stop(); }
    CLoopPreview(const CLoopPreview&) = delete;
    CLoopPreview& operator=(const CLoopPreview&) = delete;

    // Plays the clips (a loop stream's list) through the bus (below 0: the main output bus),
    // repeating, or once as a one-shot. A preview already playing stops first. A failure leaves
    // nothing in the graph and is the engine's answer.
    HRESULT Start(CAppAudioEngine* audio, CSeq* project, LONG busId, std::vector<std::unique_ptr<CAudClip>> clips,
                  BOOL oneShot);
    // Whether a preview was playing.
    BOOL Stop();
    BOOL IsPlaying() const { return m_playing; }
    BOOL IsOneShot() const { return m_oneShot; }
    // Frames the preview has played: for a one-shot from where it began (-1 before it sounds),
    // else from the preview's start.
    LONG PlayedFrames() const;
    // The one-shot played to its end.
    BOOL IsFinished() const;
    // The preview's track in the graph (-1 before the first preview).
    LONG GetTrackId() const { return m_trackId; }
    LONG GetBusId() const { return m_busId; }

private:
    HRESULT MakeNode(LONG busId);
    void RemoveNode();

    CAppAudioEngine* m_audio = nullptr;
    CSeq* m_project = nullptr;
    LONG m_trackId = -1;
    LONG m_busId = -1;
    BOOL m_nodeMade = FALSE;
    BOOL m_begun = FALSE;
    BOOL m_playing = FALSE;
    BOOL m_oneShot = FALSE;
};
