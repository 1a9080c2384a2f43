// A stream's envelope connection and the CPCEDescendent face it reports to.
#include "model/AutomationIds.h"
#include "model/EnvelopeGroupValue.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/StreamImp.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"

namespace {

// The automation interface of the project's audio document; no reference added.
IUnknown* AutomationDocumentOf(CSeq* project) {
    if (!project) return nullptr;
    return project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
}

}  // namespace

// Takes the connection apart in a fixed order. The owner's pointer is cleared first, so that code
// running during the rest finds no connection; the group is left next; the stream's own reference
// goes last, because Unadvise still needs the object.
CStream::EnvelopeRelease::~EnvelopeRelease() {
    CParamConnectionEnvelope* c = owner->m_envelope;
    if (!c) return;
    owner->m_envelope = nullptr;
    c->SetTarget(nullptr);  // late notifications fail instead of reaching a freed stream
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) == S_OK && group) {
        group->Unadvise(c);
        group->Release();
    }
    c->Release();
}

// Creates the connection on first use and hands out the same one afterwards. m_envelope keeps the
// reference from the creation, and the caller gets a further one that it must release. If creation
// fails, *out stays null and the next call tries again.
HRESULT CStream::GetEnvelopeConnection(IParamConnectionEnvelope** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_envelope) {
        IUnknown* doc = AutomationDocumentOf(dynamic_cast<CSeq*>(GetGrandParent()));
        CParamConnectionEnvelope* c = nullptr;
        const HRESULT hr = CreateEnvelopeConnection(&c, doc, this, nullptr);
        if (FAILED(hr)) return hr;
        m_envelope = c;
    }
    *out = static_cast<IParamConnectionEnvelope*>(m_envelope);
    (*out)->AddRef();
    return S_OK;
}

STDMETHODIMP CStream::OnAdvise(IParamConnection*) {
    m_envelopeState = TRUE;
    return S_OK;
}

// Leaving a group does not clear m_envelopeState, which OnAdvise and OnReset set.
STDMETHODIMP CStream::OnUnadvise(IParamConnection*) { return S_OK; }

STDMETHODIMP CStream::OnReset() {
    m_envelopeState = TRUE;
    m_envelopeCacheWord = 0;
    return S_OK;
}

// The stream is the source of the envelope here: segments and flushes reported to it are accepted
// and change nothing in its store.
STDMETHODIMP CStream::OnAddEnvelope(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) { return S_OK; }
STDMETHODIMP CStream::OnFlushEnvelope(LONGLONG, LONGLONG) { return S_OK; }

// Pulling goes the other way: this and GetEnvelope pass the request on to the methods that read
// the store under the stream's lock.
STDMETHODIMP CStream::GetValueAt(LONGLONG* refTime, double* value) { return GetAutomationValueAt(refTime, value); }

STDMETHODIMP CStream::Reserved() { return E_NOTIMPL; }

STDMETHODIMP CStream::GetEnvelope(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments,
                                  DWORD kept) {
    return SendEnvelope(start, end, count, segments, kept);
}

STDMETHODIMP CStream::OnEnableGroup(BOOL) { return S_OK; }
STDMETHODIMP CStream::OnEnableRecord(BOOL) { return S_OK; }
STDMETHODIMP CStream::OnGangAdvise(IParamConnectionGroup*, IParamGang*) { return S_OK; }
STDMETHODIMP CStream::OnGangUnadvise(IParamConnectionGroup*, IParamGang*) { return S_OK; }

