// The audio graph of a project as the data model reaches it: track ids and display order, and the
// mixer node that suspends and resumes soft-synth host contexts.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

struct IFxChain;

struct IMediaSample;

// Every node of the audio graph. Stream positions are 0-based; stream ids are unique across the
// inputs and outputs of one node. No reference counting: the topology manager owns the nodes.
struct IAudioProcessor {
    virtual ~IAudioProcessor() = default;
    virtual HRESULT SetName(LPCWSTR name) = 0;
    virtual HRESULT GetName(CString* out) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run() = 0;
    // 0 stopped, 1 paused, 2 running.
    virtual HRESULT GetState(DWORD* state) = 0;
    virtual HRESULT GetSampleRate(DWORD* rate) = 0;
    virtual HRESULT SetSampleRate(DWORD rate) = 0;
    // Either out may be null.
    virtual HRESULT GetBufferSizeRange(DWORD* minimum, DWORD* maximum) = 0;
    virtual HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) = 0;
    virtual HRESULT GetInputStreamCount(DWORD* count) = 0;
    virtual HRESULT GetOutputStreamCount(DWORD* count) = 0;
    virtual HRESULT GetInputStreamId(LONG position, LONG* id) = 0;
    // *position is -1 on failure.
    virtual HRESULT GetInputStreamIndex(LONG id, LONG* position) = 0;
    virtual HRESULT GetOutputStreamId(LONG position, LONG* id) = 0;
    virtual HRESULT GetOutputStreamIndex(LONG id, LONG* position) = 0;
    // Appends a stream under the next automatic id; id may be null.
    virtual HRESULT AddInputStream(LONG* id) = 0;
    // Adds an input under a caller's id (a track's input takes the track's id).
    virtual HRESULT AddInputStreamWithId(LONG id) = 0;
    virtual HRESULT RemoveInputStream(LONG id) = 0;
    virtual HRESULT AddOutputStream(LONG* id) = 0;
    virtual HRESULT RemoveOutputStream(LONG id) = 0;
    virtual HRESULT GetInputStreamChannels(LONG position, DWORD* channels) = 0;
    virtual HRESULT SetInputStreamChannels(LONG position, DWORD channels) = 0;
    virtual HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) = 0;
    virtual HRESULT SetOutputStreamChannels(LONG position, DWORD channels) = 0;
    // S_OK enabled, S_FALSE disabled.
    virtual HRESULT IsInputStreamEnabled(LONG position) = 0;
    virtual HRESULT IsOutputStreamEnabled(LONG position) = 0;
    // TRUE while the graph renders to a file.
    virtual HRESULT SetModeFlag(BOOL fileRendering) = 0;
    // Sample width in bits of the stream at an input position.
    virtual HRESULT GetStreamProperty(LONG position, DWORD* bits) = 0;
    virtual HRESULT EnableInputStream(LONG position, BOOL enable) = 0;
    virtual HRESULT EnableOutputStream(LONG position, BOOL enable) = 0;
    // Hands one input buffer to the node; the caller keeps its reference.
    virtual HRESULT ProcessInput(LONG position, IMediaSample* sample) = 0;
    // S_OK with a sample carrying one reference for the caller; S_FALSE: nothing to deliver yet.
    virtual HRESULT ProcessOutput(LONG position, IMediaSample** sample) = 0;
    // Suspends (1) or resumes (0) the engine node of a soft-synth host context.
    virtual HRESULT SetNodeSuspended(LONG nodeId, LONG flag) = 0;
    // The node's effects bin (which 0: the one its plug-ins sit in); not AddRef'ed.
    virtual HRESULT GetEffectsBin(LONG which, IFxChain** bin) = 0;
};

struct ITrackNode {
    virtual ~ITrackNode() = default;
    virtual LONG GetId() = 0;
};

// Where a send plays: the bus, its place among the buses of its kind, and its name.
struct SendDestination {
    LONG bus = -1;
    LONG index = -1;
    CString name;
};

struct ITopologyManager {
    virtual ~ITopologyManager() = default;
    // The graph's mixer, null when the graph has none.
    virtual IAudioProcessor* GetMixer() = 0;
    // *id = the id counter, advanced when commit is set; 2047 is never handed out.
    virtual HRESULT AllocateTrackId(LONG* id, BOOL commit) = 0;
    // The track node at a display index (kind 1: tracks).
    virtual HRESULT GetTrackNodeAt(LONG index, LONG kind, ITrackNode** node) = 0;
    virtual HRESULT GetTrackIndex(LONG kind, LONG id, LONG* index) = 0;
    virtual HRESULT MoveTrack(LONG kind, LONG from, LONG to) = 0;
    virtual HRESULT GetTrackOrderCount(LONG kind, LONG* count) = 0;
    // The ids in display order; the array holds GetTrackOrderCount entries.
    virtual HRESULT GetTrackOrder(LONG kind, LONG* ids, LONG count) = 0;
    virtual HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) = 0;
    virtual HRESULT SetTrackOrder(LONG kind, const LONG* ids, LONG count) = 0;
    // The engine's name of a track; a numbered default name when the engine has none.
    virtual HRESULT GetTrackName(LONG trackId, CString* name) = 0;
    // The graph node of an id (a track's node has the track's id); not AddRef'ed.
    virtual HRESULT GetNode(LONG id, IAudioProcessor** node) = 0;
    // The node an output stream is connected to.
    virtual HRESULT GetConnection(LONG streamId, LONG* nodeId) = 0;
    // The bus that an output stream of a node (a send, by its stream id) plays to; E_NOTIMPL
    // where there is no graph to ask, a failure when the stream is no connected output of the
    // node or plays to something that is no bus.
    virtual HRESULT GetSendDestination(LONG nodeId, LONG sendStream, SendDestination* out) = 0;
    // The first output stream of a track's node plays to the graph's default destination (the
    // main output bus) unless it is connected already (S_FALSE); E_INVALIDARG for an id that is
    // no track's node.
    virtual HRESULT ConnectTrackToDefaultOutput(LONG trackId) = 0;
};
