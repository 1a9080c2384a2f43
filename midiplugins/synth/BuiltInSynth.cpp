/*
 * Renders a SoundFont through FluidSynth as a filter: an input sample sets how many frames are
 * wanted and when, and the output pin delivers a stereo float sample of that length. Short
 * messages cross from the port through a ring, and project events are pulled from a queue when a
 * window was set before the push. Render merges both, remembers the ends of notes that outlast the
 * block and slices the audio at the event offsets. The synthesizer can be replaced while it plays:
 * Rebuild makes the new one aside and swaps it under m_synthInUse, the flag Render tries to take.
 * Connecting the output sets the sample rate and the buffer room, so it has to come before samples
 * are pushed.
 */
#include "midiplugins/synth/BuiltInSynth.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "model/SoundFontBanks.h"
#include "platform/com/ComObject.h"
#include "platform/com/Stream.h"
#include "platform/dshow/MediaType.h"
#include "platform/mm/FluidSynth.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Text.h"

namespace {

// Save writes this first and Load refuses any other value, so a change in the field layout needs a
// new number.
const DWORD kStateVersion = 1;
// Load checks the stored path length against this before it allocates the string.
const ULONG kMaxPathBytes = 4096;

// The format block of an audio type, or null when it is not a 32- or 64-bit wave format this synth
// takes. The size is checked before the cast, so the fields read below lie inside the block. Both
// pins and RenderSample go through here, so they agree on what is acceptable.
const WAVEFORMATEX* FloatFormatOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if (wf->wBitsPerSample != 32 && wf->wBitsPerSample != 64) return nullptr;
    if (wf->wFormatTag != WAVE_FORMAT_IEEE_FLOAT && wf->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return nullptr;
    return wf;
}

// The render of one input sample goes in pieces of at most this many frames.
const ULONG kMaxFrames = 1u << 16;
// The least room CompleteConnect asks for, also when the allocator is absent or reports no size.
const ULONG kReservedFrames = 8192;

}  // namespace

// Takes the host's time-stamped samples; each one is answered on the output.
class CBuiltInSynthInputPin final : public CBaseInputPin {
public:
    CBuiltInSynthInputPin(CBuiltInSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr)
        : CBaseInputPin("BuiltInSynthIn", synth, lock, hr, u"In"), m_synth(synth) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const WAVEFORMATEX* wf = FloatFormatOf(type);
        return wf && (wf->nChannels == 1 || wf->nChannels == 2) ? S_OK : S_FALSE;
    }
    // The base class judges the sample first; any result but S_OK goes back unchanged and nothing
    // is rendered.
    STDMETHODIMP Receive(IMediaSample* sample) override {
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return m_synth->RenderSample(sample);
    }

private:
    CBuiltInSynth* m_synth;
};

// Stereo floats at either width.
class CBuiltInSynthOutputPin final : public CBaseOutputPin {
public:
    CBuiltInSynthOutputPin(CBuiltInSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr)
        : CBaseOutputPin("BuiltInSynthOut", synth, lock, hr, u"Stereo Out"), m_synth(synth) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const WAVEFORMATEX* wf = FloatFormatOf(type);
        return wf && wf->nChannels == 2 ? S_OK : S_FALSE;
    }
    // Raises the request to at least 4 buffers of 4096 frames; for 32-bit stereo, 8 bytes a frame,
    // that is 32768 bytes each. Larger wishes already in the properties are kept.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        const WAVEFORMATEX* wf = FloatFormatOf(&CurrentMediaType());
        if (!wf) return E_FAIL;
        properties->cBuffers = std::max<LONG>(properties->cBuffers, 4);
        properties->cbBuffer = std::max<LONG>(properties->cbBuffer, LONG(wf->nBlockAlign) * 4096);
        if (properties->cbAlign < 1) properties->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(properties, &actual);
        return hr;
    }
    // Room for a render of the samples the agreed allocator hands out, made while connecting.
    HRESULT CompleteConnect(IPin* receiver) override {
        HRESULT hr = CBaseOutputPin::CompleteConnect(receiver);
        if (FAILED(hr)) return hr;
        ULONG frames = kReservedFrames;
        ALLOCATOR_PROPERTIES properties{};
        const WAVEFORMATEX* wf = FloatFormatOf(&CurrentMediaType());
        // The synth renders at the rate of the graph it is connected in.
        if (wf && FAILED(hr = m_synth->FollowRate(double(wf->nSamplesPerSec)))) return hr;
        // A 131072-byte buffer at 8 bytes a frame asks for 16384 frames, above the reserved 8192.
        // A buffer smaller than the reserve changes nothing.
        if (wf && Allocator() && SUCCEEDED(Allocator()->GetProperties(&properties)) && properties.cbBuffer > 0)
            frames = std::max(frames, ULONG(properties.cbBuffer) / wf->nBlockAlign);
        return m_synth->ReserveFrames(frames);
    }