// Points the connection at a parameter: leave the old group, set the attributes, then join a group
// again if bindToGroup is set. Container and parameter type are required; the other ids may be
// null.
HRESULT CStream::BindEnvelope(const GUID* containerId, LONG containerNumber, const GUID* objectId, const GUID* paramType,
                              DWORD paramNum, const GUID* categoryId, const GUID* clsid, BOOL bindToGroup) {
    if (!containerId || !paramType) return E_POINTER;
    IParamConnectionEnvelope* face = nullptr;
    HRESULT hr = GetEnvelopeConnection(&face);
    if (FAILED(hr)) return hr;
    face->Release();  // the stream keeps its own reference
    CParamConnectionEnvelope* c = m_envelope;
    GUID container = *containerId, object = objectId ? *objectId : GUID_NULL, type = *paramType;
    GUID category = categoryId ? *categoryId : GUID_NULL, classId = clsid ? *clsid : GUID_NULL;
    // The attributes change only while unlocked, and never while the connection is in a group.
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) == S_OK && group) {
        group->Unadvise(c);
        group->Release();
        c->SetConnectionGroup(nullptr);
    }
    if (FAILED(hr = c->Lock(TRUE))) return hr;
    // A type read from the file stands; a connection never typed takes the clip envelope's.
    GUID kind = GUID_NULL;
    c->GetConnectionType(&kind);
    // A type held in the stored binding goes before the one the connection reports.
    // CopyEnvelopeBinding relies on this to hand over the source's type.
    if (m_hasBinding && m_binding.connectionType != GUID_NULL) kind = m_binding.connectionType;
    if (kind == CONN_TYPE_LEGACY_TRACK) kind = CONN_TYPE_LEGACY_CLIP;
    HRESULT set = c->SetConnectionType(&kind);
    // A missing object id is passed on as a null pointer, whereas a missing category or class id
    // goes as GUID_NULL.
    if (SUCCEEDED(set)) set = c->SetContainerAttributes(&container, containerNumber, objectId ? &object : nullptr);
    if (SUCCEEDED(set)) set = c->SetCategoryAttributes(&category, &classId);
    if (SUCCEEDED(set)) set = c->SetParameterAttributes(&type, paramNum);
    // Ends the change begun by Lock(TRUE) even when one of the set calls failed, so the connection
    // is not left in that state. The error of the set call is then reported ahead of the one from
    // here.
    hr = c->Lock(FALSE);
    if (FAILED(set)) return set;
    if (FAILED(hr)) return hr;
    m_hasBinding = FALSE;  // the connection itself is written from now on
    // The stored binding is already switched off at this point, although joining the group can
    // still fail; BindStoredEnvelope puts it back in that case.
    return bindToGroup ? c->BindToConnectionGroup() : S_OK;
}

// Copies from a live connection. A source that has just a stored binding gives S_FALSE and leaves
// this stream unchanged; KeepEnvelopeBindingOf handles both forms.
HRESULT CStream::CopyEnvelopeBinding(CStream* src) {
    if (!src) return E_POINTER;
    CParamConnectionEnvelope* from = src->m_envelope;
    if (!from) return S_FALSE;  // nothing bound to copy
    GUID container = GUID_NULL, object = GUID_NULL, category = GUID_NULL, classId = GUID_NULL, type = GUID_NULL;
    LONG number = static_cast<LONG>(0x80000000);
    DWORD param = 0;
    from->GetContainerAttributes(&container, &number, &object);
    HRESULT hr = from->GetCategoryAttributes(&category, &classId);
    if (SUCCEEDED(hr)) hr = from->GetParameterAttributes(&type, &param);
    GUID kind = GUID_NULL;
    if (SUCCEEDED(hr)) hr = from->GetConnectionType(&kind);
    if (FAILED(hr)) return hr;
    m_secondsFlag = src->m_secondsFlag;
    // BindEnvelope has no parameter for the connection type, so it travels through m_binding.
    // Without the flag on the next line the type would be ignored and this connection would keep
    // its own.
    m_binding.connectionType = kind;
    m_hasBinding = TRUE;
    return BindEnvelope(&container, number, &object, &type, param, &category, &classId, TRUE);
}

BOOL CStream::GetEnvelopeParameter(GUID* containerId, LONG* containerNumber, GUID* paramType, DWORD* paramNum,
                                   GUID* objectId) {
    if (!containerId || !containerNumber || !paramType || !paramNum) return FALSE;
    // A live connection goes before the stored binding, which is consulted when no connection
    // exists. If reading the connection fails, the result is FALSE and some outputs may already be
    // written.
    if (m_envelope) {
        GUID object = GUID_NULL;
        const BOOL known = SUCCEEDED(m_envelope->GetContainerAttributes(containerId, containerNumber, &object)) &&
                                   SUCCEEDED(m_envelope->GetParameterAttributes(paramType, paramNum))
                               ? TRUE
                               : FALSE;
        if (objectId) *objectId = object;
        return known;
    }
    if (!m_hasBinding) return FALSE;
    if (objectId) *objectId = m_binding.instanceId;
    *containerId = m_binding.containerId;
    *containerNumber = m_binding.containerNumber;
    *paramType = m_binding.parameterType;
    *paramNum = m_binding.parameterNumber;
    return TRUE;
}

