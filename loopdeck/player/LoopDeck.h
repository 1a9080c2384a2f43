// The loop player's metronome: an accent sound on the first beat of every measure and a beat
// sound on the others, each a sine tone or a loaded sample, following the host's tempo and meter
// while the host's transport runs. The host drives it through ILoopDeck and starts and stops its
// transport through the soft-synth face; the click's node renders it through ILoopDeckRender.
// Settings are read by the streaming thread without a lock: each is one atomic value, and a
// loaded sound is put in whole once no render is inside the one before.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "foundation/SwapSlot.h"
#include "midiplugins/host/MetronomeClickVoice.h"
#include "model/engine/MfxSoftSynth.h"

// A click sample as the player keeps it: 32-bit float frames, one or two channels.
struct LoopDeckSound {
    std::vector<float> samples;
    LONG channels = 1;
    LONG frames = 0;
    LONG rate = 44100;
};

// Decodes a wave file's bytes (PCM of 1 to 4 bytes, float, extensible; one channel or more, the
// first two kept) into a sound of at most maxSeconds. E_FAIL for bytes that are no readable wave
// or hold no frames, E_OUTOFMEMORY.
HRESULT DecodeLoopDeckSound(const BYTE* bytes, DWORD length, LONG maxSeconds, LoopDeckSound* out);

class CLoopDeck final : public ILoopDeck, public IMfxSoftSynth, public ILoopDeckRender {
public:
    static CLoopDeck* Create();  // one reference; null without memory

    // The longest click sample kept, in seconds (longer files are cut).
    static constexpr LONG kMaxSampleSeconds = 30;

    // ---- IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.fetch_add(1) + 1; }
    STDMETHOD_(ULONG, Release)() override;

    // ---- ILoopDeck: the metronome's slots; the dispatch and clip slots answer E_NOTIMPL.
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, void*, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipCopy)(const char*, LONG, CBeatcell**, CBeatcell*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipCopyFromPool)(const char*, LONG, CBeatcell**, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipReference)(const char*, LONG, CBeatcell**, CBeatcell*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(AddToPlayList)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(RemoveFromPlayList)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(get_ClipPool)(CBeatcellPool**) override { return E_NOTIMPL; }
    STDMETHOD(put_ClipPool)(CBeatcellPool*) override { return E_NOTIMPL; }
    // The accent and beat samples: E_INVALIDARG for an empty path; a file that cannot be used
    // answers its failure with detail 1 (cannot be read) or 2 (not a usable wave) and the sound
    // before stays.
    STDMETHOD(LoadAccentSample)(const char* name, const char* path, LONG* detail) override;
    STDMETHOD(LoadBeatSample)(const char* name, const char* path, LONG* detail) override;
    STDMETHOD(get_ClickLength)(LONG* ticks) override { return Out(ticks, m_clickTicks.load()); }
    // Click length in ticks (negative: 0).
    STDMETHOD(put_ClickLength)(LONG ticks) override;
    STDMETHOD(get_AccentNote)(LONG* note) override { return Out(note, m_accentNote.load()); }
    // Accent note: the tone is 440 x 2^((note - 81) / 12) Hz.
    STDMETHOD(put_AccentNote)(LONG note) override;
    STDMETHOD(get_AccentVelocity)(LONG* velocity) override { return Out(velocity, m_accentVelocity.load()); }
    // Accent velocity: gain 2^((velocity - 100) / 30), 0 for velocity 0.
    STDMETHOD(put_AccentVelocity)(LONG velocity) override;
    STDMETHOD(get_BeatNote)(LONG* note) override { return Out(note, m_beatNote.load()); }
    STDMETHOD(put_BeatNote)(LONG note) override;
    STDMETHOD(get_BeatVelocity)(LONG* velocity) override { return Out(velocity, m_beatVelocity.load()); }
    // Beat velocity: gain 2^((velocity - 110) / 20), 0 for velocity 0.
    STDMETHOD(put_BeatVelocity)(LONG velocity) override;
    STDMETHOD(get_MetronomeSounding)(BOOL* sounding) override {
        return Out(sounding, m_running.load() && m_on.load() ? TRUE : FALSE);
    }
    STDMETHOD(get_MetronomeGain)(float* gain) override { return Out(gain, float(m_gain.load())); }
    // Metronome gain, held to 0..2; the samples' gains follow it.
    STDMETHOD(put_MetronomeGain)(float gain) override;
    STDMETHOD(get_MetronomeEnabled)(BOOL* enabled) override { return Out(enabled, m_enabled.load()); }
    STDMETHOD(put_MetronomeEnabled)(BOOL enabled) override;
    STDMETHOD(get_AccentUsesTone)(BOOL* tone) override { return Out(tone, m_accentTone.load()); }
    // Accent and beat use the tone (1) or their sample (0); other values are ignored.
    STDMETHOD(put_AccentUsesTone)(BOOL tone) override;
    STDMETHOD(get_BeatUsesTone)(BOOL* tone) override { return Out(tone, m_beatTone.load()); }
    STDMETHOD(put_BeatUsesTone)(BOOL tone) override;
    STDMETHOD(get_Kind1On)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Kind1On)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_Kind2On)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Kind2On)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_MetronomeOn)(BOOL* on) override { return Out(on, m_on.load()); }
    STDMETHOD(put_MetronomeOn)(BOOL on) override;
    STDMETHOD(AddPrivateClip)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(RemovePrivateClip)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(ClearPrivateClips)() override { return E_NOTIMPL; }

    // ---- IMfxSoftSynth: the host context is kept; start and stop run the player's transport.
    STDMETHOD(AttachContext)(IUnknown* context) override;
    STDMETHOD(DetachContext)() override;
    STDMETHOD(OnPlayStart)(LONG time) override;
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG time) override;
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }  // no MIDI
    STDMETHOD(ReceiveEvents)(IMfxDataQueue*, LONG) override { return S_OK; }
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) override;
    STDMETHOD(QueryBankPatch)(LONG, LONG) override { return S_FALSE; }
    STDMETHOD(ValidateBankPatch)(LONG, LONG) override { return S_FALSE; }
    STDMETHOD(GetPatchNames)(LONG, IUnknown** list) override { return NoList(list); }
    STDMETHOD(GetNoteNames)(LONG, LONG, IUnknown** list) override { return NoList(list); }
    STDMETHOD(GetControllerNames)(IUnknown** list) override { return NoList(list); }
    STDMETHOD(GetRpnNames)(IUnknown** list) override { return NoList(list); }
    STDMETHOD(GetNrpnNames)(IUnknown** list) override { return NoList(list); }

    // ---- ILoopDeckRender
    STDMETHOD(SetTimeline)(IClickTimeline* timeline) override;
    STDMETHOD(RenderMetronome)(LONGLONG position, LONG frames, float* stereo) override;

    // What the host set, for the property page and tests.
    BOOL IsMetronomeEnabled() const { return m_enabled.load(); }
    BOOL IsMetronomeOn() const { return m_on.load(); }
    BOOL IsTransportRunning() const { return m_running.load(); }
    BOOL AccentUsesTone() const { return m_accentTone.load(); }
    BOOL BeatUsesTone() const { return m_beatTone.load(); }
    LONG GetClickLength() const { return m_clickTicks.load(); }
    double GetMetronomeGain() const { return m_gain.load(); }
    double GetAccentFrequency() const { return m_accentHz.load(); }
    double GetBeatFrequency() const { return m_beatHz.load(); }
    double GetAccentGain() const { return m_accentGain.load(); }
    double GetBeatGain() const { return m_beatGain.load(); }
    // The frames of the accent and beat samples loaded (0: none).
    LONG GetAccentFrames();
    LONG GetBeatFrames();
    IUnknown* GetHostContext() const { return m_context; }

