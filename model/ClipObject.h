// The clip object: what represents a clip to the rest of the program and to automation clients.
// The content stream of a clip and its envelope streams share one clip object, which keeps the
// list of them, a flag word, an id and the clip's name.
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/ClipPlaySettings.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

class CClipFxHost;
class CPtrToPtrDict;
class CSeq;
class CSeqEffectsBin;
class CStream;
struct IAudEffectsBin;
struct IFxChain;
struct IAudParamCollection;
struct IAudParamCollectionMaker;
class CTrack;
struct IAudioSource;
struct IClip;

inline constexpr IID IID_IClip = {0x34cf3200, 0x81b3, 0x4113, {0x80, 0x83, 0x29, 0xec, 0xf3, 0xb5, 0x8b, 0x0a}};

// Makes the clip object each new stream gets; null in *out when none can be made.
struct IClipObjectMaker {
    virtual ~IClipObjectMaker() = default;
    virtual HRESULT MakeClip(IClip** out) = 0;
};
// The model's own maker (CClip::Create), which every services record holds unless it names another.
IClipObjectMaker& ModelClipObjects();

// Flag 4 keeps a clip out of automatic crossfades, layer assignment, the clip-by-time queries
// that ask so, and duplication without the all-clips switch.
inline constexpr DWORD kClipFlagExempt = 4;
// Flag 2 mutes a clip for one playback: playing a selection mutes the clips outside it.
inline constexpr DWORD kClipFlagTempMute = 2;

struct IClip : public IUnknown {
    STDMETHOD(GetId)(GUID* out) PURE;
    // Whether streams of the clip keep seconds-based times.
    STDMETHOD_(LONG, GetMusicalPreference)() PURE;
    STDMETHOD_(LONG, IsMusicalLocked)() PURE;
    STDMETHOD(SetTrack)(CTrack* track) PURE;
    STDMETHOD(SetSampleRange)(LONG startSample, LONG endSample) PURE;
    // Returns 1 (nothing done) while the clip is locked.
    STDMETHOD(SetFadePoints)(LONG fadeInEnd, LONG fadeOutStart) PURE;
    STDMETHOD(GetFadePoints)(LONG* fadeInEnd, LONG* fadeOutStart) PURE;
    STDMETHOD(GetFadeLengths)(LONG* fadeIn, LONG* fadeOut) PURE;
    STDMETHOD(SetFadeCurves)(LONG fadeInCurve, LONG fadeOutCurve) PURE;
    STDMETHOD(GetFadeCurves)(LONG* fadeInCurve, LONG* fadeOutCurve) PURE;
    // E_INVALIDARG for null or a stream already attached.
    STDMETHOD(AttachStream)(CStream* s) PURE;
    // E_INVALIDARG when s is not attached; the last stream leaving runs OnLastStreamDetached.
    STDMETHOD(DetachStream)(CStream* s) PURE;
    STDMETHOD(CopyPropertiesFrom)(IClip* source) PURE;
    STDMETHOD(SetFlags)(DWORD mask, DWORD bits) PURE;
    STDMETHOD_(BOOL, TestFlags)(DWORD mask) PURE;
    STDMETHOD(SetOrdinal)(LONG ordinal) PURE;
    // The audio-source object with a reference added; null (S_FALSE) for a clip without audio.
    STDMETHOD(GetAudioSource)(IAudioSource** out) PURE;
    STDMETHOD(OnLastStreamDetached)() PURE;
    // Something the clip's views show changed: 1 the track name, 2 the track mute, 4 the track
    // solo.
    STDMETHOD(NotifyChange)(DWORD what) PURE;
};