// Stores the source's binding without creating a connection or joining a group; BindStoredEnvelope
// can do that later. The values are gathered in a local first, so a failed read leaves the present
// binding as it was.
BOOL CStream::KeepEnvelopeBindingOf(CStream* src, LONG trackId) {
    if (!src) return FALSE;
    EnvelopeBinding b{};
    if (CParamConnectionEnvelope* from = src->m_envelope) {
        b.connectionType = GUID_NULL;
        from->GetConnectionType(&b.connectionType);
        if (FAILED(from->GetContainerAttributes(&b.containerId, &b.containerNumber, &b.instanceId)) ||
            FAILED(from->GetCategoryAttributes(&b.categoryId, &b.classId)) ||
            FAILED(from->GetParameterAttributes(&b.parameterType, &b.parameterNumber)))
            return FALSE;
    } else if (src->m_hasBinding) {
        b = src->m_binding;
    } else {
        return FALSE;
    }
    // A binding to a track is moved to the given track: one for track 3 copied with trackId 7 ends
    // up on 7. A negative trackId keeps the source's number, and bindings to other containers are
    // not touched.
    if (trackId >= 0 && b.containerId == CONTAINER_TRACK) b.containerNumber = trackId;
    m_binding = b;
    m_hasBinding = TRUE;
    return TRUE;
}

void CStream::KeepEnvelopeBinding(const GUID& connectionType, const GUID& containerId, LONG containerNumber,
                                  const GUID& categoryId, const GUID& parameterType, DWORD parameterNumber) {
    // Starting from zeroed fields leaves the object and class ids, which have no parameter here,
    // at GUID_NULL.
    EnvelopeBinding b{};
    b.connectionType = connectionType;
    b.containerId = containerId;
    b.containerNumber = containerNumber;
    b.categoryId = categoryId;
    b.parameterType = parameterType;
    b.parameterNumber = parameterNumber;
    m_binding = b;
    m_hasBinding = TRUE;
}

HRESULT CStream::BindStoredEnvelope() {
    if (!m_hasBinding) return S_FALSE;
    // The values are copied out first because the call below receives pointers to them and can
    // switch the stored binding off before it fails.
    const EnvelopeBinding b = m_binding;
    const HRESULT hr = BindEnvelope(&b.containerId, b.containerNumber, &b.instanceId, &b.parameterType,
                                    b.parameterNumber, &b.categoryId, &b.classId, TRUE);
    if (FAILED(hr)) {
        // Still written as it was asked for.
        m_binding = b;
        m_hasBinding = TRUE;
    }
    return hr;
}

// Leaves the group but keeps the connection and its attributes, so that it can join again without
// being set up anew.
void CStream::UnadviseEnvelope() {
    if (!m_envelope) return;
    IParamConnectionGroup* group = nullptr;
    if (m_envelope->GetConnectionGroup(&group) == S_OK && group) {
        group->Unadvise(m_envelope);
        group->Release();
    }
}

// The group comes back with a reference that the caller must release, as Keep does; null when
// there is no connection or it is in no group.
IParamConnectionGroup* CStream::GetEnvelopeGroup() const {
    IParamConnectionGroup* group = nullptr;
    if (!m_envelope || m_envelope->GetConnectionGroup(&group) != S_OK) return nullptr;
    return group;
}

// Reads the value state of the stream's group so that Restore can put it back later. m_kept is
// true only after a successful read, which makes Restore do nothing after a failed one.
void CEnvelopeGroupValue::Keep(CStream* stream, bool beforeJoining) {
    m_kept = false;
    IParamConnectionGroup* group = stream ? stream->GetEnvelopeGroup() : nullptr;
    if (!group) return;
    fwauto::IParamGroupValueState* face = nullptr;
    if (SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face))) && face) {
        m_kept = SUCCEEDED(face->GetValueState(&m_state));
        // The enabled setting may already reflect the envelope, so on request the one recorded
        // from before it takes its place.
        if (beforeJoining) m_state.enabled = m_state.enabledBeforeEnvelope;
        face->Release();
    }
    group->Release();
}

