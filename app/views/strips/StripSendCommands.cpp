#include "app/views/strips/StripSendCommands.h"

#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "app/AppText.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {
constexpr LONG kSendHintBuses = 21, kSendHintRouting = 22;

bool SendTargetIsAudio(CFenwirthDoc* doc, LONG id) {
    CTrack* t = doc->GetTrack(id);
    return t && t->IsAudioTrack();
}

// One edit of the project's graph, held together so that the graph is rebuilt once when it is
// whole; the project is marked changed when the edit succeeded.
template <class Edit>
HRESULT SendGraphEdit(CFenwirthDoc* doc, Edit edit) {
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold hold(graph, 0);
        hr = edit(&graph->Manager());
    }
    if (FAILED(hr)) return hr;
    doc->SetModifiedFlag(TRUE);
    return S_OK;
}

// The values of a send's parameters (level, pan) by parameter type, as their groups hold them.
struct SendValue {
    GUID type{};
    double value = 0.0;
};

std::vector<SendValue> ReadSendValues(CAudioBus* owner, LONG stream) {
    std::vector<SendValue> values;
    const BusConnectionList* list = owner ? owner->GetStreamConnections(stream) : nullptr;
    if (!list) return values;
    for (const auto& c : list->connections) {
        SendValue v;
        DWORD number = 0;
        IBusParamGroup* group = nullptr;
        if (FAILED(c->GetParameterAttributes(&v.type, &number)) || c->GetConnectionGroup(&group) != S_OK || !group)
            continue;
        if (SUCCEEDED(group->GetValue(&v.value))) values.push_back(v);
        group->Release();
    }
    return values;
}

// Each group of the send told the value of its parameter type where it holds another; a group's
// offset is left as the group has it.
void WriteSendValues(CAudioBus* owner, LONG stream, const std::vector<SendValue>& values) {
    const BusConnectionList* list = owner ? owner->GetStreamConnections(stream) : nullptr;
    if (!list) return;
    for (const auto& c : list->connections) {
        GUID type{};
        DWORD number = 0;
        IBusParamGroup* group = nullptr;
        if (FAILED(c->GetParameterAttributes(&type, &number)) || c->GetConnectionGroup(&group) != S_OK || !group)
            continue;
        double now = 0.0;
        for (const SendValue& v : values)
            if (std::memcmp(&v.type, &type, sizeof type) == 0 && SUCCEEDED(group->GetValue(&now)) && now != v.value)
                group->Notify(nullptr, v.value, TRUE);
        group->Release();
    }
}

// One of a send's two switches, set by the step and set back by its undo.
class CCmdSendSwitch final : public CUndoStep {
public:
    enum Which { kEnable, kPreFader, kPanFollows };
    CCmdSendSwitch(CFenwirthDoc* doc, Which which, LONG owner, LONG stream, BOOL to)
        : m_doc(doc), m_which(which), m_owner(owner), m_stream(stream), m_to(to) {
        AddHint(kSendHintRouting, -1, 0, nullptr);
    }
    CString GetName() override {
        if (m_which == kPanFollows) return LoadAppText(kPanFollowsTrackText);
        return LoadAppText(m_which == kEnable ? kSendEnableUndoName : kSendTapUndoName);
    }
    // The switch as the graph holds it now: S_OK set, S_FALSE clear.
    static HRESULT Read(CTopologyManager* t, Which which, LONG owner, LONG stream) {
        if (which == kEnable) return IsBusOutputEnabled(t, owner, stream);
        IAudioBus* bus = nullptr;
        LONG position = -1;
        HRESULT hr = t->GetBus(owner, &bus);
        if (SUCCEEDED(hr)) hr = bus->GetOutputStreamIndex(stream, &position);
        if (FAILED(hr)) return hr;
        return which == kPanFollows ? t->IsOutputSendPanLinked(owner, position) : t->IsOutputPreFader(owner, position);
    }

protected:
    HRESULT Apply() override { return Set(m_to); }
    HRESULT Revert() override { return Set(!m_to); }

private:
    static constexpr UINT kSendEnableUndoName = 19990, kSendTapUndoName = 19991, kPanFollowsTrackText = 17917;
    HRESULT Set(BOOL on) {
        return SendGraphEdit(m_doc, [this, on](CTopologyManager* t) {
            if (m_which == kEnable) return SetConnectionEnabled(t, m_owner, m_stream, on);
            IAudioBus* bus = nullptr;
            LONG position = -1;
            HRESULT hr = t->GetBus(m_owner, &bus);
            if (SUCCEEDED(hr)) hr = bus->GetOutputStreamIndex(m_stream, &position);
            if (FAILED(hr)) return hr;
            return m_which == kPanFollows ? t->SetOutputSendPanLinked(m_owner, position, on)
                                          : t->SetOutputPreFader(m_owner, position, on);
        });
    }

