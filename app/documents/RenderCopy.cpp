#include "app/documents/RenderCopy.h"

#include <new>

#include "app/documents/BounceCommands.h"
#include "audio/fx/LoadedPlugInIds.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/ProjectOpen.h"

namespace {
constexpr LONG kFileDone = 22;
constexpr double kTrimZeroDb = 0.5;
}  // namespace

HRESULT CRenderCopy::Make(const ProjectServices& services, CSeq* project, LPCWSTR path,
                          std::unique_ptr<CRenderCopy>* out) {
    if (!out) return E_POINTER;
    out->reset();
    if (!project) return E_INVALIDARG;
    CMemFile file(1 << 16);
    const LONG type = project->GetFileType();
    project->SetFileType(kFileTypeNative);
    const LONG saved = project->SaveFile(&file);
    project->SetFileType(type);
    if (saved != kFileDone) return E_FAIL;
    const size_t bytes = size_t(file.GetLength());
    file.Seek(0, CFile::begin);
    CSeq* copy = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!copy) return E_OUTOFMEMORY;
    copy->SetReady(TRUE);
    // Live, as the document's own project is: the tracks get the connections their volume, pan
    // and envelopes play through.
    copy->SetLive(TRUE);
    IProjectEngineObjects* engine = services.engineObjects;
    std::unique_ptr<CRenderCopy> made(new (std::nothrow) CRenderCopy(copy, project, engine, bytes));
    if (!made) {
        CSeq::Close(copy);
        return E_OUTOFMEMORY;
    }
    // The engine opens a project's wave files only for the project it plays: the copy is that
    // one from its load on, until it is closed.
    engine->SetEngineSeq(copy);
    // The copy's plug-ins keep the live ones' ids, which its envelopes and rack are bound by.
    CKeepLoadedPlugInIds keepIds;
    if (copy->LoadFile(&file, path, FALSE) != kFileDone) return E_FAIL;
    // The clips read with the tracks reach the engine's tracks once the load is over.
    if (CAudDocument* audio = copy->GetAudioDocument()) engine->FinishDocumentSetup(audio);
    *out = std::move(made);
    return S_OK;
}

CRenderCopy::~CRenderCopy() {
    if (m_engine->GetEngineSeq() == m_copy) m_engine->SetEngineSeq(nullptr);
    CSeq::Close(m_copy);
    m_engine->SetEngineSeq(m_live);
}

void CRenderCopy::Neutralise(const BounceSettings& settings) {
    const DWORD* option = settings.m_abMixOptions;
    for (LONG i = 0; i < m_copy->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_copy->GetTrack(i, &track)) || !track || track->IsSystemTrack()) continue;
        CStrip& strip = track->GetStrip();
        if (!option[7]) {
            // The mixer hears a mute through the track's mute group, as the strip's button sets it.
            if (IParamConnectionGroup* mute = track->GetMuteGroup()) mute->Notify(nullptr, 0.0, FALSE);
            if (strip.GetMuteBits() & CStrip::kMuteExplicit) track->SetMute(FALSE);
            if (!settings.m_bSoloSelectedOnly && strip.GetSolo()) track->SetSolo(FALSE);
        }
        if (!option[9] && strip.IsArchived()) strip.SetArchived(FALSE);
        if (!option[11] && track->IsAudioTrack() && strip.GetTrim() != kTrimZeroDb) strip.SetTrim(kTrimZeroDb);
    }
}
