#include "app/documents/ProjectFileParts.h"

#include <vector>

#include "audio/clips/ClipComposition.h"
#include "foundation/persist/PersistArchive.h"
#include "model/EngineError.h"
#include "model/Event.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/SeqBagSet.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/Errors.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr LONG kResultNone = 22;

bool IsRecordChild(SeqFileChild kind) { return kind == SeqFileChild::Metronome || kind == SeqFileChild::MidiEcho; }
bool IsOwnChild(SeqFileChild kind) {
    return IsRecordChild(kind) || kind == SeqFileChild::SeqBags || kind == SeqFileChild::Folders;
}

// Every audio event the tracks' clips hold, in the order the tracks write them.
HRESULT CollectAudioEvents(CSeq* project, std::vector<CAudEvent*>* out) {
    const LONG tracks = project->GetTrackCount(TRUE);
    for (LONG t = 0; t < tracks; ++t) {
        CTrack* track = nullptr;
        HRESULT hr = project->GetTrack(t, &track);
        if (FAILED(hr)) return hr;
        const LONG clips = track->GetClipCount();
        for (LONG c = 0; c < clips; ++c) {
            CStream* clip = track->GetClipAt(c);
            const LONG events = clip ? clip->GetEventCount() : 0;
            for (LONG e = 0; e < events; ++e)
                if (CEvent* event = clip->GetEventAt(e); event && event->GetAudEvent()) out->push_back(event->GetAudEvent());
        }
    }
    return S_OK;
}

}  // namespace

CProjectFileParts::CProjectFileParts(CClipComposition& clips, ISeqFileParts& rest, EngineDocumentOf engineDocument)
    : m_clips(clips), m_rest(rest), m_engineDocument(engineDocument) {}

IPersistStreamInit* CProjectFileParts::GetChild(CSeq* project, SeqFileChild kind, LONG index) {
    if (!IsOwnChild(kind)) return m_rest.GetChild(project, kind, index);
    if (!project) return nullptr;
    if (IsRecordChild(kind)) return GetSeqRecordChild(project, kind);
    if (kind == SeqFileChild::SeqBags) {
        CSeqBagSet* bags = project->GetBagSet();
        return bags ? bags->GetPersistStreamInitFace() : nullptr;
    }
    CFolderTrackColl* folders = project->GetFolders();
    return folders ? folders->GetPersistStreamInitFace() : nullptr;
}

void CProjectFileParts::ReleaseChild(SeqFileChild kind, IPersistStreamInit* child) {
    if (!IsOwnChild(kind)) return m_rest.ReleaseChild(kind, child);
    if (IsRecordChild(kind)) ReleaseSeqRecordChild(kind, child);
}

LONG CProjectFileParts::GetLegacyAuxCount() { return m_rest.GetLegacyAuxCount(); }

HRESULT CProjectFileParts::SerializeSection(CSeq* project, SeqFileSection section, CPersistArchive* ar, LONG* code) {
    if (section != SeqFileSection::AudioData) return m_rest.SerializeSection(project, section, ar, code);
    if (code) *code = kResultNone;
    if (!project || !ar) return E_POINTER;
    return SerializeAudioData(project, ar);
}

HRESULT CProjectFileParts::SerializeAudioData(CSeq* project, CPersistArchive* ar) {
    m_storing = ar->IsStoring();
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    if (!m_storing) {
        CAudDocument* document = m_engineDocument ? m_engineDocument(project->GetAudioDocument()) : nullptr;
        return m_clips.LoadClipData(stream, document);
    }
    std::vector<CAudEvent*> events;
    HRESULT hr = CollectAudioEvents(project, &events);
    if (FAILED(hr)) return hr;
    return m_clips.SaveClipData(stream, events.data(), events.size());
}

HRESULT CProjectFileParts::CheckEngineState(CSeq*, LONG* code) {
    LONG result = kResultNone;
    const HRESULT hr = EngineErrorToHResult(m_clips.Events(), &result, m_storing);
    if (code) *code = FAILED(hr) ? 1 : result;
    return hr;
}

BOOL CProjectFileParts::GetAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) {
    return m_rest.GetAudioFolderSource(project, filePath, folderText);
}

HRESULT CProjectFileParts::SetAudioDataFolder(CSeq* project, const CString& folder) {
    return m_rest.SetAudioDataFolder(project, folder);
}

HRESULT CProjectFileParts::RunStep(CSeq* project, SeqFileStep step) { return m_rest.RunStep(project, step); }
void CProjectFileParts::OpenProgress(CSeq* project, UINT stringId, LONG total) { m_rest.OpenProgress(project, stringId, total); }
void CProjectFileParts::AdvanceProgress(CSeq* project) { m_rest.AdvanceProgress(project); }
void CProjectFileParts::CloseProgress(CSeq* project) { m_rest.CloseProgress(project); }

// The bank enters the project's table, which owns it from then on.
CSysxBank* CProjectFileParts::CreateSysxBank(CSeq* project, SHORT key) {
    return project ? CSysxBank::Create(project, key) : nullptr;
}

IPersistStreamInit* CProjectFileParts::GetSysxBankChild(CSysxBank* bank) {
    return bank ? bank->GetPersistStreamInitFace() : nullptr;
}