    CFenwirthDoc* m_doc;
    Which m_which;
    LONG m_owner, m_stream;
    BOOL m_to;
};

// A send edit that may make a bus for it first. Each run and each undo is one edit of the graph;
// the undo takes the bus away again and puts the graph's id counter back where it stood, so the
// project saves as it did before the edit.
class CSendEditStep : public CUndoStep {
public:
    CSendEditStep(CFenwirthDoc* doc, UINT nameId, LONG destination)
        : m_doc(doc), m_nameId(nameId), m_destination(destination) {
        if (destination < 0) AddHint(kSendHintBuses, -1, 0, nullptr);
        AddHint(kSendHintRouting, -1, 0, nullptr);
    }
    CString GetName() override { return LoadAppText(m_nameId); }
    BOOL MadeBus() const { return m_bus ? TRUE : FALSE; }

protected:
    // The edit itself, towards the destination bus (made by then), and its reverse.
    virtual HRESULT Forward(CTopologyManager* t, LONG destination) = 0;
    virtual HRESULT Back(CTopologyManager* t, LONG destination) = 0;

    HRESULT Apply() override {
        return SendGraphEdit(m_doc, [this](CTopologyManager* t) {
            HRESULT hr = S_OK;
            if (m_state == kNew && m_destination < 0) {
                m_bus = CreateCmdInsertBus(m_doc, t, kPlainBusKind, -1, m_destination == -2 ? 3 : 1, &m_destination,
                                           &hr);
                if (!m_bus) return FAILED(hr) ? hr : E_OUTOFMEMORY;
            } else if (m_bus && !m_bus->Redo()) {
                return E_FAIL;
            }
            hr = Forward(t, m_destination);
            if (FAILED(hr)) DropBus();
            return hr;
        });
    }
    HRESULT Revert() override {
        return SendGraphEdit(m_doc, [this](CTopologyManager* t) {
            const HRESULT hr = Back(t, m_destination);
            if (SUCCEEDED(hr)) DropBus();
            return hr;
        });
    }

    CFenwirthDoc* m_doc;

private:
    void DropBus() {
        if (!m_bus) return;
        if (!m_bus->Undo()) return;
        // A bus made on the first run that failed is not kept for a redo.
        if (m_state == kNew) m_bus.reset();
    }

    UINT m_nameId;
    LONG m_destination;
    std::unique_ptr<CUndoAction> m_bus;
};

