// A track's wiring to the outside while its project is live (routes, the automation container
// handle, the audio connections, the remote-connection holder), the setters that can change it,
// moving a track between projects and the teardown.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"

namespace {

// Marks "no container handle saved". SyncConnections restores a handle only when
// m_savedContainerHandle differs from this value.
constexpr LONG kNoHandle = static_cast<LONG>(0x80000000);

// The pointer comes from QueryInterface, so the caller owns a reference and must release it. The
// result is null when there is no project, no document interface or no automation interface on it.
IAutomationDoc* AutomationDocOf(CSeq* project) {
    if (!project) return nullptr;
    IUnknown* doc = project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
    IAutomationDoc* automation = nullptr;
    if (doc) doc->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&automation));
    return automation;
}

void RefreshFolders(CSeq* project) {
    if (project && project->GetFolders()) project->GetServices().engineObjects->RefreshFolders(project->GetFolders());
}

}  // namespace

// The insert is unlinked from the project before the engine deletes it, so the project does not
// keep a pointer to a dead object. If the removal fails, the insert is left alone and the result
// is FALSE.
BOOL CSeq::DeleteMidiFxInsert(LONG trackId) {
    CMidiFxInsert* insert = GetMidiFxInsert(trackId);
    if (!insert || !RemoveMidiFxInsert(trackId)) return FALSE;
    m_services.engineObjects->DeleteMidiFxInsert(insert);
    return TRUE;
}

// The amounts come from the strip as it is now, so the -1 and the +1 of a move balance only if
// each is taken with the strip state that project should count. A soloed and armed track with
// delta -1 lowers counters 3 and 1 by one; the mute of a system track is not counted.
void CTrack::CountInProject(CSeq* project, LONG delta) {
    if (!project) return;
    if (m_strip.GetSolo()) project->AdjustCounter3(delta);
    if ((m_strip.GetMuteBits() & 1) && !m_isSystemTrack) project->AdjustCounter2(delta);
    if (m_strip.GetRecordArm()) project->AdjustCounter1(delta);
}

// Brings the track in line with the project's live state and can be called repeatedly: a live
// project gets routes checked, the saved handle restored and missing connections made, while
// otherwise the handle is saved and the connections are dropped.
HRESULT CTrack::SyncConnections() {
    CSeq* project = GetProject();
    if (project && project->IsLive()) {
        // Routes left dangling by ports that went away, unless a file is being read.
        ISeqTrackServices* ports = project->GetServices().seqTracks;
        if (!project->IsBeingLoaded() && !IsAbsentPortLists(ports)) {
            if (IsAudioTrack()) {
                const LONG input = DecodeInputPort(m_strip.GetInput(), ports->GetAudioInputCount(project));
                if (input >= ports->GetInputCount(project))
                    m_strip.SetInput(-1);  // no input is never the synth rack's: the arm stays
            } else if (!m_isSystemTrack) {
                const LONG n = ports->GetOutputCount(project);
                if (m_strip.GetOutput() >= n) {
                    // The last port replaces one past the end: with 4 outputs, a stored 6 becomes
                    // 3. With no outputs the port becomes 0.
                    const LONG port = n > 0 ? n - 1 : 0;
                    // SetOutput calls SyncConnections again. With n = 0 and output 0 the outer
                    // test still holds, so without this comparison the two would call each other
                    // endlessly.
                    if (port != m_strip.GetOutput()) SetOutput(port);
                }
            }
        }
        // Done before the connections below are made, so that the track already has its old handle
        // by then.
        if (m_savedContainerHandle != kNoHandle) {
            // Leaving here keeps the saved handle, so a later call can still restore it.
            if (!project->GetAudioDocument()) return E_FAIL;
            if (IAutomationDoc* doc = AutomationDocOf(project)) {
                GUID container = CONTAINER_TRACK;
                LONG handle = 0;
                // The saved handle is used only on S_FALSE; a handle the document already has for
                // this track is not replaced.
                if (doc->GetContainerHandle(&container, GetId(), &handle) == S_FALSE)
                    doc->CreateContainerHandleAs(&container, GetId(), m_savedContainerHandle);
                doc->Release();
            }
            m_savedContainerHandle = kNoHandle;
        }
        if (IsAudioTrack()) CreateAudioConnections();
        if (!Holder()) {
            ITrackConnectionHolder* made = NewConnectionHolder();
            if (!made) return E_FAIL;
            // The release store makes the finished holder visible to a thread that loads the
            // pointer with acquire ordering.
            m_remoteConnections.store(made, std::memory_order_release);
        }
        return S_OK;
    }
    // Not live: keep the container handle so that the track gets the same one when it is again.
    m_savedContainerHandle = kNoHandle;
    // The handle is read through the volume connection, which has to happen before the holder is
    // dropped below. If the lookup or the read fails, the saved handle stays kNoHandle.
    if (ITrackConnectionHolder* holder = Holder()) {
        IParamConnection* volume = nullptr;
        if (holder->FindConnection(0, &PARAM_TYPE_CONTROLLER, 7, &volume) == S_OK && volume) {
            GUID containerId = GUID_NULL, id = GUID_NULL;
            LONG number = 0, handle = kNoHandle;
            if (SUCCEEDED(volume->GetContainerAttributesWithHandle(&containerId, &number, &handle, &id)))
                m_savedContainerHandle = handle;
            volume->Release();
        }
    }
    if (IsAudioTrack()) ReleaseConnections(TRUE);
    DropConnectionHolder();
    return S_OK;
}

