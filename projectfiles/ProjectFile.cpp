/*
 * Saves and loads the header that wraps a project in its native file. The persistence framework
 * calls Serialize for a version chunk, which hands over to Write or Read. These two must keep the
 * same order: signature, metrics, audio-event offset, version text, project. Load modes let Read
 * stop early, which the header peek and the audio-list test use to avoid loading the project. Both
 * of these put the stream back where they found it.
 */
#include "projectfiles/ProjectFile.h"

#include "foundation/ModuleVersion.h"
#include "foundation/persist/Interfaces.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "resources/Resources.h"
#include "resources/StringIds.h"
#include "seqengine/ProjectSignature.h"

namespace {


HRESULT Tell(IStream* stream, ULONGLONG* pos) {
    // A move of zero from the current position changes nothing and reports where the stream
    // stands.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &at);
    *pos = at.QuadPart;
    return hr;
}

HRESULT SeekTo(IStream* stream, ULONGLONG pos) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(pos);
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

// Keeps the process-wide empty-chunk switch off for one header load or save.
class EmptyChunksDropped {
public:
    // The previous setting is kept and restored by the destructor, so early returns and failures
    // put it back too.
    EmptyChunksDropped() : m_keep(GetKeepEmptyVersionChunks()) { SetKeepEmptyVersionChunks(FALSE); }
    ~EmptyChunksDropped() { SetKeepEmptyVersionChunks(m_keep); }

private:
    BOOL m_keep;
};

// The four numbers of a version text.
void ToArray(const VersionNumbers& v, LONG out[4]) {
    out[0] = v.a;
    out[1] = v.b;
    out[2] = v.c;
    out[3] = v.d;
}


HRESULT Recorded(HRESULT hr) {
    // Only failures are recorded; a success leaves the last error as it was, and the result passes
    // through unchanged.
    if (FAILED(hr)) SetSeqLastError(hr);
    return hr;
}

}  // namespace


// Copies field by field, so a field added to the metrics must be added here as well or it keeps
// its old value in the target.
void CopyProjMetrics(const CProjMetrics& from, CProjMetrics* to) {
    to->m_nMaxAudioOutput = from.m_nMaxAudioOutput;
    to->m_nMinAudioOutput = from.m_nMinAudioOutput;
    to->m_nBusCount = from.m_nBusCount;
    to->m_nBusCountMin1 = from.m_nBusCountMin1;
    to->m_nEngineValue = from.m_nEngineValue;
    to->m_nAuxBusesNeeded = from.m_nAuxBusesNeeded;
    to->m_nAuxBusCount = from.m_nAuxBusCount;
    to->m_nReserved = from.m_nReserved;
    to->m_nTrackCount = from.m_nTrackCount;
    to->m_nNextAudioFileNumber = from.m_nNextAudioFileNumber;
    to->m_strAudioFolder = from.m_strAudioFolder;
    to->m_compat = from.m_compat;
    to->m_bComputed = from.m_bComputed;
}

HRESULT FillDocCompatibility(CDocCompatibility* record, const CString& versionText) {
    if (!record) return E_POINTER;
    CString title;
    title.LoadString(IDS_APP_TITLE);
    return record->Set(0, title, versionText, CString(u"5.0.0"), CString(u"5.0.0"), CString(u"3.0.0"));
}

// Both pointers are kept as given and not owned; they must outlive this object's loads and saves.
CTalvoFile::CTalvoFile(CSeq* project, IProjMetricsGatherer* metrics)
    : COVKPersistObject(PERSIST_CTalvoFile.Tag(), nullptr, 0),
      m_project(project), m_gatherer(metrics) {}

STDMETHODIMP CTalvoFile::Load(IStream* stream) {
    EmptyChunksDropped scope;
    // Cleared for each load, because a peek and a full load may use the same object.
    m_layoutRead = FALSE;
    const HRESULT hr = COVKPersistObject::Load(stream);
    // The framework passes over version chunks newer than ours; a header with none we know was
    // written by a newer program and must not pass for an empty project.
    if (SUCCEEDED(hr) && !m_layoutRead) return kFileNewerVersion;
    return hr;
}

STDMETHODIMP CTalvoFile::Save(IStream* stream, BOOL clearDirty) {
    EmptyChunksDropped scope;
    return COVKPersistObject::Save(stream, clearDirty);
}

STDMETHODIMP CTalvoFile::Serialize(DWORD tag, CPersistArchive* ar) {
    SetKeepEmptyVersionChunks(FALSE);
    const WORD version = PersistTagVersion(tag);
    if (version > PERSIST_CTalvoFile.currentVersion) return kFileNewerVersion;
    if (ar->IsStoring()) {
        // Writes nothing for the older layouts; the chunks stay empty and are dropped while the
        // switch is off.
        if (version < 2) return S_OK;
        return Recorded(Write(ar));
    }
    // A version 0 chunk carries no version text that is read here, so a fixed one is set before
    // the file is refused.
    if (version == 0) {
        SetVersionText(u"10.5.0.255");
        return kFileRefusedVersion;
    }
    // Set before reading, so a load that stops early by its mode also counts as a known layout.
    m_layoutRead = TRUE;
    return Recorded(Read(ar));
}

void CTalvoFile::SetVersionText(const CString& text) {
    m_versionText = text;
    // Without a project, as in header inspection, the text is still kept for GetVersionText.
    if (!m_project) return;
    LONG numbers[4];
    ToArray(ParseVersionString(text), numbers);
    m_project->SetSavedByVersion(numbers);
}

