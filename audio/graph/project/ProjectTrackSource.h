// The audio source's track side as a project graph drives it: the tracks' streams implement it.
#pragma once

#include "platform/win/Types.h"

// The audio source's track side as the graph drives it, when the source is the tracks' streams.
struct IProjectTrackSource {
    // A stream for the track (channels 1 or 2) on a new output of the source node.
    virtual HRESULT AddTrack(LONG trackId, LONG channels, LONG* outputStreamId) = 0;
    virtual HRESULT RemoveTrack(LONG trackId) = 0;
    // The track's output of the source node (not connected) given the id and the place it had,
    // so that a track given back saves as before it left; E_INVALIDARG when another output holds
    // the id or the place is past the end.
    virtual HRESULT PlaceTrackOutput(LONG trackId, LONG outputStreamId, LONG position) = 0;
    // The id and place of the track's output; E_INVALIDARG for a track without a stream.
    virtual HRESULT GetTrackOutput(LONG trackId, LONG* outputStreamId, LONG* position) = 0;
    // The streams' buses looked up again after the graph connected or reconnected a stream;
    // pauses streaming for the lookup, so a stream connected while playing is heard.
    virtual HRESULT RefreshRoutes() = 0;
    virtual void SetPlaying(BOOL playing) = 0;
    // start below 0: no loop.
    virtual void SetLoop(LONG start, LONG end) = 0;
    // Render thread: one engine buffer of frames into the graph.
    virtual HRESULT Process(LONG frames) = 0;
    // Render thread, before Process: the devices scrub (every buffer renders, none is cut at
    // the loop end), backward: the frames before the position, which moves back.
    virtual void SetScrub(BOOL scrubbing, BOOL backward) = 0;
    // The streams are fed from disk (the disk side is then woken).
    virtual BOOL HasStreamsToFeed() = 0;
    // The clips the track's stream plays and the widest of them; E_INVALIDARG for a track
    // without a stream. The streams deliver float samples in the mix format.
    virtual HRESULT GetTrackClips(LONG trackId, LONG* count, DWORD* channels) = 0;

protected:
    ~IProjectTrackSource() = default;
};