void CEnvelopeGroupValue::Restore(IParamConnectionGroup* group) const {
    if (!m_kept || !group) return;
    fwauto::IParamGroupValueState* face = nullptr;
    if (SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face))) && face) {
        // The members (a plug-in, the mixer) still hold what the envelope sent them: the kept
        // value goes to them as any edit's does, while the group is still switched on, and the
        // kept state then replaces what that sending stored.
        if (m_state.state == kHeldValue && group->IsGroupEnabled() == S_OK) {
            int32_t offsetMode = FALSE;
            double offset = 0.0;
            group->GetNotifyMode(&offsetMode);
            if (!offsetMode) group->Notify(nullptr, m_state.value, TRUE);
            // In offset mode the members hear the offset, which stays as it is.
            else if (group->GetOffsetValue(&offset) == S_OK) group->NotifyEx(nullptr, m_state.value, offset);
        }
        // This has to come after the sending above, which would otherwise overwrite the restored
        // state. The group reference remains the caller's and is not released here.
        face->SetValueState(&m_state);
        face->Release();
    }
}

// Puts a connection back into the group it left, provided that it now sits alone in a different
// group and the old one has no members. If the old group refuses it, it is bound in the usual way
// so that it does not stay without a group.
void ReturnToGroupLeft(IParamConnection* connection, IParamConnectionGroup* left) {
    IParamConnectionGroup* joined = nullptr;
    if (!connection || !left || connection->GetConnectionGroup(&joined) != S_OK || !joined) return;
    ULONG members = 0, waiting = 0;
    if (joined != left && SUCCEEDED(joined->GetConnectionCount(&members)) && members == 1 &&
        SUCCEEDED(left->GetConnectionCount(&waiting)) && waiting == 0 && FAILED(left->Advise(connection)))
        connection->BindToConnectionGroup();
    joined->Release();
}

// Sends the value at the current time to the group while the sequencer is idle. During playback
// this does nothing; ResendEnvelope covers that case.
void CStream::ApplyEnvelopeAtNow() {
    CSeq* project = dynamic_cast<CSeq*>(GetGrandParent());
    if (!m_envelope || !project || GetEventCount() == 0 || ProjectServicesOf(project).engineObjects->IsSequencerBusy())
        return;
    CXTime now(GetAbsoluteStart().PeekConverter(), 0);
    project->GetNowTime(&now);
    LONGLONG at = now.GetRefTime();
    double value = 0.0;
    // S_FALSE passes this test, so before the first segment the members get that segment's start
    // value. GetAutomationValueAt may also rewrite `at`, which is not used afterwards.
    if (FAILED(GetAutomationValueAt(&at, &value))) return;
    IParamConnectionGroup* group = nullptr;
    if (m_envelope->GetConnectionGroup(&group) != S_OK || !group) return;
    double offset = 0.0;
    group->GetOffsetValue(&offset);
    group->NotifyEx(nullptr, value, offset);
    group->Release();
}

// Makes the engine drop the envelope data it was sent, while the sequencer is busy. With fromStart
// the flush covers time 0 onward and no value is sent from here; otherwise it begins at the
// current time.
void CStream::ResendEnvelope(BOOL fromStart) {
    CSeq* project = dynamic_cast<CSeq*>(GetGrandParent());
    if (!m_envelope || !ProjectServicesOf(project).engineObjects->IsSequencerBusy()) return;
    CXTime now(GetAbsoluteStart().PeekConverter(), 0);
    if (project) project->GetNowTime(&now);
    IParamConnectionGroup* group = nullptr;
    if (m_envelope->GetConnectionGroup(&group) != S_OK || !group) return;
    const LONGLONG nowRef = now.GetRefTime();
    const HRESULT flushed = group->FlushEnvelope(nullptr, fromStart ? 0 : nowRef, 0x7FFFFFFFFFFFFFFFLL);
    if (!fromStart && SUCCEEDED(flushed)) {
        // The engine holds nothing after now: the value in effect at now goes out at once.
        const LONG i = FindLastEventBefore(now, FALSE);
        CXTime start, end;
        // A segment that ended before now sends nothing here, and neither does a record that is
        // not a segment.
        if (i >= 0 && SegmentSpan(i, &start, &end) && !end.IsBeforeRounded(now)) {
            const CShapeEvent* shape = m_store->GetEventAt(i)->GetShapeEvent();
            double offset = 0.0;
            group->GetOffsetValue(&offset);
            const BOOL jump = shape && shape->GetCurve() == MP_CURVE_JUMP;
            if (shape) group->NotifyEx(nullptr, jump ? shape->GetStartValue() : shape->GetEndValue(), offset);
        }
    }
    group->Release();
}
