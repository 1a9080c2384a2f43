// The General MIDI synth that comes with the program, over libfluidsynth: a synth filter with an
// input pin and one stereo output pin that the rack hosts like any other. In an audio node each
// sample taken in on the input (silence, time-stamped) is answered with as many rendered frames on
// the output. Its events come from the rack entry's queue, dispatched block by block by its render
// face; short messages from the engine's software port (IMfxSoftSynth) cross to the render thread
// through a fixed ring and sound at the start of the next block. After the first block nothing on
// the render path allocates.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midiplugins/events/MidiEventQueue.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/dshow/BaseFilter.h"

class CSoundFontBanks;
namespace talvo::mm {
class FluidSynth;
}

// {3C1E8A52-6D0B-4F7E-9A21-5B7C0E4D91A6}
inline constexpr CLSID CLSID_TalvoBuiltInSynth = {0x3C1E8A52, 0x6D0B, 0x4F7E, {0x9A, 0x21, 0x5B, 0x7C, 0x0E, 0x4D, 0x91, 0xA6}};
// {8F2D4B61-1A3C-4E5D-B7F8-2C9E0A1D3B47}
inline constexpr IID IID_ISoftSynthRender = {0x8F2D4B61, 0x1A3C, 0x4E5D, {0xB7, 0xF8, 0x2C, 0x9E, 0x0A, 0x1D, 0x3B, 0x47}};

// The synth's processing face: the audio of one block, with the queue's events of the block's
// tick range [fromTicks, toTicks) placed at their offsets inside it. Records of earlier ticks
// still queued came late: they sound at the block's start (a note already over is dropped), and
// both are counted. The queue's dispatched events are removed afterwards.
struct ISoftSynthRender : IUnknown {
    STDMETHOD(Render)(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks, float* left, float* right,
                      ULONG frames) PURE;
};

// {8F2D4B61-1A3C-4E5D-B7F8-2C9E0A1D3B49}
inline constexpr IID IID_ISoftSynthWindow = {0x8F2D4B61, 0x1A3C, 0x4E5D, {0xB7, 0xF8, 0x2C, 0x9E, 0x0A, 0x1D, 0x3B, 0x49}};

// Where the next sample an audio node pushes in lies in the project: the rack entry's queue and
// the tick range [fromTicks, toTicks) the sample's frames cover. Set on a streaming thread before
// the push (by the rack's audio pass, also for a synth an effects bin renders later in the same
// buffer); that sample's render dispatches the queue's events of the range at their offsets, and
// the window is used up. A sample pushed without one hears only the port. A null queue, from the
// editing thread, drops a window not yet used and returns once no render still uses one, so that
// the queue may then go.
struct ISoftSynthWindow : IUnknown {
    STDMETHOD(SetRenderWindow)(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks) PURE;
};

// {8F2D4B61-1A3C-4E5D-B7F8-2C9E0A1D3B48}
inline constexpr IID IID_IBuiltInSynthBanks = {0x8F2D4B61, 0x1A3C, 0x4E5D, {0xB7, 0xF8, 0x2C, 0x9E, 0x0A, 0x1D, 0x3B, 0x48}};

// The project's SoundFont bank map the synth plays from, handed to it by the project's rack.
struct IBuiltInSynthBanks : IUnknown {
    // Bank 0's file (or the General MIDI SoundFont without one) and the further banks; a failure
    // when bank 0's does not load (the synth keeps what it had).
    STDMETHOD(UseBanks)(const CSoundFontBanks* banks) PURE;
};

struct BuiltInSynthPreset {
    int bank;
    int program;
    std::string name;
};

class CBuiltInSynthInputPin;
class CBuiltInSynthOutputPin;

class CBuiltInSynth final : public CBaseFilter,
                            public IMfxSoftSynth,
                            public IPersistStream,
                            public ISoftSynthRender,
                            public ISoftSynthWindow,
                            public IBuiltInSynthBanks,
                            public IMfxEventReceiver {
public:
    // The SoundFont is the bank map's bank 0, or the Debian General MIDI SoundFont without one;
    // the map's other banks are loaded over it, each file's banks moved up by its bank number.
    // Null, with the reason, when the first SoundFont does not load; a further one that does not
    // load is left out and named in BankErrors().
    static CBuiltInSynth* Create(const CSoundFontBanks* banks, double sampleRate, std::string* error);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
    // The input pin "In", then the output pin "Stereo Out".
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    // The host context is kept while attached; the synth asks it nothing yet.
    STDMETHOD(AttachContext)(IUnknown* context) override;
    STDMETHOD(DetachContext)() override;
    STDMETHOD(OnPlayStart)(LONG) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return S_OK; }
    // Every channel's notes are let go at the next block.
    STDMETHOD(OnPlayStop)(LONG time) override;
    STDMETHOD(ReceiveEvents)(IMfxDataQueue* queue, LONG port) override;
    // The SoundFonts' banks and preset names (bank 128 holds the drum kits); the synth has no
    // note, controller, RPN or NRPN names of its own (E_NOTIMPL).
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) override;
    STDMETHOD(QueryBankPatch)(LONG bank, LONG patch) override;
    STDMETHOD(ValidateBankPatch)(LONG bank, LONG patch) override;
    STDMETHOD(GetPatchNames)(LONG bank, IUnknown** list) override;
    STDMETHOD(GetNoteNames)(LONG bank, LONG patch, IUnknown** list) override;
    STDMETHOD(GetControllerNames)(IUnknown** list) override;
    STDMETHOD(GetRpnNames)(IUnknown** list) override;
    STDMETHOD(GetNrpnNames)(IUnknown** list) override;

    STDMETHOD(GetClassID)(CLSID* classId) override;
    STDMETHOD(IsDirty)() override { return m_dirty ? S_OK : S_FALSE; }
    // Version, gain, reverb and chorus flags, and the SoundFont path (UTF-8).
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    STDMETHOD(Render)(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks, float* left, float* right,
                      ULONG frames) override;
    STDMETHOD(ProcessEvents)(LONG fromTicks, LONG toTicks, DWORD tag, IMfxEventQueue* queue) override;
    // The queue is not held: it must outlive the push that follows, or be dropped first.
    STDMETHOD(SetRenderWindow)(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks) override;
    STDMETHOD(UseBanks)(const CSoundFontBanks* banks) override;

    IUnknown* Unknown() { return static_cast<IBaseFilter*>(this); }
    // The input pin's sample: its frames rendered into a sample of the output pin, delivered.
    HRESULT RenderSample(IMediaSample* in);
    // The synthesizer made again for another sample rate (settings and banks kept); on failure
    // it keeps the one it had.
    HRESULT FollowRate(double rate);
    double SampleRate() const { return m_sampleRate; }
    // Room for the render of one sample (in pieces beyond it), made when the output connects.
    HRESULT ReserveFrames(ULONG frames);
    // A copy: a settings load or a rate change may replace the list meanwhile.
    std::vector<BuiltInSynthPreset> Presets() const;
    const std::string& SoundFont() const { return m_soundFont; }
    // The bank map's files that did not load, with the reasons.
    const std::vector<std::string>& BankErrors() const { return m_bankErrors; }
    int ActiveVoices() const;
    // Queued records that came after their time had been rendered: played at the start of the
    // next block (a note only while some of it is still to sound), or dropped (a note already
    // over). Counted since the synth was made.
    ULONG LateRecords() const { return m_lateRecords.load(std::memory_order_relaxed); }
    ULONG DroppedLateNotes() const { return m_droppedLate.load(std::memory_order_relaxed); }

