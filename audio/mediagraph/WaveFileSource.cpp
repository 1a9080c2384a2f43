/*
 * Reads a wave file's sample data and delivers it unchanged, block by block, through a single
 * output pin. Open must succeed first: it parses the header, keeps the file handle and creates the
 * pin. Rewind then turns the start position into a frame number, and each DeliverNext reads from
 * that frame, stamps the sample with times and moves on. Positions are kept as frame counts and
 * converted to 100-ns units only at the edges, so rounding does not add up from block to block.
 */
#include "audio/mediagraph/WaveFileSource.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "audio/files/WaveFormat.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/win/File.h"

namespace {

// {A7B1C3E6-5D41-4F0A-9C63-2E8F1B7D4A10}
constexpr CLSID CLSID_WaveFileSource = {0xA7B1C3E6, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
constexpr DWORD kBlockFrames = 4096;

class CWavePin final : public CBaseOutputPin {
public:
    CWavePin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, const WAVEFORMATEX& format)
        : CBaseOutputPin("CWavePin", filter, lock, hr, u"Audio") {
        *hr = SetWaveMediaType(&m_type, &format);
    }
    ~CWavePin() override { FreeMediaType(m_type); }
    // Accepts a type only if its format block matches the file's byte for byte, since nothing here
    // converts samples.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type && type->cbFormat == m_type.cbFormat && type->pbFormat &&
                       std::memcmp(type->pbFormat, m_type.pbFormat, m_type.cbFormat) == 0
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0 || !type) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(type, &m_type);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        // Two buffers of one full block each: 16-bit stereo has 4-byte frames, so 4096 * 4 = 16384
        // bytes. An allocator that grants less is refused, because DeliverNext reads up to a whole
        // block without checking the buffer's size.
        const LONG bytes = LONG(kBlockFrames * BlockAlign());
        ALLOCATOR_PROPERTIES want{2, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < bytes ? E_FAIL : S_OK;
    }
    DWORD BlockAlign() const { return reinterpret_cast<const WAVEFORMATEX*>(m_type.pbFormat)->nBlockAlign; }

private:
    AM_MEDIA_TYPE m_type{};
};

// Samples straight from the file's "data" chunk, in blocks of whole frames.
class CWaveFileSource final : public CStreamingSource {
public:
    CWaveFileSource() : CStreamingSource("CWaveFileSource", CLSID_WaveFileSource) {}
    ~CWaveFileSource() override {
        // The thread must end before anything else goes: DeliverNext uses both the pin and the
        // file handle.
        EndThread();
        m_pin.reset();
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }

    HRESULT Open(LPCWSTR path) {
        WaveFileInfo info;
        HRESULT hr = ParseWaveFile(path, 0, &info);
        if (FAILED(hr)) return VFW_E_INVALID_FILE_FORMAT;
        const WAVEFORMATEX& w = info.format.Format;
        // Frames must be packed whole bytes: 24-bit stereo needs 2 * 3 = 6, and 20-bit mono rounds
        // up to 3.
        if (w.nChannels == 0 || w.nBlockAlign == 0 || w.nSamplesPerSec == 0 ||
            w.nBlockAlign != w.nChannels * ((w.wBitsPerSample + 7) / 8))
            return VFW_E_UNSUPPORTED_STREAM;
        m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) return VFW_E_NOT_FOUND;
        m_format = info.format;
        m_dataOffset = info.dataOffset;
        // The division drops an incomplete last frame: 1003 data bytes with 4-byte frames give 250
        // frames.
        m_frames = info.dataSize / w.nBlockAlign;
        hr = S_OK;
        m_pin = std::make_unique<CWavePin>(this, &m_cs, &hr, m_format.Format);
        return hr;
    }

    int GetPinCount() override { return m_pin ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }

protected:
    // S_FALSE means nothing is left to deliver. The last block may be short: 10000 frames go out
    // as 4096, 4096 and 1808.
    HRESULT DeliverNext() override {
        const DWORD rate = m_format.Format.nSamplesPerSec;
        DWORD last = m_frames;
        // A negative stop position means no limit; one past the end is cut to the file's frame
        // count.
        if (StopPosition() >= 0) last = DWORD(std::min<LONGLONG>(m_frames, FrameAt(StopPosition())));
        if (m_next >= last) return S_FALSE;
        if (!m_pin->IsConnected()) return S_FALSE;
        const DWORD frames = std::min(kBlockFrames, last - m_next);
        const DWORD align = m_format.Format.nBlockAlign;
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LARGE_INTEGER at{};
        // Widened before multiplying, so the byte offset cannot overflow 32 bits in a large file.
        at.QuadPart = LONGLONG(m_dataOffset) + LONGLONG(m_next) * align;
        DWORD got = 0;
        if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !ReadFile(m_file, data, frames * align, &got, nullptr) ||
            got != frames * align) {
            sample->Release();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        sample->SetActualDataLength(LONG(got));
        // Both times come from absolute frame numbers, so each block ends exactly where the next
        // one starts: at 44100 Hz frame 4096 is 928798 in both.
        REFERENCE_TIME start = LONGLONG(m_next) * 10000000 / rate;
        REFERENCE_TIME end = LONGLONG(m_next + frames) * 10000000 / rate;
        sample->SetTime(&start, &end);
        hr = m_pin->Deliver(sample);
        sample->Release();
        if (FAILED(hr)) return hr;
        m_next += frames;
        AdvancePosition(end);
        return S_OK;
    }
    // A start past the end leaves m_next at m_frames, and the first DeliverNext then returns
    // S_FALSE.
    void Rewind() override { m_next = DWORD(std::min<LONGLONG>(m_frames, FrameAt(StartPosition()))); }
    HRESULT CanStartAt(LONGLONG) override { return S_OK; }  // a start past the end gives nothing
    HRESULT Duration(LONGLONG* duration) override {
        *duration = LONGLONG(m_frames) * 10000000 / m_format.Format.nSamplesPerSec;
        return S_OK;
    }

private:
    // The frame nearest a time: positions made from frame counts come back to the same frame.
    LONGLONG FrameAt(LONGLONG time) const {
        const LONGLONG rate = m_format.Format.nSamplesPerSec;
        // Whole seconds are split off to keep the product small, and adding half a unit rounds to
        // nearest. At 44100 Hz frame 1 has time 226; 226 * 44100 = 9966600 would truncate to 0,
        // but with 5000000 added it gives 1 again.
        return (time / 10000000) * rate + ((time % 10000000) * rate + 5000000) / 10000000;
    }

    HANDLE m_file = INVALID_HANDLE_VALUE;
    WAVEFORMATEXTENSIBLE m_format{};
    DWORD m_dataOffset = 0;
    DWORD m_frames = 0;
    DWORD m_next = 0;
    std::unique_ptr<CWavePin> m_pin;
};

}  // namespace

HRESULT CreateWaveFileSource(LPCWSTR path, IBaseFilter** filter) {
    return CreateOpenedSource<CWaveFileSource>(path, filter);
}

HRESULT RegisterWaveFileSource() {
    HRESULT hr = RegisterSourceFilter(u"wav", &CreateWaveFileSource);
    if (SUCCEEDED(hr)) hr = RegisterSourceFilter(u"wave", &CreateWaveFileSource);
    return hr;
}
