// The audio graph of a project as the data model reaches it: track ids and display order, and the
// mixer node that suspends and resumes soft-synth host contexts.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

struct IFxChain;

struct IAudioProcessor {
    virtual ~IAudioProcessor() = default;
    // Suspends (1) or resumes (0) the engine node of a soft-synth host context.
    virtual HRESULT SetNodeSuspended(LONG nodeId, LONG flag) = 0;
    // A mixer takes a track's stream as one of its inputs.
    virtual HRESULT AddInputStream(LONG trackId) {
        (void)trackId;
        return E_NOTIMPL;
    }
    // The id of the node's output stream at index.
    virtual HRESULT GetOutputStreamId(LONG index, LONG* id) {
        (void)index, (void)id;
        return E_NOTIMPL;
    }
    // The index of the node's output stream with that id.
    virtual HRESULT GetOutputStreamIndex(LONG id, LONG* index) {
        (void)id, (void)index;
        return E_NOTIMPL;
    }
    virtual HRESULT GetName(CString* out) {
        (void)out;
        return E_NOTIMPL;
    }
    virtual HRESULT SetName(LPCWSTR name) {
        (void)name;
        return E_NOTIMPL;
    }
    // The node's effects bin (which 0: the one its plug-ins sit in); not AddRef'ed.
    virtual HRESULT GetEffectsBin(LONG which, IFxChain** bin) {
        (void)which;
        if (bin) *bin = nullptr;
        return E_NOTIMPL;
    }
};

struct ITrackNode {
    virtual ~ITrackNode() = default;
    virtual LONG GetId() = 0;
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
    virtual HRESULT GetTrackName(LONG trackId, CString* name) {
        (void)trackId, (void)name;
        return E_NOTIMPL;
    }
    // The graph node of an id (a track's node has the track's id); not AddRef'ed.
    virtual HRESULT GetNode(LONG id, IAudioProcessor** node) {
        (void)id;
        if (node) *node = nullptr;
        return E_NOTIMPL;
    }
    // The node an output stream is connected to.
    virtual HRESULT GetConnection(LONG streamId, LONG* nodeId) {
        (void)streamId, (void)nodeId;
        return E_NOTIMPL;
    }
};
