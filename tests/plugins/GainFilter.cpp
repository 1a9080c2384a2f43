// Audio effects for the tests, built as one server the host loads from the registry store as it
// does outside plug-ins, each a filter with one input and one output pin in the engine's float
// formats: a gain of 0.5 (either width), a gain of 0.5 that takes 64-bit samples only, a
// pass-through, a gain whose output is one channel (the mean of the input's channels, then the
// gain), a gain that delivers samples of its own allocator instead of the one it is offered, a
// gain that answers the soft-synth face (doing nothing with events), and one that answers the VST
// adapter's wrapper face and tells a test what it was told; a gain whose one parameter is
// reached through the media-parameter faces and saved as its state; a gain of 2; and a
// pass-through that holds 1000 frames back (its first 1000 frames of input come out only once
// 1000 more have gone in; stopping it forgets what it held); a delay of 24000 frames that
// delivers what it holds at the end of the stream; the parameter gain following its
// envelopes along its samples' start times, frame by frame; the parameter gain with nine more
// parameters (also one that takes at most two channels); one that never takes a saved state back; one whose saved state is 1 MB; and one whose
// state save fails on request; and a soft synth that also speaks the device face, saying it is
// running while a flag file exists.
// The parameter gain offers one property page: a slider of its gain.
// The plain gain of 0.5 offers a property page with its gain as one typed value.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/dxframework/graph/PlugInFaces.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/Stream.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Window.h"
#include "platform/dshow/MediaParams.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/mm/WaveFormat.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/plugins/TestServer.h"

