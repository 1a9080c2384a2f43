#include "audio/graph/synth/SynthOutputs.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"
#include "midiplugins/synth/SynthRack.h"

namespace {

IMemAllocator* AsAllocator(CAudMemAllocator* a) { return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(a)); }

}  // namespace

CSynthOutputs::CSynthOutputs() = default;

CSynthOutputs::~CSynthOutputs() {
    if (m_silence) AsAllocator(m_silence)->Release();
}

HRESULT CSynthOutputs::Init() {
    if (m_silence) return S_OK;
    HRESULT hr = CAudMemAllocator::Create(u"SynthOutputs.Silence", &m_silence);
    if (FAILED(hr)) return hr;
    // One sample is in a node at a time; a piece of a buffer takes at most the largest buffer.
    ALLOCATOR_PROPERTIES wanted{4, LONG(kMaxFrames * 2 * sizeof(double)), 1, 0}, actual{};
    hr = AsAllocator(m_silence)->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr)) hr = AsAllocator(m_silence)->Commit();
    if (FAILED(hr)) {
        AsAllocator(m_silence)->Release();
        m_silence = nullptr;
    }
    return hr;
}

void CSynthOutputs::SetRack(CSynthRack* rack) {
    m_rack.store(rack, std::memory_order_seq_cst);
    // A read that began before the change may still hold the rack before it: waited for here,
    // on the interface thread (a read is one render).
    while (m_readers.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

void CSynthOutputs::ReleaseRack(CSynthRack* rack) {
    if (rack && m_rack.load(std::memory_order_acquire) == rack) SetRack(nullptr);
}

bool CSynthOutputs::Enter(CSynthRack* rack) {
    for (;;) {
        if (rack->TryLockForRender()) {
            m_holding.store(true, std::memory_order_release);
            return true;
        }
        // Only another streaming thread's read is waited for, and that is one render; the
        // interface thread is never waited for.
        if (!m_holding.load(std::memory_order_acquire)) return false;
        std::this_thread::yield();
    }
}

void CSynthOutputs::Leave(CSynthRack* rack) {
    m_holding.store(false, std::memory_order_release);
    rack->UnlockForRender();
}

HRESULT CSynthOutputs::Push(CDxFilterCapsule* node, LONG frames) {
    IMediaSample* sample = nullptr;
    HRESULT hr = AsAllocator(m_silence)->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    DWORD channels = 2;
    node->GetInputStreamChannels(0, &channels);
    const LONG length = LONG(frames * channels * MixSampleBytes());
    BYTE* data = nullptr;
    if (length > sample->GetSize() || FAILED(sample->GetPointer(&data)) || !data) {
        sample->Release();
        return E_FAIL;
    }
    std::memset(data, 0, size_t(length));
    sample->SetActualDataLength(length);
    sample->SetTime(nullptr, nullptr);
    sample->SetDiscontinuity(FALSE);
    hr = node->ProcessInput(0, sample);
    sample->Release();
    return hr;
}

LONG CSynthOutputs::ReadInput(LONG input, LONG frames, float* out) {
    if (input > -2 || frames <= 0 || frames > kMaxFrames || !out || !m_silence) return 0;
    struct Reader {
        explicit Reader(std::atomic<LONG>& count) : n(count) { n.fetch_add(1, std::memory_order_seq_cst); }
        ~Reader() { n.fetch_sub(1, std::memory_order_seq_cst); }
        std::atomic<LONG>& n;
    } reading(m_readers);
    CSynthRack* rack = m_rack.load(std::memory_order_seq_cst);
    if (!rack || !Enter(rack)) return 0;
    CDxFilterCapsule* node = nullptr;
    int ordinal = 0;
    if (!rack->FindPlayingOutput(int(input), &node, &ordinal)) {
        Leave(rack);
        return 0;
    }

    // An output after the first may find its frames rendered by the read of an earlier one.
    IMediaSample* sample = nullptr;
    if (ordinal > 0 && node->ProcessOutput(ordinal, &sample) == S_OK && sample &&
        sample->GetActualDataLength() <= 0) {
        sample->Release();
        sample = nullptr;
    }
    if (!sample && SUCCEEDED(Push(node, frames))) {
        if (node->ProcessOutput(ordinal, &sample) != S_OK) sample = nullptr;
    }
    LONG channels = 0;
    if (sample) {
        DWORD c = 2;
        node->GetOutputStreamChannels(ordinal, &c);
        BYTE* data = nullptr;
        if ((c == 1 || c == 2) && SUCCEEDED(sample->GetPointer(&data)) && data) {
            channels = LONG(c);
            const LONG have = std::min<LONG>(frames, sample->GetActualDataLength() / LONG(c * MixSampleBytes()));
            const LONG values = have * channels;
            if (MixSampleBits() == 64) {
                const auto* d = reinterpret_cast<const double*>(data);
                for (LONG i = 0; i < values; ++i) out[i] = float(d[i]);
            } else {
                std::memcpy(out, data, size_t(values) * sizeof(float));
            }
            std::fill(out + values, out + frames * channels, 0.0f);
        }
        sample->Release();
    }
    Leave(rack);
    return channels;
}
