// The face a plug-in rendering one audio clip is given through the clip's track context: the
// clip's track name, two parameters of the track's mixer strip, the clip's samples and one clip
// property. Every other face is the project's soft-synth host context's. The clip binds it by
// the clip's id; the stream carrying the clip is found at the first call and again after the
// owner forgets it.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// {740F5868-DBC8-4585-8D8B-26C1CAAE08F6}
inline constexpr IID IID_ITalvoTrack = {0x740F5868, 0xDBC8, 0x4585, {0x8D, 0x8B, 0x26, 0xC1, 0xCA, 0xAE, 0x08, 0xF6}};

struct ITalvoTrack : IUnknown {
    // Always terminated; cch 0 writes nothing.
    STDMETHOD(GetTrackName)(char16_t* buffer, DWORD cch) PURE;
    STDMETHOD(GetStripParam2)(LONG* value) PURE;
    STDMETHOD(SetStripParam2)(LONG value) PURE;
    STDMETHOD(GetStripParam3)(LONG* value) PURE;
    STDMETHOD(SetStripParam3)(LONG value) PURE;
    // start: a project sample position; end: relative to the clip start, cut to the clip's length.
    STDMETHOD(ReadAudio)(LONGLONG start, LONGLONG end, void* buffer) PURE;
    STDMETHOD(SetClipProperty)(DWORD value) PURE;
};

// The application mixer as a clip's context uses it: strip kind 0 with a track's display index
// is that track's strip.
struct IClipMixer {
    virtual HRESULT GetParam(LONG stripKind, LONG strip, LONG code, LONG number, float* value) = 0;
    virtual HRESULT SetParam(LONG stripKind, LONG strip, LONG code, LONG number, float value) = 0;

protected:
    ~IClipMixer() = default;
};

// What the context reads of its project. A stream is the project's own handle.
struct IClipTrackSource {
    virtual BOOL HasAudioTopology() = 0;
    // S_OK and the first stream carrying the clip; E_ACCESSDENIED when none does or it is
    // detached; E_UNEXPECTED when its content is not audio.
    virtual HRESULT FindClipStream(const GUID& clipId, void** stream) = 0;
    // FALSE when the stream has no parent track.
    virtual BOOL GetParentTrack(void* stream, LONG* trackId, LONG* displayIndex) = 0;
    virtual HRESULT GetTrackName(LONG trackId, std::u16string* name) = 0;
    // Null when the program has no mixer.
    virtual IClipMixer* GetMixer() = 0;
    // Samples: the content's start on the project timeline and the clip's audio length.
    virtual LONGLONG GetClipStart(void* stream) = 0;
    virtual LONGLONG GetClipLength(void* stream) = 0;
    // FALSE when the clip has an audio source that is not available.
    virtual BOOL IsAudioAvailable(void* stream) = 0;
    // Samples [from, to) of the clip into the buffer; FALSE when the read fails.
    virtual BOOL ReadSamples(void* stream, LONGLONG from, LONGLONG to, void* buffer) = 0;
    // The clip object's property; E_ACCESSDENIED when the stream has no clip object.
    virtual HRESULT SetClipProperty(void* stream, DWORD value) = 0;

protected:
    ~IClipTrackSource() = default;
};

class CTalvoTrackFace final : public ITalvoTrack {
public:
    // source: null while the clip is in no project. hostContext: the project's soft-synth
    // context, not held.
    CTalvoTrackFace(IClipTrackSource* source, IUnknown* hostContext);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetTrackName)(char16_t* buffer, DWORD cch) override;
    STDMETHOD(GetStripParam2)(LONG* value) override { return GetStrip(2, value); }
    STDMETHOD(SetStripParam2)(LONG value) override { return SetStrip(2, value); }
    STDMETHOD(GetStripParam3)(LONG* value) override { return GetStrip(3, value); }
    STDMETHOD(SetStripParam3)(LONG value) override { return SetStrip(3, value); }
    STDMETHOD(ReadAudio)(LONGLONG start, LONGLONG end, void* buffer) override;
    STDMETHOD(SetClipProperty)(DWORD value) override;

    // The owner's operations.
    void SetClipId(const GUID& id);
    void SetProject(IClipTrackSource* source, IUnknown* hostContext);
    // TRUE when the stream was the resolved one (it is then forgotten).
    BOOL ForgetStream(void* stream);
    // E_FAIL without an id or a project; the source's answer otherwise.
    HRESULT ResolveClip();

private:
    virtual ~CTalvoTrackFace() = default;
    // The mixer and the track's display index: S_OK, S_FALSE without a parent track, or the error.
    HRESULT StripOf(IClipMixer** mixer, LONG* index);
    HRESULT GetStrip(LONG code, LONG* value);
    HRESULT SetStrip(LONG code, LONG value);

    std::atomic<ULONG> m_refs{1};
    IClipTrackSource* m_source;
    IUnknown* m_host;
    GUID m_clipId{};
    void* m_stream = nullptr;
};