namespace {

// One filter class, CGainFilter, plays all the effects and synths here; a Variant given by its
// class factory decides which interfaces it answers, which formats its pins accept and how samples
// are processed. Audio enters at CGainInputPin::Receive, which takes a buffer from the output pin,
// fills it through Apply or the hold store, and delivers it downstream. The gain itself is an
// atomic that the parameter calls, saved state and property pages write and the processing reads.
// The pages reach it only through ITestGainProbe. DllGetClassObject picks the factory by class id,
// and g_objects counts live filters and pages so that DllCanUnloadNow knows when none is left.
std::atomic<long> g_objects{0};

// The factories below fill this by position in brace lists, so the order of the fields matters:
// one inserted in the middle shifts every later value in those lists. New fields belong at the
// end, with a default that leaves the existing variants as they are.
struct Variant {
    double gain;
    bool only64;
    bool monoOut;
    bool ownAllocator;
    bool softSynth = false;
    bool wrapper = false;
    bool params = false;
    DWORD holdFrames = 0;  // frames held back: the output lags the input by that much
    bool flushAtEnd = false;  // the held frames come out at the end of the stream
    DWORD maxChannels = 0;    // the widest input taken; 0: any
    bool timed = false;  // envelopes are kept and followed along the samples' times
    DWORD paramCount = 1;  // the gain, then plain values ("P1" ...) that change nothing heard
    bool refuseLoad = false;  // its saved state is never taken back
    DWORD stateBytes = 8;  // the saved state's size: the tag and the gain, then zeros
    // Parameter 1 is "Mute", a two-valued one that silences the output from 0.5 up; its value
    // follows the gain in the saved state.
    bool muteSwitch = false;
    // A property page shows the gain (a factor) and sets it.
    bool page = false;
    // Save answers E_FAIL while the file TALVO_TEST_REFUSE_SAVE names exists.
    bool refuseSave = false;
    // The soft synth speaks the device face too and says it is running (so cannot be let go)
    // while the file TALVO_TEST_DEVICE_BUSY names exists.
    bool busyDevice = false;
};

// The variable is looked up and the file tried on each call, so a test can switch the behaviour
// during a run by creating or deleting the file. An unset or empty variable counts as no file.
bool FlagFileExists(const char* variable) {
    const char* flag = std::getenv(variable);
    if (!flag || !*flag) return false;
    FILE* f = std::fopen(flag, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}
// The size of m_extra. Parameter calls check their index against paramCount only, so a variant's
// paramCount must not exceed this.
constexpr DWORD kMaxParams = 16;

// The timed variant's envelope store: written on the thread that sends envelopes, read on the
// processing thread; fixed in size, so neither side allocates.
constexpr size_t kMaxTimedSegments = 4096;

// The most frames one incoming sample may bring to a variant that holds frames back. The store is
// sized for the held frames plus this many, so Receive refuses a longer sample before it writes.
constexpr DWORD kMaxHoldInput = 1u << 16;

// Gives the wave format inside a media type, or null when the type is absent, not audio, or its
// format block is too short to hold the structure. The pointer leads into the type's own block, so
// it is good only as long as that block is.
const WAVEFORMATEX* FormatOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

class CGainFilter;

// The working end of the filter: it checks what may come in and does all the processing on the
// thread that calls Receive. The hold store it fills belongs to the filter, so that Stop can reset
// it.
class CGainInputPin final : public CBaseInputPin {
public:
    CGainInputPin(CGainFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

private:
    // The first ready frames of the hold store downstream in buffers of the output's size.
    HRESULT DeliverHeld(DWORD ready, DWORD bytes, DWORD channels);
    CGainFilter* m_owner;
};

// Settles the outgoing format and the buffers that the input pin will fill. It looks back at the
// input pin through m_owner to keep both sides at the same sample width.
class CGainOutputPin final : public CBaseOutputPin {
public:
    CGainOutputPin(CGainFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CGainFilter* m_owner;
};

// Inherits every interface that some variant needs, but a caller obtains only those its variant
// answers in NonDelegatingQueryInterface. The two pins are owned here and share the filter's lock.
class CGainFilter final : public CBaseFilter,
                          public CMfxSoftSynthWithoutNames,
                          public IVSTWrapper2,
                          public ITestWrapperProbe,
                          public IMediaParams,
                          public IMediaParamInfo,
                          public IMediaParamsSetUICallback,
                          public IPersistStream,
                          public ITestGainProbe,
                          public ISpecifyPropertyPages,
                          public ITestSynthProbe,
                          public IReWireDevice {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The parameter interfaces, the saved state and the gain probe come as a group. A variant
        // without params falls through to the later checks, where page can still give it the probe
        // and a property page.
        if (m_variant.params) {
            if (riid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), object);
            if (riid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), object);
            if (riid == IID_IMediaParamsSetUICallback)
                return GetInterface(static_cast<IMediaParamsSetUICallback*>(this), object);
            if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
            if (riid == IID_ITestGainProbe) return GetInterface(static_cast<ITestGainProbe*>(this), object);
            // The slider page is offered only by a parameter variant with a single parameter, no
            // time line, a loadable state of 8 bytes and no synth face. The ten-parameter, mute
            // and timed gains therefore have no page.
            if (riid == IID_ISpecifyPropertyPages && m_variant.paramCount == 1 && !m_variant.timed && !m_variant.refuseLoad &&
                m_variant.stateBytes == 8 && !m_variant.softSynth)
                return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
        }
        if (m_variant.page && riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
        if (m_variant.page && riid == IID_ITestGainProbe) return GetInterface(static_cast<ITestGainProbe*>(this), object);
        if (m_variant.softSynth && riid == IID_IMfxSoftSynth) return GetInterface(static_cast<IMfxSoftSynth*>(this), object);
        if (m_variant.softSynth && riid == IID_ITestSynthProbe) return GetInterface(static_cast<ITestSynthProbe*>(this), object);
        // Both wrapper ids get the same IVSTWrapper2 pointer.
        if (m_variant.wrapper && (riid == IID_IVSTWrapper || riid == IID_IVSTWrapper2))
            return GetInterface(static_cast<IVSTWrapper2*>(this), object);
        if (m_variant.wrapper && riid == IID_ITestWrapperProbe)
            return GetInterface(static_cast<ITestWrapperProbe*>(this), object);
        if (m_variant.busyDevice && riid == IID_IReWireDevice) return GetInterface(static_cast<IReWireDevice*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    // The device face: every step succeeds; S_OK from IsRunning is "running".
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Open(const char*) override { return S_OK; }
    STDMETHODIMP Start() override { return S_OK; }
    STDMETHODIMP QueryState(DWORD, DWORD* state) override {
        if (state) *state = 0;
        return S_OK;
    }
    STDMETHODIMP Close(DWORD) override { return S_OK; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    // S_FALSE is a success code too, so a caller has to compare with S_OK and not use SUCCEEDED to
    // learn whether the device runs.
    STDMETHODIMP IsRunning() override { return FlagFileExists("TALVO_TEST_DEVICE_BUSY") ? S_OK : S_FALSE; }
    STDMETHODIMP WaitIdle(DWORD) override { return S_OK; }
    STDMETHODIMP SetRunningAtSave(BOOL) override { return S_OK; }
    // A stub synth: it takes no events and makes no sound of its own.
    // The host's reference is consumed; this synth keeps none.
    STDMETHODIMP AttachContext(IUnknown* context) override {
        if (context) context->Release();
        return S_OK;
    }
    STDMETHODIMP DetachContext() override {
        ++m_detaches;
        return S_OK;
    }
    STDMETHODIMP_(LONG) Detaches() override { return m_detaches; }
    STDMETHODIMP OnPlayStart(LONG) override { return S_OK; }
    STDMETHODIMP OnPlayLoop(LONG, LONG) override { return S_OK; }
    STDMETHODIMP OnPlayStop(LONG) override { return S_OK; }
    STDMETHODIMP ProcessEvents(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    STDMETHODIMP ReceiveEvents(IMfxDataQueue*, LONG) override { return S_OK; }
    STDMETHODIMP SetBlockSize(DWORD frames) override {
        m_blockSize = LONG(frames);
        return S_OK;
    }
    // Keeps the latest mode and counts the calls, so a test can tell one offer from a repeated
    // offer of the same value.
    STDMETHODIMP SetModeFlag(DWORD mode) override {
        m_modeFlag = LONG(mode);
        ++m_modeOffers;
        return S_OK;
    }
    STDMETHODIMP SetEditorState(BOOL) override { return S_OK; }
    STDMETHODIMP GetWrapperState(DWORD* state) override {
        if (!state) return E_POINTER;
        *state = 0;
        return S_OK;
    }
    STDMETHODIMP_(LONG) LastModeFlag() override { return m_modeFlag; }
    STDMETHODIMP_(LONG) LastBlockSize() override { return m_blockSize; }
    STDMETHODIMP_(LONG) ModeFlagOffers() override { return m_modeOffers; }

    // The parameters.
    STDMETHODIMP GetParamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = m_variant.paramCount;
        return S_OK;
    }
    // "Gain" for parameter 0, "P1" ... for the others ("Mute" for the switch).
    void ParamLabel(DWORD index, WCHAR* out) const {
        const char16_t gain[] = u"Gain", mute[] = u"Mute";
        if (index == 0 || (index == 1 && m_variant.muteSwitch)) {
            // Five steps copy the four letters and the closing zero.
            for (size_t i = 0; i < 5; ++i) out[i] = index == 0 ? gain[i] : mute[i];
            return;
        }
        size_t n = 0;
        out[n++] = u'P';
        // The tens digit is written from 10 up only: 7 gives P7, while 12 gives 1 from 12 / 10 and
        // 2 from 12 % 10, so P12. Three digits are not handled, which holds as long as kMaxParams
        // stays below 100.
        if (index >= 10) out[n++] = char16_t(u'0' + index / 10);
        out[n++] = char16_t(u'0' + index % 10);
        out[n] = 0;
    }
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
        if (!info) return E_POINTER;
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        *info = MP_PARAMINFO{MPT_FLOAT, MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR, 0.0f, 1.0f, 0.5f, {}, {}};
        // The switch differs from the default entry in its type and in its neutral value, which is
        // 0 so that the neutral state is not muted.
        if (index == 1 && m_variant.muteSwitch) {
            info->mpType = MPT_BOOL;
            info->mpdNeutralValue = 0.0f;
        }
        ParamLabel(index, info->szLabel);
        return S_OK;
    }
    // The caller owns the returned text and frees it with CoTaskMemFree. Five characters are what
    // ParamLabel needs at most.
    STDMETHODIMP GetParamText(DWORD index, WCHAR** text) override {
        if (!text) return E_POINTER;
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        *text = static_cast<WCHAR*>(CoTaskMemAlloc(5 * sizeof(WCHAR)));
        if (!*text) return E_OUTOFMEMORY;
        ParamLabel(index, *text);
        return S_OK;
    }
    STDMETHODIMP GetNumTimeFormats(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetSupportedTimeFormat(DWORD index, GUID* format) override {
        if (!format) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        *format = GUID_TIME_REFERENCE;
        return S_OK;
    }
    STDMETHODIMP GetCurrentTimeFormat(GUID* format, DWORD* timeData) override {
        if (!format || !timeData) return E_POINTER;
        *format = GUID_TIME_REFERENCE;
        *timeData = 0;
        return S_OK;
    }
    // Parameter 0 lives in m_gain and the rest in m_extra under their own index, so m_extra[0] is
    // not used for a parameter.
    STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
        if (!value) return E_POINTER;
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        *value = index == 0 ? m_gain.load() : m_extra[index].load();
        return S_OK;
    }
    // Values outside the declared range of 0 to 1 are pulled in and not refused: 1.7 is stored as
    // 1. MoveControl has no such limit.
    STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        (index == 0 ? m_gain : m_extra[index]).store(std::clamp(value, 0.0f, 1.0f));
        return S_OK;
    }
    // Envelopes for parameters other than the gain are accepted and dropped, so a caller sending
    // one for each parameter sees no failure.
    STDMETHODIMP AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override {
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        if (segments && !envelope) return E_POINTER;
        if (index != 0) return S_OK;
        ++m_envelopes;
        if (m_variant.timed) return KeepSegments(segments, envelope);
        // No time line here: the envelope's last value is the one that holds.
        if (segments) m_gain.store(std::clamp(envelope[segments - 1].valEnd, 0.0f, 1.0f));
        return S_OK;
    }
    // Removes segments that overlap or touch the span from start to end. With segments 0-10, 10-20
    // and 20-30, flushing 12 to 15 drops only the middle one, but flushing 10 to 20 drops all
    // three, because the outer two share an end point with it.
    STDMETHODIMP FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override {
        if (index >= m_variant.paramCount) return E_INVALIDARG;
        if (index != 0) return S_OK;
        if (!m_variant.timed) return S_OK;
        StoreLock lock(m_storeBusy);
        size_t kept = 0;
        // Survivors are moved down in place. kept never passes i, so nothing is overwritten before
        // it has been looked at, and the time order that GainAt needs is kept.
        for (size_t i = 0; i < m_segmentCount; ++i)
            if (m_segments[i].rtEnd < start || m_segments[i].rtStart > end) m_segments[kept++] = m_segments[i];
        m_segmentCount = kept;
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(GUID format, DWORD) override { return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG; }
    STDMETHODIMP SetUICallback(IMediaParamsUICallback* callback) override {
        m_callback = callback;
        return S_OK;
    }

    // The caller frees the array with CoTaskMemFree. Both page kinds come through here: a variant
    // with page set gets the typed field, the others the slider.
    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->cElems = 1;
        pages->pElems[0] = m_variant.page ? kTypedGainPageClass : kGainPageClass;
        return S_OK;
    }

    // The state: a tag and the gain.
    STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
    // Always reports unsaved changes, since no record is kept of whether the gain moved after the
    // last save.
    STDMETHODIMP IsDirty() override { return S_OK; }
    // Everything is read before anything is stored, so a short stream or a wrong tag fails with
    // the gain and the switch as they were. The bytes are the tag, the gain as a float, the switch
    // where the variant has one, then filler up to stateBytes.
    STDMETHODIMP Load(IStream* stream) override {
        BYTE bytes[8] = {};
        ULONG got = 0;
        if (m_variant.refuseLoad) return E_FAIL;
        if (!stream || FAILED(stream->Read(bytes, 8, &got)) || got != 8 || std::memcmp(bytes, "GAIN", 4) != 0)
            return E_FAIL;
        float gain = 0, mute = 0;
        std::memcpy(&gain, bytes + 4, 4);
        if (m_variant.muteSwitch && (FAILED(stream->Read(&mute, 4, &got)) || got != 4)) return E_FAIL;
        // Skips the filler in pieces of up to 4096 bytes. The count is unsigned, so stateBytes
        // must be at least 8 plus MuteBytes or the subtraction wraps round. The mute gain has 12 -
        // 8 - 4 = 0 bytes left and a plain parameter gain 8 - 8 - 0 = 0, so for both the loop does
        // not run.
        for (DWORD left = m_variant.stateBytes - 8 - MuteBytes(); left > 0;) {
            BYTE rest[4096];
            const ULONG want = ULONG(std::min<DWORD>(left, sizeof rest));
            if (FAILED(stream->Read(rest, want, &got)) || got != want) return E_FAIL;
            left -= want;
        }
        // The gain is taken as saved, without a clamp, while the switch value is limited to 0 to
        // 1.
        m_gain.store(gain);
        if (m_variant.muteSwitch) m_extra[1].store(std::clamp(mute, 0.0f, 1.0f));
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        // The flag file is tested before the first write, so a refused save leaves the stream
        // untouched.
        if (m_variant.refuseSave) {
            const char* flag = std::getenv("TALVO_TEST_REFUSE_SAVE");
            if (flag && *flag) {
                if (FILE* f = std::fopen(flag, "rb")) {
                    std::fclose(f);
                    return E_FAIL;
                }
            }
        }
        BYTE bytes[8] = {'G', 'A', 'I', 'N'};
        const float gain = m_gain.load();
        std::memcpy(bytes + 4, &gain, 4);
        ULONG put = 0;
        if (!stream || FAILED(stream->Write(bytes, 8, &put)) || put != 8) return E_FAIL;
        const float mute = m_extra[1].load();
        if (m_variant.muteSwitch && (FAILED(stream->Write(&mute, 4, &put)) || put != 4)) return E_FAIL;
        static const BYTE zeros[4096] = {};
        // The same count as in Load, so the two always agree on the length of the state. A change
        // to the layout has to be made in both.
        for (DWORD left = m_variant.stateBytes - 8 - MuteBytes(); left > 0;) {
            const ULONG want = ULONG(std::min<DWORD>(left, sizeof zeros));
            if (FAILED(stream->Write(zeros, want, &put)) || put != want) return E_FAIL;
            left -= want;
        }
        return S_OK;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = m_variant.stateBytes;
        return S_OK;
    }

    // Acts as a user moving the control: the gain changes first, then the callback hears a
    // complete gesture of begin, new value and end. Without a callback the gain is still set and
    // S_FALSE tells the caller that nobody was notified.
    STDMETHODIMP MoveControl(float value) override {
        m_gain.store(value);
        if (!m_callback) return S_FALSE;
        DWORD index = 0;
        MP_DATA v = value;
        m_callback->BeginCapture(&index, 1);
        m_callback->ValuesChanged(&index, 1, &v);
        return m_callback->EndCapture(&index, 1);
    }
    STDMETHODIMP_(float) Gain() override { return m_gain.load(); }
    STDMETHODIMP_(BOOL) HasCallback() override { return m_callback != nullptr; }
    // Opens or closes a gesture on its own, with no value change, so a test can hold one open for
    // as long as it likes.
    STDMETHODIMP Capture(BOOL begin) override {
        if (!m_callback) return S_FALSE;
        DWORD index = 0;
        return begin ? m_callback->BeginCapture(&index, 1) : m_callback->EndCapture(&index, 1);
    }
    // The gain for a whole sample. Variants with parameters or a page follow m_gain; the others
    // use the fixed number from their factory, so the pass-through stays at 1 whatever m_gain
    // holds. The switch comes first: from 0.5 up it silences the output at any gain.
    double CurrentGain() const {
        if (m_variant.muteSwitch && m_extra[1].load() >= 0.5f) return 0.0;
        return m_variant.params || m_variant.page ? double(m_gain.load()) : m_variant.gain;
    }
    DWORD MuteBytes() const { return m_variant.muteSwitch ? 4 : 0; }
    bool Timed() const { return m_variant.timed; }

    // The timed variant's gain at a time: on a segment, its value there (a jump takes its end
    // value); between segments, the last one's end value; before any, the gain set last.
    double GainAt(REFERENCE_TIME t) {
        StoreLock lock(m_storeBusy);
        const MP_ENVELOPE_SEGMENT* last = nullptr;
        // The scan stops at the first segment that starts after t, so it relies on the store being
        // sorted by start time. If two segments start at the same time, the later entry wins.
        for (size_t i = 0; i < m_segmentCount && m_segments[i].rtStart <= t; ++i) last = &m_segments[i];
        if (!last) return m_gain.load();
        float v = last->valEnd;
        if (t < last->rtEnd && last->iCurve != MP_CURVE_JUMP && last->rtEnd > last->rtStart)
            v = last->valStart + (last->valEnd - last->valStart) * float(double(t - last->rtStart) /
                                                                           double(last->rtEnd - last->rtStart));
        return double(std::clamp(v, 0.0f, 1.0f));
    }

    CGainFilter(REFCLSID clsid, Variant variant)
        : CBaseFilter("GainFilter", nullptr, &m_lock, clsid), m_variant(variant) {
        // The base class and both pins work with this one lock, so it is set up before the pins
        // are made.
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_input = new CGainInputPin(this, &m_lock, &hr);
        m_output = new CGainOutputPin(this, &m_lock, &hr);
        // Room for the held frames plus the largest accepted input, for two channels: holding 1000
        // frames takes (1000 + 65536) * 2 = 133072 values. Allocating here means Receive never has
        // to grow the store.
        if (variant.holdFrames) m_hold.assign(size_t(variant.holdFrames + kMaxHoldInput) * 2, 0.0);
        ++g_objects;
    }
    ~CGainFilter() override {
        // The pins go first because they refer to the lock that is deleted after them.
        delete m_input;
        delete m_output;
        DeleteCriticalSection(&m_lock);
        --g_objects;
    }
    // Clearing m_primed along with the count makes the delay variant start its next run with fresh
    // silence instead of without any delay.
    STDMETHODIMP Stop() override {
        m_held = 0;
        m_primed = false;
        return CBaseFilter::Stop();
    }
    int GetPinCount() override { return 2; }
    // The hold-back variant's store: the frames not yet delivered, then the new input.
    std::vector<double>& Held() { return m_hold; }
    DWORD& HeldFrames() { return m_held; }
    bool& Primed() { return m_primed; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : n == 1 ? m_output : nullptr; }

    const Variant& GetVariant() const { return m_variant; }
    CGainInputPin* Input() const { return m_input; }
    CGainOutputPin* Output() const { return m_output; }

private:
    CRITICAL_SECTION m_lock;
    Variant m_variant;
    CGainInputPin* m_input = nullptr;
    CGainOutputPin* m_output = nullptr;
    // Minus one means the host has not set a value yet, for the block size below as well.
    LONG m_modeFlag = -1;
    LONG m_blockSize = -1;
    LONG m_modeOffers = 0;
    LONG m_detaches = 0;
    // A spin guard over the store: both sides hold it only to copy or scan a few segments.
    struct StoreLock {
        // Spins instead of sleeping, so work done under it must stay short. The acquire here pairs
        // with the release in the destructor, so the next holder sees the segments and the count
        // as the last one left them.
        explicit StoreLock(std::atomic_flag& f) : flag(f) {
            while (flag.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~StoreLock() { flag.clear(std::memory_order_release); }
        std::atomic_flag& flag;
    };
    // New segments replace what was kept from their first start on, in time order.
    HRESULT KeepSegments(DWORD count, const MP_ENVELOPE_SEGMENT* envelope) {
        // An empty batch changes nothing, and the check also keeps envelope[0] below from being
        // read when there is no segment.
        if (!count) return S_OK;
        StoreLock lock(m_storeBusy);
        size_t kept = 0;
        while (kept < m_segmentCount && m_segments[kept].rtStart < envelope[0].rtStart) ++kept;
        // Example: with 4000 kept and 200 new, 104 too many, the 104 oldest are dropped and 3896 +
        // 200 fills the 4096 places exactly.
        if (kept + count > kMaxTimedSegments) {
            // The oldest go first.
            const size_t drop = std::min(kept, kept + count - kMaxTimedSegments);
            // The target lies before the source, which is the overlap std::copy allows.
            std::copy(m_segments + drop, m_segments + kept, m_segments);
            kept -= drop;
            // Reached only when the batch alone exceeds the store. In that case every kept segment
            // counted as dropped, the copy above moved nothing and m_segmentCount is unchanged, so
            // the old envelope still holds.
            if (kept + count > kMaxTimedSegments) return E_OUTOFMEMORY;
        }
        // Only the first start is compared with the kept segments; within the batch the caller
        // must supply the segments in time order.
        std::copy(envelope, envelope + count, m_segments + kept);
        m_segmentCount = kept + count;
        return S_OK;
    }

    // Set by parameter calls, a loaded state or a page while the processing thread reads it, hence
    // atomic.
    std::atomic<float> m_gain{0.5f};
    std::atomic<float> m_extra[kMaxParams] = {};
    std::atomic<LONG> m_envelopes{0};
    std::atomic_flag m_storeBusy = ATOMIC_FLAG_INIT;
    // Entries up to m_segmentCount are in use, sorted by start time. Both are touched only while
    // m_storeBusy is held.
    MP_ENVELOPE_SEGMENT m_segments[kMaxTimedSegments] = {};
    size_t m_segmentCount = 0;
    IMediaParamsUICallback* m_callback = nullptr;
    // Interleaved frames kept as double, which holds 32-bit and 64-bit samples without loss, so a
    // held frame comes out exactly as it went in.
    std::vector<double> m_hold;
    DWORD m_held = 0;
    bool m_primed = false;
};

CGainInputPin::CGainInputPin(CGainFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("GainIn", filter, lock, hr, u"In"), m_owner(filter) {}

// S_FALSE is a refusal here, as the pin base class accepts a type on S_OK only. Only the sample
// width is tested, not the format tag.
HRESULT CGainInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = FormatOf(type);
    if (!wf || (wf->wBitsPerSample != 32 && wf->wBitsPerSample != 64)) return S_FALSE;
    if (m_owner->GetVariant().only64 && wf->wBitsPerSample != 64) return S_FALSE;
    if (m_owner->GetVariant().maxChannels && wf->nChannels > m_owner->GetVariant().maxChannels) return S_FALSE;
    return S_OK;
}

// T is the sample type of both sides, so input and output must have the same width. The arithmetic
// is done in double and narrowed once at the end.
template <class T>
void Apply(const BYTE* in, BYTE* out, DWORD frames, DWORD inChannels, DWORD outChannels, double gain) {
    auto* src = reinterpret_cast<const T*>(in);
    auto* dst = reinterpret_cast<T*>(out);
    for (DWORD f = 0; f < frames; ++f) {
        if (outChannels == 1 && inChannels > 1) {
            double sum = 0;
            for (DWORD c = 0; c < inChannels; ++c) sum += double(src[size_t(f) * inChannels + c]);
            // A stereo frame of 1.0 and 0.5 at a gain of 0.5 gives 1.5 / 2 * 0.5 = 0.375.
            dst[f] = T(sum / inChannels * gain);
        } else {
            // Channels go across one to one. An output channel the input lacks repeats channel 0,
            // so mono input fills both sides of a stereo output; input channels beyond the
            // output's are left out.
            for (DWORD c = 0; c < outChannels; ++c)
                dst[size_t(f) * outChannels + c] = T(double(src[size_t(f) * inChannels + (c < inChannels ? c : 0)]) * gain);
        }
    }
}

STDMETHODIMP CGainInputPin::Receive(IMediaSample* sample) {
    // The base class judges first whether the sample may be taken. Anything but S_OK, including
    // the success code S_FALSE, ends the work here.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    CGainOutputPin* output = m_owner->Output();
    const WAVEFORMATEX* in = FormatOf(&CurrentMediaType());
    const WAVEFORMATEX* out = FormatOf(&output->CurrentMediaType());
    if (!in || !out || !output->IsConnected()) return S_FALSE;
    const DWORD inBytes = in->wBitsPerSample / 8, outBytes = out->wBitsPerSample / 8;
    // A sample of 4096 bytes of stereo 32-bit audio is 4096 / (4 * 2) = 512 frames. With one
    // output channel the length below becomes 512 * 4 * 1 = 2048 bytes.
    const DWORD frames = DWORD(sample->GetActualDataLength()) / (inBytes * in->nChannels);
    IMediaSample* result = nullptr;
    // From here on this method owns a reference to result, and each way out has to release it.
    hr = output->GetDeliveryBuffer(&result, nullptr, nullptr, 0);
    if (FAILED(hr) || !result) return hr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    result->GetPointer(&to);
    const LONG length = LONG(frames * outBytes * out->nChannels);
    // Checked before any write: the output buffer must hold the converted sample, and both widths
    // must match because Apply works with a single sample type.
    if (!from || !to || length > result->GetSize() || inBytes != outBytes) {
        result->Release();
        return E_FAIL;
    }
    if (const DWORD hold = m_owner->GetVariant().holdFrames) {
        const DWORD ch = in->nChannels;
        // The store has room for two channels and kMaxHoldInput new frames, and it does not
        // convert channels, so anything beyond that is refused before the copy.
        if (ch != out->nChannels || ch > 2 || frames > kMaxHoldInput) {
            result->Release();
            return E_FAIL;
        }
        std::vector<double>& store = m_owner->Held();
        DWORD& held = m_owner->HeldFrames();
        // Only the delay variant is primed. Its store starts with a full delay of zeros, so output
        // begins at once with silence and each call gives back as many frames as it took. The
        // other variant starts empty and stays silent until enough has come in.
        if (m_owner->GetVariant().flushAtEnd && !m_owner->Primed()) {
            // A delay line starts full of silence.
            std::fill(store.begin(), store.begin() + long(hold * ch), 0.0);
            held = hold;
            m_owner->Primed() = true;
        }
        for (DWORD i = 0; i < frames * ch; ++i)
            store[size_t(held) * ch + i] = inBytes == 8 ? reinterpret_cast<const double*>(from)[i] : double(reinterpret_cast<const float*>(from)[i]);
        // Holding 1000 with 600 frames per call: the first call leaves 600 held and delivers none,
        // the second reaches 1200 and delivers 200. Afterwards 1000 remain and each call delivers
        // 600.
        held += frames;
        const DWORD ready = held > hold ? held - hold : 0;
        if (m_owner->GetVariant().flushAtEnd) {
            // DeliverHeld fetches buffers of its own, so this one goes back first and does not tie
            // up a place in the allocator.
            result->Release();
            return DeliverHeld(ready, inBytes, ch);
        }
        // At most hold frames were left by the previous call, so ready is never more than the
        // frames that just came in, and the size check above covers these writes.
        for (DWORD i = 0; i < ready * ch; ++i) {
            if (inBytes == 8) reinterpret_cast<double*>(to)[i] = store[i];
            else reinterpret_cast<float*>(to)[i] = float(store[i]);
        }
        // Moves the remaining frames to the front, so the oldest is always at index 0. held must
        // still include the delivered frames here, which is why it is reduced afterwards.
        std::copy(store.begin() + long(ready * ch), store.begin() + long(held * ch), store.begin());
        held -= ready;
        // Nothing is due yet, so the empty buffer is returned and the caller is told to go on.
        if (ready == 0) {
            result->Release();
            return S_OK;
        }
        result->SetActualDataLength(LONG(ready * outBytes * ch));
        hr = output->Deliver(result);
        result->Release();
        return hr;
    }
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT timed = sample->GetTime(&start, &end);
    // Following the envelope needs only the start time, so any success code from GetTime will do.
    // A sample without a time, or a format with a rate of 0, takes the single gain of the other
    // branch.
    if (m_owner->Timed() && SUCCEEDED(timed) && in->nSamplesPerSec) {
        // Frame by frame along the sample's start time.
        const DWORD inStep = inBytes * in->nChannels, outStep = outBytes * out->nChannels;
        for (DWORD f = 0; f < frames; ++f) {
            // Times count in units of 100 ns, so frame 441 at 44100 Hz lies 441 * 10000000 / 44100
            // = 100000 units, or 10 ms, after the start. Multiplying before dividing keeps the
            // rounding from adding up over the frames.
            const double gain = m_owner->GainAt(start + REFERENCE_TIME(f) * 10000000 / REFERENCE_TIME(in->nSamplesPerSec));
            if (inBytes == 8) Apply<double>(from + size_t(f) * inStep, to + size_t(f) * outStep, 1, in->nChannels, out->nChannels, gain);
            else Apply<float>(from + size_t(f) * inStep, to + size_t(f) * outStep, 1, in->nChannels, out->nChannels, gain);
        }
    } else {
        // Read once, so a gain moved during this call is heard from the next sample on.
        const double gain = m_owner->CurrentGain();
        if (inBytes == 8) Apply<double>(from, to, frames, in->nChannels, out->nChannels, gain);
        else Apply<float>(from, to, frames, in->nChannels, out->nChannels, gain);
    }
    result->SetActualDataLength(length);
    // Times are copied only when both are valid; the other success code means that the stop time
    // is missing.
    if (timed == S_OK) result->SetTime(&start, &end);
    result->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    hr = output->Deliver(result);
    result->Release();
    return hr;
}

// Takes as many buffers as it needs, so the frames due may exceed one buffer. When a delivery
// fails it returns before the store is moved, and held still counts all the frames.
HRESULT CGainInputPin::DeliverHeld(DWORD ready, DWORD bytes, DWORD ch) {
    std::vector<double>& store = m_owner->Held();
    DWORD& held = m_owner->HeldFrames();
    CGainOutputPin* output = m_owner->Output();
    DWORD sent = 0;
    while (sent < ready) {
        IMediaSample* result = nullptr;
        HRESULT hr = output->GetDeliveryBuffer(&result, nullptr, nullptr, 0);
        // Success without a buffer is turned into a failure, so the caller never takes an
        // unfinished delivery for a complete one.
        if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_FAIL;
        BYTE* to = nullptr;
        result->GetPointer(&to);
        // The last buffer takes what is left: 24000 frames with buffers of 4096 go out as five
        // full ones and one of 3520.
        const DWORD n = std::min<DWORD>(ready - sent, DWORD(result->GetSize()) / (bytes * ch));
        for (DWORD i = 0; i < n * ch; ++i) {
            const double v = store[size_t(sent) * ch + i];
            if (bytes == 8) reinterpret_cast<double*>(to)[i] = v;
            else reinterpret_cast<float*>(to)[i] = float(v);
        }
        result->SetActualDataLength(LONG(n * bytes * ch));
        hr = output->Deliver(result);
        result->Release();
        if (FAILED(hr)) return hr;
        sent += n;
    }
    // Frames after the delivered ones move to the front. When all of them were due, at the end of
    // the stream, the range is empty and held becomes 0.
    std::copy(store.begin() + long(ready * ch), store.begin() + long(held * ch), store.begin());
    held -= ready;
    return S_OK;
}

STDMETHODIMP CGainInputPin::EndOfStream() {
    const Variant& v = m_owner->GetVariant();
    CGainOutputPin* output = m_owner->Output();
    // The held frames must be delivered before the end is announced, since a downstream filter
    // expects no more data after it. A failed delivery returns its error, and the end is then not
    // passed on.
    if (v.flushAtEnd) {
        const WAVEFORMATEX* in = FormatOf(&CurrentMediaType());
        if (in && m_owner->HeldFrames() > 0) {
            const HRESULT hr = DeliverHeld(m_owner->HeldFrames(), in->wBitsPerSample / 8, in->nChannels);
            if (FAILED(hr)) return hr;
        }
        return output->GetConnected() ? output->GetConnected()->EndOfStream() : S_OK;
    }
    return CBaseInputPin::EndOfStream();
}

CGainOutputPin::CGainOutputPin(CGainFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("GainOut", filter, lock, hr, u"Out"), m_owner(filter) {}

// The format must have the width the variant allows, one channel if the output is mono, and the
// width of the input. The last test is skipped while the input has no format yet.
HRESULT CGainOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = FormatOf(type);
    if (!wf || (wf->wBitsPerSample != 32 && wf->wBitsPerSample != 64)) return S_FALSE;
    const Variant& v = m_owner->GetVariant();
    if (v.only64 && wf->wBitsPerSample != 64) return S_FALSE;
    if (v.monoOut && wf->nChannels != 1) return S_FALSE;
    // The output keeps the input's width.
    const WAVEFORMATEX* in = FormatOf(&m_owner->Input()->CurrentMediaType());
    if (in && in->wBitsPerSample != wf->wBitsPerSample) return S_FALSE;
    return S_OK;
}

HRESULT CGainOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    // The usual negotiation applies unless the variant insists on its own allocator, in which case
    // the downstream pin is told what to use and not asked.
    if (!m_owner->GetVariant().ownAllocator) return CBaseOutputPin::DecideAllocator(pin, allocator);
    ALLOCATOR_PROPERTIES properties{};
    HRESULT hr = InitAllocator(allocator);
    // The properties start at zero, so DecideBufferSize supplies its own minimum values. The
    // allocator is announced downstream only once it has been sized.
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*allocator, &properties);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    return hr;
}

HRESULT CGainOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const WAVEFORMATEX* wf = FormatOf(&CurrentMediaType());
    if (!wf) return E_FAIL;
    // Larger requests are kept and only smaller ones raised. Stereo 32-bit audio has 8 bytes per
    // frame, so each buffer gets at least 8 * 4096 = 32768 bytes.
    properties->cBuffers = std::max<LONG>(properties->cBuffers, 4);
    properties->cbBuffer = std::max<LONG>(properties->cbBuffer, LONG(wf->nBlockAlign) * 4096);
    if (properties->cbAlign < 1) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(properties, &actual);
}

// What the test gain's pages share: the object's counts, the site, the gain probe the page shows
// and its window; each page makes its own controls and says how a value reaches the gain.
class CTestGainPageBase : public IPropertyPage {
public:
    // Each page counts in g_objects like a filter, so the module reports itself in use while a
    // page is alive.
    explicit CTestGainPageBase(LONG height) : m_height(height) { ++g_objects; }
    virtual ~CTestGainPageBase() {
        if (m_gain) m_gain->Release();
        if (m_site) m_site->Release();
        --g_objects;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IPropertyPage ? static_cast<IPropertyPage*>(this) : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        // The new site gains its reference before the old one loses it, so setting the same site
        // again cannot destroy it in between.
        if (site) site->AddRef();
        if (m_site) m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        // Destroying the page window also destroys the controls inside it. Clearing the handle
        // lets Activate make a new window later.
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        static const char16_t kTitle[] = u"Gain";
        // The caller frees the title with CoTaskMemFree, so it gets a copy and not the static
        // text. sizeof covers the closing zero.
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kTitle));
        if (!info->pszTitle) return E_OUTOFMEMORY;
        std::memcpy(info->pszTitle, kTitle, sizeof kTitle);
        info->size = SIZE{220, m_height};
        info->pszDocString = info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    // A new object (a preset loaded into it) shows its gain.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (m_gain) m_gain->Release();
        m_gain = nullptr;
        if (count == 0) return S_OK;
        if (!objects || !objects[0]) return E_POINTER;
        const HRESULT hr = objects[0]->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&m_gain));
        if (SUCCEEDED(hr) && m_window) ShowGain();
        return hr;
    }
    STDMETHODIMP Show(UINT command) override { return m_window ? (ShowWindow(m_window, int(command)), S_OK) : E_UNEXPECTED; }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (!m_window) return E_UNEXPECTED;
        // MoveWindow wants a width and a height, while the rectangle gives edges: left 10 and
        // right 230 make a width of 220.
        MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

