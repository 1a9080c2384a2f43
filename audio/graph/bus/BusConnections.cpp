// The automation connection lists of a bus: which parameters each output (and a project bus's
// input side) carries, how they join their groups, and how the groups' state survives a list
// being torn down, saved or handed to another document through the stream records.
#include <atomic>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/BusParamLists.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/DebugLog.h"

// A connection of this type is made and kept in its list like the others, but AddParamConnection
// and RefreshStreamConnections never bind it to a group, so no stored state is restored to it.
const GUID kUnboundParamConnectionType = {0xF35A36A3, 0x276D, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

namespace {
// The input-side list shares m_lists with the output lists, which are keyed by stream id, so no
// output may use -1 as its id.
constexpr LONG kInputSideKey = -1;

bool BusSameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Every connection of a list that has a group, with the group (released afterwards).
template <class Visit>
void BusForEachGroup(BusConnectionList& list, Visit visit) {
    // The visitor borrows the group for the length of the call and must not keep the pointer
    // without its own reference. It must not add or remove connections either, since that would
    // invalidate this loop.
    for (auto& connection : list.connections) {
        IBusParamGroup* group = nullptr;
        if (!connection || connection->GetConnectionGroup(&group) != S_OK || !group) continue;
        visit(connection.get(), group);
        group->Release();
    }
}

// Refuses each request with E_NOTIMPL and a nulled result. A list with at least one parameter
// therefore fails to build on its first AddParamConnection, and ConnectAutomation passes that
// failure on.
class CAbsentBusAutomation final : public IBusAutomationDoc {
public:
    HRESULT CreateParamConnection(const BusParamAttributes&, IBusParamConnection** connection) override {
        if (connection) *connection = nullptr;
        LogAbsentOnce(m_logged, g_audioEngineLog, "automation server absent");
        return E_NOTIMPL;
    }

private:
    std::atomic<bool> m_logged{false};
};
}  // namespace

// The object is a function-local static made on the first call and shared by later callers, so the
// pointer is not the caller's to delete.
IBusAutomationDoc* GetAbsentBusAutomation() {
    static CAbsentBusAutomation absent;
    return &absent;
}

// ---- Building ------------------------------------------------------------------------------------

double CAudioBus::SurroundAngle(IBusTopology* manager) {
    // Without a manager or a configuration the share is 0.0. The value is a fraction of a full
    // turn, not degrees: a speaker angle of 90 is 0.25.
    CSurroundConfig* config = manager ? manager->GetSurroundConfig() : nullptr;
    return config ? config->GetSpeakerAngleShare() : 0.0;
}

// Works through the input side, then the outputs, then the effects bin, and returns at the first
// failure. Lists already built by then stay in m_lists, and m_automationConnected keeps its
// earlier value because it is written last.
HRESULT CAudioBus::ConnectAutomation(IBusTopology* manager, IBusAutomationDoc* document, BOOL enable) {
    DWORD outputs = 0;
    HRESULT hr = GetOutputStreamCount(&outputs);
    if (FAILED(hr)) return EngineFail(hr);
    // When disabling, the result of the removal is dropped: a bus that is not of kind 0 has no
    // input-side list, and RemoveStreamConnections answers E_INVALIDARG for a key it does not
    // find.
    if (enable) {
        hr = ConnectInputParams(document);
        if (FAILED(hr)) return EngineFail(hr);
    } else {
        (void)RemoveStreamConnections(kInputSideKey);
    }
    for (DWORD o = 0; o < outputs; ++o) {
        LONG id = 0;
        hr = GetOutputStreamId(LONG(o), &id);
        if (FAILED(hr)) return EngineFail(hr);
        if (enable) {
            // S_FALSE from ConnectOutput means an existing list was kept. It is a success code, so
            // the loop goes on to the next output.
            hr = ConnectOutput(manager, document, id);
            if (FAILED(hr)) return EngineFail(hr);
        } else {
            (void)RemoveStreamConnections(id);
        }
    }
    if (m_bin) {
        hr = m_bin->ConnectAutomation(document, enable);
        if (FAILED(hr)) return EngineFail(hr);
    }
    m_automationConnected = enable ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::ConnectOutput(IBusTopology* manager, IBusAutomationDoc* document, LONG id) {
    LONG position = -1;
    HRESULT hr = GetOutputStreamIndex(id, &position);
    if (FAILED(hr)) return EngineFail(hr);
    const bool thisFeeds = manager && manager->IsSurroundDestination(m_busId, id) == S_OK;
    // Output 0 is the main output, so for it both flags are the same. A send has to ask
    // separately, because its kind depends on its own destination and on the main output's.
    bool mainFeeds = thisFeeds;
    if (position != 0 && !Outputs().empty())
        mainFeeds = manager && manager->IsSurroundDestination(m_busId, Outputs()[0].streamId) == S_OK;
    // The main output gets 3 on a surround bus, otherwise 10 if it feeds a surround destination
    // and 6 if not. A send gets 7 on a surround bus; otherwise 12 if both it and the main output
    // feed one, 11 if just the send does, 9 if just the main output does and 8 if neither does. A
    // plain send beside a main output that feeds surround thus has thisFeeds false and mainFeeds
    // true, giving 9.
    DWORD kind;
    if (position == 0) kind = m_surround ? 3 : (thisFeeds ? 10 : 6);
    else if (m_surround) kind = 7;
    else kind = thisFeeds ? (mainFeeds ? 12 : 11) : (mainFeeds ? 9 : 8);
    // A list of another kind goes only once the new one is made: the groups both kinds have (the
    // volume, a send's level) keep a connection throughout, so none is left empty and made anew
    // under another id.
    BusConnectionList previous;
    // A flag is needed because the list being replaced may hold no connections, so an empty
    // previous does not prove that nothing was replaced.
    bool replacing = false;
    if (auto it = m_lists.find(id); it != m_lists.end()) {
        // On a surround bus an existing list is kept whatever its recorded kind; elsewhere it is
        // kept only if the kind is unchanged.
        if (m_surround || Outputs()[size_t(position)].optionWord3 == kind) return S_FALSE;
        // The state must be stored before the new list is made, because AddParamConnection reads
        // it back from the stream record by parameter type. A parameter found in both kinds so
        // carries its value over.
        BusForEachGroup(it->second, [this, id](IBusParamConnection* connection, IBusParamGroup* group) {
            (void)StoreGroupState(id, connection, group);
        });
        previous = std::move(it->second);
        // The entry has to go before CreateOutputParams runs, which answers E_UNEXPECTED when the
        // id still has a list.
        m_lists.erase(it);
        replacing = true;
    }
    hr = CreateOutputParams(manager, document, kind, id);
    if (replacing) {
        BusForEachGroup(previous, [](IBusParamConnection* connection, IBusParamGroup* group) { group->Unadvise(connection); });
        try {
            // Retiring the list keeps its connection objects alive after they leave m_lists.
            // BindStreamConnections hands the mixer what GetEngineConnection returns from such
            // objects.
            m_retiredLists.push_back(std::move(previous));
        } catch (const std::bad_alloc&) {
            // An earlier failure from CreateOutputParams takes precedence over running out of
            // memory here.
            if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) return EngineFail(hr);
    // A list left half-built keeps the old kind, so the next enable builds it again.
    Outputs()[size_t(position)].optionWord3 = kind;
    return S_OK;
}

HRESULT CAudioBus::CreateOutputParams(IBusTopology* manager, IBusAutomationDoc* document, DWORD kind, LONG id) {
    if (!document) return E_FAIL;
    const GUID container = BusParamContainer(m_kind);
    // A bus kind outside 0..2 has no container, so it gets no list and still succeeds;
    // ConnectOutput then records the kind as usual.
    if (BusSameGuid(container, GUID{})) return S_OK;
    const double angle = SurroundAngle(manager);
    if (m_lists.count(id)) return EngineFail(E_UNEXPECTED);
    // Creates the empty entry that AddParamConnection looks up, since that method rejects an
    // unknown key. If a later step fails, the partly filled list stays under this id.
    m_lists[id];
    BusParamAttributes a;
    HRESULT hr = GetName(&a.name);
    if (FAILED(hr)) return EngineFail(hr);
    LONG position = -1;
    hr = GetOutputStreamIndex(id, &position);
    if (FAILED(hr)) return EngineFail(hr);
    a.connectionType = kBusParamConnectionType;
    a.containerId = container;
    a.containerNumber = m_busId;
    a.category = kBusParamCategory;
    for (const BusParamSpec& p : BusParamListForKind(kind, m_kind, angle)) {
        a.neutral = p.neutral;
        a.parameterType = p.parameterType;
        // The stream id keeps the same parameter of two sends apart: sends with ids 4 and 5 get
        // the numbers 4 and 5, while a parameter that is not per stream gets 0xFFFFFFFF.
        a.parameterNumber = p.perStream ? DWORD(id) : 0xFFFFFFFFu;
        hr = AddParamConnection(document, id, a);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CAudioBus::ConnectInputParams(IBusAutomationDoc* document) {
    // Only a bus of kind 0 has an input-side list, and one that exists is not built twice. Both
    // cases return S_FALSE, which callers take as success.
    if (m_kind != 0 || m_lists.count(kInputSideKey)) return S_FALSE;
    m_lists[kInputSideKey];
    BusParamAttributes a;
    HRESULT hr = GetName(&a.name);
    if (FAILED(hr)) return EngineFail(hr);
    a.connectionType = kBusParamConnectionType;
    a.containerId = BusParamContainer(0);
    a.containerNumber = m_busId;
    a.category = kBusParamCategory;
    // The kind is not recorded anywhere for the input side. GetStreamConnections works out the
    // same 1 or 2 from m_surround, so the two places must change together.
    const DWORD kind = m_surround ? 1 : 2;
    for (const BusParamSpec& p : BusParamListForKind(kind, m_kind, 0.0)) {
        a.neutral = p.neutral;
        a.parameterType = p.parameterType;
        a.parameterNumber = 0xFFFFFFFFu;
        hr = AddParamConnection(document, kInputSideKey, a);
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Output 0 must exist before its stream id is read below; indexing an empty vector would be
    // undefined.
    if (Outputs().empty()) return EngineFail(E_UNEXPECTED);
    // The bus's own mixer output applies the input gain and pan to the sum.
    hr = BindStreamConnections(Outputs()[0].streamId, &m_lists[kInputSideKey], kind);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Makes one connection, puts it in the list under key, binds it to its group and then restores
// what an earlier list stored for the same parameter type. The list entry must exist beforehand.
HRESULT CAudioBus::AddParamConnection(IBusAutomationDoc* document, LONG key, const BusParamAttributes& attributes) {
    auto it = m_lists.find(key);
    if (it == m_lists.end()) return E_INVALIDARG;
    if (!document) return EngineFail(E_INVALIDARG);
    IBusParamConnection* made = nullptr;
    HRESULT hr = document->CreateParamConnection(attributes, &made);
    if (SUCCEEDED(hr) && !made) hr = E_FAIL;
    if (FAILED(hr)) return EngineFail(hr);
    // Ownership is taken before anything else can fail, so an error from SetInitialOffset destroys
    // the connection. Once it has moved into the list, made stays usable because the list owns the
    // same object.
    std::unique_ptr<IBusParamConnection> connection(made);
    hr = connection->SetInitialOffset(attributes.neutral);
    if (FAILED(hr)) return EngineFail(hr);
    it->second.connections.push_back(std::move(connection));
    if (BusSameGuid(attributes.connectionType, kUnboundParamConnectionType)) return S_OK;
    hr = made->BindToConnectionGroup();
    if (FAILED(hr)) return EngineFail(hr);
    GUID type{};
    DWORD number = 0;
    // Without its attributes the connection cannot be matched to a stored record. It stays in the
    // list and bound; just the restore is skipped.
    if (FAILED(made->GetParameterAttributes(&type, &number))) return S_OK;
    StreamParamSnapshot state;
    // With no record, as for a parameter not stored before, the group keeps the value it already
    // has.
    if (!FindStoredState(key, type, &state)) return S_OK;
    IBusParamGroup* group = nullptr;
    if (made->GetConnectionGroup(&group) == S_OK && group) {
        // The stored offset may be -1, which StoreGroupState writes for a group without one, and
        // it is passed on unchanged.
        group->NotifyEx(nullptr, state.value, state.offset);
        group->EnableRecord(state.recordEnabled);
        group->Release();
    }
    return S_OK;
}

// ---- Stored state --------------------------------------------------------------------------------

HRESULT CAudioBus::StoreGroupState(LONG key, IBusParamConnection* connection, IBusParamGroup* group) {
    GUID type{};
    DWORD number = 0;
    // S_FALSE tells the caller that nothing was written, so an older record for this stream stays
    // as it was.
    if (FAILED(connection->GetParameterAttributes(&type, &number))) return S_FALSE;
    StreamParamSnapshot state;
    if (FAILED(group->GetValue(&state.value))) state.value = 0.0;
    // A group without an offset keeps the group's "none" (-1), so that the list made again
    // leaves it without one.
    if (group->GetOffsetValue(&state.offset) != S_OK) state.offset = -1.0;
    // Any answer other than S_OK, a failure included, is stored as not recording.
    state.recordEnabled = group->IsRecordEnabled() == S_OK ? TRUE : FALSE;
    // The record is filed by stream and parameter type; the parameter number is not part of the
    // key. The input side uses input 0, and FindStoredState must look in the same places.
    if (key == kInputSideKey) return SetInputStreamParam(0, type, state);
    LONG position = -1;
    HRESULT hr = GetOutputStreamIndex(key, &position);
    return FAILED(hr) ? hr : SetOutputStreamParam(position, type, state);
}

// Returns false when the stream id is unknown or the stream has no record of this type. The
// callers then leave the group untouched.
bool CAudioBus::FindStoredState(LONG key, const GUID& type, StreamParamSnapshot* state) {
    if (key == kInputSideKey) return SUCCEEDED(GetInputStreamParam(0, type, state));
    LONG position = -1;
    return SUCCEEDED(GetOutputStreamIndex(key, &position)) && SUCCEEDED(GetOutputStreamParam(position, type, state));
}

HRESULT CAudioBus::RemoveStreamConnections(LONG key) {
    auto it = m_lists.find(key);
    if (it == m_lists.end()) return E_INVALIDARG;
    // Each group's state goes into the stream record before its connection is unadvised, so a list
    // built later under this key can pick it up.
    BusForEachGroup(it->second, [this, key](IBusParamConnection* connection, IBusParamGroup* group) {
        (void)StoreGroupState(key, connection, group);
        group->Unadvise(connection);
    });
    try {
        m_retiredLists.push_back(std::move(it->second));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);  // the list stays where it is
    }
    m_lists.erase(it);
    return S_OK;
}

// Binds an existing list's connections again and pushes the stored state into their groups. This
// overwrites the groups' current values, so it suits lists that were saved and detached, or
// records that were just loaded.
HRESULT CAudioBus::RefreshStreamConnections(LONG key) {
    auto it = m_lists.find(key);
    if (it == m_lists.end()) return E_INVALIDARG;
    for (auto& connection : it->second.connections) {
        if (!connection) continue;
        GUID connectionType{};
        if (SUCCEEDED(connection->GetConnectionType(&connectionType)) &&
            BusSameGuid(connectionType, kUnboundParamConnectionType))
            continue;
        (void)connection->BindToConnectionGroup();
        // The result of binding is not checked, because this lookup decides: a connection that has
        // no group after the attempt is passed over.
        IBusParamGroup* group = nullptr;
        if (connection->GetConnectionGroup(&group) != S_OK || !group) continue;
        GUID type{};
        DWORD number = 0;
        StreamParamSnapshot state;
        if (SUCCEEDED(connection->GetParameterAttributes(&type, &number)) && FindStoredState(key, type, &state)) {
            group->NotifyEx(nullptr, state.value, state.offset);
            group->EnableRecord(state.recordEnabled);
        }
        group->Release();
    }
    return S_OK;
}

// Unlike RemoveStreamConnections, this keeps the list and its connections, so
// RefreshStreamConnections can bind them again. It stores nothing, so SaveStreamConnections has to
// come first if the state matters.
HRESULT CAudioBus::DetachStreamConnections(LONG key) {
    auto it = m_lists.find(key);
    if (it == m_lists.end()) return E_INVALIDARG;
    BusForEachGroup(it->second, [](IBusParamConnection* connection, IBusParamGroup* group) {
        group->Unadvise(connection);
        group->EnableRecord(FALSE);
    });
    return S_OK;
}

HRESULT CAudioBus::SaveStreamConnections(LONG key) {
    auto it = m_lists.find(key);
    if (it == m_lists.end()) return E_INVALIDARG;
    BusForEachGroup(it->second, [this, key](IBusParamConnection* connection, IBusParamGroup* group) {
        (void)StoreGroupState(key, connection, group);
    });
    return S_OK;
}

// Runs step on the input side and then on each output. Its own results are ignored, as a missing
// list answers E_INVALIDARG; a failure is returned only when the outputs themselves cannot be
// read.
HRESULT CAudioBus::ForEachStreamKey(HRESULT (CAudioBus::*step)(LONG)) {
    DWORD outputs = 0;
    HRESULT hr = GetOutputStreamCount(&outputs);
    if (FAILED(hr)) return EngineFail(hr);
    (void)(this->*step)(kInputSideKey);
    for (DWORD o = 0; o < outputs; ++o) {
        LONG id = 0;
        hr = GetOutputStreamId(LONG(o), &id);
        if (FAILED(hr)) return EngineFail(hr);
        (void)(this->*step)(id);  // a key without a list is skipped
    }
    return S_OK;
}

HRESULT CAudioBus::RefreshAllConnections() { return ForEachStreamKey(&CAudioBus::RefreshStreamConnections); }

HRESULT CAudioBus::SaveAndDetachAllConnections() {
    // Saving is a full pass of its own because detaching turns recording off in the groups. Each
    // record flag is thus read before any group is changed.
    HRESULT hr = ForEachStreamKey(&CAudioBus::SaveStreamConnections);
    return FAILED(hr) ? hr : ForEachStreamKey(&CAudioBus::DetachStreamConnections);
}

// ---- Handing lists on ------------------------------------------------------------------------------

HRESULT CAudioBus::BindStreamConnections(LONG streamId, const BusConnectionList* list, DWORD kind) {
    // The list need not be the stream's own: ConnectInputParams passes the input-side list with
    // the id of output 0, which then reaches SetOutputParamMode with kind 1 or 2.
    LONG direction = 0, position = -1;
    HRESULT hr = GetStreamDirection(streamId, &direction);
    if (SUCCEEDED(hr)) hr = direction == 0 ? GetInputStreamIndex(streamId, &position) : GetOutputStreamIndex(streamId, &position);
    if (FAILED(hr)) return EngineFail(hr);
    // The mixer takes parameters for its inputs and for output 0. A send, or a bus without a
    // mixer, is a success with nothing handed over.
    if (!m_mixer || (direction == 1 && position != 0)) return S_OK;
    std::vector<AudParamDefinition> definitions;
    if (list) {
        for (const auto& connection : list->connections) {
            // An empty slot still adds a definition with these defaults. Skipping it would shift
            // the later ones, and the mixer reads the list by order.
            AudParamDefinition d{GUID{}, 0.0f, 1.0f, 0.0f};
            DWORD number = 0;
            double neutral = 0.0;
            if (connection) {
                (void)connection->GetParameterAttributes(&d.parameterType, &number);
                if (SUCCEEDED(connection->GetNeutralValue(&neutral))) d.neutral = float(neutral);
                d.connection = connection->GetEngineConnection();
            }
            definitions.push_back(d);
        }
    }
    hr = direction == 0 ? m_mixer->SetInputParamMode(position, kind, definitions)
                        : m_mixer->SetOutputParamMode(kind, definitions);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CAudioBus::GetStreamConnections(LONG key, const BusConnectionList** list, DWORD* kind) {
    if (!list || !kind) return E_INVALIDARG;
    *list = GetStreamConnections(key);
    if (!*list) return E_INVALIDARG;
    // An output's kind is the one ConnectOutput recorded after its last complete build; the input
    // side's is derived on the spot.
    if (key == kInputSideKey) {
        *kind = m_surround ? 1 : 2;
        return S_OK;
    }
    LONG position = -1;
    HRESULT hr = GetOutputStreamIndex(key, &position);
    if (FAILED(hr)) return EngineFail(hr);
    *kind = Outputs()[size_t(position)].optionWord3;
    return S_OK;
}

// The pointer refers to the entry inside m_lists and is no longer valid once
// RemoveStreamConnections or ConnectOutput erases that entry.
const BusConnectionList* CAudioBus::GetStreamConnections(LONG key) const {
    auto it = m_lists.find(key);
    return it == m_lists.end() ? nullptr : &it->second;
}

// Gives the surround angle parameters of the outputs a new neutral value, as a fraction of a turn.
// The first failure returns at once, and connections already changed keep the new angle.
HRESULT CAudioBus::ApplySurroundAngle(double angle) {
    for (const CStreamInfo& o : Outputs()) {
        auto it = m_lists.find(o.streamId);
        if (it == m_lists.end()) continue;
        for (auto& connection : it->second.connections) {
            if (!connection) continue;
            GUID type{};
            DWORD number = 0;
            HRESULT hr = connection->GetParameterAttributes(&type, &number);
            if (FAILED(hr)) return hr;
            if (!BusSameGuid(type, kBusSurroundAngleParam) && !BusSameGuid(type, kBusSendSurroundAngleParam)) continue;
            double neutral = 0.0;
            hr = connection->GetNeutralValue(&neutral);
            if (FAILED(hr)) return hr;
            // An equal neutral is skipped so that the group's current value survives. On a change
            // from 0.25 to 0.125 the group is notified too, which replaces that value with 0.125.
            if (neutral == angle) continue;
            hr = connection->SetNeutralValue(angle);
            if (FAILED(hr)) return hr;
            IBusParamGroup* group = nullptr;
            if (connection->GetConnectionGroup(&group) == S_OK && group) {
                group->Notify(nullptr, angle, FALSE);
                group->Release();
            }
        }
    }
    return S_OK;
}
