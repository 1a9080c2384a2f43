// The effects layer as far as MIDI clips need it in the engine tests: their own chains of MIDI
// effects over the project's MIDI host, and the clip and chain of a stream.
#pragma once

#include "midiplugins/events/ClipMidiFxChain.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/Stream.h"
#include "model/engine/ClipEffects.h"

namespace cliptest {

// Only the MIDI chain calls do any work; the others report E_NOTIMPL or FALSE, or do nothing. A
// chain made by CreateMidiChain goes back through DestroyMidiChain, and ChainOf finds it again
// from its stream by way of ClipOf.
class ClipMidiChains final : public IClipEffectsEngine {
public:
    HRESULT CreateEffectsBin(CSeq*, IAudEffectsBin** out) override { return None(out); }
    void DeleteEffectsBin(CSeq*, IAudEffectsBin*) override {}
    HRESULT GetEffectsBinChain(CSeq*, IAudEffectsBin*, IEditableFxChain** out) override { return None(out); }
    HRESULT CreateMidiChain(CSeq* project, IClipMidiChain** out) override {
        *out = CClipMidiFxChain::Create(new CMidiFxInsert(project, {}));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // The unchecked cast holds because CreateMidiChain hands out no other class of chain.
    void DestroyMidiChain(IClipMidiChain* chain) override { static_cast<CClipMidiFxChain*>(chain)->Destroy(); }
    void SetLastError(HRESULT) override {}
    HRESULT AttachEngineHost(CSeq*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT AttachPlugInsToHost(CSeq*, IFxChain*) override { return E_NOTIMPL; }
    BOOL MapPlugInId(CSeq*, const GUID&, GUID*) override { return FALSE; }
    void RefreshAudioRoute(CSeq*, CTrack*) override {}
    HRESULT BindClipRenderFilter(CSeq*, IUnknown*, CTalvoTrackContext*) override { return E_NOTIMPL; }

private:
    // Clears the result as well as failing, so a caller that ignores the HRESULT finds null, not a
    // stale pointer.
    template <class T>
    static HRESULT None(T** out) {
        *out = nullptr;
        return E_NOTIMPL;
    }
};

inline CClip* ClipOf(CStream* stream) {
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    // Drops the reference GetClip gave, even when the cast failed; the caller gets a borrowed
    // pointer and must not release it.
    object->Release();
    return clip;
}

inline CClipMidiFxChain* ChainOf(CStream* stream) {
    CClip* clip = ClipOf(stream);
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    // The kind is tested before the cast. Fetch the chain again after ReleaseEffects and
    // CreateEffects, since the earlier pointer belongs to the chain let go.
    return effects && effects->GetKind() == 2 ? static_cast<CClipMidiFxChain*>(effects->GetMidiChain()) : nullptr;
}

}  // namespace cliptest