protected:
    virtual void ShowGain() = 0;

    // Starts at 1, so whoever makes the page already holds a reference and must release it.
    std::atomic<ULONG> m_refs{1};
    IPropertyPageSite* m_site = nullptr;
    ITestGainProbe* m_gain = nullptr;
    HWND m_window = nullptr;
    const LONG m_height;
};

// The plain gain's page: "Gain:" and the factor typed in a field; Apply takes a number from 0 to
// 4 and refuses anything else, keeping the gain it had.
constexpr int kGainPageField = 101;
constexpr char16_t kGainPageWindow[] = u"TalvoTestTypedGainPage";

class CTypedGainPage final : public CTestGainPageBase {
public:
    CTypedGainPage() : CTestGainPageBase(64) {}
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        // A second Activate without a Deactivate is refused, since it would lose the handle of the
        // first window. The window is made without WS_VISIBLE and appears when Show is called.
        if (m_window) return E_UNEXPECTED;
        m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kGainPageWindow, u"", WS_CHILD, rect->left, rect->top,
                                   rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
        if (!m_window) return E_FAIL;
        CreateWindowExW(0, u"STATIC", u"&Gain:", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 12, 60, 20, m_window, nullptr, nullptr,
                        nullptr);
        CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 72, 8, 96, 22,
                        m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kGainPageField)), nullptr, nullptr);
        // Fills the field with the current gain. If no object has been set yet it stays empty, and
        // SetObjects fills it later.
        ShowGain();
        return S_OK;
    }
    // Always says changed, because edits in the field are not tracked; the text is first looked at
    // in Apply.
    STDMETHODIMP IsPageDirty() override { return S_OK; }
    STDMETHODIMP Apply() override {
        if (!m_window || !m_gain) return E_UNEXPECTED;
        WCHAR text[64] = {};
        GetWindowTextW(GetDlgItem(m_window, kGainPageField), text, 64);
        char narrow[64] = {};
        // A character outside ASCII becomes a question mark, which strtod cannot read, so the
        // whole entry is refused and not partly understood.
        for (size_t i = 0; i + 1 < sizeof narrow && text[i]; ++i) narrow[i] = text[i] < 128 ? char(text[i]) : '?';
        char* end = nullptr;
        const double value = std::strtod(narrow, &end);
        while (end && *end == ' ') ++end;
        // Refuses an empty field, where strtod does not advance, anything but spaces after the
        // number, and values out of range. Writing the range test as a negated condition also
        // catches NaN, for which both comparisons are false. So "0.75 " passes while "0.75x" and
        // "5" do not.
        if (end == narrow || !end || *end || !(value >= 0.0 && value <= 4.0)) return E_INVALIDARG;
        m_gain->MoveControl(float(value));
        return S_OK;
    }

