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

    // ---- ILoopDeck: the dispatch slots and the clip slots the metronome does not use answer
    // E_NOTIMPL.
    STDMETHOD(DispatchSlot3)() override { return E_NOTIMPL; }
    STDMETHOD(DispatchSlot4)() override { return E_NOTIMPL; }
    STDMETHOD(DispatchSlot5)() override { return E_NOTIMPL; }
    STDMETHOD(DispatchSlot6)() override { return E_NOTIMPL; }
    STDMETHOD(Slot7)() override { return E_NOTIMPL; }
    STDMETHOD(Slot8)() override { return E_NOTIMPL; }
    STDMETHOD(Slot9)() override { return E_NOTIMPL; }
    STDMETHOD(Slot10)() override { return E_NOTIMPL; }
    STDMETHOD(Slot11)() override { return E_NOTIMPL; }
    STDMETHOD(Slot12)() override { return E_NOTIMPL; }
    STDMETHOD(Slot13)() override { return E_NOTIMPL; }
    // The accent and beat samples: E_INVALIDARG for an empty path; a file that cannot be used
    // answers its failure with detail 1 (cannot be read) or 2 (not a usable wave) and the sound
    // before stays.
    STDMETHOD(SetFirstFile)(const char* name, const char* path, LONG* detail) override;
    STDMETHOD(SetOtherFile)(const char* name, const char* path, LONG* detail) override;
    STDMETHOD(Slot16)() override { return E_NOTIMPL; }
    // Click length in ticks (negative: 0).
    STDMETHOD(SetLength)(LONG ticks) override;
    STDMETHOD(Slot18)() override { return E_NOTIMPL; }
    // Accent note: the tone is 440 x 2^((note - 81) / 12) Hz.
    STDMETHOD(SetFirstKey)(LONG note) override;
    STDMETHOD(Slot20)() override { return E_NOTIMPL; }
    // Accent velocity: gain 2^((velocity - 100) / 30), 0 for velocity 0.
    STDMETHOD(SetFirstLevel)(LONG velocity) override;
    STDMETHOD(Slot22)() override { return E_NOTIMPL; }
    STDMETHOD(SetOtherKey)(LONG note) override;
    STDMETHOD(Slot24)() override { return E_NOTIMPL; }
    // Beat velocity: gain 2^((velocity - 110) / 20), 0 for velocity 0.
    STDMETHOD(SetOtherLevel)(LONG velocity) override;
    STDMETHOD(Slot26)() override { return E_NOTIMPL; }
    STDMETHOD(Slot27)() override { return E_NOTIMPL; }
    // Metronome gain, held to 0..2; the samples' gains follow it.
    STDMETHOD(SetGain)(double gain) override;
    STDMETHOD(Slot29)() override { return E_NOTIMPL; }
    // Metronome enabled.
    STDMETHOD(SetMode)(LONG enabled) override;
    STDMETHOD(Slot31)() override { return E_NOTIMPL; }
    // Accent and beat use the tone (1) or their sample (0); other values are ignored.
    STDMETHOD(SetOption1)(LONG tone) override;
    STDMETHOD(Slot33)() override { return E_NOTIMPL; }
    STDMETHOD(SetOption2)(LONG tone) override;
    STDMETHOD(Slot35)() override { return E_NOTIMPL; }
    STDMETHOD(Slot36)() override { return E_NOTIMPL; }
    STDMETHOD(Slot37)() override { return E_NOTIMPL; }
    STDMETHOD(Slot38)() override { return E_NOTIMPL; }
    STDMETHOD(Slot39)() override { return E_NOTIMPL; }
    // Metronome on.
    STDMETHOD(SetPlaying)(BOOL on) override;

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