class CClip : public IClip {
public:
    // A new clip object with one reference; null (E_OUTOFMEMORY) when memory is short.
    static HRESULT Create(IClip** out, LONG reserved);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetId)(GUID* out) override;
    STDMETHOD_(LONG, GetMusicalPreference)() override { return m_musicalPreference; }
    STDMETHOD_(LONG, IsMusicalLocked)() override { return m_musicalLocked; }
    STDMETHOD(SetTrack)(CTrack* track) override;
    STDMETHOD(SetSampleRange)(LONG startSample, LONG endSample) override;
    STDMETHOD(SetFadePoints)(LONG fadeInEnd, LONG fadeOutStart) override;
    STDMETHOD(GetFadePoints)(LONG* fadeInEnd, LONG* fadeOutStart) override;
    STDMETHOD(GetFadeLengths)(LONG* fadeIn, LONG* fadeOut) override;
    STDMETHOD(SetFadeCurves)(LONG fadeInCurve, LONG fadeOutCurve) override;
    STDMETHOD(GetFadeCurves)(LONG* fadeInCurve, LONG* fadeOutCurve) override;
    STDMETHOD(AttachStream)(CStream* s) override;
    STDMETHOD(DetachStream)(CStream* s) override;
    STDMETHOD(CopyPropertiesFrom)(IClip* source) override;
    STDMETHOD(SetFlags)(DWORD mask, DWORD bits) override;
    STDMETHOD_(BOOL, TestFlags)(DWORD mask) override { return (m_flags & mask) ? TRUE : FALSE; }
    STDMETHOD(SetOrdinal)(LONG ordinal) override;
    STDMETHOD(GetAudioSource)(IAudioSource** out) override;
    STDMETHOD(OnLastStreamDetached)() override { return S_OK; }
    // Clip objects have no listener yet: known bits are taken and nothing is told.
    STDMETHOD(NotifyChange)(DWORD flags) override { return (flags & 0x1F) ? S_OK : E_INVALIDARG; }

    // Both fades 0 or more and together within the range (an equal cut of the excess, and a fade
    // the cut took below 0 leaves the whole range to the other); S_FALSE (nothing changed) while
    // the clip is locked.
    HRESULT SetFades(LONG fadeIn, LONG fadeOut);

    // ---- Clip effects: an effects bin (audio clips) or MIDI-effects chain (MIDI clips) ----------
    // Audio or MIDI effects by the first stream's kind, named after it; S_FALSE when the clip has
    // effects, E_POINTER without a project, E_FAIL for a stream of another kind.
    HRESULT CreateEffects();
    // The clip lets go of its effects; the last holder returns them to the first stream's project.
    HRESULT ReleaseEffects();
    // 0 none, 1 audio, 2 MIDI (effects kept as read count by their stored kind).
    LONG GetEffectsKind() const;
    CSeqEffectsBin* GetEffects() const { return m_effects; }
    // No reference taken; null without effects.
    IAudEffectsBin* GetAudioEffectsBin() const;
    IFxChain* GetEffectsChain() const;
    // Suspending bypasses the chain and remembers its state; resuming restores it. S_FALSE
    // without both an audio bin and a chain.
    HRESULT SuspendEffects(BOOL suspend);
    BOOL GetEffectsActive() const { return m_effectsActive; }
    HRESULT SetEffectsActive(BOOL active);
    // E_FAIL while the effects are not active or the bin gives no render filter.
    HRESULT GetEffectsFilter(IUnknown** out);
    HRESULT SetEffectsEnabled(BOOL enabled, BOOL apply);
    BOOL GetEffectsEnabled() const { return m_effectsEnabled; }
    HRESULT PrepareEffectsRender(LONGLONG first, LONGLONG second, BOOL extended);
    HRESULT RenderEffects(BOOL withRange);
    // The effects' track context takes the owner (flag word cleared) and the current project.
    HRESULT SetEffectsOwnerId(const GUID* owner);
    // dst takes this clip's flags and effects states, its own copy of the effects and a copy of
    // each envelope stream on dst's track; dst gets automation targets of its own when this clip
    // has them and a maker is given. E_POINTER for null, S_FALSE when dst has no stream.
    HRESULT CopyEffectsTo(CClip* dst, IAudParamCollectionMaker* maker = nullptr);
    // S_FALSE when dst is null or src has no effects.
    static HRESULT CopyEffects(CClip* src, CClip* dst, CTrack* track);
    // Effects of this clip's own, copied from source's (this clip's own, when it shares them):
    // an effects bin or a MIDI-effects chain as source has, with each effect, its name, bypass
    // and state, made for project, where the clip is to play; effects kept as read, and an effect
    // that cannot be made here, come over as their stored bytes. S_FALSE, and nothing changed,
    // when source has no effects; a failure leaves the clip as it was.
    HRESULT CopyOwnEffectsFrom(CClip* source, CSeq* project);

    // The clip's volume, pan and mute targets, made once in a collection of the track's audio
    // document; E_INVALIDARG without a track, project or audio document; the maker's failure
    // leaves the clip without targets (it may try again).
    HRESULT AddAutomationTargets(CTrack* track, IAudParamCollectionMaker* maker);
    BOOL HasNoAutomationTargets() const { return m_targets ? FALSE : TRUE; }
    // The collection with a reference added; S_FALSE and *out untouched when there is none.
    HRESULT GetAutomationTargets(IAudParamCollection** out);

    // "<n>: <track name>: <effects name>" (or "<n>:" for a track without name) for the clip's
    // first stream; only the effects name without a track, which is empty while the effects
    // are kept as bytes.
    HRESULT GetDisplayName(CString* out);
    // S_FALSE when a listed stream lies on another track; S_OK when the track's streams that
    // carry the clip's id are exactly the listed ones and a clip of several streams does not
    // start with an envelope; else E_FAIL.
    HRESULT CheckStreams(CTrack* track);
    // 1 in *out when the first stream's track mutes the clip's layer; S_FALSE (no output)
    // without streams, E_FAIL when the first stream has no track.
    HRESULT IsMuted(BYTE* out);
    // How far the content stream's origin (where its events count from) lies from its visible
    // start, in samples at the project's rate. Only a window kept in seconds has one: otherwise,
    // and without streams, the offset reads 0.
    HRESULT GetStartOffsetSamples(LONG* out);
    // Moves the origin to the visible start plus samples, keeping every event and the window
    // where they are heard. S_FALSE when it is there already; E_FAIL without streams or for a
    // window kept in ticks; E_INVALIDARG when the origin would fall before time 0.
    HRESULT SetStartOffsetSamples(LONG samples);

    // What the track streams read of the clip while they render it: its fades, its mute flags
    // (mask 7) and its volume and pan. Volume and pan come from clip automation, which the
    // program does not make yet: the clip plays at unity, centred.
    IClipPlaySettings* GetPlaySettings() { return &m_playSettings; }

    // ---- Pitch-editing region: the clip's effect host holds the outside pitch-editing plug-in --
    BOOL IsTonfixRegion() const { return m_tonfixRegion; }
    // On makes the effect host when there is none (E_OUTOFMEMORY); off removes the plug-in the
    // host holds.
    HRESULT SetTonfixRegion(BOOL on);
    // Null until the clip was first made a region.
    CClipFxHost* GetFxHost() const { return m_fxHost; }
    // The clip takes a reference of host in place of its own.
    void SetFxHost(CClipFxHost* host);
    // The plug-in with a reference added; E_FAIL when the clip is no region or holds none.
    HRESULT GetTonfixPlugin(IUnknown** out);
    // Tells the plug-in where the region lies now: mode 0 its start only, else both positions.
    // S_FALSE when the clip is no region; E_FAIL without a plug-in; E_NOINTERFACE for a plug-in
    // without the region face; else the plug-in's answer.
    HRESULT UpdateTonfixRegion(LONGLONG first, LONGLONG second, LONG mode);

    // The persisted clip properties (chunk 0x1016, version 3), a child of the project's clip list.
    IPersistStreamInit* GetPersistFace() { return m_persist.GetPersistStreamInitFace(); }
    // A loaded clip takes the id its streams were saved with.
    void SetId(const GUID& id) { m_id = id; }
    BOOL IsLooping() const { return m_looping; }
    void SetLooping(BOOL looping) { m_looping = looping ? TRUE : FALSE; }
    DWORD GetFlags() const { return m_flags; }
    void GetSampleRange(LONG* start, LONG* end) const {
        if (start) *start = m_startSample;
        if (end) *end = m_endSample;
    }

    // Copies the clip's streams listed on track onto target (copy mode 1 independent copies, else
    // linked; kind 1 the content alone), each old stream entered with its copy in map, which is
    // emptied first. effectsMode 0: the copy has no effects, 1: it shares these, 2: it has its
    // own copy of them. E_POINTER without a map; E_FAIL when a copy fails (the copies made are in
    // map).
    HRESULT Duplicate(CTrack* track, CTrack* target, LONG copyMode, LONG kind, CPtrToPtrDict* map,
                      LONG effectsMode = 1);
    // The same for the given streams, first the clip's own stream; copies that exist are kept.
    static HRESULT DuplicateStreams(CStream* first, const std::vector<CStream*>& streams, CTrack* target,
                                    LONG copyMode, LONG kind, CPtrToPtrDict* map, LONG effectsMode = 1);

    // The content and envelope streams, in the order they were attached.
    const std::vector<CStream*>& GetStreams() const { return m_streams; }
    // The name holder's text.
    LPCWSTR GetName() const { return m_name.GetString(); }
    void SetName(LPCWSTR name) { m_name = name ? name : u""; }
    void SetMusicalPreference(LONG v) { m_musicalPreference = v; }
    void SetMusicalLocked(LONG v) { m_musicalLocked = v; }
    void SetLocked(BOOL locked) { m_locked = locked ? TRUE : FALSE; }
    CTrack* GetTrack() const { return m_track; }
    LONG GetOrdinal() const { return m_ordinal; }
    // The audio bridge re-reads the clip's streams (their fades, mute or envelopes changed).
    void TellAudioBridge();