private:
    void ShowGain() override {
        if (!m_window || !m_gain) return;
        char narrow[32] = {};
        // The %g form drops trailing zeros, so a gain of 0.5 shows as 0.5 and a gain of 2 as 2.
        std::snprintf(narrow, sizeof narrow, "%g", double(m_gain->Gain()));
        WCHAR text[32] = {};
        for (size_t i = 0; i < sizeof narrow && narrow[i]; ++i) text[i] = WCHAR(narrow[i]);
        SetWindowTextW(GetDlgItem(m_window, kGainPageField), text);
    }
};

// Needs no handling of its own, as the typed value is read only when Apply is called.
LRESULT CALLBACK TypedGainPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The page's window class is registered with the first page made.
IUnknown* MakeTypedGainPage() {
    // A static local runs its initialiser once, so further pages reuse the result. If the
    // registration failed, no typed page can be made and each request gives null.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TypedGainPageProc;
        wc.lpszClassName = kGainPageWindow;
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? testserver::MakeNew<CTypedGainPage, IPropertyPage>() : nullptr;
}
testserver::CFactory<IUnknown* (*)()> g_typedGainPage(&MakeTypedGainPage);

// Sets page by name on a copy, so the brace list of the caller needs only the leading fields.
// RefusingSave and BusyDevice work the same way.
Variant WithPage(Variant v) {
    v.page = true;
    return v;
}

