// A clip's effects bin: a chain of audio plug-ins (the effects bin of a track, owned by no bus)
// that the clip's frames go through before they reach its track. The model holds it through
// IAudEffectsBin, the track streams through IClipEffectsPass; each holder keeps it alive, so a
// clip list swapped out of a stream never leaves the stream with a freed bin.
//
// The chain is prepared (rate, width, its plug-ins primed) on the editing thread while the
// streams are paused; the streams then only run it. A chain that was not prepared for the width
// it is asked to run at plays the clip dry.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "model/ClipPlaySettings.h"
#include "model/engine/ClipEffects.h"

class CClipFxBin final : public IAudEffectsBin, public IClipEffectsPass {
public:
    // Frames the chain runs at a time; a longer buffer goes through in parts.
    static constexpr LONG kBlockFrames = 1024;

    // One reference for the caller.
    static CClipFxBin* Create(const FxHostServices& services);
    // The bin behind the model's face; null for another kind.
    static CClipFxBin* From(IAudEffectsBin* bin);
    void Retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Drop();

    CEffectsBin& Bin() { return *m_bin; }
    IEditableFxChain* Chain();
    // ---- IClipEffectsPass (streaming threads, but for Prepare)
    // What the plug-ins held is dropped and every plug-in primed again (one inserted since the
    // last preparation among them).
    HRESULT Prepare(DWORD rate, DWORD channels) override;
    BOOL IsHeard() override { return m_renderBypassed.load(std::memory_order_relaxed) ? FALSE : TRUE; }
    BOOL Process(void* data, LONG frames, LONG channels, LONG mixBits) override;
    LONG PreparedChannels() override { return m_readyChannels.load(std::memory_order_relaxed); }

    // ---- IAudioProcessor: the chain's node
    HRESULT SetName(LPCWSTR name) override { return Node()->SetName(name); }
    HRESULT GetName(CString* out) override { return Node()->GetName(out); }
    HRESULT Stop() override { return Node()->Stop(); }
    HRESULT Pause() override { return Node()->Pause(); }
    HRESULT Run() override { return Node()->Run(); }
    HRESULT GetState(DWORD* state) override { return Node()->GetState(state); }
    HRESULT GetSampleRate(DWORD* rate) override { return Node()->GetSampleRate(rate); }
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT GetBufferSizeRange(DWORD* minimum, DWORD* maximum) override {
        return Node()->GetBufferSizeRange(minimum, maximum);
    }
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) override {
        return Node()->SetBufferSizeRange(minimum, maximum);
    }
    HRESULT GetInputStreamCount(DWORD* count) override { return Node()->GetInputStreamCount(count); }
    HRESULT GetOutputStreamCount(DWORD* count) override { return Node()->GetOutputStreamCount(count); }
    HRESULT GetInputStreamId(LONG position, LONG* id) override { return Node()->GetInputStreamId(position, id); }
    HRESULT GetInputStreamIndex(LONG id, LONG* position) override { return Node()->GetInputStreamIndex(id, position); }
    HRESULT GetOutputStreamId(LONG position, LONG* id) override { return Node()->GetOutputStreamId(position, id); }
    HRESULT GetOutputStreamIndex(LONG id, LONG* position) override {
        return Node()->GetOutputStreamIndex(id, position);
    }
    HRESULT AddInputStream(LONG* id) override { return Node()->AddInputStream(id); }
    HRESULT AddInputStreamWithId(LONG id) override { return Node()->AddInputStreamWithId(id); }
    HRESULT RemoveInputStream(LONG id) override { return Node()->RemoveInputStream(id); }
    HRESULT AddOutputStream(LONG* id) override { return Node()->AddOutputStream(id); }
    HRESULT RemoveOutputStream(LONG id) override { return Node()->RemoveOutputStream(id); }
    HRESULT GetInputStreamChannels(LONG position, DWORD* channels) override {
        return Node()->GetInputStreamChannels(position, channels);
    }
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override {
        return Node()->GetOutputStreamChannels(position, channels);
    }
    // The chain hands back the width it takes: its output follows its input.
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT IsInputStreamEnabled(LONG position) override { return Node()->IsInputStreamEnabled(position); }
    HRESULT IsOutputStreamEnabled(LONG position) override { return Node()->IsOutputStreamEnabled(position); }
    HRESULT SetModeFlag(BOOL fileRendering) override { return Node()->SetModeFlag(fileRendering); }
    HRESULT GetStreamProperty(LONG position, DWORD* bits) override { return Node()->GetStreamProperty(position, bits); }
    HRESULT EnableInputStream(LONG position, BOOL enable) override { return Node()->EnableInputStream(position, enable); }
    HRESULT EnableOutputStream(LONG position, BOOL enable) override {
        return Node()->EnableOutputStream(position, enable);
    }
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override { return Node()->ProcessInput(position, sample); }
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override {
        return Node()->ProcessOutput(position, sample);
    }
    HRESULT SetNodeSuspended(LONG nodeId, LONG flag) override { return Node()->SetNodeSuspended(nodeId, flag); }
    HRESULT GetEffectsBin(LONG which, IFxChain** bin) override;

    // ---- IAudEffectsBin
    IPersistStreamInit* GetPersistObject() override { return m_bin->GetPersistObject(); }
    // A loaded chain is whole once its load returns: nothing is left to build.
    HRESULT Rebuild() override { return m_bin->RebuildFromLoadedState(); }
    // No clip render filter (the bounce of a clip through its effects into a file) is built:
    // the bin is never in clip-render use and has no filter to give.
    BOOL IsClipRenderBin() override { return FALSE; }
    HRESULT GetRenderFilter(IUnknown** filter) override;
    HRESULT PrepareRenderFilter() override;
    HRESULT RemoveRenderFilter() override { return S_FALSE; }
    // Bypassed: the clip's effects are switched off and the clip plays dry.
    HRESULT SetRenderBypass(BOOL bypassed) override;
    BOOL IsRenderBypassed() override { return m_renderBypassed.load() ? TRUE : FALSE; }
    // No auxiliary processor is built for clip bins: none to give, none to switch on.
    IAuxProcessor* GetAuxProcessor() override { return nullptr; }
    IUnknown* GetAuxTarget() override { return nullptr; }
    BOOL IsAuxDisabled() override { return TRUE; }
    HRESULT EnableAux(BOOL enable) override;

private:
    class Sample;
    explicit CClipFxBin(const FxHostServices& services);
    ~CClipFxBin() override;
    IAudioProcessor* Node() { return m_bin->Processor(); }
    template <class T>
    bool RunBlock(T* data, LONG frames, LONG channels);

    std::atomic<LONG> m_refs{1};
    std::atomic<BOOL> m_renderBypassed{FALSE};
    // Set by Prepare: the width and sample width the chain was made ready for (0: not ready).
    std::atomic<LONG> m_readyChannels{0};
    std::atomic<LONG> m_readyBits{0};
    std::unique_ptr<CEffectsBin> m_bin;
    std::unique_ptr<Sample> m_sample;
};