void CTrack::SetOutput(LONG output) {
    if (m_isSystemTrack || m_outputHold) return;
    const LONG current = m_strip.GetOutput();
    // A track with clips may change ports but not cross between negative and non-negative outputs.
    // With clips and output 2, a request for 5 is taken and one for -1 is ignored; an empty track
    // takes both.
    if (GetClipCount() == 0 || (output >= 0) == (current >= 0)) m_strip.SetOutputPort(output);
    CSeq* project = GetProject();
    if (project && project->IsLive()) SyncConnections();
}

namespace {

// Calls each(group, first connection) for every group of the automation document whose first
// connection belongs to the track container handle.
template <class Each>
void ForEachTrackGroup(IAutomationDoc* doc, LONG trackId, Each each) {
    GUID container = CONTAINER_TRACK;
    LONG handle = 0;
    // S_FALSE also ends the walk here, since the track then has no handle to compare with.
    if (doc->GetContainerHandle(&container, trackId, &handle) != S_OK) return;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) || !groups) return;
    IEnumParamConnectionGroups* e = nullptr;
    if (SUCCEEDED(groups->Enum(&e)) && e) {
        IParamConnectionGroup* group = nullptr;
        ULONG fetched = 0;
        while (e->Next(1, &group, &fetched) == S_OK && group) {
            IEnumParamConnections* members = nullptr;
            IParamConnection* first = nullptr;
            if (SUCCEEDED(group->EnumParamConnections(&members)) && members) {
                // One member decides for the whole group. An empty group gives no first connection
                // and is skipped.
                if (members->Next(1, &first, &fetched) != S_OK) first = nullptr;
                members->Release();
            }
            GUID type = GUID_NULL, id = GUID_NULL;
            int number = 0, own = kNoHandle;
            if (first && SUCCEEDED(first->GetContainerAttributesWithHandle(&type, &number, &own, &id)) &&
                own == handle && type == CONTAINER_TRACK)
                each(group, first);
            if (first) first->Release();
            group->Release();
            group = nullptr;
        }
        e->Release();
    }
    groups->Release();
}

// The signature leaves out the container handle, so groups can be matched even if the track's
// handle differs. The group pointer stays null for the caller to fill in.
CTrack::KeptGroup SignatureOf(IParamConnection* c) {
    CTrack::KeptGroup k{GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL, 0, nullptr};
    c->GetConnectionType(&k.connectionType);
    c->GetCategoryAttributes(&k.category, &k.clsid);
    c->GetParameterAttributes(&k.parameterType, &k.parameterNumber);
    return k;
}

bool SameSignature(const CTrack::KeptGroup& a, const CTrack::KeptGroup& b) {
    return a.connectionType == b.connectionType && a.category == b.category && a.clsid == b.clsid &&
           a.parameterType == b.parameterType && a.parameterNumber == b.parameterNumber;
}

}  // namespace

// Holds a reference on each of the track's groups so that they outlive the connections in them.
// ReturnToKeptGroups gives these references back.
void CTrack::KeepGroups(CSeq* project) {
    IAutomationDoc* doc = AutomationDocOf(project);
    if (!doc) return;
    auto& kept = m_automation.kept;
    ForEachTrackGroup(doc, GetId(), [&](IParamConnectionGroup* group, IParamConnection* first) {
        KeptGroup k = SignatureOf(first);
        k.group = group;
        try {
            kept.push_back(k);
        } catch (const std::bad_alloc&) {
            return;  // this group is made anew
        }
        // The reference is taken after the push has succeeded, so a failed push leaves none to
        // release.
        group->AddRef();
    });
    doc->Release();
}