// Makes filters of one variant under one class id. The factories are static objects, so their
// reference counts are fixed numbers and no Release destroys them.
class CFactory final : public IClassFactory {
public:
    CFactory(REFCLSID clsid, Variant variant) : m_clsid(clsid), m_variant(variant) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The filter cannot become part of another object, so an outer object is refused before
        // anything is made.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* filter = new (std::nothrow) CGainFilter(m_clsid, m_variant);
        if (!filter) return E_OUTOFMEMORY;
        // This reference keeps the filter alive during the query. The release after it leaves the
        // caller as the only owner, or destroys the filter when the interface was not available.
        filter->NonDelegatingAddRef();
        const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
        filter->NonDelegatingRelease();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
    bool Makes(REFCLSID clsid) const { return clsid == m_clsid; }

private:
    CLSID m_clsid;
    Variant m_variant;
};

CFactory g_gain(kGainFilterClass, WithPage({0.5, false, false, false}));
CFactory g_gain64(kGain64FilterClass, {0.5, true, false, false});
CFactory g_passThrough(kPassThroughFilterClass, {1.0, false, false, false});
CFactory g_monoOut(kMonoOutFilterClass, {0.5, false, true, false});
CFactory g_ownAllocator(kOwnAllocatorFilterClass, {0.5, false, false, true});
CFactory g_softSynth(kSoftSynthFilterClass, {0.5, false, false, false, true, false});
CFactory g_wrapper(kWrapperFilterClass, {0.5, false, false, false, false, true});
CFactory g_adapterWrapper(kAdapterWrapperClass, {0.5, false, false, false, false, true});
CFactory g_paramGain(kParamGainFilterClass, {0.5, false, false, false, false, false, true});
CFactory g_gain2(kGainTwoFilterClass, {2.0, false, false, false});
// The eighth value is holdFrames, here 1000. flushAtEnd stays false, so the last 1000 frames are
// never delivered, unlike in the tail variant below.
CFactory g_holdBack(kHoldBackFilterClass, {1.0, false, false, false, false, false, false, 1000});
CFactory g_tail(kTailFilterClass, {1.0, false, false, false, false, false, false, kTailFrames, true});
// The tenth value is maxChannels, so input with more than two channels is refused when the pin is
// connected.
CFactory g_stereoParamGain(kStereoParamGainFilterClass, {0.5, false, false, false, false, false, true, 0, false, 2});
CFactory g_stereoSoftSynth(kStereoSoftSynthFilterClass, {0.5, false, false, false, true, false, false, 0, false, 2});
CFactory g_timedGain(kTimedParamGainFilterClass, {0.5, false, false, false, false, false, true, 0, false, 0, true});
CFactory g_fiveMainGain(kFiveMainChannelGainClass, {0.5, false, false, false, false, false, true});
CFactory g_monoOnly(kMonoOnlyFilterClass, {0.5, false, false, false, false, false, false, 0, false, 1});
CFactory g_paramSynth(kParamSoftSynthFilterClass, {0.5, false, false, false, true, false, true});
CFactory g_loopPlayerSynth(kLoopPlayerSynthClass, {0.5, false, false, false, true, false});
// The twelfth value is paramCount: the gain and nine plain parameters labelled P1 to P9.
CFactory g_tenParamGain(kTenParamGainFilterClass, {0.5, false, false, false, false, false, true, 0, false, 0, false, 10});
CFactory g_stereoTenParamGain(kStereoTenParamGainFilterClass,
                              {0.5, false, false, false, false, false, true, 0, false, 2, false, 10});