HRESULT CTalvoFile::Write(CPersistArchive* ar) {
    if (!m_project) return E_FAIL;
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    HRESULT hr = WriteProjectSignature(stream);
    if (FAILED(hr)) return hr;
    CString version;
    // A program without a version block of its own (a tool or test linking the file code) still
    // writes the version this code writes.
    if (!GetModuleVersionString(nullptr, u"FileVersion", &version)) version = TALVO_FILE_VERSION;
    SetVersionText(version);
    // Must come before the metrics are computed, since the source below points at this record.
    if (FAILED(hr = FillDocCompatibility(&m_project->GetDocCompatibility(), version))) return hr;
    if (!m_gatherer) return E_FAIL;
    ProjMetricsSource source;
    source.projectFilePath = m_metrics.m_strProjectPath;
    if (FAILED(hr = m_gatherer->Gather(m_project, &source))) return hr;
    source.compat = &m_project->GetDocCompatibility();
    if (FAILED(hr = m_metrics.Compute(source))) return hr;
    if (FAILED(hr = ar->SerializeChild(m_metrics.GetPersistStreamInitFace()))) return hr;
    // Leaves the new metrics in the process-wide record, without the project path.
    CopyProjMetrics(m_metrics, &GetLastProjMetrics());

    ULONGLONG offsetAt = 0, end = 0;
    if (FAILED(hr = Tell(stream, &offsetAt))) return hr;
    // A zero holds the place, because the audio section's position is known only once the project
    // has been written. The real value is written over it afterwards, so the stream must be able
    // to seek.
    ULONGLONG offset = 0;
    if (FAILED(hr = ar->SerializeInt64(&offset))) return hr;
    if (FAILED(hr = ar->SerializeString(&version))) return hr;
    if (FAILED(hr = ar->SerializeChild(m_project->GetPersistStreamInitFace()))) return hr;
    m_audioEventOffset = m_project->GetAudioSectionPosition();
    if (FAILED(hr = Tell(stream, &end))) return hr;
    if (FAILED(hr = SeekTo(stream, offsetAt))) return hr;
    offset = m_audioEventOffset;
    if (FAILED(hr = ar->SerializeInt64(&offset))) return hr;
    // Returns to the end of the project; otherwise whatever is written next would overwrite the
    // data after the offset.
    return SeekTo(stream, end);
}

HRESULT CTalvoFile::Read(CPersistArchive* ar) {
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    HRESULT hr = CheckProjectSignature(stream);
    if (FAILED(hr)) return hr;
    if (m_loadMode == kStopAfterSignature) return S_OK;
    if (FAILED(hr = ar->SerializeChild(m_metrics.GetPersistStreamInitFace()))) return hr;
    // Handed over before the mode test, so even a peek replaces the project's compatibility
    // record.
    if (m_project) m_project->GetDocCompatibility() = m_metrics.m_compat;
    if (m_loadMode == kStopAfterMetrics) return S_OK;
    ULONGLONG offset = 0;
    if (FAILED(hr = ar->SerializeInt64(&offset))) return hr;
    m_audioEventOffset = offset;
    if (m_loadMode == kSeekToAudioEvents) return S_OK;  // the caller goes there itself
    // Tested only here, so the modes that stop earlier work without a project.
    if (!m_project) return E_FAIL;
    CString version;
    if (FAILED(hr = ar->SerializeString(&version))) return hr;
    // Set before the version test, so the writer's version is available even when the file is
    // refused.
    SetVersionText(version);
    const VersionNumbers v = ParseVersionString(version);
    if (v.a == 10 && v.b == 5 && v.c == 0 && v.d < 269) return kFileRefusedVersion;
    return ar->SerializeChild(m_project->GetPersistStreamInitFace());
}

HRESULT CTalvoFile::PeekHeader(IStream* stream) {
    if (!stream) return E_POINTER;
    ULONGLONG start = 0;
    HRESULT hr = Tell(stream, &start);
    if (FAILED(hr)) return hr;
    m_loadMode = kStopAfterMetrics;
    hr = Load(stream);
    // Goes back to a full load whatever mode was set before, so a caller wanting another mode must
    // set it again after a peek.
    m_loadMode = kLoadFull;
    // Done after a failed load too; the result returned is the load's, not this seek's.
    SeekTo(stream, start);
    IPersistTOC* toc = nullptr;
    if (SUCCEEDED(stream->QueryInterface(IID_IPersistTOC, reinterpret_cast<void**>(&toc))) && toc) {
        toc->ResetInstances(PERSIST_CTalvoFile.id);
        toc->ResetInstances(PERSIST_CProjMetrics.id);
        toc->ResetInstances(PERSIST_CDocCompatibility.id);
        toc->Release();
    }
    return hr;
}

HRESULT IsProjectStream(IStream* stream) { return ProbeProjectStream(stream); }

HRESULT IsAudioListEmpty(IStream* stream) {
    if (!stream) return E_POINTER;
    ULONGLONG start = 0;
    HRESULT hr = Tell(stream, &start);
    if (FAILED(hr)) return hr;
    // No project is needed, since this mode stops once the offset is read.
    CTalvoFile header(nullptr);
    header.SetLoadMode(CTalvoFile::kSeekToAudioEvents);
    hr = header.Load(stream);
    if (SUCCEEDED(hr)) hr = SeekTo(stream, header.GetAudioEventOffset());
    if (SUCCEEDED(hr)) {
        BYTE flag[4] = {};
        ULONG read = 0;
        hr = stream->Read(flag, 4, &read);
        // Four zero bytes mean an empty list, and fewer than four bytes is a failure. S_FALSE also
        // passes SUCCEEDED, so callers must compare with S_OK.
        if (SUCCEEDED(hr)) hr = read < 4 ? E_FAIL : (flag[0] | flag[1] | flag[2] | flag[3]) ? S_FALSE : S_OK;
    }
    SeekTo(stream, start);
    return hr;
}
