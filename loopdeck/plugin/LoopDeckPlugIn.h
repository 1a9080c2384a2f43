// The loop player as a plug-in of the streaming DXi framework: into its one output it plays the
// host's audio metronome (an accent on the first beat of every measure, a beat sound on the
// others, each a sine tone or a loaded sample), the clips of its play list taken from the host's
// clip pool, its private clips and a copy of its input. The host drives it through ILoopDeck;
// its clips convert time through its IBeatcellHost. Everything is changed under the filter's one
// lock, which the framework holds while it processes.
#pragma once

#include <memory>
#include <vector>

#include "loopdeck/clips/Beatcell.h"
#include "loopdeck/dxi/Filter.h"
#include "midiplugins/host/MetronomeClickVoice.h"

namespace loopdeck {

// {28085140-B1EC-4ADA-A6EB-3B9E2223402C}
inline constexpr CLSID CLSID_LoopDeckPropPage = {0x28085140, 0xB1EC, 0x4ADA, {0xA6, 0xEB, 0x3B, 0x9E, 0x22, 0x23, 0x40, 0x2C}};

class CLoopDeck final : public CDXi, public ILoopDeck, public IBeatcellHost, public IBeatcellPoolWatcher {
public:
    // The longest buffer the scratch buffer is made for, in floats.
    static constexpr LONG kMaxScratch = 67200;
    // A beat sample holds this many slices: one for every beat of a measure but the first.
    static constexpr size_t kBeatSlices = 99;
    // Fine ticks of a slice start beyond every loop iteration.
    static constexpr LONGLONG kParkedStart = 0x7FFFFFFFLL * 65536;
    static constexpr DWORD kPersistBytes = 12;

    CLoopDeck();
    ~CLoopDeck() override;

    // A new filter around a new player: its unknown with one reference.
    static HRESULT CreateFilter(IUnknown* outer, IUnknown** filter);
    // The module's registration record of the filter.
    static const AMOVIESETUP_FILTER* SetupRecord();

    // ---- CDXi
    HRESULT Initialize() override;
    HRESULT CheckInputFormat(const WAVEFORMATEX* format) override;
    HRESULT CheckOutputFormat(const WAVEFORMATEX* format) override;
    HRESULT CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) override;
    HRESULT SuggestOutputFormat(WAVEFORMATEX*) override { return S_OK; }
    HRESULT Process(LONGLONG position, const AudioBufferDesc* input, AudioBufferDesc* outputs, DWORD outputCount,
                    LONGLONG renderPosition, const SynthEvent* events, DWORD eventCount) override;
    HRESULT FilterEvent(SynthEvent*) override { return S_OK; }
    HRESULT OnNoteStart(SynthEvent*) override { return S_OK; }
    HRESULT KeepNote(SynthEvent*, BOOL) override { return S_OK; }
    HRESULT OnTransportStart() override;
    HRESULT OnTransportStop() override;
    HRESULT OnActivate() override { return S_OK; }
    HRESULT OnDeactivate() override { return S_OK; }
    DWORD GetPersistSize() override { return kPersistBytes; }
    // A count above the player's one parameter is refused before anything is set.
    HRESULT ReadState(IStream* stream) override;
    HRESULT WriteState(IStream* stream) override;
    HRESULT SetInputFormat(WAVEFORMATEX format) override;
    HRESULT SetMaxBufferLength(LONG length) override;
    HRESULT QueryPlugInInterface(REFIID riid, void** object) override;
    const char* PlugInName() const override { return "LoopDeck"; }

    // ---- IUnknown: the filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return Outer()->QueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return Outer()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Outer()->Release(); }

    // ---- ILoopDeck. Out pointers are checked: null gives E_POINTER.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, void*, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateClipCopy(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, DWORD* key) override;
    STDMETHODIMP CreateClipCopyFromPool(const char* name, LONG kind, CBeatcell** clip, DWORD sourceKey,
                                        DWORD* key) override;
    STDMETHODIMP CreateClipReference(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source,
                                     DWORD* key) override;
    STDMETHODIMP AddToPlayList(DWORD key) override;
    STDMETHODIMP RemoveFromPlayList(DWORD key) override;
    STDMETHODIMP get_ClipPool(CBeatcellPool** pool) override;
    // The pool is not counted: it tells the player when it goes, and the player then plays as
    // without one. A new pool empties the play list (its keys were the old pool's).
    STDMETHODIMP put_ClipPool(CBeatcellPool* pool) override;
    STDMETHODIMP LoadAccentSample(const char* name, const char* path, LONG* detail) override;
    STDMETHODIMP LoadBeatSample(const char* name, const char* path, LONG* detail) override;
    STDMETHODIMP get_ClickLength(LONG* ticks) override;
    STDMETHODIMP put_ClickLength(LONG ticks) override;
    STDMETHODIMP get_AccentNote(LONG* note) override;
    STDMETHODIMP put_AccentNote(LONG note) override;
    STDMETHODIMP get_AccentVelocity(LONG* velocity) override;
    STDMETHODIMP put_AccentVelocity(LONG velocity) override;
    STDMETHODIMP get_BeatNote(LONG* note) override;
    STDMETHODIMP put_BeatNote(LONG note) override;
    STDMETHODIMP get_BeatVelocity(LONG* velocity) override;
    STDMETHODIMP put_BeatVelocity(LONG velocity) override;
    STDMETHODIMP get_MetronomeSounding(BOOL* sounding) override;
    STDMETHODIMP get_MetronomeGain(float* gain) override;
    STDMETHODIMP put_MetronomeGain(float gain) override;
    STDMETHODIMP get_MetronomeEnabled(BOOL* enabled) override;
    STDMETHODIMP put_MetronomeEnabled(BOOL enabled) override;
    STDMETHODIMP get_AccentUsesTone(BOOL* tone) override;
    STDMETHODIMP put_AccentUsesTone(BOOL tone) override;
    STDMETHODIMP get_BeatUsesTone(BOOL* tone) override;
    STDMETHODIMP put_BeatUsesTone(BOOL tone) override;
    STDMETHODIMP get_Kind1On(BOOL* on) override;
    STDMETHODIMP put_Kind1On(BOOL on) override;
    STDMETHODIMP get_Kind2On(BOOL* on) override;
    STDMETHODIMP put_Kind2On(BOOL on) override;
    STDMETHODIMP get_MetronomeOn(BOOL* on) override;
    STDMETHODIMP put_MetronomeOn(BOOL on) override;
    STDMETHODIMP AddPrivateClip(DWORD key) override;
    STDMETHODIMP RemovePrivateClip(DWORD key) override;
    STDMETHODIMP ClearPrivateClips() override;

