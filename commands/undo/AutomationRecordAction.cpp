#include "commands/undo/AutomationRecordAction.h"

#include <algorithm>
#include <memory>
#include <new>

#include "commands/DuperSwapper.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"

namespace {

constexpr UINT kAutomationRecordingName = 17234;
constexpr LONG kHintTrack = 15, kHintBus = 31;
constexpr LONG kNoTrack = static_cast<LONG>(0x80000000);
// The connection type of an envelope stream's connection.
constexpr GUID kEnvelopeConnection = {0xb7bdd95f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// What a connection says of itself.
struct Attributes {
    GUID container = GUID_NULL;
    LONG number = 0;
    GUID object = GUID_NULL;
    GUID type = GUID_NULL;
    GUID category = GUID_NULL;
    GUID classId = GUID_NULL;
    GUID parameter = GUID_NULL;
    DWORD parameterNumber = 0;
};

HRESULT Read(IParamConnection* c, Attributes* a) {
    HRESULT hr = c->GetContainerAttributes(&a->container, &a->number, &a->object);
    if (SUCCEEDED(hr)) hr = c->GetConnectionType(&a->type);
    if (SUCCEEDED(hr)) hr = c->GetCategoryAttributes(&a->category, &a->classId);
    if (SUCCEEDED(hr)) hr = c->GetParameterAttributes(&a->parameter, &a->parameterNumber);
    return hr;
}

// The armed groups of the project's automation, one at a time, until fn answers other than S_OK.
template <class Fn>
HRESULT ForEachArmedGroup(CSeq* project, Fn fn) {
    Released<IParamConnectionGroups> groups;
    HRESULT hr = project->GetAudioParamInterface(&groups.p);
    if (FAILED(hr)) return hr;
    if (!groups.p) return E_FAIL;
    Released<IEnumParamConnectionGroups> armed;
    if (FAILED(hr = groups.p->EnumRecordEnabled(&armed.p))) return hr;
    if (!armed.p) return E_FAIL;
    for (;;) {
        Released<IParamConnectionGroup> group;
        ULONG got = 0;
        if (armed.p->Next(1, &group.p, &got) != S_OK || got != 1 || !group.p) break;
        if ((hr = fn(group.p)) != S_OK) return hr;
    }
    return S_OK;
}

CTrack* TrackOf(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

}  // namespace

struct CUndoAutomationRecord::GroupState {
    fwauto::IParamGroupValueState* face = nullptr;
    fwauto::ParamGroupValueState before{};
    fwauto::ParamGroupValueState after{};
};

void CUndoAutomationRecord::PutGroupStates(BOOL after) {
    for (GroupState& g : m_groups) g.face->SetValueState(after ? &g.after : &g.before);
}

CUndoAutomationRecord::CUndoAutomationRecord() {
    AddHint(kHintTrack, -1, 0, nullptr);
    AddHint(kHintBus, -1, 0, nullptr);
}

CUndoAutomationRecord::~CUndoAutomationRecord() {
    if (m_record) CDuperSwapper::Release(m_record);
    for (GroupState& g : m_groups) g.face->Release();
}

HRESULT CUndoAutomationRecord::Create(CUndoAutomationRecord** out, CTrkEvtSelection* selection, BOOL flag) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CUndoAutomationRecord();
    if (!*out) return E_OUTOFMEMORY;
    return (*out)->Capture(selection, flag);
}

CString CUndoAutomationRecord::GetName() {
    CString name;
    if (!name.LoadString(kAutomationRecordingName)) name = u"Record Automation";
    return name;
}

HRESULT CUndoAutomationRecord::Capture(CTrkEvtSelection* selection, BOOL) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return E_POINTER;
    m_selection = selection;
    if (!m_record) {
        m_record = CDuperSwapper::Create(project, selection, selection->GetDocument());
        if (!m_record) return E_OUTOFMEMORY;
    }
    // What each armed group asks for, read before anything is registered: a registered envelope's
    // copy joins the automation too, and must not be taken for one of the pass.
    struct Plan {
        LONG owner = -1;
        LONG number = 0;
        BOOL bus = FALSE;
        CStream* stream = nullptr;  // the envelope written into; null: one to make
        Attributes first;
        GUID containerId = GUID_NULL;
    };
    std::vector<Plan> plans;
    try {
        const HRESULT hr = ForEachArmedGroup(project, [&](IParamConnectionGroup* group) -> HRESULT {
            Released<IEnumParamConnections> connections;
            HRESULT r = group->EnumParamConnections(&connections.p);
            if (FAILED(r)) return r;
            if (!connections.p) return E_FAIL;
            {
                GroupState state;
                if (SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&state.face))) &&
                    state.face) {
                    if (SUCCEEDED(state.face->GetValueState(&state.before))) {
                        state.after = state.before;
                        try {
                            m_groups.push_back(state);
                        } catch (const std::bad_alloc&) {
                            state.face->Release();
                            throw;
                        }
                    } else {
                        state.face->Release();
                    }
                }
            }
            Plan plan;
            Attributes a;
            BOOL haveFirst = FALSE;
            for (;;) {
                Released<IParamConnection> c;
                ULONG got = 0;
                if (connections.p->Next(1, &c.p, &got) != S_OK || got != 1 || !c.p) break;
                if (FAILED(r = Read(c.p, &a))) return r;
                if (!haveFirst) {
                    plan.first = a;
                    haveFirst = TRUE;
                }
                if (a.object != GUID_NULL) plan.containerId = a.object;
                BOOL owned = FALSE;
                if (a.container == CONTAINER_TRACK && a.number != kNoTrack) {
                    plan.owner = plan.number = a.number;
                    plan.bus = FALSE;
                    owned = TRUE;
                } else if (a.container == CATID_Bus) {
                    plan.owner = kBusTrackId;
                    plan.number = a.number;
                    plan.bus = TRUE;
                    owned = TRUE;
                }
                if (!owned || a.type != kEnvelopeConnection) continue;
                // The envelope this parameter writes into.
                CTrack* track = TrackOf(project, plan.owner);
                plan.stream = track ? track->FindClipByEnvelope(c.p) : nullptr;
                // A connection of a stream outside the project (an undo record's copy) is not ours.
                if (!plan.stream) continue;
                break;
            }
            // A parameter of neither a track nor a bus (the hardware output's) has no envelope
            // here to write into.
            if (plan.owner < 0) return S_OK;
            if (!TrackOf(project, plan.owner)) return E_FAIL;
            plans.push_back(plan);
            return S_OK;
        });
        if (FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    BOOL registered = FALSE;
    try {
        for (const Plan& plan : plans) {
            std::vector<CStream*>& list = (plan.bus ? m_buses : m_tracks)[plan.number];
            if (plan.stream) {
                // The record keeps what the envelope held; the pass writes into a store of its own.
                CStream* copy = nullptr;
                if (!m_record->AddStream(plan.stream, &copy)) return E_OUTOFMEMORY;
                if (copy) m_copies.push_back({plan.stream, copy});
                plan.stream->DetachSharedEvents();
                list.push_back(plan.stream);
                registered = TRUE;
                continue;
            }
            // A parameter without an envelope gets one, which comes into the project on the swap
            // below and leaves it on the undo.
            CTrack* holding = nullptr;
            if (!m_record->AddTrack(plan.owner, &holding) || !holding) return E_FAIL;
            CStream* stream = CStream::Create(holding, 4, 0);
            if (!stream) return E_OUTOFMEMORY;
            IParamConnectionEnvelope* face = nullptr;
            if (SUCCEEDED(stream->GetEnvelopeConnection(&face)) && face) {
                GUID type = kEnvelopeConnection;
                face->Lock(TRUE);
                face->SetConnectionType(&type);
                face->Lock(FALSE);
                face->Release();
            }
            const GUID container = plan.bus ? CATID_Bus : CONTAINER_TRACK;
            // Bound to the group, so that the pass writes into it.
            stream->BindEnvelope(&container, plan.number, &plan.containerId, &plan.first.parameter,
                                 plan.first.parameterNumber, &plan.first.category, &plan.first.classId, TRUE);
            if (!m_record->AddNewStream(stream)) {
                stream->UnadviseEnvelope();
                CStream::Destroy(stream);
                return E_OUTOFMEMORY;
            }
            m_made.push_back(stream);
            list.push_back(stream);
            registered = TRUE;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (registered) {
        // The new envelopes come in; the record keeps the state from before the pass.
        if (!m_record->Swap(FALSE, TRUE, TRUE)) return E_FAIL;
        FollowEnvelopes();
        m_phase = kPhaseCaptured;
    }
    return S_OK;
}

HRESULT CUndoAutomationRecord::Finish(BOOL cancel) {
    if (cancel && (m_phase == kPhaseNew || m_phase == kPhaseCaptured)) {
        // The pass is taken back, so that a cancelled recording leaves the envelopes as they were,
        // and each armed group the value and time it held before (a value sent meanwhile moved them).
        if (m_phase == kPhaseCaptured && m_record->Swap(FALSE, TRUE, TRUE)) FollowEnvelopes();
        PutGroupStates(FALSE);
        return 1;
    }
    if (m_phase != kPhaseCaptured) return 1;
    // The envelopes made for the pass that recorded nothing leave the project again.
    std::vector<CStream*> kept;
    for (CStream* s : m_made) {
        if (s->GetEventCount() != 0 || s->GetProject() != m_record->GetProject() || !m_record->ForgetStream(s)) {
            kept.push_back(s);
            continue;
        }
        for (auto* map : {&m_tracks, &m_buses})
            for (auto& [id, list] : *map) list.erase(std::remove(list.begin(), list.end(), s), list.end());
        s->UnadviseEnvelope();
        CStream::Destroy(s);
    }
    m_made.swap(kept);
    // Nothing left that the pass wrote into: no step that undoes nothing.
    if (m_made.empty() && m_copies.empty()) return 1;
    CUndoHistory* history = m_selection ? m_selection->GetHistory() : nullptr;
    if (!history) return 1;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kAutomationRecordingName));
    if (!group) return 1;
    for (GroupState& g : m_groups) g.face->GetValueState(&g.after);
    m_phase = kPhaseFiled;
    m_state = kDone;
    // Without the memory to keep it the group takes the pass back and deletes this action.
    if (!group->Add(std::unique_ptr<CUndoAction>(this))) return E_OUTOFMEMORY;
    // A history that cannot take the group: the pass keeps its envelopes, without an undo step.
    if (!history->Add(group.get())) return E_OUTOFMEMORY;
    group.release();
    return S_OK;
}