// Sends from tracks to one bus, switched on: the graph makes every output after the main one
// switched off, and a send the user inserts is heard at once. A send made like another (a
// clone's) takes that send's switches and values instead.
class CCmdInsertSends final : public CSendEditStep {
public:
    CCmdInsertSends(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks)
        : CSendEditStep(doc, kInsertSendUndoName, destination), m_tracks(tracks) {}
    void MakeLike(LONG owner, LONG stream) {
        m_likeOwner = owner;
        m_likeStream = stream;
    }

private:
    static constexpr UINT kInsertSendUndoName = 19992;
    HRESULT Forward(CTopologyManager* t, LONG destination) override {
        const bool again = !m_outputs.empty();
        std::vector<LONG> made;
        HRESULT hr = S_OK;
        // Sends made again join the groups they had. A copy's send, made again with its new
        // track, takes fresh ones as the copy's other controls do.
        if (again && m_likeOwner < 0) m_groups.Restore(m_doc);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_tracks.size(); ++i) {
            LONG output = -1, input = -1;
            hr = AddSend(t, m_tracks[i], &destination, kPlainBusKind, 0, &output, &input);
            if (SUCCEEDED(hr)) made.push_back(output);
            if (SUCCEEDED(hr)) hr = m_likeOwner >= 0 ? CopySend(t, m_tracks[i], output) : SetConnectionEnabled(t, m_tracks[i], output, TRUE);
            // A redo must give the sends their first ids: later steps name them by those.
            if (SUCCEEDED(hr) && again && output != m_outputs[i]) hr = E_UNEXPECTED;
        }
        if (FAILED(hr)) {
            for (size_t i = made.size(); i-- > 0;) RemoveBusOutput(t, m_tracks[i], made[i]);
            m_groups.DropWaiting(m_doc);
            return hr;
        }
        m_outputs = made;
        return S_OK;
    }
    HRESULT Back(CTopologyManager* t, LONG) override {
        m_groups.Clear();
        if (m_likeOwner < 0)
            for (size_t i = 0; i < m_outputs.size(); ++i) m_groups.Keep(m_doc, t->BusObject(m_tracks[i]), m_outputs[i]);
        for (size_t i = m_outputs.size(); i-- > 0;) {
            const HRESULT hr = RemoveBusOutput(t, m_tracks[i], m_outputs[i]);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // The send made like the one it copies: on or off, tapped where it taps, its pan linked or
    // not, its level and pan.
    HRESULT CopySend(CTopologyManager* t, LONG owner, LONG output) {
        CAudioBus* like = t->BusObject(m_likeOwner);
        CAudioBus* to = t->BusObject(owner);
        LONG from = -1, position = -1;
        HRESULT hr = like && to ? like->GetOutputStreamIndex(m_likeStream, &from) : E_UNEXPECTED;
        if (SUCCEEDED(hr)) hr = to->GetOutputStreamIndex(output, &position);
        if (FAILED(hr)) return hr;
        const CAudioProcessor::CStreamInfo record = like->Outputs()[size_t(from)];
        hr = t->SetOutputPreFader(owner, position, record.preFader);
        if (SUCCEEDED(hr)) hr = t->SetOutputSendPanLinked(owner, position, record.sendPanLinked);
        if (SUCCEEDED(hr)) hr = IsBusOutputEnabled(t, m_likeOwner, m_likeStream);
        if (SUCCEEDED(hr)) hr = SetConnectionEnabled(t, owner, output, hr == S_OK ? TRUE : FALSE);
        if (SUCCEEDED(hr)) WriteSendValues(to, output, ReadSendValues(like, m_likeStream));
        return hr;
    }

    std::vector<LONG> m_tracks;
    std::vector<LONG> m_outputs;
    CKeptGroups m_groups;
    LONG m_likeOwner = -1, m_likeStream = -1;
};

// A send played to another bus; its undo plays it to the bus it came from.
class CCmdRerouteSend final : public CSendEditStep {
public:
    CCmdRerouteSend(CFenwirthDoc* doc, LONG owner, LONG stream, LONG destination)
        : CSendEditStep(doc, kRerouteSendUndoName, destination), m_owner(owner), m_stream(stream) {}

private:
    static constexpr UINT kRerouteSendUndoName = 19994;
    HRESULT Forward(CTopologyManager* t, LONG destination) override {
        LONG peer = -1, peerInput = -1;
        HRESULT hr = t->GetConnection(m_owner, m_stream, &peer, &peerInput);
        if (FAILED(hr)) return hr;
        if (m_state == kNew) m_from = peer;
        return PlayTo(t, destination);
    }
    HRESULT Back(CTopologyManager* t, LONG) override { return PlayTo(t, m_from); }
    // The input the send plays into at its new bus takes the send's on or off, so that a send on
    // is heard there and the buses below it run.
    HRESULT PlayTo(CTopologyManager* t, LONG destination) {
        HRESULT hr = IsBusOutputEnabled(t, m_owner, m_stream);
        if (FAILED(hr)) return hr;
        const BOOL on = hr == S_OK ? TRUE : FALSE;
        hr = RerouteBusOutput(t, m_owner, m_stream, destination);
        return FAILED(hr) ? hr : SetConnectionEnabled(t, m_owner, m_stream, on);
    }

    LONG m_owner, m_stream;
    LONG m_from = -1;
};

// A strip's main output played to another bus; its undo plays it where it played before (to no
// bus, when it played to none) through the input it played into there, at its place and under its
// id, and puts every bus's stream-id counters back, so the project saves as before the step.
class CCmdRouteOutput final : public CSendEditStep {
public:
    CCmdRouteOutput(CFenwirthDoc* doc, LONG node, LONG destination)
        : CSendEditStep(doc, kRouteOutputUndoName, destination), m_node(node) {
        AddHint(kOutputHintTrack, -1, 0, nullptr);
    }

private:
    static constexpr UINT kRouteOutputUndoName = 19995;
    static constexpr LONG kOutputHintTrack = 9;
    HRESULT Forward(CTopologyManager* t, LONG destination) override {
        if (m_state == kNew) {
            HRESULT hr = Capture(t);
            if (FAILED(hr)) return hr;
        }
        // A destination of another kind (stereo, surround) gives the output other parameters: the
        // groups of the ones it leaves are kept, those of the ones it had there before come back.
        KeepOutputGroups(t, &m_groupsBefore);
        m_groupsAfter.Restore(m_doc);
        const BOOL again = m_routed;
        const HRESULT hr = RouteStripOutput(t, m_node, destination);
        if (FAILED(hr)) {
            m_groupsAfter.DropWaiting(m_doc);
            return hr;
        }
        // The output keeps the values of parameters it had for another kind of destination; the
        // step leaves that record as its first run did.
        if (again) SetOutputParams(t, m_paramsAfter);
        else m_paramsAfter = OutputParams(t);
        m_routed = TRUE;
        return hr;
    }
    HRESULT Back(CTopologyManager* t, LONG) override {
        CAudioBus* node = t->BusObject(m_node);
        CAudioBus* from = m_from >= 0 ? t->BusObject(m_from) : nullptr;
        if (!node || node->Outputs().empty()) return E_UNEXPECTED;
        KeepOutputGroups(t, &m_groupsAfter);
        m_groupsBefore.Restore(m_doc);
        const HRESULT hr = BackRoute(t, node, from);
        if (FAILED(hr)) m_groupsBefore.DropWaiting(m_doc);
        else SetOutputParams(t, m_paramsBefore);
        return hr;
    }
    using OutputParamRecord = std::map<GUID, StreamParamSnapshot, StreamParamKeyLess>;
    OutputParamRecord OutputParams(CTopologyManager* t) const {
        CAudioBus* node = t->BusObject(m_node);
        return node && !node->Outputs().empty() ? node->Outputs()[0].params : OutputParamRecord{};
    }
    void SetOutputParams(CTopologyManager* t, const OutputParamRecord& params) {
        CAudioBus* node = t->BusObject(m_node);
        if (node && !node->Outputs().empty()) node->Outputs()[0].params = params;
    }
    HRESULT BackRoute(CTopologyManager* t, CAudioBus* node, CAudioBus* from) {
        HRESULT hr = UnrouteStripOutput(t, m_node);
        if (FAILED(hr) || m_from < 0) return FAILED(hr) ? hr : RestoreCounters(t);
        if (!from || m_fromPosition < 0) {
            hr = RouteStripOutput(t, m_node, m_from);
            return FAILED(hr) ? hr : RestoreCounters(t);
        }
        hr = RestoreBusInput(t, m_from, m_fromInput, m_fromPosition, m_fromInner, m_fromRecord, m_node,
                             node->Outputs()[0].streamId);
        if (FAILED(hr)) {
            LONG peer = -1, peerInput = -1;
            if (t->GetConnection(m_node, node->Outputs()[0].streamId, &peer, &peerInput) != S_OK)
                t->RemoveNodeInput(m_from, m_fromInput);
            return hr;
        }
        return RestoreCounters(t);
    }
    void KeepOutputGroups(CTopologyManager* t, CKeptGroups* into) {
        CAudioBus* node = t->BusObject(m_node);
        if (node && !node->Outputs().empty()) into->Keep(m_doc, node, node->Outputs()[0].streamId);
    }
    // Where the output plays now, and the counters as they stand before the route.
    HRESULT Capture(CTopologyManager* t) {
        m_paramsBefore = OutputParams(t);
        m_from = StripOutputTarget(t, m_node);
        if (m_from == -2) return E_INVALIDARG;
        m_fromPosition = -1;
        m_counters = CaptureStreamCounters(t);
        CAudioBus* node = t->BusObject(m_node);
        CAudioBus* from = m_from >= 0 ? t->BusObject(m_from) : nullptr;
        LONG peer = -1;
        if (!node || node->Outputs().empty() || !from ||
            t->GetConnection(m_node, node->Outputs()[0].streamId, &peer, &m_fromInput) != S_OK || peer != m_from)
            return S_OK;
        HRESULT hr = from->GetInputStreamIndex(m_fromInput, &m_fromPosition);
        if (FAILED(hr)) return hr;
        m_fromRecord = from->Inputs()[size_t(m_fromPosition)];
        if (CAudioProcessor* inner = from->Mixer()) inner->GetInputStreamId(m_fromPosition, &m_fromInner);
        return S_OK;
    }
    HRESULT RestoreCounters(CTopologyManager* t) {
        RestoreStreamCounters(t, m_counters);
        return S_OK;
    }

    LONG m_node;
    LONG m_from = -1, m_fromInput = -1, m_fromPosition = -1, m_fromInner = -1;
    CAudioProcessor::CStreamInfo m_fromRecord;
    BusStreamCounters m_counters;
    // The output's groups on the side it left and on the side it went to, and its record of
    // parameter values before the first run and after it.
    CKeptGroups m_groupsBefore, m_groupsAfter;
    OutputParamRecord m_paramsBefore, m_paramsAfter;
    BOOL m_routed = FALSE;
};

// A send taken away. Its undo makes it again, playing to the same bus, with its switches and the
// values of its level and pan as they stood.
class CCmdDeleteSend final : public CSendEditStep {
public:
    CCmdDeleteSend(CFenwirthDoc* doc, LONG owner, LONG stream)
        : CSendEditStep(doc, kDeleteSendUndoName, 0), m_owner(owner), m_stream(stream) {}

private:
    static constexpr UINT kDeleteSendUndoName = 19993;
    HRESULT Forward(CTopologyManager* t, LONG) override {
        CAudioBus* owner = t->BusObject(m_owner);
        LONG position = -1, input = -1;
        if (!owner) return E_INVALIDARG;
        HRESULT hr = owner->GetOutputStreamIndex(m_stream, &position);
        if (SUCCEEDED(hr)) hr = t->GetConnection(m_owner, m_stream, &m_to, &input);
        if (FAILED(hr)) return hr;
        m_position = position;
        // The record as it saves, and the values of the send's parameters for the undo.
        m_record = owner->Outputs()[size_t(position)];
        m_values = ReadSendValues(owner, m_stream);
        m_enabled = IsBusOutputEnabled(t, m_owner, m_stream) == S_OK ? TRUE : FALSE;
        m_groups.Clear();
        m_groups.Keep(m_doc, owner, m_stream);
        return RemoveBusOutput(t, m_owner, m_stream);
    }
    HRESULT Back(CTopologyManager* t, LONG) override {
        CAudioBus* owner = t->BusObject(m_owner);
        CAudioBus* to = t->BusObject(m_to);
        if (!owner || !to) return E_UNEXPECTED;
        LONG output = -1, input = -1, position = -1;
        // The send comes back at its place under its id (later steps name it by that), in the
        // groups it had.
        m_groups.Restore(m_doc);
        HRESULT hr = t->RestoreNodeOutput(m_owner, m_stream, m_position);
        if (SUCCEEDED(hr)) output = m_stream;
        if (SUCCEEDED(hr)) hr = t->AddNodeInput(m_to, &input);
        if (FAILED(hr)) {
            if (output >= 0) t->RemoveNodeOutput(m_owner, output);
            m_groups.DropWaiting(m_doc);
            return hr;
        }
        hr = owner->GetOutputStreamIndex(output, &position);
        if (SUCCEEDED(hr)) owner->Outputs()[size_t(position)].params = m_record.params;
        if (SUCCEEDED(hr) && owner->IsAutomationConnected()) hr = t->RebindAutomation(m_owner, TRUE);
        // Values where the groups they join again do not hold them (groups made anew).
        if (SUCCEEDED(hr)) WriteSendValues(owner, output, m_values);
        if (SUCCEEDED(hr)) hr = owner->GetOutputStreamIndex(output, &position);
        if (SUCCEEDED(hr) && to->IsAutomationConnected()) hr = t->RebindAutomation(m_to, TRUE);
        if (SUCCEEDED(hr)) hr = t->Connect(m_owner, output, m_to, input);
        if (SUCCEEDED(hr)) hr = t->SetOutputPreFader(m_owner, position, m_record.preFader);
        if (SUCCEEDED(hr)) hr = t->SetOutputSendPanLinked(m_owner, position, m_record.sendPanLinked);
        if (SUCCEEDED(hr)) hr = SetConnectionEnabled(t, m_owner, output, m_enabled);
        if (FAILED(hr)) {
            // The half-made send goes again, connected or not.
            LONG peer = -1, peerInput = -1;
            if (t->GetConnection(m_owner, output, &peer, &peerInput) == S_OK) {
                RemoveBusOutput(t, m_owner, output);
            } else {
                t->RemoveNodeOutput(m_owner, output);
                t->RemoveNodeInput(m_to, input);
            }
            m_groups.DropWaiting(m_doc);
            return hr;
        }
        m_stream = output;
        return S_OK;
    }

    LONG m_owner, m_stream;
    LONG m_to = -1, m_position = -1;
    CAudioProcessor::CStreamInfo m_record;
    std::vector<SendValue> m_values;
    BOOL m_enabled = TRUE;
    CKeptGroups m_groups;
};

// A track's input set; its undo sets the input it had.
class CCmdTrackInput final : public CUndoStep {
public:
    CCmdTrackInput(CFenwirthDoc* doc, LONG track, LONG from, LONG to) : m_doc(doc), m_track(track), m_from(from), m_to(to) {
        AddHint(kInputHintTrack, m_track, 0, nullptr);
    }
    CString GetName() override { return LoadAppText(kTrackInputUndoName); }

protected:
    HRESULT Apply() override { return Set(m_to); }
    HRESULT Revert() override { return Set(m_from); }

private:
    static constexpr UINT kTrackInputUndoName = 19996;
    static constexpr LONG kInputHintTrack = 9;
    HRESULT Set(LONG input) {
        CTrack* track = m_doc->GetTrack(m_track);
        if (!track) return E_UNEXPECTED;
        CTransportStopForEdit stop(track->GetProject());
        track->SetInput(input);
        m_doc->SetModifiedFlag(TRUE);
        return S_OK;
    }

    CFenwirthDoc* m_doc;
    LONG m_track, m_from, m_to;
};

// A track's phase or channel mode set; its undo sets the one it had. The strip keeps both with
// the track, the engine's record plays them.
class CCmdTrackStreamSetting final : public CUndoStep {
public:
    enum Which { kPhase, kChannelMode };
    CCmdTrackStreamSetting(CFenwirthDoc* doc, Which which, LONG track, LONG from, LONG to)
        : m_doc(doc), m_which(which), m_track(track), m_from(from), m_to(to) {
        AddHint(kHintTrackDisplay, m_track, 0, nullptr);
    }
    CString GetName() override { return LoadAppText(m_which == kPhase ? kPhaseUndoName : kChannelModeUndoName); }

protected:
    HRESULT Apply() override { return Set(m_to); }
    HRESULT Revert() override { return Set(m_from); }

private:
    static constexpr UINT kPhaseUndoName = 19997, kChannelModeUndoName = 19999;
    static constexpr LONG kHintTrackDisplay = 6;
    HRESULT Set(LONG value) {
        CTrack* track = m_doc->GetTrack(m_track);
        if (!track) return E_UNEXPECTED;
        CStrip& strip = track->GetStrip();
        if (m_which == kPhase) {
            strip.SetPhase(value);
            // The groups take what the track now plays, so its buttons and gang follow an undo as
            // they follow a click, and the project saves the group as the track.
            track->NotifyParamGroups(&PARAMTYPE_OutputState, value ? 1.0 : 0.0);
        } else {
            // value is the strip's route value: 0 (a track never switched) plays in stereo.
            const LONG mode = value == 1 ? 1 : 2;
            const HRESULT hr = strip.SetChannelMode(mode);
            // The engine refusing the mode asked for took the other one: that is no change.
            if (hr == S_FALSE) {
                (void)strip.SetChannelMode(3 - mode);
                return E_FAIL;
            }
            if (FAILED(hr)) return hr;
            strip.SetAudioRouteValue(value);
            const std::map<LONG, LONG> before = OtherRoutes();
            track->NotifyParamGroups(&PARAMTYPE_TrackInterleave, mode == 2 ? 1.0 : 0.0);
            KeepFollowerRoutes(before, value == m_to);
        }
        m_doc->SetModifiedFlag(TRUE);
        return S_OK;
    }

    // The route values of the project's other audio tracks.
    std::map<LONG, LONG> OtherRoutes() const {
        std::map<LONG, LONG> routes;
        CSeq* project = m_doc->GetSeq();
        for (LONG i = 0; project && i < project->GetTrackCount(TRUE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(project->GetTrack(i, &t)) && t && t->IsAudioTrack() && t->GetId() != m_track)
                routes[t->GetId()] = t->GetStrip().GetAudioRouteValue();
        }
        return routes;
    }

    // Tracks ganged with this one switch as a value of their own groups; the step keeps the route
    // values they had, so that its undo gives them back as they were, not only as they play.
    void KeepFollowerRoutes(const std::map<LONG, LONG>& before, bool forward) {
        if (!m_followersKnown) {
            m_followersKnown = true;
            for (const auto& [id, route] : OtherRoutes())
                if (auto was = before.find(id); was != before.end() && was->second != route)
                    m_followers.push_back({id, was->second, route});
            return;
        }
        for (const Follower& f : m_followers) {
            CTrack* t = m_doc->GetTrack(f.track);
            const LONG route = forward ? f.after : f.before;
            // Only a route value the track plays as it does now.
            if (t && t->GetStrip().GetChannelMode() == (route == 1 ? 1 : 2)) t->GetStrip().SetAudioRouteValue(route);
        }
    }

    struct Follower {
        LONG track, before, after;
    };
    CFenwirthDoc* m_doc;
    Which m_which;
    LONG m_track, m_from, m_to;
    bool m_followersKnown = false;
    std::vector<Follower> m_followers;
};

// A step done and filed in the history; one the history has no room for is taken back.
HRESULT DoAndFileStep(CFenwirthDoc* doc, std::unique_ptr<CUndoStep> step) {
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    if (!doc->GetUndoHistory().Add(step.get())) {
        step->Undo();
        return E_OUTOFMEMORY;
    }
    step.release();
    return S_OK;
}

// A step done for the first time, filed in the history; the views hear what it changed.
HRESULT FileSendStep(CFenwirthDoc* doc, std::unique_ptr<CUndoStep> step, bool madeBus) {
    // Without room in the history the edit is taken back: no change goes unrecorded.
    if (!doc->GetUndoHistory().Add(step.get())) {
        step->Undo();
        return E_OUTOFMEMORY;
    }
    step.release();
    if (madeBus) doc->NotifyViews(nullptr, kSendHintBuses, -1);
    doc->NotifyViews(nullptr, kSendHintRouting, -1);
    return S_OK;
}

HRESULT RunSendStep(CFenwirthDoc* doc, std::unique_ptr<CSendEditStep> step) {
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    const bool madeBus = step->MadeBus() != FALSE;
    return FileSendStep(doc, std::move(step), madeBus);
}

HRESULT SendSwitchStep(CFenwirthDoc* doc, CCmdSendSwitch::Which which, LONG owner, LONG stream, BOOL to) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    const HRESULT now = CCmdSendSwitch::Read(&graph->Manager(), which, owner, stream);
    if (FAILED(now)) return now;
    if ((now == S_OK) == (to != FALSE)) return S_FALSE;
    auto step = std::make_unique<CCmdSendSwitch>(doc, which, owner, stream, to ? TRUE : FALSE);
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    return FileSendStep(doc, std::move(step), false);
}
}  // namespace

