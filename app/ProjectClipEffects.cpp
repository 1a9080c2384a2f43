/*
 * Makes and frees the effect chains that clips carry: a bin for an audio clip, a MIDI-effects
 * chain for a MIDI clip. The create calls clear the caller's pointer before the project is
 * checked, so a failure past the null test leaves null there. Effects that a MIDI chain cannot
 * load come back through the nested reporter, which passes them to the loading project or else to
 * the log.
 */
#include "app/ProjectClipEffects.h"

#include "app/ProjectAudioBridge.h"
#include "audio/engine/EngineError.h"
#include "audio/fx/ClipEffectsBin.h"
#include "foundation/DebugLog.h"
#include "midiplugins/events/ClipMidiFxChain.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "model/Track.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectLoadContext.h"

namespace {
constexpr UINT kUnnamedClipChainMissing = 17971;
}  // namespace

HRESULT CProjectClipEffects::CreateEffectsBin(CSeq* project, IAudEffectsBin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project) return E_INVALIDARG;
    CClipFxBin* bin = CClipFxBin::Create(FxHostServices{PlugInServicesAt(m_mixWidth), &m_reporter});
    if (!bin) return EngineFail(E_OUTOFMEMORY);
    *out = bin;
    return S_OK;
}

void CProjectClipEffects::DeleteEffectsBin(CSeq*, IAudEffectsBin* bin) {
    // A clip list that still holds the bin keeps it until the streams let go of the list.
    if (CClipFxBin* own = CClipFxBin::From(bin)) own->Drop();
}

HRESULT CProjectClipEffects::GetEffectsBinChain(CSeq*, IAudEffectsBin* bin, IEditableFxChain** chain) {
    if (!chain) return E_POINTER;
    *chain = nullptr;
    CClipFxBin* own = CClipFxBin::From(bin);
    // A null here means the bin is not one this class can open; a bin of ours without a chain
    // answers E_NOINTERFACE below instead.
    if (!own) return E_INVALIDARG;
    *chain = own->Chain();
    return *chain ? S_OK : E_NOINTERFACE;
}

HRESULT CProjectClipEffects::CreateMidiChain(CSeq* project, IClipMidiChain** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project) return E_INVALIDARG;
    IProjectEngineObjects* objects = ProjectServicesOf(project).engineObjects;
    // A project without engine objects still reaches Create, with a null insert; only a null chain
    // counts as failure, reported as out of memory.
    CMidiFxInsert* insert = objects ? objects->CreateMidiFxInsert(project) : nullptr;
    CClipMidiFxChain* chain = CClipMidiFxChain::Create(insert);
    if (!chain) return EngineFail(E_OUTOFMEMORY);
    // Set before the caller gets the chain, so a load into it can already report. The reporter is
    // a member, passed by address, so this object has to outlive the chain's loads.
    chain->SetLoadReporter(&m_midiReporter);
    *out = chain;
    return S_OK;
}

void CProjectClipEffects::CMidiLoadReporter::ReportMissingPlugIn(UINT stringId, const std::u16string& plugIn,
                                                                 const std::u16string& chain, REFCLSID classId) {
    CString line;
    // A clip's chain read from a file has no name of its own until its clip names it.
    if (chain.empty()) line.Format(kUnnamedClipChainMissing, plugIn.c_str());
    else line.Format(stringId, plugIn.c_str(), chain.c_str());
    // The log is the fallback for when the report is not taken.
    if (!ReportPlugInNotLoaded(GetLoadingSeq(), line, CString(plugIn.c_str()), classId))
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "%s", Utf16ToUtf8(line.GetString()).c_str());
}

void CProjectClipEffects::DestroyMidiChain(IClipMidiChain* chain) {
    // The cast is unchecked, so the chain must come from CreateMidiChain; null is ignored.
    if (auto* own = static_cast<CClipMidiFxChain*>(chain)) own->Destroy();
}

void CProjectClipEffects::SetLastError(HRESULT hr) { SetLastEngineErrorWord(hr); }

HRESULT CProjectClipEffects::AttachEngineHost(CSeq*, IUnknown*) {
    LogAbsentOnce(m_hostLogged, g_audioEngineLog, "clip effects: the plug-ins' engine host is not built");
    return E_NOTIMPL;
}

HRESULT CProjectClipEffects::AttachPlugInsToHost(CSeq*, IFxChain*) {
    // Shares its flag with AttachEngineHost: whichever runs first logs, and both keep answering
    // E_NOTIMPL.
    LogAbsentOnce(m_hostLogged, g_audioEngineLog, "clip effects: the plug-ins' engine host is not built");
    return E_NOTIMPL;
}

void CProjectClipEffects::RefreshAudioRoute(CSeq* project, CTrack* track) {
    if (!project || !track) return;
    // A project without an engine document has another kind of bridge, so the cast gives null and
    // nothing is rebuilt.
    if (auto* bridge = dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge())) bridge->RebuildTrack(track->GetId());
}

HRESULT CProjectClipEffects::BindClipRenderFilter(CSeq*, IUnknown*, CTalvoTrackContext*) {
    LogAbsentOnce(m_filterLogged, g_audioEngineLog, "clip effects: the clip render filter is not built");
    return E_NOTIMPL;
}
