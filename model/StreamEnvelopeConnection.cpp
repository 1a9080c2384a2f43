// A stream's envelope connection and the CPCEDescendent face it reports to.
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"

namespace {

// The automation interface of the project's audio document; no reference added.
IUnknown* AutomationDocumentOf(CSeq* project) {
    IProjectEngineObjects* engine = GetProjectEngineObjects();
    if (!project || !engine) return nullptr;
    return engine->GetAudioDocumentInterface(project->GetAudioDocument());
}

}  // namespace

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

STDMETHODIMP CStream::OnAdvise(IParamConnectionGroup*) {
    m_envelopeState = TRUE;
    return S_OK;
}

STDMETHODIMP CStream::OnUnadvise(IParamConnectionGroup*) { return S_OK; }

STDMETHODIMP CStream::OnReset() {
    m_envelopeState = TRUE;
    m_envelopeCacheWord = 0;
    return S_OK;
}

STDMETHODIMP CStream::OnAddEnvelope(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) { return S_OK; }
STDMETHODIMP CStream::OnFlushEnvelope(LONGLONG, LONGLONG) { return S_OK; }

STDMETHODIMP CStream::GetValueAt(LONGLONG* refTime, double* value) { return GetAutomationValueAt(refTime, value); }

STDMETHODIMP CStream::Reserved() { return E_NOTIMPL; }

STDMETHODIMP CStream::GetEnvelope(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments,
                                  DWORD kept) {
    return SendEnvelope(start, end, count, segments, kept);
}

STDMETHODIMP CStream::OnEnableGroup(BOOL) { return S_OK; }
STDMETHODIMP CStream::OnEnableRecord(BOOL) { return S_OK; }
STDMETHODIMP CStream::OnGangAdvise(IUnknown*) { return S_OK; }
STDMETHODIMP CStream::OnGangUnadvise(IUnknown*) { return S_OK; }
