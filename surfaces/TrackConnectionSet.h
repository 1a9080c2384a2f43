// The remote-control connections of one MIDI track: its MIDI output connections (the four built-in
// controllers volume, pan, chorus and reverb, and any added later) and its automated mute, bound
// to their groups in the project's automation document, so that the values the groups keep (and
// the document saves with the project) are the track's. The set is made again with the track; only connections that are
// not built in are saved with it.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/CritSec.h"
#include "model/Track.h"

class CTrackMidiOutput;
class CTwoStateParamConnection;

class CTrackConnectionSet final : public ITrackConnectionHolder {
public:
    // A set over the automation document (AddRef'ed while the set lives) with its default
    // connections made and activated; null when that fails. Without a document the set holds no
    // connections and only keeps the file's place (a project whose engine is closed); such a set
    // needs no track.
    // bindNow FALSE: the connections are made but join their groups only at BindToGroups (an
    // older file's groups stand at the tracks' positions until its load finishes).
    static CTrackConnectionSet* Create(CTrack* track, IUnknown* automationDocument, BOOL bindNow = TRUE);

    void Save(CFile* file, CSeq* project, LONG* status) override;
    void Load(CFile* file, CSeq* project, LONG* status) override;
    void Destroy() override;
    HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) override;
    IParamConnection* GetTrackMuteConnection() override;
    HRESULT Refresh() override;
    HRESULT BindToGroups() override;
    HRESULT AddConnection(CTrackMidiOutConnection* connection) override;
    HRESULT RemoveConnection(LONG list, IParamConnection* connection) override;
    LONG PlayConnectionEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) override;
    LONG PlayHolderEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) override;
    HRESULT BindHeldConnections() override;
    HRESULT GetAddedConnections(std::vector<std::pair<GUID, DWORD>>* out) override;

    // Ports below 0 only mark the set portless.
    HRESULT SetPort(LONG port);
    LONG GetOutputCount() const { return static_cast<LONG>(m_outputs.size()); }

private:
    CTrackConnectionSet(CTrack* track, IUnknown* document);
    ~CTrackConnectionSet();

    HRESULT CreateControllerConnection(LONG controller, double neutral, CTrackMidiOutput** out);
    HRESULT CreateDefaultConnections(BOOL bindNow);
    HRESULT AddOutput(CTrackMidiOutput* connection);
    HRESULT Activate();
    // Each output joins its group (made where there is none).
    HRESULT BindOutputs();
    HRESULT BindMute();
    // Each removed connection's group value, offset and enabled state go to the track's
    // remembered values, so that a set made again later starts from them.
    void RemoveAll(BOOL includeBuiltIn);
    LONG ContainerNumber() const;

    // The connections as the play thread's windows walk them, each with a reference of its own:
    // published whole after every change, the version before released once no window can be in
    // it, so that a window never waits for an edit, is skipped for one, or meets a freed one.
    struct Played {
        std::vector<CTrackMidiOutput*> outputs;
        CTwoStateParamConnection* mute = nullptr;
    };
    static void ReleasePlayed(void* played);
    // Editing thread, after each change of the lists; E_OUTOFMEMORY leaves the version before.
    HRESULT PublishPlayed();

    CTrack* m_track;  // the owner, not counted
    IUnknown* m_document;
    BOOL m_activated = FALSE;
    BOOL m_portValid = FALSE;
    // Made while an older file loads: bound only once its groups have moved to the track ids.
    BOOL m_held = FALSE;
    std::vector<CTrackMidiOutput*> m_outputs;
    CTwoStateParamConnection* m_mute = nullptr;  // the track's automated mute (one reference)
    CCritSec m_lock;
    std::atomic<Played*> m_played{nullptr};
};