private:
    CBuiltInSynth* m_synth;
};

namespace {

// Bank 0's path in UTF-8, or else what the General MIDI search finds. An empty result means
// failure, and the reason is written by that search alone.
std::string SoundFontOf(const CSoundFontBanks* banks, std::string* error) {
    LPCWSTR path = nullptr;
    if (banks && banks->GetBankFile(0, &path) && path && *path) return Utf16ToUtf8(path);
    return talvo::mm::FindGeneralMidiSoundFont(error);
}

// The map's banks above the first, in ascending order.
std::vector<std::pair<int, std::string>> FurtherBanks(const CSoundFontBanks* banks) {
    std::vector<std::pair<int, std::string>> more;
    if (banks)
        for (const auto& [bank, path] : banks->GetBanks())
            if (bank != 0 && !path.IsEmpty()) more.emplace_back(int(bank), Utf16ToUtf8(path.GetString()));
    return more;
}

// A short read counts as a failure even when the stream reports success, so Load does not go on
// with a half-filled field.
HRESULT ReadAll(IStream* stream, void* to, ULONG size) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(to, size, &got);
    if (FAILED(hr)) return hr;
    return got == size ? S_OK : E_FAIL;
}

// A short write is reported as a full medium, so Save does not claim success for a cut-off state.
HRESULT WriteAll(IStream* stream, const void* from, ULONG size) {
    ULONG put = 0;
    const HRESULT hr = stream->Write(from, size, &put);
    if (FAILED(hr)) return hr;
    return put == size ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

// The SoundFont is found and loaded before the filter object exists, so these failures leave
// nothing to undo. The object returned carries the one reference its constructor takes, which the
// caller must release.
CBuiltInSynth* CBuiltInSynth::Create(const CSoundFontBanks* banks, double sampleRate, std::string* error) {
    std::string reason;
    const std::string soundFont = SoundFontOf(banks, &reason);
    if (soundFont.empty()) {
        if (error) *error = reason;
        return nullptr;
    }
    talvo::mm::FluidSynthSettings settings;
    settings.sampleRate = sampleRate;
    auto synth = talvo::mm::FluidSynth::Create(settings, soundFont, &reason);
    if (!synth) {
        if (error) *error = reason;
        return nullptr;
    }
    std::vector<std::pair<int, std::string>> more = FurtherBanks(banks);
    // settings.gain is passed on so that m_gain starts as the gain the synthesizer was really made
    // with; Save and Rebuild's comparisons rely on it.
    auto* made = new (std::nothrow) CBuiltInSynth(std::move(synth), soundFont, settings.gain);
    if (!made) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    // Replaces the constructor's 44100 with the true rate, which FollowRate later compares
    // against.
    made->m_sampleRate = sampleRate;
    made->m_banks = std::move(more);
    // Has to follow the assignment of m_banks, the list it loads from.
    made->AddBanks(*made->m_synth);
    return made;
}

CBuiltInSynth::CBuiltInSynth(std::unique_ptr<talvo::mm::FluidSynth> synth, std::string soundFont, double gain)
    : CBaseFilter("BuiltInSynth", nullptr, &m_filterLock, CLSID_TalvoBuiltInSynth),
      m_synth(std::move(synth)),
      m_soundFont(std::move(soundFont)),
      m_sampleRate(44100),
      m_gain(gain) {
    // The critical section is initialised before the pins are made, as both are given its address.
    InitializeCriticalSection(&m_filterLock);
    HRESULT hr = S_OK;
    m_input.reset(new CBuiltInSynthInputPin(this, &m_filterLock, &hr));
    m_output.reset(new CBuiltInSynthOutputPin(this, &m_filterLock, &hr));
    for (const auto& p : m_synth->Presets()) m_presets.push_back({p.bank, p.program, p.name});
    // The creator's reference.
    NonDelegatingAddRef();
}

CBuiltInSynth::~CBuiltInSynth() {
    // The pins go before the lock they point to is deleted.
    m_input.reset();
    m_output.reset();
    DeleteCriticalSection(&m_filterLock);
}

CBasePin* CBuiltInSynth::GetPin(int n) {
    if (n == 0) return m_input.get();
    if (n == 1) return m_output.get();
    return nullptr;
}

// Grows the two render buffers and does not shrink them. The size of m_left is also the piece
// length in RenderSample, so a request above 65536 frames is capped here and met by several pieces
// instead.
HRESULT CBuiltInSynth::ReserveFrames(ULONG frames) {
    frames = std::min(frames, kMaxFrames);
    if (m_left.size() >= frames) return S_OK;
    try {
        m_left.resize(frames);
        m_right.resize(frames);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Turns the input's length into a frame count and renders as many frames into a buffer of the
// output pin. For example, 4096 bytes of mono 32-bit input are 1024 frames, which become 8192
// bytes of 32-bit stereo.
HRESULT CBuiltInSynth::RenderSample(IMediaSample* in) {
    const WAVEFORMATEX* from = FloatFormatOf(&m_input->CurrentMediaType());
    const WAVEFORMATEX* to = FloatFormatOf(&m_output->CurrentMediaType());
    if (!from || !to || !m_output->IsConnected()) return S_FALSE;
    const ULONG frames = ULONG(std::max<LONG>(in->GetActualDataLength(), 0)) / from->nBlockAlign;
    IMediaSample* out = nullptr;
    HRESULT hr = m_output->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
    BYTE* data = nullptr;
    const LONG length = LONG(frames * to->nBlockAlign);
    // An output buffer too small for all the frames fails the sample rather than shortening it.
    // The empty m_left check also keeps the piece loop below from running with pieces of zero
    // frames, which would not end.
    if (FAILED(out->GetPointer(&data)) || !data || length > out->GetSize() || m_left.empty()) {
        out->Release();
        return E_FAIL;
    }
    // Messages from the port are placed at the start of the sample; with a window the queue's
    // events of its ticks follow at their offsets, each piece taking its share of the range.
    // Marked before it is taken, so that an edit dropping the window waits for this render.
    m_windowInUse.store(true, std::memory_order_seq_cst);
    // The exchange empties the slot, so a window serves one sample. The range is read after it,
    // and so shows the values SetRenderWindow stored before it published the queue.
    IMfxEventQueue3* queue = m_windowQueue.exchange(nullptr, std::memory_order_seq_cst);
    const LONG first = m_windowFrom.load(std::memory_order_relaxed), last = m_windowTo.load(std::memory_order_relaxed);
    const LONGLONG span = queue && last > first ? LONGLONG(last) - first : 0;
    // An empty window (a buffer shorter than a tick) keeps the notes' ends for a later one.
    m_windowed = queue != nullptr;
    for (ULONG done = 0; done < frames;) {
        const ULONG n = std::min<ULONG>(frames - done, ULONG(m_left.size()));
        // Each piece ends at the tick where the next begins, so no tick is left out or played
        // twice. With ticks 100 to 110 over 1000 frames and pieces of 400, the ranges are 100-104,
        // 104-108 and 108-110.
        if (span > 0)
            Render(queue, LONG(first + span * done / frames), LONG(first + span * (done + n) / frames), m_left.data(),
                   m_right.data(), n);
        else
            Render(nullptr, 0, 0, m_left.data(), m_right.data(), n);
        if (to->wBitsPerSample == 64) {
            // Left and right are interleaved, so frame number done starts at element 2 * done.
            auto* d = reinterpret_cast<double*>(data) + 2 * size_t(done);
            for (ULONG i = 0; i < n; ++i) {
                d[2 * i] = m_left[i];
                d[2 * i + 1] = m_right[i];
            }
        } else {
            auto* f = reinterpret_cast<float*>(data) + 2 * size_t(done);
            for (ULONG i = 0; i < n; ++i) {
                f[2 * i] = m_left[i];
                f[2 * i + 1] = m_right[i];
            }
        }
        done += n;
    }
    m_windowed = false;
    // Cleared after the last piece, when the queue is no longer touched; a SetRenderWindow call
    // waiting to drop the queue may then return.
    m_windowInUse.store(false, std::memory_order_release);
    out->SetActualDataLength(length);
    REFERENCE_TIME start = 0, end = 0;
    // The output takes over the input's times, so the audio lies where the host placed the input.
    // A sample with a start but no stop passes on the start alone.
    const HRESULT timed = in->GetTime(&start, &end);
    if (timed == S_OK) out->SetTime(&start, &end);
    else if (timed == VFW_S_NO_STOP_TIME) out->SetTime(&start, nullptr);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    hr = m_output->Deliver(out);
    out->Release();
    return hr;
}

// Several of these bases have an IUnknown of their own, so each cast selects the table that fits
// the interface asked for. IMfxEventReceiver is not in this list: Render hands the queue that face
// directly.
STDMETHODIMP CBuiltInSynth::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMfxSoftSynth) return GetInterface(static_cast<IMfxSoftSynth*>(this), object);
    if (riid == IID_IPersistStream || riid == IID_IPersist)
        return GetInterface(static_cast<IPersistStream*>(this), object);
    if (riid == IID_ISoftSynthRender) return GetInterface(static_cast<ISoftSynthRender*>(this), object);
    if (riid == IID_ISoftSynthWindow) return GetInterface(static_cast<ISoftSynthWindow*>(this), object);
    if (riid == IID_IBuiltInSynthBanks) return GetInterface(static_cast<IBuiltInSynthBanks*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// Copies the port's messages into the ring for the next Render. An item that cannot be read is
// skipped; a full ring ends the call with an error, while the messages posted before it stay
// queued.
STDMETHODIMP CBuiltInSynth::ReceiveEvents(IMfxDataQueue* queue, LONG) {
    if (!queue) return E_POINTER;
    int count = 0;
    if (FAILED(queue->GetCount(&count))) return E_FAIL;
    for (int i = 0; i < count; ++i) {
        MfxData item{};
        if (FAILED(queue->GetAt(i, &item))) continue;
        if (!Post(item.message)) return E_OUTOFMEMORY;  // full: refused
    }
    return S_OK;
}

// The head and tail count upward without being reduced; their difference is the fill level and the
// modulo gives the slot. The release store of the head comes after the slot is written, so the
// render thread does not see a message before its bytes. The head is advanced without a compare,
// so only one thread may post at a time.
bool CBuiltInSynth::Post(DWORD message) {
    const size_t head = m_ringHead.load(std::memory_order_relaxed);
    if (head - m_ringTail.load(std::memory_order_acquire) >= kRing) return false;
    m_ring[head % kRing] = message;
    m_ringHead.store(head + 1, std::memory_order_release);
    return true;
}

// The host's reference is consumed: it becomes the one kept.
STDMETHODIMP CBuiltInSynth::AttachContext(IUnknown* context) {
    if (!context) return E_POINTER;
    m_context.Attach(context);
    return S_OK;
}

STDMETHODIMP CBuiltInSynth::DetachContext() {
    m_context = nullptr;
    return S_OK;
}

// Sends controller 123, All Notes Off, on the 16 channels through the ring, so the synthesizer is
// still played by the render thread alone. The status lies in the low byte: channel 2 gives
// 0x7BB2.
STDMETHODIMP CBuiltInSynth::OnPlayStop(LONG) {
    for (DWORD channel = 0; channel < 16; ++channel)
        if (!Post(0xB0 | channel | (123u << 8))) return E_OUTOFMEMORY;
    return S_OK;
}

STDMETHODIMP CBuiltInSynth::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = CLSID_TalvoBuiltInSynth;
    return S_OK;
}

// Reads the fields in the order Save writes them and applies them through Rebuild in one go, so a
// stream that is cut short or refused leaves the synth as it was.
STDMETHODIMP CBuiltInSynth::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    DWORD version = 0, flags = 0, length = 0;
    float gain = 0;
    HRESULT hr;
    if (FAILED(hr = ReadAll(stream, &version, 4))) return hr;
    if (version != kStateVersion) return E_INVALIDARG;
    if (FAILED(hr = ReadAll(stream, &gain, 4)) || FAILED(hr = ReadAll(stream, &flags, 4)) ||
        FAILED(hr = ReadAll(stream, &length, 4)))
        return hr;
    // The gain test is written as a negated range so that a NaN, which fails every comparison, is
    // refused too.
    if (length > kMaxPathBytes || !(gain >= 0.0f && gain <= 10.0f)) return E_INVALIDARG;
    std::string path(length, '\0');
    if (length && FAILED(hr = ReadAll(stream, path.data(), length))) return hr;
    // A state without a path keeps the SoundFont in use and changes the mix alone.
    if (path.empty()) path = m_soundFont;
    return Rebuild(path, gain, flags & 1, flags & 2);
}

// A rate that is zero, negative or NaN counts as nothing to follow, and so does the present one;
// reconnecting at the same rate therefore costs no reload.
HRESULT CBuiltInSynth::FollowRate(double rate) {
    if (!(rate > 0) || rate == m_sampleRate) return S_OK;
    return Rebuild(m_soundFont, m_gain, m_reverb, m_chorus, rate);
}

// Takes the cheapest of three ways: nothing when all settings match, a change of mix on the
// playing synthesizer, or a new synthesizer when the SoundFont or rate differs or force is set.
HRESULT CBuiltInSynth::Rebuild(const std::string& soundFont, double gain, bool reverb, bool chorus, double rate,
                               bool force) {
    // Resolved first, so that the comparisons below see a real rate and not the 0 that stands for
    // the present one.
    if (rate <= 0) rate = m_sampleRate;
    if (!force && soundFont == m_soundFont && gain == m_gain && reverb == m_reverb && chorus == m_chorus &&
        rate == m_sampleRate)
        return S_OK;
    if (!force && soundFont == m_soundFont && rate == m_sampleRate) {
        // The mix alone: applied to the synthesizer that plays, its notes sounding on, with the
        // SoundFont not read again.
        while (m_synthInUse.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
        m_synth->SetMix(gain, reverb, chorus);
        m_synthInUse.store(false, std::memory_order_release);
        m_gain = gain;
        m_reverb = reverb;
        m_chorus = chorus;
        return S_OK;
    }
    talvo::mm::FluidSynthSettings settings;
    settings.sampleRate = rate;
    settings.gain = gain;
    settings.reverb = reverb;
    settings.chorus = chorus;
    std::string reason;
    auto synth = talvo::mm::FluidSynth::Create(settings, soundFont, &reason);
    if (!synth) return E_FAIL;  // the synth keeps what it had
    // The further banks are loaded into the new synthesizer before the flag is taken, so the old
    // one plays on during the slow part.
    AddBanks(*synth);
    while (m_synthInUse.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    m_synth.swap(synth);
    // Released before the old synthesizer is destroyed, so that its teardown does not silence
    // further blocks.
    m_synthInUse.store(false, std::memory_order_release);
    synth.reset();  // the one before, which no render uses any more
    // The settings are recorded only after the swap, so after a failed creation they still
    // describe the synthesizer that plays.
    m_sampleRate = rate;
    m_soundFont = soundFont;
    m_gain = gain;
    m_reverb = reverb;
    m_chorus = chorus;
    return S_OK;
}

// Writes four 4-byte fields and then the path's bytes without a terminator; Load depends on this
// order and on the flag bits, 1 for reverb and 2 for chorus.
STDMETHODIMP CBuiltInSynth::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    const float gain = static_cast<float>(m_gain);
    const DWORD flags = (m_reverb ? 1u : 0u) | (m_chorus ? 2u : 0u);
    const DWORD length = static_cast<DWORD>(m_soundFont.size());
    HRESULT hr;
    if (FAILED(hr = WriteAll(stream, &kStateVersion, 4)) || FAILED(hr = WriteAll(stream, &gain, 4)) ||
        FAILED(hr = WriteAll(stream, &flags, 4)) || FAILED(hr = WriteAll(stream, &length, 4)) ||
        (length && FAILED(hr = WriteAll(stream, m_soundFont.data(), length))))
        return hr;
    if (clearDirty) m_dirty = false;
    return S_OK;
}

STDMETHODIMP CBuiltInSynth::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    // The 16 is the four fixed fields; a path of 30 bytes makes 46.
    size->QuadPart = 16 + m_soundFont.size();
    return S_OK;
}

// An unchanged map returns early, so handing over the same banks again does not interrupt the
// sound.
STDMETHODIMP CBuiltInSynth::UseBanks(const CSoundFontBanks* banks) {
    std::string reason;
    const std::string first = SoundFontOf(banks, &reason);
    if (first.empty()) return E_FAIL;
    std::vector<std::pair<int, std::string>> more = FurtherBanks(banks);
    if (first == m_soundFont && more == m_banks) return S_OK;
    // The new list goes in before Rebuild because AddBanks reads m_banks; more then holds the old
    // list, which is swapped back on failure.
    more.swap(m_banks);
    // Forced, because Rebuild compares the first SoundFont and the settings but not the further
    // banks.
    const HRESULT hr = Rebuild(first, m_gain, m_reverb, m_chorus, 0, true);
    if (FAILED(hr)) m_banks.swap(more);
    return hr;
}

// A bank that fails is noted and the rest still load. The preset list is then taken from the
// synthesizer, so it covers the first SoundFont and the banks that did load.
void CBuiltInSynth::AddBanks(talvo::mm::FluidSynth& synth) {
    m_bankErrors.clear();
    for (const auto& [bank, path] : m_banks) {
        std::string reason;
        if (!synth.AddSoundFont(path, bank, &reason)) m_bankErrors.push_back("bank " + std::to_string(bank) + ": " + reason);
    }
    std::vector<BuiltInSynthPreset> presets;
    for (const auto& p : synth.Presets()) presets.push_back({p.bank, p.program, p.name});
    // The lock covers the swap alone: the new list is built before it, and the old one is freed
    // after it is let go.
    std::lock_guard<std::mutex> hold(m_presetLock);
    m_presets.swap(presets);
}

std::vector<BuiltInSynthPreset> CBuiltInSynth::Presets() const {
    std::lock_guard<std::mutex> hold(m_presetLock);
    return m_presets;
}

int CBuiltInSynth::ActiveVoices() const { return m_synth->ActiveVoices(); }

void CBuiltInSynth::Apply(const BYTE* bytes, size_t size) { m_synth->ShortMessage(bytes, size); }

// Queues a message at the frame that matches its tick. In a block of ticks 100 to 110 and 1000
// frames, tick 105 lands on frame 500. Ticks at or before the start, and blocks without a tick
// range, give frame 0.
void CBuiltInSynth::Place(LONG ticks, const BYTE* bytes, BYTE size) {
    ULONG offset = 0;
    if (m_to > m_from && ticks > m_from)
        offset = static_cast<ULONG>(static_cast<long long>(ticks - m_from) * m_frames / (m_to - m_from));
    // Held to the last frame, so a message at or past the end still belongs to this block; with no
    // frames the offset is 0.
    offset = std::min(offset, m_frames ? m_frames - 1 : 0);
    if (m_pendingCount == kPending) {
        Apply(bytes, size);  // no room left in this block: it sounds at the block's start
        return;
    }
    Timed& t = m_pending[m_pendingCount++];
    t.offset = offset;
    t.size = size;
    std::memcpy(t.bytes, bytes, size);
}

// Turns one queued event into channel messages for this block. Data bytes are masked to 7 bits so
// that none can be taken for a status byte.
void CBuiltInSynth::TakeEvent(const MfxEvent& e) {
    const BYTE ch = e.channel & 0x0F;
    const bool late = e.time < m_from;
    // With a block starting at tick 480, a note at 400 lasting 80 ticks is over and is dropped;
    // one lasting 100 sounds at the block's start and ends at 500.
    if (late && e.kind == kMfxNote && e.time + static_cast<LONG>(e.Dword(3)) <= m_from) {
        m_droppedLate.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (late) m_lateRecords.fetch_add(1, std::memory_order_relaxed);
    switch (e.kind) {
    case kMfxNote: {
        const BYTE on[3] = {BYTE(0x90 | ch), BYTE(e.Byte(0) & 0x7F), BYTE(e.Byte(1) & 0x7F)};
        // A note-on with velocity 0 means note-off in MIDI, so such a note is neither started nor
        // given an end.
        if (on[2] == 0) break;
        Place(e.time, on, 3);
        const LONG end = e.time + static_cast<LONG>(e.Dword(3));
        // The end is kept apart from m_pending because it may lie many blocks ahead. Render looks
        // through these after the dispatch, so a note shorter than the block also ends within it.
        if (m_noteOffCount < kNoteOffs) m_noteOffs[m_noteOffCount++] = {end, ch, on[1]};
        break;
    }
    case kMfxKeyAftertouch: {
        const BYTE m[3] = {BYTE(0xA0 | ch), BYTE(e.Byte(0) & 0x7F), BYTE(e.Byte(1) & 0x7F)};
        Place(e.time, m, 3);
        break;
    }
    case kMfxController: {
        const BYTE m[3] = {BYTE(0xB0 | ch), BYTE(e.Byte(0) & 0x7F), BYTE(e.Byte(1) & 0x7F)};
        Place(e.time, m, 3);
        break;
    }
    case kMfxPatch: {
        const SHORT bank = static_cast<SHORT>(e.Word(2));
        // A negative bank sends the program change alone. Otherwise the two bank controllers go
        // first, since a program change uses the bank selected before it; bank 130 is sent as 1
        // and 2.
        if (bank >= 0) {
            const BYTE msb[3] = {BYTE(0xB0 | ch), 0, BYTE((bank >> 7) & 0x7F)};
            const BYTE lsb[3] = {BYTE(0xB0 | ch), 32, BYTE(bank & 0x7F)};
            Place(e.time, msb, 3);
            Place(e.time, lsb, 3);
        }
        const BYTE m[2] = {BYTE(0xC0 | ch), BYTE(e.Byte(0) & 0x7F)};
        Place(e.time, m, 2);
        break;
    }
    case kMfxChannelAftertouch: {
        const BYTE m[2] = {BYTE(0xD0 | ch), BYTE(e.Byte(1) & 0x7F)};
        Place(e.time, m, 2);
        break;
    }
    case kMfxWheel: {
        // Moves the signed wheel value to MIDI's 14-bit range with 8192 as centre. A value of 100
        // becomes 8292, sent as low byte 100 and high byte 64.
        const int v = std::clamp(static_cast<SHORT>(e.Word(0)) + 8192, 0, 16383);
        const BYTE m[3] = {BYTE(0xE0 | ch), BYTE(v & 0x7F), BYTE(v >> 7)};
        Place(e.time, m, 3);
        break;
    }
    default: break;  // the synth plays channel messages only
    }
}

STDMETHODIMP CBuiltInSynth::SetRenderWindow(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks) {
    if (!queue) {
        // The slot is emptied before the wait, and RenderSample raises its flag before it reads
        // the slot. With sequentially consistent order, either the render finds null or this loop
        // sees the flag.
        m_windowQueue.exchange(nullptr, std::memory_order_seq_cst);
        while (m_windowInUse.load(std::memory_order_seq_cst)) std::this_thread::yield();
        return S_OK;
    }
    m_windowFrom.store(fromTicks, std::memory_order_relaxed);
    m_windowTo.store(toTicks, std::memory_order_relaxed);
    // Stored last with release order, so a render that finds the queue also finds its range.
    m_windowQueue.store(queue, std::memory_order_release);
    return S_OK;
}

// The receiving end of the dispatch Render starts. The tick arguments are ignored because Place
// and TakeEvent use the block that Render put in m_from, m_to and m_frames.
STDMETHODIMP CBuiltInSynth::ProcessEvents(LONG, LONG, DWORD, IMfxEventQueue* queue) {
    int count = 0;
    if (!queue || FAILED(queue->GetEventCount(&count))) return S_OK;
    for (int i = 0; i < count; ++i) {
        MfxEvent e;
        if (SUCCEEDED(queue->GetEventAt(i, &e))) TakeEvent(e);
    }
    return S_OK;
}

// Plays the ring, gathers queued events and due note-offs in m_pending, sorts them, then renders
// the audio between their offsets. An empty tick range leaves the queue alone.
STDMETHODIMP CBuiltInSynth::Render(IMfxEventQueue3* queue, LONG fromTicks, LONG toTicks, float* left, float* right,
                                   ULONG frames) {
    if (!left || !right) return E_POINTER;
    if (m_synthInUse.exchange(true, std::memory_order_acquire)) {
        // A settings load is swapping the synthesizer: this block is silent, its messages wait.
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return S_OK;
    }
    // Frees the flag on each way out after this point; left set, it would silence later blocks and
    // make Rebuild wait without end.
    struct Using {
        std::atomic<bool>& flag;
        ~Using() { flag.store(false, std::memory_order_release); }
    } using_{m_synthInUse};
    // Messages from the software port sound at the start of the block.
    for (size_t tail = m_ringTail.load(std::memory_order_relaxed); tail != m_ringHead.load(std::memory_order_acquire);
         ++tail) {
        const DWORD m = m_ring[tail % kRing];
        const BYTE bytes[3] = {BYTE(m), BYTE(m >> 8), BYTE(m >> 16)};
        const BYTE status = bytes[0] & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        Apply(bytes, status == 0xC0 || status == 0xD0 ? 2 : 3);
        // Advanced only after the slot has been read, since this hands it back to Post for reuse.
        m_ringTail.store(tail + 1, std::memory_order_release);
    }
    // Set before the dispatch, as the events it delivers are placed against these values.
    m_from = fromTicks;
    m_to = toTicks;
    m_frames = frames;
    m_pendingCount = 0;
    if (queue && toTicks > fromTicks) {
        // From tick 0: a record that came after its time was rendered is taken now, not left at
        // the queue's front for ever.
        queue->DispatchRange(this, 0, static_cast<LONGLONG>(toTicks) << 16, FALSE);
        // Taken out at once, because the next block dispatches from tick 0 again and would
        // otherwise meet them a second time.
        queue->RemoveDispatched(FALSE);
    }
    // Note-offs due in this block, the notes of this block among them.
    for (size_t i = 0; i < m_noteOffCount;) {
        const NoteOff off = m_noteOffs[i];
        // Ends at or past toTicks wait for a later block. Without a window and without a tick
        // range no later time would reach them, so they are all released now.
        if (off.ticks < toTicks || (toTicks <= fromTicks && !m_windowed)) {
            const BYTE m[3] = {BYTE(0x80 | off.channel), off.note, 0};
            Place(off.ticks, m, 3);
            // The last entry fills the gap and i stays, so the moved entry is examined next. This
            // loses the order of the list, which the sort below makes up for.
            m_noteOffs[i] = m_noteOffs[--m_noteOffCount];
        } else {
            ++i;
        }
    }
    // In time order (an insertion sort: a block holds few, and it allocates nothing); at one
    // offset a note-off goes first, so that a repeated note starts again.
    auto before = [](const Timed& a, const Timed& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) != 0x80;
    };
    for (size_t i = 1; i < m_pendingCount; ++i) {
        const Timed t = m_pending[i];
        size_t j = i;
        // Moves only past entries that must come strictly later, so equal ones keep their order
        // and a bank select stays ahead of its program change.
        for (; j > 0 && before(t, m_pending[j - 1]); --j) m_pending[j] = m_pending[j - 1];
        m_pending[j] = t;
    }
    ULONG done = 0;
    for (size_t i = 0; i < m_pendingCount; ++i) {
        const Timed& t = m_pending[i];
        // Audio is rendered up to the message before it is applied. With messages at frames 0, 200
        // and 200 of 512, one is applied, 200 frames are rendered, two are applied, and the last
        // 312 frames follow the loop.
        if (t.offset > done) {
            m_synth->Render(left + done, right + done, t.offset - done);
            done = t.offset;
        }
        Apply(t.bytes, t.size);
    }
    if (frames > done) m_synth->Render(left + done, right + done, frames - done);
    return S_OK;
}

STDMETHODIMP CBuiltInSynthFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CBuiltInSynthFactory::Release() {
    // Kept in a local because the member is gone once the object is deleted.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

STDMETHODIMP CBuiltInSynthFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // A failure leaves its reason in m_error, where LastError can fetch it.
    CBuiltInSynth* synth = CBuiltInSynth::Create(m_banks, m_sampleRate, &m_error);
    if (!synth) return E_FAIL;
    const HRESULT hr = synth->QueryInterface(riid, object);
    // Drops the reference from Create. After a successful query the caller's reference keeps the
    // synth alive; after a failed one this destroys it.
    synth->Release();
    return hr;
}