CFactory g_refusingLoadGain(kRefusingLoadGainFilterClass,
                            {0.5, false, false, false, false, false, true, 0, false, 0, false, 1, true});
CFactory g_bigStateGain(kBigStateGainFilterClass,
                        {0.5, false, false, false, false, false, true, 0, false, 0, false, 1, false, kBigStateBytes});
Variant RefusingSave(Variant v) {
    v.refuseSave = true;
    return v;
}
CFactory g_refusingSaveGain(kRefusingSaveGainFilterClass, RefusingSave({0.5, false, false, false, false, false, true}));
Variant BusyDevice(Variant v) {
    v.busyDevice = true;
    return v;
}
CFactory g_busyDeviceSynth(kBusyDeviceSynthClass, BusyDevice({0.5, false, false, false, true, false}));
// Two parameters, a state of 12 bytes and the switch turned on. The 12 is the tag, the gain and
// the switch at 4 bytes each; a smaller number would make the filler count in Load and Save wrap
// round.
CFactory g_muteGain(kMuteGainFilterClass, {0.5, false, false, false, false, false, true, 0, false, 0, false, 2, false, 12, true});

// The page: "Gain" beside a slider of 0 to 100 and its value; a move reaches the gain at once.
constexpr int kPageSlider = 201, kPageValue = 202;
constexpr char16_t kPageWindowClass[] = u"TalvoTestGainPage";