void CUndoAutomationRecord::FollowEnvelopes() {
    // A swap exchanges the envelopes' connections with their contents: only the live envelopes
    // stay in their groups (a group plays and records into its one envelope), never the record's
    // copies, and an envelope made by the pass only while it is in the project.
    CSeq* live = m_record->GetProject();
    for (auto& [stream, copy] : m_copies) copy->UnadviseEnvelope();
    for (CStream* s : m_made)
        if (s->GetProject() != live) s->UnadviseEnvelope();
    const auto join = [](CStream* s) {
        s->UnadviseEnvelope();
        if (CParamConnectionEnvelope* c = s->PeekEnvelopeConnection()) c->BindToConnectionGroup();
    };
    for (auto& [stream, copy] : m_copies) join(stream);
    for (CStream* s : m_made)
        if (s->GetProject() == live) join(s);
}

BOOL CUndoAutomationRecord::Undo() {
    if (m_phase != kPhaseFiled || !m_record || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    FollowEnvelopes();
    PutGroupStates(FALSE);
    m_phase = kPhaseUndone;
    m_state = kUndone;
    return TRUE;
}

BOOL CUndoAutomationRecord::Redo() {
    if (m_phase != kPhaseUndone || !m_record || !m_record->Swap(FALSE, TRUE, TRUE)) return FALSE;
    FollowEnvelopes();
    PutGroupStates(TRUE);
    m_phase = kPhaseFiled;
    m_state = kDone;
    return TRUE;
}

const std::vector<CStream*>* CUndoAutomationRecord::StreamsOf(int id) const {
    auto t = m_tracks.find(id);
    if (t != m_tracks.end()) return &t->second;
    auto b = m_buses.find(id);
    return b != m_buses.end() ? &b->second : nullptr;
}

BOOL CUndoAutomationRecord::HasActiveStreams(int id) {
    const std::vector<CStream*>* list = StreamsOf(id);
    if (!list) return FALSE;
    return std::any_of(list->begin(), list->end(), [](CStream* s) { return s && s->GetRecordState() != CStream::kRecordIdle; }) ? TRUE : FALSE;
}

HRESULT CUndoAutomationRecord::GetActiveStreams(int id, std::vector<CStream*>* out) {
    if (!out) return E_POINTER;
    const std::vector<CStream*>* list = StreamsOf(id);
    if (!list) return 1;
    for (CStream* s : *list)
        if (s && s->GetRecordState() != CStream::kRecordIdle) out->push_back(s);
    return out->empty() ? 1 : S_OK;
}

HRESULT FinishAutomationRecord(CUndoAutomationRecord* action, BOOL cancel) {
    if (!action) return 1;
    const HRESULT hr = action->Finish(cancel);
    if (hr == 1) delete action;
    return hr;
}

HRESULT TakeAutomationSnapshot(CTrkEvtSelection* selection) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return E_POINTER;
    Released<IParamConnectionGroups> groups;
    HRESULT hr = project->GetAudioParamInterface(&groups.p);
    if (FAILED(hr)) return hr;
    if (!groups.p) return E_FAIL;
    CUndoAutomationRecord* step = nullptr;
    if (FAILED(hr = CUndoAutomationRecord::Create(&step, selection, TRUE))) {
        FinishAutomationRecord(step, TRUE);
        return hr;
    }
    if (step->GetPhase() != CUndoAutomationRecord::kPhaseCaptured) {
        FinishAutomationRecord(step, TRUE);
        return 1;
    }
    // A snapshot that fails leaves no step and the envelopes as they were.
    hr = groups.p->Snapshot(fwauto::SNAPSHOT_ENABLED);
    const HRESULT filed = FinishAutomationRecord(step, FAILED(hr));
    if (FAILED(hr)) return hr;
    return filed;
}
