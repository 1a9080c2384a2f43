// The program's clip effects: each audio clip's effects bin is a chain of the engine's effects
// bin (plug-ins made as a track's bin makes them, one that cannot be made kept by a placeholder
// that holds its saved state and passes the audio on), which the track streams run the clip's
// frames through. A MIDI clip's MIDI-effects chain holds the registered MIDI effects as a track's
// chain does, with the project's MIDI plug-in host. The clip render filter and the plug-ins'
// engine host are not built: those answer E_NOTIMPL, said once.
#pragma once

#include <atomic>

#include "app/ProjectGraphParts.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/engine/ClipEffects.h"

class CProjectClipEffects final : public IClipEffectsEngine {
public:
    // mixWidth: the width the engine mixes at, which the bins' plug-ins run at (null: 32).
    explicit CProjectClipEffects(const CMixWidth* mixWidth = nullptr) : m_mixWidth(mixWidth) {}
    HRESULT CreateEffectsBin(CSeq* project, IAudEffectsBin** out) override;
    void DeleteEffectsBin(CSeq* project, IAudEffectsBin* bin) override;
    HRESULT GetEffectsBinChain(CSeq* project, IAudEffectsBin* bin, IEditableFxChain** chain) override;
    HRESULT CreateMidiChain(CSeq* project, IClipMidiChain** out) override;
    void DestroyMidiChain(IClipMidiChain* chain) override;
    // The engine's last error word.
    void SetLastError(HRESULT hr) override;
    HRESULT AttachEngineHost(CSeq* project, IUnknown* plugIn) override;
    HRESULT AttachPlugInsToHost(CSeq* project, IFxChain* chain) override;
    // No identity map is kept: a copied plug-in always gets a fresh identity.
    BOOL MapPlugInId(CSeq*, const GUID&, GUID*) override { return FALSE; }
    // The track's clip list is built again, its clips' effects taken as they stand and prepared.
    void RefreshAudioRoute(CSeq* project, CTrack* track) override;
    HRESULT BindClipRenderFilter(CSeq* project, IUnknown* filter, CTalvoTrackContext* context) override;

private:
    // A MIDI clip's effect a load could not make joins the project's missing components, which
    // the program names once the project is open; every effect is made.
    class CMidiLoadReporter final : public IMidiFxSafeMode {
    public:
        BOOL AllowPlugInLoad(const std::u16string&) override { return TRUE; }
        void ReportMissingPlugIn(UINT stringId, const std::u16string& plugIn, const std::u16string& chain,
                                 REFCLSID classId) override;
    };

    CProjectFxLoadReporter m_reporter;
    CMidiLoadReporter m_midiReporter;
    const CMixWidth* m_mixWidth;
    std::atomic<bool> m_hostLogged{false}, m_filterLogged{false};
};