class CGainPage final : public CTestGainPageBase {
public:
    CGainPage() : CTestGainPageBase(40) {}
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        // SetObjects has to come before Activate, because ShowGain below uses the gain without a
        // check of its own.
        if (!m_gain) return E_UNEXPECTED;
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PageProc;
            wc.lpszClassName = kPageWindowClass;
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            return RegisterClassW(&wc) != 0;
        }();
        if (!registered) return E_FAIL;
        // The last argument hands the page itself to PageProc, which needs it to find the object
        // behind a window message.
        m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kPageWindowClass, u"", WS_CHILD, rect->left, rect->top,
                                   rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, this);
        if (!m_window) return E_FAIL;
        CreateWindowExW(0, u"STATIC", u"Gain", WS_CHILD | WS_VISIBLE, 8, 12, 40, 16, m_window, nullptr, nullptr, nullptr);
        HWND slider = CreateWindowExW(0, TRACKBAR_CLASSW, u"Gain level", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 8, 120, 24,
                                      m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPageSlider)), nullptr, nullptr);
        CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 176, 12, 36, 16, m_window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPageValue)), nullptr, nullptr);
        // The range goes in before the position, since a slider limits its position to the range
        // it has at the time.
        SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        ShowGain();
        return S_OK;
    }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    // Every move has reached the gain already.
    STDMETHODIMP Apply() override { return S_OK; }