HRESULT SetSendEnabled(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL enable) {
    return SendSwitchStep(doc, CCmdSendSwitch::kEnable, owner, sendStream, enable);
}

HRESULT SetSendPreFader(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL pre) {
    return SendSwitchStep(doc, CCmdSendSwitch::kPreFader, owner, sendStream, pre);
}

HRESULT SetSendPanFollows(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL follow) {
    return SendSwitchStep(doc, CCmdSendSwitch::kPanFollows, owner, sendStream, follow);
}

HRESULT IsSendPanFollowing(CFenwirthDoc* doc, LONG owner, LONG sendStream) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    if (!graph) return E_UNEXPECTED;
    return CCmdSendSwitch::Read(&graph->Manager(), CCmdSendSwitch::kPanFollows, owner, sendStream);
}

std::vector<LONG> SendTargetTracks(CFenwirthDoc* doc, LONG stripTrack) {
    std::vector<LONG> out;
    if (!doc) return out;
    if (CTrkEvtSelection* s = doc->GetSelection(); s && s->HasSelectedTracks())
        for (LONG id : s->GetSelectedTracks())
            if (SendTargetIsAudio(doc, id)) out.push_back(id);
    if (out.empty() && SendTargetIsAudio(doc, stripTrack)) out.push_back(stripTrack);
    return out;
}

