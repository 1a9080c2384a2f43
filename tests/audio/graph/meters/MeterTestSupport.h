// Stand-ins for the meters' tests: a sample-counter reference clock, media samples over caller
// buffers (optionally carrying deferred silence), and sox helpers.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "platform/dshow/ReferenceClock.h"
#include "tests/support/RunTool.h"

namespace metertest {

// Time stands still until a test sets it, so what a meter reads does not depend on how fast the
// test runs. Release only counts down and never deletes, so a clock can be a local or a member,
// but it has to outlive whatever still holds a pointer to it.
class CounterClock : public IReferenceClock {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = m_now.load();
        return S_OK;
    }
    // Timed notifications are refused, not faked: code that asks for one gets E_NOTIMPL at once
    // and no event is ever signalled.
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    // Sample counter: the time of so many samples at the rate.
    void SetSamples(LONGLONG samples, LONG rate) { m_now.store(samples * 10000000 / rate); }
    void Set(REFERENCE_TIME t) { m_now.store(t); }
    ULONG Refs() const { return m_refs.load(); }

private:
    // In 100 ns units: SetSamples(320, 8000) stores 400000, which is 40 ms. The division
    // truncates, so one sample at 44100 stores 226.
    std::atomic<REFERENCE_TIME> m_now{0};
    // Starts at 1 for the owner, so Refs() is back at 1 once users have released all they took.
    std::atomic<ULONG> m_refs{1};
};

// A sample over a caller's buffer; lives on the stack, so references are only counted.
class BufferSample : public IMediaSample, public IDeferZeroFill {
public:
    // The buffer is borrowed, not copied, and has to stay valid as long as the sample is used.
    BufferSample(void* data, LONG bytes, REFERENCE_TIME start) : m_data(static_cast<BYTE*>(data)), m_bytes(bytes), m_start(start) {}
    void SetDeferred(bool on) { m_deferred = on; }

    // The casts matter: the two bases sit at different addresses in the object, and a plain cast
    // to IUnknown would be ambiguous. IUnknown is answered with the IMediaSample face each time,
    // as COM identity asks.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMediaSample) *object = static_cast<IMediaSample*>(this);
        else if (riid == IID_IDeferZeroFill) *object = static_cast<IDeferZeroFill*>(this);
        else return E_NOINTERFACE;
        ++m_refs;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    // Hands out the buffer as it is, even while a zero fill is pending: nothing is cleared here
    // and the pending flag stays set.
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        ++m_pointerTaken;
        *buffer = m_data;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return m_bytes; }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (!start || !end) return E_POINTER;
        *start = m_start;
        *end = m_start;
        // A success code that says only the start is valid, so a caller has to work out the
        // duration from the data length and the format.
        return VFW_S_NO_STOP_TIME;
    }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_bytes; }
    STDMETHODIMP SetActualDataLength(LONG length) override {
        m_bytes = length;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) IsZeroFillPending() override { return m_deferred ? TRUE : FALSE; }
    STDMETHODIMP_(void) SetZeroFillPending(BOOL pending) override { m_deferred = pending != FALSE; }
    // Taking the pointer this way ends the pending state, as the caller takes over the filling. It
    // does not count in PointerTaken(), and a null argument leaves the flag alone.
    STDMETHODIMP GetPointerNoFill(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        m_deferred = false;
        *buffer = m_data;
        return S_OK;
    }

    // Counts GetPointer calls only, so 0 after metering shows that pending silence was handled
    // without that call.
    int PointerTaken() const { return m_pointerTaken; }

private:
    BYTE* m_data;
    // Serves as both capacity and actual length: SetActualDataLength changes what GetSize reports
    // too.
    LONG m_bytes;
    REFERENCE_TIME m_start;
    bool m_deferred = false;
    int m_pointerTaken = 0;
    std::atomic<ULONG> m_refs{1};
};

// Derives the dependent fields: stereo 32-bit at 8000 Hz gives a block of 8 bytes and 64000 bytes
// a second. The fields not set here, cbSize among them, stay zero.
inline WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

inline bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// The redirection is needed because sox prints its stats on stderr, not on stdout.
inline std::string Run(const std::string& command) { return talvotest::ToolOutput(command + " 2>&1"); }

// A file that cannot be opened gives an empty vector and no error, so callers check the size.
inline std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The values of one row of `sox ... stats` ("Pk lev dB", "Max level", ...): overall first, then
// one per channel (a mono file has only the one column).
inline std::vector<double> StatsRow(const std::string& stats, const std::string& label) {
    std::istringstream lines(stats);
    std::string line;
    std::vector<double> values;
    while (std::getline(lines, line)) {
        // Only position 0 is tried, so this is a prefix test; a label further along a line does
        // not match.
        if (line.rfind(label, 0) != 0) continue;
        std::istringstream fields(line.substr(label.size()));
        std::string token;
        while (fields >> token) values.push_back(std::strtod(token.c_str(), nullptr));
        break;
    }
    // Empty when no line starts with the label, so check the size before indexing. A stereo file
    // gives three values, and channel c is at c + 1.
    return values;
}

}  // namespace metertest

namespace metertest {

// A head sample carrying channel pair 0 with further pairs chained behind it.
class ChainSample : public BufferSample, public IPolyMediaSample {
public:
    // The chained samples are borrowed: no reference is taken on them here, and they have to
    // outlive this one.
    ChainSample(void* data, LONG bytes, REFERENCE_TIME start, std::vector<BufferSample*> chain)
        : BufferSample(data, bytes, start), m_chain(std::move(chain)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object && riid == IID_IPolyMediaSample) {
            *object = static_cast<IPolyMediaSample*>(this);
            BufferSample::AddRef();
            return S_OK;
        }
        return BufferSample::QueryInterface(riid, object);
    }
    // Both faces share the one count in BufferSample, so a reference taken through one interface
    // can be given back through the other.
    STDMETHODIMP_(ULONG) AddRef() override { return BufferSample::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BufferSample::Release(); }
    // Works in two calls: a null array asks for the number, then the array is filled up to the
    // capacity passed in *count. With three chained samples and a capacity of 2, two are written
    // and *count stays 2, still with S_OK. The head sample is not part of the list, and each
    // pointer handed out carries a reference the caller releases.
    STDMETHODIMP GetChain(IMediaSample** samples, ULONG* count) override {
        if (!count) return E_POINTER;
        ULONG n = static_cast<ULONG>(m_chain.size());
        if (!samples) {
            *count = n;
            return S_OK;
        }
        n = std::min(n, *count);
        for (ULONG i = 0; i < n; ++i) {
            samples[i] = m_chain[i];
            m_chain[i]->AddRef();
        }
        *count = n;
        return S_OK;
    }
    STDMETHODIMP AppendToChain(IMediaSample*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChain(IMediaSample**, ULONG) override { return E_NOTIMPL; }

private:
    std::vector<BufferSample*> m_chain;
};

}  // namespace metertest