private:
    void ShowGain() override {
        // Rounds to the nearest hundredth: 0.374 gives 37 and 0.375 gives 38.
        const int value = int(m_gain->Gain() * 100.0f + 0.5f);
        SendDlgItemMessageW(m_window, kPageSlider, TBM_SETPOS, TRUE, value);
        char16_t text[8] = {};
        int n = 0;
        // Digits appear only as far as they are needed: 5 shows one, 42 shows two, and 100 gives
        // 1, then 100 / 10 % 10 = 0, then 0.
        if (value >= 100) text[n++] = char16_t(u'0' + value / 100);
        if (value >= 10) text[n++] = char16_t(u'0' + value / 10 % 10);
        text[n++] = char16_t(u'0' + value % 10);
        SetDlgItemTextW(m_window, kPageValue, text);
    }
    // Slider position 37 becomes a gain of 0.37, and MoveControl reports it to the host as a full
    // gesture. ShowGain then updates the number; setting the slider position from code sends no
    // scroll message, so this does not call itself again.
    void Moved() {
        const LRESULT value = SendDlgItemMessageW(m_window, kPageSlider, TBM_GETPOS, 0, 0);
        m_gain->MoveControl(float(value) / 100.0f);
        ShowGain();
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    static LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The page pointer arrives with this message and is stored in the window. Messages sent
        // before it find a null pointer, which is why page is tested below.
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* page = reinterpret_cast<CGainPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The slider reports its moves to its parent window as horizontal scroll messages.
        if (message == WM_HSCROLL && page && page->m_gain) page->Moved();
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

testserver::CFactory<IUnknown* (*)()> g_page(&testserver::MakeNew<CGainPage, IPropertyPage>);

}  // namespace

// Each id leads to a static factory, and the query on it decides whether the requested interface
// is available. The result is cleared first, so an unknown class leaves null behind.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid == kGainPageClass) return g_page.QueryInterface(riid, object);
    // A filter factory can be reached only through this list, so a new one has to be added here as
    // well as defined above.
    for (CFactory* f : {&g_gain, &g_gain64, &g_passThrough, &g_monoOut, &g_ownAllocator, &g_softSynth, &g_wrapper, &g_paramGain, &g_adapterWrapper, &g_gain2, &g_holdBack, &g_tail, &g_stereoParamGain, &g_stereoSoftSynth, &g_timedGain, &g_fiveMainGain, &g_monoOnly, &g_paramSynth, &g_loopPlayerSynth, &g_tenParamGain, &g_stereoTenParamGain, &g_refusingLoadGain, &g_bigStateGain, &g_muteGain, &g_refusingSaveGain, &g_busyDeviceSynth})
        if (f->Makes(clsid)) return f->QueryInterface(riid, object);
    if (clsid == kTypedGainPageClass) return g_typedGainPage.QueryInterface(riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Counts filters and pages only; the factories are static and do not keep the module loaded.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