HRESULT InsertSendToBus(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (destination < -2) return E_INVALIDARG;
    if (destination < 0 && !doc->CanInsertBus()) return E_ACCESSDENIED;
    if (!doc->GetProjectGraph()) return E_UNEXPECTED;
    if (tracks.empty()) return S_FALSE;
    return RunSendStep(doc, std::make_unique<CCmdInsertSends>(doc, destination, tracks));
}

HRESULT DeleteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (!doc->GetProjectGraph()) return E_UNEXPECTED;
    return RunSendStep(doc, std::make_unique<CCmdDeleteSend>(doc, owner, sendStream));
}

HRESULT SetTrackInputStep(CFenwirthDoc* doc, LONG track, LONG input) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    CTrack* t = doc->GetTrack(track);
    if (!t) return E_INVALIDARG;
    const LONG now = t->GetStrip().GetInput();
    if (now == input) return S_FALSE;
    return DoAndFileStep(doc, std::make_unique<CCmdTrackInput>(doc, track, now, input));
}

HRESULT SetTrackPhaseStep(CFenwirthDoc* doc, LONG track, LONG phase) {
    if (!doc) return E_POINTER;
    CTrack* t = doc->GetTrack(track);
    if (!t || !t->IsAudioTrack()) return E_INVALIDARG;
    const LONG now = t->GetStrip().GetPhase();
    if ((now != 0) == (phase != 0)) return S_FALSE;
    return DoAndFileStep(doc, std::make_unique<CCmdTrackStreamSetting>(doc, CCmdTrackStreamSetting::kPhase, track, now, phase));
}