private:
    CLoopDeck();
    ~CLoopDeck();
    template <typename T, typename V>
    static HRESULT Out(T* out, V value) {
        if (!out) return E_POINTER;
        *out = T(value);
        return S_OK;
    }
    static HRESULT NoList(IUnknown** list) {
        if (list) *list = nullptr;
        return E_NOTIMPL;
    }
    HRESULT LoadSound(bool accent, const char* path, LONG* detail);
    // The samples' gains from the metronome gain and the beat gains as they stand.
    void UpdateSampleGains();

    // One sound of a kind from the onset frame, over [from, to) of the buffer that starts at
    // position.
    struct Voice;
    void RenderVoice(const Voice& voice, LONGLONG onset, LONG onsetTicks, LONGLONG position, LONGLONG from,
                     LONGLONG to, float* stereo, bool* sounded);

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_context = nullptr;  // counted
    std::atomic<IClickTimeline*> m_timeline{nullptr};
    std::atomic<BOOL> m_enabled{FALSE}, m_on{FALSE}, m_running{FALSE};
    std::atomic<BOOL> m_accentTone{TRUE}, m_beatTone{TRUE};
    std::atomic<LONG> m_clickTicks{57600};
    std::atomic<double> m_gain{0.5};
    std::atomic<LONG> m_accentNote{0}, m_beatNote{0}, m_accentVelocity{0}, m_beatVelocity{0};
    std::atomic<double> m_accentHz{0.0}, m_beatHz{0.0};
    std::atomic<double> m_accentGain{1.0}, m_beatGain{1.0};
    // A sample's gain is fixed when it is loaded or the metronome gain changes.
    std::atomic<double> m_accentSampleGain{0.5}, m_beatSampleGain{0.5};
    LoopDeckSound m_noSound;
    CSwapSlot<LoopDeckSound> m_accentSound{&m_noSound};
    CSwapSlot<LoopDeckSound> m_beatSound{&m_noSound};
};

// Makes loop players for creation by class id.
class CLoopDeckFactory final : public IClassFactory {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
};

// Registers the loop player's class (CLSID_LoopDeck) with the process; the cookie revokes it.
HRESULT RegisterLoopDeckClass(DWORD* cookie);
