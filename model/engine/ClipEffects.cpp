/*
 * Stands in for the clip effects engine: calls that would create, fetch, attach or bind something
 * end in one helper that nulls the result, logs and returns E_NOTIMPL.
 */
#include "model/engine/ClipEffects.h"

#include <atomic>

#include "foundation/DebugLog.h"
#include "platform/win/Errors.h"

namespace {

// Without the effects layer a clip keeps no effects: creation is refused, nothing is bound.
class CAbsentClipEffects final : public IClipEffectsEngine {
public:
    HRESULT CreateEffectsBin(CSeq*, IAudEffectsBin** out) override { return Refuse(out); }
    // Nothing to free, as CreateEffectsBin here only gives null.
    void DeleteEffectsBin(CSeq*, IAudEffectsBin*) override {}
    HRESULT GetEffectsBinChain(CSeq*, IAudEffectsBin*, IEditableFxChain** out) override { return Refuse(out); }
    HRESULT CreateMidiChain(CSeq*, IClipMidiChain** out) override { return Refuse(out); }
    void DestroyMidiChain(IClipMidiChain*) override {}
    void SetLastError(HRESULT) override {}
    // A bare nullptr cannot deduce T, so the type is spelled out.
    HRESULT AttachEngineHost(CSeq*, IUnknown*) override { return Refuse<IUnknown>(nullptr); }
    HRESULT AttachPlugInsToHost(CSeq*, IFxChain*) override { return Refuse<IUnknown>(nullptr); }
    void RefreshAudioRoute(CSeq*, CTrack*) override { Refuse<IUnknown>(nullptr); }
    // FALSE leaves the target GUID unwritten.
    BOOL MapPlugInId(CSeq*, const GUID&, GUID*) override { return FALSE; }
    HRESULT BindClipRenderFilter(CSeq*, IUnknown*, CTalvoTrackContext*) override { return Refuse<IUnknown>(nullptr); }

private:
    template <class T>
    HRESULT Refuse(T** out) {
        if (out) *out = nullptr;
        LogAbsentOnce(m_logged, g_sequencerEngineLog, "clip effects absent: no effects bins or MIDI-effects chains");
        return E_NOTIMPL;
    }
    // Shared by all refusals: once CreateEffectsBin has logged, a refused CreateMidiChain adds no
    // line.
    std::atomic<bool> m_logged{false};
};

}  // namespace

IClipEffectsEngine* AbsentClipEffectsEngine() {
    // Built on the first call and shared by all callers.
    static CAbsentClipEffects absent;
    return &absent;
}