HRESULT SetTrackChannelModeStep(CFenwirthDoc* doc, LONG track, LONG mode) {
    if (!doc) return E_POINTER;
    if (mode != 1 && mode != 2) return E_INVALIDARG;
    if (IsProgramRecording()) return S_FALSE;
    CTrack* t = doc->GetTrack(track);
    if (!t || !t->IsAudioTrack()) return E_INVALIDARG;
    if (t->GetStrip().GetChannelMode() == mode) return S_FALSE;
    return DoAndFileStep(doc, std::make_unique<CCmdTrackStreamSetting>(doc, CCmdTrackStreamSetting::kChannelMode, track,
                                                                       t->GetStrip().GetAudioRouteValue(), mode));
}

HRESULT RouteOutputStep(CFenwirthDoc* doc, LONG node, LONG destination) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (destination < -2) return E_INVALIDARG;
    if (destination < 0 && !doc->CanInsertBus()) return E_ACCESSDENIED;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    const LONG now = StripOutputTarget(&graph->Manager(), node);
    if (now == -2) return E_INVALIDARG;
    if (destination >= 0 && now == destination) return S_FALSE;
    return RunSendStep(doc, std::make_unique<CCmdRouteOutput>(doc, node, destination));
}

HRESULT RouteOutputInGroup(CFenwirthDoc* doc, LONG node, LONG destination, CUndoComposite* group) {
    if (!doc || !group) return E_POINTER;
    auto step = std::make_unique<CCmdRouteOutput>(doc, node, destination);
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    return group->Add(std::move(step)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT InsertSendsInGroup(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks,
                           CUndoComposite* group) {
    if (!doc || !group) return E_POINTER;
    if (destination < 0) return E_INVALIDARG;
    if (tracks.empty()) return S_FALSE;
    auto step = std::make_unique<CCmdInsertSends>(doc, destination, tracks);
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    return group->Add(std::move(step)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyCloneRouting(CFenwirthDoc* doc, LONG copy, LONG source, BOOL sends, CUndoComposite* group) {
    if (!doc || !group) return E_POINTER;
    if (!SendTargetIsAudio(doc, source)) return S_FALSE;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    CTopologyManager* t = &graph->Manager();
    CAudioBus* from = t->BusObject(source);
    if (!from || !t->BusObject(copy)) return E_UNEXPECTED;
    HRESULT changed = S_FALSE;
    // An unconnected output is passed over.
    const LONG target = StripOutputTarget(t, source);
    if (target >= 0 && StripOutputTarget(t, copy) != target) {
        const HRESULT hr = RouteOutputInGroup(doc, copy, target, group);
        if (FAILED(hr)) return hr;
        changed = S_OK;
    }
    if (!sends) return changed;
    // The sends in the source's order; the list is read first, as each step edits the graph.
    std::vector<std::pair<LONG, LONG>> sendsTo;
    for (size_t k = 1; k < from->Outputs().size(); ++k) {
        const LONG stream = from->Outputs()[k].streamId;
        LONG peer = -1, peerInput = -1;
        if (SUCCEEDED(t->GetConnection(source, stream, &peer, &peerInput)) && peer >= 0) sendsTo.emplace_back(stream, peer);
    }
    for (const auto& [stream, peer] : sendsTo) {
        auto step = std::make_unique<CCmdInsertSends>(doc, peer, std::vector<LONG>{copy});
        step->MakeLike(source, stream);
        const HRESULT hr = step->Do();
        if (FAILED(hr)) return hr;
        if (!group->Add(std::move(step))) return E_OUTOFMEMORY;
        changed = S_OK;
    }
    return changed;
}

HRESULT RerouteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream, LONG destination) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (destination < -2) return E_INVALIDARG;
    if (destination < 0 && !doc->CanInsertBus()) return E_ACCESSDENIED;
    if (!doc->GetProjectGraph()) return E_UNEXPECTED;
    return RunSendStep(doc, std::make_unique<CCmdRerouteSend>(doc, owner, sendStream, destination));
}