    // ---- IBeatcellHost: the framework's time base.
    LONGLONG SamplesToBeatTime(LONGLONG samples) override;
    LONGLONG BeatTimeToSamples(LONGLONG fineTicks) override;
    LONG GetSampleRate() override;

    // ---- IBeatcellPoolWatcher
    void OnPoolClosing(CBeatcellPool* pool) override;

    // For the page and tests.
    CBeatcell* AccentClip() const { return m_accentClip; }
    CBeatcell* BeatClip() const { return m_beatClip; }
    size_t PlayListSize() const { return m_playList.size(); }
    size_t PrivateClipCount() const { return m_privateClips.size(); }
    CBeatcell* PrivateClip(size_t i) const { return m_privateClips[i]; }
    double AccentFrequency() const { return m_accentFrequency; }
    double BeatFrequency() const { return m_beatFrequency; }
    float AccentGain() const { return m_accentGain; }
    float BeatGain() const { return m_beatGain; }
    bool HasScratch() const { return !m_scratch.empty(); }

private:
    struct PlayEntry {
        DWORD key;
        CBeatcell* held;  // the reference AddToPlayList took (null: the pool's own serves)
    };

    HRESULT CreateClip(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, const DWORD* sourceKey,
                       DWORD* key, bool reference);
    HRESULT LoadClick(bool accent, const char* name, const char* path, LONG* detail);
    void ReleasePlayList();
    void ReleaseClickClips();
    // The buffer of an output opened for adding to: cleared while it still stands for silence.
    float* Open(AudioBufferDesc* desc);
    // The scratch buffer when it holds the frames (null: fades are left out).
    float* ScratchFor(LONG frames);
    HRESULT RenderMetronome(float* out);
    HRESULT NextMeterSegment(LONGLONG* s, LONGLONG* e, LONGLONG* meterStart, LONGLONG* measure, LONGLONG* beat);
    void RenderTone(bool accent, float* out, LONGLONG s, LONGLONG e, LONGLONG a, LONGLONG b, LONGLONG meterStart,
                    LONGLONG measure, LONGLONG beat);
    void StepClickEnvelope(bool on, float* envelope) const;
    void LayOutBeatSlices(LONG beats, LONGLONG measure);
    void UpdateClickGains();
    // A flag set under the lock.
    HRESULT Store(BOOL* field, BOOL value);

    std::vector<PlayEntry> m_playList;
    CBeatcellPool* m_pool = nullptr;
    LONGLONG m_bufferStart = 0;
    LONG m_bufferFrames = 0;
    BOOL m_metronomeEnabled = FALSE;
    CBeatcell* m_accentClip = nullptr;
    CBeatcell* m_beatClip = nullptr;
    float m_metronomeGain = 0.5f;
    float m_accentGain = 1.0f;
    float m_beatGain = 1.0f;
    BOOL m_accentUsesTone = TRUE;
    BOOL m_beatUsesTone = TRUE;
    LONG m_accentNote = 0;
    double m_accentFrequency = 0.0;
    LONG m_accentVelocity = 0;
    LONG m_beatNote = 0;
    double m_beatFrequency = 0.0;
    LONG m_beatVelocity = 0;
    LONGLONG m_clickLength = 57600LL * 65536;
    float m_accentEnvelope = 0.0f;
    float m_beatEnvelope = 0.0f;
    BOOL m_meterChanged = TRUE;
    LONG m_lastBeats = 0;
    LONG m_lastExponent = 2;
    BOOL m_kind1On = FALSE;
    BOOL m_kind2On = FALSE;
    BOOL m_metronomeOn = FALSE;
    std::vector<CBeatcell*> m_privateClips;  // one reference each
    std::vector<float> m_scratch;
    // This buffer's output: its floats, channels and rate.
    WAVEFORMATEX m_renderFormat{};
};

}  // namespace loopdeck
