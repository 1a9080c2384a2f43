/*
 * Runs a clip's frames through the clip's own plug-in chain, in place in the caller's buffer.
 * Prepare stops the chain's node, sets rate, width and block size, runs it again and then
 * publishes the width it is ready for. Process compares its request with that mark, cuts the
 * buffer into blocks and gives each to RunBlock, which copies it into the bin's one sample, sends
 * it through the node and copies the answer back. Changing the rate or the input width clears the
 * mark, so Process refuses until the next Prepare. All blocks share the one sample, so only one
 * thread may be in Process at a time.
 */
#include "audio/fx/ClipEffectsBin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "platform/dshow/MediaSample.h"

namespace {

// The widest chain a clip bin runs (a surround plug-in may widen the buffer in place).
constexpr LONG kMaxChainChannels = 8;

}  // namespace

// The buffer the stream's frames go into the chain in: memory of the bin's own, made once, never
// handed back to an allocator.
class CClipFxBin::Sample final : public IMediaSample {
public:
    explicit Sample(size_t bytes) : m_data(bytes) {}
    BYTE* Data() { return m_data.data(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The bin owns it: the counts only keep the chain's holds honest.
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    // Stays at 1 and deletes nothing: the bin's m_sample frees the object.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(m_refs > 1 ? --m_refs : 1); }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = m_data.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return LONG(m_data.size()); }
    // RunBlock stamps no times, so a plug-in is told that none are set unless something in the
    // chain has called SetTime.
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (!m_timed) return VFW_E_SAMPLE_TIME_NOT_SET;
        if (start) *start = m_start;
        if (end) *end = m_end;
        return S_OK;
    }
    // A null start takes the times away again; a start without an end gives a span of no length.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        m_timed = start != nullptr;
        m_start = start ? *start : 0;
        m_end = end ? *end : m_start;
        return S_OK;
    }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_length; }
    // Refuses a length beyond the memory, which bounds a plug-in that widens the block in place:
    // 1024 frames of eight 64-bit channels fill it exactly.
    STDMETHODIMP SetActualDataLength(LONG length) override {
        if (length < 0 || size_t(length) > m_data.size()) return E_INVALIDARG;
        m_length = length;
        return S_OK;
    }
    // S_FALSE with a null type is the DirectShow answer for a format that has not changed since
    // the last sample.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
        if (type) *type = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return m_discontinuity ? S_OK : S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override {
        m_discontinuity = discontinuity;
        return S_OK;
    }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    LONG m_refs = 1;
    std::vector<BYTE> m_data;
    LONG m_length = 0;
    BOOL m_discontinuity = FALSE;
    bool m_timed = false;
    REFERENCE_TIME m_start = 0, m_end = 0;
};

// Also catches the allocations made inside the constructor, so running out of memory gives null
// instead of an exception.
CClipFxBin* CClipFxBin::Create(const FxHostServices& services) {
    try {
        return new CClipFxBin(services);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The sample is sized once for the widest case, 1024 frames x 8 channels x 8 bytes = 65536 bytes,
// so that streaming allocates nothing for it. A block of 32-bit stereo uses 8192 of them.
CClipFxBin::CClipFxBin(const FxHostServices& services)
    : m_bin(std::make_unique<CEffectsBin>(nullptr, services)),
      m_sample(std::make_unique<Sample>(size_t(kBlockFrames) * kMaxChainChannels * sizeof(double))) {}

CClipFxBin::~CClipFxBin() {
    // What the plug-ins hold goes before they do.
    Node()->Stop();
}

CClipFxBin* CClipFxBin::From(IAudEffectsBin* bin) { return dynamic_cast<CClipFxBin*>(bin); }

// The ordering makes the writes of the other holders visible to the one that drops the last
// reference and deletes.
void CClipFxBin::Drop() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

IEditableFxChain* CClipFxBin::Chain() {
    IEditableFxChain* chain = nullptr;
    IFxChain* face = m_bin->GetFxChain();
    if (!face || FAILED(face->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&chain)))) return nullptr;
    return chain;  // the faces are the bin's own: the count means nothing
}

// There is one chain, number 0; another number gives E_INVALIDARG and a null *bin.
HRESULT CClipFxBin::GetEffectsBin(LONG which, IFxChain** bin) {
    if (!bin) return E_POINTER;
    *bin = which == 0 ? m_bin->GetFxChain() : nullptr;
    return *bin ? S_OK : E_INVALIDARG;
}

// The ready mark is cleared before the node is touched and stays cleared even if the node refuses,
// so the chain is not run at a rate it was not primed for.
HRESULT CClipFxBin::SetSampleRate(DWORD rate) {
    m_readyChannels.store(0);
    return Node()->SetSampleRate(rate);
}

HRESULT CClipFxBin::SetInputStreamChannels(LONG position, DWORD channels) {
    m_readyChannels.store(0);
    return Node()->SetInputStreamChannels(position, channels);
}