// Moves the members of newly made groups into the kept groups with the same signature, then lets
// go of every kept group, used or not.
void CTrack::ReturnToKeptGroups(CSeq* project) {
    auto& kept = m_automation.kept;
    if (kept.empty()) return;
    IAutomationDoc* doc = AutomationDocOf(project);
    if (doc) {
        // The groups are collected first and changed after the walk, so the document's enumeration
        // does not run while members move between groups.
        std::vector<std::pair<IParamConnectionGroup*, KeptGroup>> made;
        try {
            ForEachTrackGroup(doc, GetId(), [&](IParamConnectionGroup* group, IParamConnection* first) {
                for (const auto& k : kept)
                    if (k.group == group) return;
                group->AddRef();
                made.emplace_back(group, SignatureOf(first));
            });
        } catch (const std::bad_alloc&) {
        }
        for (auto& entry : made) {
            // Plain names, not a structured binding: the lambda below captures one.
            IParamConnectionGroup* group = entry.first;
            const KeptGroup& signature = entry.second;
            // A kept group is used once, because its pointer is cleared after the match. With two
            // kept groups of equal signature, the first two matching new groups get one each and a
            // third stays as it is.
            auto k = std::find_if(kept.begin(), kept.end(),
                                  [&](const auto& g) { return g.group && SameSignature(g, signature); });
            if (k != kept.end()) {
                // Its members move over; the new group goes when the last leaves it.
                std::vector<IParamConnection*> members;
                // The members are listed before any is moved, for the same reason as the groups.
                // Next hands over a reference with each, which keeps a connection alive between
                // Unadvise and Advise.
                IEnumParamConnections* e = nullptr;
                if (SUCCEEDED(group->EnumParamConnections(&e)) && e) {
                    IParamConnection* c = nullptr;
                    ULONG fetched = 0;
                    while (e->Next(1, &c, &fetched) == S_OK && c) {
                        members.push_back(c);
                        c = nullptr;
                    }
                    e->Release();
                }
                for (IParamConnection* c : members) {
                    if (SUCCEEDED(group->Unadvise(c))) k->group->Advise(c);
                    c->Release();
                }
                k->group->Release();
                k->group = nullptr;
            }
            group->Release();
        }
        doc->Release();
    }
    // Also reached without an automation document, so the references taken in KeepGroups are
    // released in that case too.
    for (auto& k : kept)
        if (k.group) k.group->Release();
    kept.clear();
}

void CTrack::MoveToProject(CSeq* newProject) {
    CSeq* old = GetProject();
    if (!newProject || old == newProject) return;
    // Out of the tables readers hold before its parent, time converter and connections change.
    LetReadersGo();
    // Taken off while the strip still has the state the old project counted.
    CountInProject(old, -1);
    // Connections are redone when the live state changes or there was no old project; live to live
    // needs no rewiring. The BOOLs are reduced to TRUE or FALSE first, as two different nonzero
    // values would compare unequal.
    const BOOL rewire = !(old && (old->IsLive() ? TRUE : FALSE) == (newProject->IsLive() ? TRUE : FALSE));
    // Must come before SyncConnections, which drops the connections when the new project is not
    // live.
    if (old && old->IsLive() && !newProject->IsLive()) KeepGroups(old);
    if (old) old->RemoveTrack(this);
    newProject->InsertTrack(this);
    if (old && old->HasMidiFxInsert(GetId())) {
        CMidiFxInsert* insert = old->GetMidiFxInsert(GetId());
        // Unlinked without being deleted, unlike in DeleteMidiFxInsert, because the new project
        // takes over the same insert.
        old->RemoveMidiFxInsert(GetId());
        newProject->SetMidiFxInsert(GetId(), insert);
    }
    SetParent(newProject);
    SetTimeConverter(newProject->GetTimeServer());
    if (old && old->GetAudioBridge() && newProject->GetAudioBridge())
        old->GetAudioBridge()->MoveTrackTo(GetId(), newProject->GetAudioBridge());
    // Both projects' track orders follow, as a track made in a live project's does: the views
    // list a live project's rows from it.
    if (old && old->IsLive()) RefreshFolders(old);
    if (newProject->IsLive()) RefreshFolders(newProject);
    // Runs after SetParent, since SyncConnections works on the track's current project. The new
    // groups must exist before ReturnToKeptGroups can match them.
    if (rewire) SyncConnections();
    if (newProject->IsLive()) ReturnToKeptGroups(newProject);
    // Counted last, after SyncConnections may have changed the strip's routes.
    CountInProject(newProject, +1);
}

// Null and already listed readers are ignored, so one RemoveReaders call undoes any number of
// adds.
void CTrack::AddReaders(ITrackReaders* readers) {
    if (readers && std::find(m_readers.begin(), m_readers.end(), readers) == m_readers.end())
        m_readers.push_back(readers);
}

void CTrack::RemoveReaders(ITrackReaders* readers) {
    m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), readers), m_readers.end());
}

// Takes the track out of its project and destroys it; the pointer is invalid afterwards. A track
// without a project is also accepted.
void CTrack::Detach(CTrack* track) {
    if (!track) return;
    // Before anything a reader uses goes: its strip, connections and clips.
    track->LetReadersGo();
    CSeq* project = track->GetProject();
    // Needs the strip, so it comes before the parts are freed.
    track->CountInProject(project, -1);
    if (CSeqAudBridge* bridge = project ? project->GetAudioBridge() : nullptr) bridge->RemoveTrack(track);
    track->DropConnectionHolder();
    if (track->m_automation.volume) track->ReleaseConnections(FALSE);
    if (project) {
        project->DeleteMidiFxInsert(track->GetId());
        project->RemoveTrack(track);
        if (project->IsLive()) RefreshFolders(project);
    }
    track->FreeParts();
    {
        // The inner scope ends the lock before the delete, because the lock was taken on the track
        // itself.
        CSeqContLock lock(track);
        track->DestroyClipsFrom(0);
        track->ClearClips();
    }
    delete track;
}