protected:
    CClip();
    virtual ~CClip();

private:
    // The persistence face: never destroys, the clip's own count keeps it.
    class Persist : public COVKPersistObject {
    public:
        explicit Persist(CClip* owner);
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
        // Reads a region's record whatever the clip was before; the version then follows the flag.
        STDMETHOD(Load)(IStream* stream) override;
        // An ordinary clip writes its class's version; only a region writes the one with its record.
        void FollowRegion(BOOL region);

    private:
        CClip* m_owner;
    };
    class PlaySettings final : public IClipPlaySettings {
    public:
        explicit PlaySettings(CClip* owner) : m_owner(owner) {}
        void GetFades(Fades* fades) override;
        BOOL IsMuted() override { return m_owner->TestFlags(7); }
        void GetVolumePan(double* volume, double* pan) override;
        // The clip object keeps neither: the engine's placement takes them from the stream's
        // envelopes and the clip's effects bin.
        const ClipPlayEnvelopes* GetEnvelopes() override { return nullptr; }
        IClipEffectsPass* GetEffectsPass() override { return nullptr; }

    private:
        CClip* m_owner;
    };
    HRESULT Serialize(WORD version, CPersistArchive* ar);
    HRESULT SerializeEffects(CPersistArchive* ar);
    HRESULT SerializeTonfix(CPersistArchive* ar);
    // The name a plug-in's failed save tells the clip by: its first stream's, else its own.
    LPCWSTR NameForSaveFault();
    HRESULT ReadEffectsBytes(LONG kind, CPersistArchive* ar);
    HRESULT LoadLiveEffects(LONG kind, CPersistArchive* ar);
    // The copy's own effects made from source's (the plug-ins with their state).
    HRESULT RecreateEffectsFrom(CClip* source);
    // New effects of source's kind and name for project (an audio bin with this clip's channels
    // and the project's rate), with one reference in *out.
    HRESULT MakeEffectsLike(CSeqEffectsBin* source, CSeq* project, CSeqEffectsBin** out);
    // The first stream's track re-routes its audio when the project has engine objects.
    void RefreshTrackRoute();
    void SetEffects(CSeqEffectsBin* effects);
    // The bin's input and output stream 0 take the channels of the stream's first event when it
    // is an audio event; S_FALSE when it is not.
    static HRESULT SetBinChannels(IAudEffectsBin* bin, CStream* stream);

    volatile LONG m_refCount = 1;
    GUID m_id;
    CString m_name;
    std::vector<CStream*> m_streams;
    CTrack* m_track = nullptr;
    DWORD m_flags = 0;
    LONG m_ordinal = 0;
    LONG m_musicalPreference = 1;
    LONG m_musicalLocked = 0;
    BOOL m_locked = FALSE;
    LONG m_startSample = 0;
    LONG m_endSample = 0;
    LONG m_fadeIn = 0;
    LONG m_fadeOut = 0;
    LONG m_fadeInCurve = 1;
    LONG m_fadeOutCurve = 1;
    BOOL m_looping = FALSE;
    LONG m_savedChainBypass = 0;
    IAudParamCollection* m_targets = nullptr;
    CSeqEffectsBin* m_effects = nullptr;
    BOOL m_effectsActive = FALSE;
    BOOL m_effectsEnabled = FALSE;
    // Effects read while the program has no effects layer are kept with their chunk, bytes as
    // read, and written back unchanged.
    LONG m_effectsKind = 0;
    std::vector<BYTE> m_effectsChunk;
    BOOL m_tonfixRegion = FALSE;
    CClipFxHost* m_fxHost = nullptr;
    Persist m_persist{this};
    PlaySettings m_playSettings{this};
};