// Changes nothing: S_OK says the output already has that width, S_FALSE that it has another.
HRESULT CClipFxBin::SetOutputStreamChannels(LONG position, DWORD channels) {
    DWORD width = 0;
    HRESULT hr = Node()->GetOutputStreamChannels(position, &width);
    if (FAILED(hr)) return hr;
    return width == channels ? S_OK : S_FALSE;
}

HRESULT CClipFxBin::Prepare(DWORD rate, DWORD channels) {
    // Cleared first and set last, so a failure at any step in between leaves the chain marked as
    // not ready.
    m_readyChannels.store(0);
    if (channels < 1 || channels > 2) return EngineFail(E_INVALIDARG);
    DWORD count = 0;
    // The node's one input and one output stream are added by the first preparation; later ones
    // find them there.
    if (SUCCEEDED(Node()->GetInputStreamCount(&count)) && count == 0) {
        HRESULT hr = Node()->AddInputStream(nullptr);
        if (SUCCEEDED(hr)) hr = Node()->AddOutputStream(nullptr);
        if (FAILED(hr)) return EngineFail(hr);
    }
    HRESULT hr = Node()->Stop();
    if (SUCCEEDED(hr) && rate > 0) hr = Node()->SetSampleRate(rate);
    if (SUCCEEDED(hr)) hr = Node()->SetInputStreamChannels(0, channels);
    if (SUCCEEDED(hr)) hr = Node()->SetBufferSizeRange(1, DWORD(kBlockFrames));
    // Running from a stop primes each plug-in.
    if (SUCCEEDED(hr)) hr = Node()->Run();
    if (FAILED(hr)) return EngineFail(hr);
    // The sample width is stored before the channel count, since a count other than 0 is what lets
    // Process run.
    m_readyBits.store(LONG(MixSampleBits(m_bin->MixWidth())));
    m_readyChannels.store(LONG(channels));
    return S_OK;
}

HRESULT CClipFxBin::SetRenderBypass(BOOL bypassed) {
    m_renderBypassed.store(bypassed ? TRUE : FALSE);
    return S_OK;
}

HRESULT CClipFxBin::GetRenderFilter(IUnknown** filter) {
    if (filter) *filter = nullptr;
    return E_NOTIMPL;
}

HRESULT CClipFxBin::PrepareRenderFilter() { return E_NOTIMPL; }

HRESULT CClipFxBin::EnableAux(BOOL enable) { return enable ? E_NOTIMPL : S_OK; }

// Runs one block of at most kBlockFrames frames. False means the node failed and data still holds
// this block's input.
template <class T>
bool CClipFxBin::RunBlock(T* data, LONG frames, LONG channels) {
    const LONG bytes = frames * channels * LONG(sizeof(T));
    Sample& in = *m_sample;
    std::memcpy(in.Data(), data, size_t(bytes));
    in.SetActualDataLength(bytes);
    in.SetDiscontinuity(FALSE);
    IAudioProcessor* node = Node();
    if (FAILED(node->ProcessInput(0, &in))) return false;
    IMediaSample* out = nullptr;
    const HRESULT hr = node->ProcessOutput(0, &out);
    if (FAILED(hr)) return false;
    if (hr != S_OK || !out) {
        // Nothing came out yet (a plug-in that holds frames back): silence in its place.
        std::memset(data, 0, size_t(bytes));
        return true;
    }
    BYTE* p = nullptr;
    // The answer is held to the block's size. Of a stereo 32-bit block of 8192 bytes, an answer of
    // 8000 bytes leaves the last 192 as silence, and a longer answer is cut.
    const LONG length = std::clamp<LONG>(out->GetActualDataLength(), 0, bytes);
    if (FAILED(out->GetPointer(&p)) || !p) {
        out->Release();
        return false;
    }
    std::memmove(data, p, size_t(length));
    if (length < bytes) std::memset(reinterpret_cast<BYTE*>(data) + length, 0, size_t(bytes - length));
    out->Release();
    return true;
}

BOOL CClipFxBin::Process(void* data, LONG frames, LONG channels, LONG mixBits) {
    // An empty request counts as done, before the width is looked at.
    if (!data || frames <= 0) return TRUE;
    if (channels != m_readyChannels.load(std::memory_order_relaxed) ||
        mixBits != m_readyBits.load(std::memory_order_relaxed))
        return FALSE;
    // For example, 2500 frames go through as 1024, 1024 and 452.
    for (LONG at = 0; at < frames; at += kBlockFrames) {
        const LONG n = std::min(kBlockFrames, frames - at);
        const bool ran = mixBits == 64 ? RunBlock(static_cast<double*>(data) + size_t(at) * size_t(channels), n, channels)
                                       : RunBlock(static_cast<float*>(data) + size_t(at) * size_t(channels), n, channels);
        if (!ran) return FALSE;
    }
    return TRUE;
}