private:
    struct Timed {
        ULONG offset;
        BYTE bytes[3];
        BYTE size;
    };
    struct NoteOff {
        LONG ticks;
        BYTE channel;
        BYTE note;
    };
    static constexpr size_t kRing = 4096, kPending = 2048, kNoteOffs = 4096;

    CBuiltInSynth(std::unique_ptr<talvo::mm::FluidSynth> synth, std::string soundFont, double gain);
    ~CBuiltInSynth() override;
    // rate 0: the synth's own; force: made again even when nothing of these differs. A change of
    // gain or effects alone is applied to the synthesizer there is.
    HRESULT Rebuild(const std::string& soundFont, double gain, bool reverb, bool chorus, double rate = 0,
                    bool force = false);
    void Apply(const BYTE* bytes, size_t size);
    // The bank map's further banks loaded into synth; what fails is named in m_bankErrors.
    void AddBanks(talvo::mm::FluidSynth& synth);
    void Place(LONG ticks, const BYTE* bytes, BYTE size);
    void TakeEvent(const MfxEvent& e);
    // FALSE when the ring is full.
    bool Post(DWORD message);

    CRITICAL_SECTION m_filterLock;
    std::unique_ptr<CBuiltInSynthInputPin> m_input;
    std::unique_ptr<CBuiltInSynthOutputPin> m_output;
    std::vector<float> m_left, m_right;  // one sample's render, sized at connection
    std::unique_ptr<talvo::mm::FluidSynth> m_synth;
    // Held by a render while it uses m_synth, and by a settings load for the moment it swaps in a
    // new one: the render only tries (a block met mid-swap is silence), the load waits at most
    // one render.
    std::atomic<bool> m_synthInUse{false};
    std::string m_soundFont;
    std::vector<std::pair<int, std::string>> m_banks;  // the map's banks above the first
    std::vector<std::string> m_bankErrors;
    double m_sampleRate;
    double m_gain;
    bool m_reverb = false, m_chorus = false, m_dirty = false;
    // Replaced by a rebuild on the graph's thread, read by the name lists on any thread.
    mutable std::mutex m_presetLock;
    std::vector<BuiltInSynthPreset> m_presets;
    ComPtr<IUnknown> m_context;

    // Engine thread to render thread: whole short messages.
    std::array<DWORD, kRing> m_ring{};
    std::atomic<size_t> m_ringHead{0}, m_ringTail{0};

    // The window of the next input sample (streaming thread only).
    // Set by one streaming thread, taken by the render on another; an edit drops it.
    std::atomic<IMfxEventQueue3*> m_windowQueue{nullptr};
    std::atomic<LONG> m_windowFrom{0}, m_windowTo{0};
    std::atomic<bool> m_windowInUse{false};  // a render holds a window it took
    bool m_windowed = false;  // the sample being rendered came with a window

    // The block being rendered.
    LONG m_from = 0, m_to = 0;
    ULONG m_frames = 0;
    std::array<Timed, kPending> m_pending{};
    size_t m_pendingCount = 0;
    std::array<NoteOff, kNoteOffs> m_noteOffs{};
    size_t m_noteOffCount = 0;
    std::atomic<ULONG> m_lateRecords{0}, m_droppedLate{0};
};

// Makes the built-in synth for the rack's creation by class id.
class CBuiltInSynthFactory final : public IClassFactory {
public:
    CBuiltInSynthFactory(const CSoundFontBanks* banks, double sampleRate) : m_banks(banks), m_sampleRate(sampleRate) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
    const std::string& LastError() const { return m_error; }

private:
    std::atomic<ULONG> m_refs{1};
    const CSoundFontBanks* m_banks;
    double m_sampleRate;
    std::string m_error;
};
