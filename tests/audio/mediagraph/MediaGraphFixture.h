// What the media-graph tests share: an engine file system and file references in a temporary
// project folder, the WAV renderers over the same file services, a namer that makes file names
// from a base name, a test source filter that offers one wave format and delivers frames the
// test hands it (or silence without end, from a thread of its own), and numpy comparisons of
// wave files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/files/export/ExportRendererFactory.h"
#include "audio/files/export/WavFileRenderer.h"
#include "audio/mediagraph/AudioFileRenderer.h"
#include "audio/mediagraph/DecodedImport.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/support/RunTool.h"

namespace mediagraphtest {

using filereftest::N;
using filereftest::W;

// Gives the tests a source they drive by hand, a folder to write into and a way to measure the
// result. SetUp writes the script below to disk and points the import services at members of the
// fixture. Data pushed into the test source is cut into blocks, copied into buffers of the pin's
// allocator and delivered to the connected pin. The finished files then go through Compare, which
// runs the script and returns its one line of output as words.
inline const char* kCompareScript = R"PY(
import struct, sys
import numpy as np
def read(p):
    d = open(p, 'rb').read()
    at, fmt, raw = 12, None, None
    while at + 8 <= len(d):
        cid, size = d[at:at + 4], struct.unpack('<I', d[at + 4:at + 8])[0]
        body = d[at + 8:at + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            raw = body
        at += 8 + size + (size & 1)
    ch, sw = fmt[1], fmt[5] // 8
    raw = raw[:len(raw) // (ch * sw) * ch * sw]
    if sw == 3:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
        scale = float(1 << 23)
    else:
        v = np.frombuffer(raw, dtype='<i2').astype(np.int32)
        scale = 32768.0
    return v.reshape(-1, ch), scale, raw
mode, ref, got = sys.argv[1], sys.argv[2], sys.argv[3]
a, sa, ra = read(ref)
b, sb, rb = read(got)
if mode == 'raw':
    print('same' if ra == rb else 'differ', a.shape[0], b.shape[0])
elif mode == 'lsb':
    k = int(sys.argv[4])
    x, y = a[:, k], b[:, 0]
    n = min(len(x), len(y))
    print(len(x), len(y), int(np.max(np.abs(x[:n] - y[:n]))) if n else -1)
else:
    k = int(sys.argv[4])
    x, y = a[:, k] / sa, b[:, 0 if b.shape[1] == 1 else k] / sb
    n = 1 << int(np.ceil(np.log2(len(x) + len(y))))
    c = np.fft.irfft(np.fft.rfft(y, n) * np.conj(np.fft.rfft(x, n)), n)
    lags = np.concatenate([np.arange(0, 4000), np.arange(n - 4000, n)])
    best = lags[np.argmax(c[lags])]
    lag = best if best < n // 2 else best - n
    if lag >= 0:
        y2, x2 = y[lag:], x
    else:
        y2, x2 = y, x[-lag:]
    m = min(len(x2), len(y2))
    r = np.corrcoef(x2[:m], y2[:m])[0, 1]
    print(len(x), len(y), int(lag), '%.5f' % r)
)PY";

// The result of the numpy comparison, split into words.
inline std::vector<std::string> Compare(const std::string& script, const std::string& mode, const std::string& ref,
                                        const std::string& got, int channel = 0) {
    // Mode raw prints same or differ and both frame counts. Mode lsb sets the chosen channel of
    // ref against the first channel of got and ends with the largest difference in sample steps,
    // or -1 with nothing to compare. Any other mode finds the delay by cross-correlation within
    // about 4000 frames either way, positive when got is late, and prints it with the correlation.
    // Error output is merged in, so a script failure shows up as unexpected words.
    const std::string line = talvotest::ToolFirstLine("/usr/bin/python3 '" + script + "' " + mode + " '" + ref +
                                                      "' '" + got + "' " + std::to_string(channel) + " 2>&1");
    std::vector<std::string> words;
    size_t at = 0;
    // The line "same 22050 22050" gives three words; an empty line gives none, which the callers'
    // size check catches.
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // Needed before the step below: npos + 1 wraps to 0 and the loop would start over without
        // end.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return words;
}

// One counter serves all bases, so no name comes twice from one namer: "beat" and then "kick" give
// "beat 1.wav" and "kick 2.wav". The bases are kept in the order they were asked for.
struct Namer final : IAudFileNamer {
    std::string folder;
    int made = 0;
    std::vector<std::u16string> bases;
    BOOL MakeAudioFileName(const std::u16string& base, std::u16string* path) override {
        bases.push_back(base);
        *path = W(folder + "/" + Utf16ToUtf8(base) + " " + std::to_string(++made) + ".wav");
        return TRUE;
    }
};

// With cancelAt at 3, reports 1 and 2 return TRUE, the third returns FALSE and later ones TRUE
// again. The count starts at 1, so -1 is never met.
struct ScriptedProgress final : IDecodedImportProgress {
    std::atomic<int> reports{0};
    int cancelAt = -1;  // the report that answers cancel (1-based); -1 never
    BOOL keep = FALSE;
    BOOL Report(LONG, LONG) override { return ++reports != cancelAt; }
    BOOL KeepOnCancel() override { return keep; }
};

class CTestSource;

// Offers one format and accepts no other, so a connection either carries exactly the test's format
// or fails. The pin owns its copy of the format block from construction to destruction.
class CTestSourcePin final : public CBaseOutputPin {
public:
    CTestSourcePin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, const WAVEFORMATEX& format)
        : CBaseOutputPin("test source pin", filter, lock, hr, u"Out") {
        SetWaveMediaType(&m_type, &format);
    }
    ~CTestSourcePin() override { FreeMediaType(m_type); }
    // Compares the format block byte for byte, sizes first so that memcmp stays within both. A
    // null type or any difference gives S_FALSE.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type && type->cbFormat == m_type.cbFormat &&
                       std::memcmp(type->pbFormat, m_type.pbFormat, m_type.cbFormat) == 0
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(type, &m_type);
    }
    // Two buffers of 1024 frames, whatever the other side asked for; six float channels make that
    // 24576 bytes each. Push fills blocks of the same size, so both places must change together.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES want{2, 1024 * LONG(BlockAlign()), 1, 0}, actual{};
        return allocator->SetProperties(&want, &actual);
    }
    DWORD BlockAlign() const { return reinterpret_cast<const WAVEFORMATEX*>(m_type.pbFormat)->nBlockAlign; }

private:
    AM_MEDIA_TYPE m_type{};
};

// endless: from Run on, blocks of silence until Stop.
class CTestSource final : public CBaseFilter {
public:
    // The format may be the head of a WAVEFORMATEXTENSIBLE, as the tests pass it. When cbSize is
    // 22, the bytes behind it must therefore really be there.
    CTestSource(const WAVEFORMATEX& format, bool endless)
        : CBaseFilter("test source", nullptr, &m_cs, GUID_NULL), m_pin(this, &m_cs, &m_hr, format),
          m_endless(endless) {}
    // The thread uses the pin and the quit flag, so it is joined before any member goes away.
    // Destroying a std::thread that is still joinable would end the program.
    ~CTestSource() override {
        EndThread();
        DeleteCriticalSection(&m_cs);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        const HRESULT hr = CBaseFilter::Run(start);
        // The joinable test keeps a second Run from starting another thread. The quit flag is
        // cleared before the thread starts, because an earlier Stop has left it set.
        if (SUCCEEDED(hr) && m_endless && !m_thread.joinable()) {
            m_quit = false;
            m_thread = std::thread([this] {
                std::vector<BYTE> silence(1024 * m_pin.BlockAlign(), 0);
                while (!m_quit) {
                    // Only a real failure ends the loop; after S_FALSE it tries again 1 ms later.
                    // A thread that has ended this way stays joinable until EndThread.
                    if (FAILED(Push(silence))) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        return hr;
    }
    STDMETHODIMP Stop() override {
        // Joined before the base class stops, so the silence thread is no longer pushing by then.
        EndThread();
        return CBaseFilter::Stop();
    }
    // In buffers of up to 1024 frames; the first failure is returned.
    HRESULT Push(const std::vector<BYTE>& bytes) {
        const size_t block = 1024 * m_pin.BlockAlign();
        for (size_t at = 0; at < bytes.size(); at += block) {
            IMediaSample* s = nullptr;
            HRESULT hr = m_pin.GetDeliveryBuffer(&s, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* data = nullptr;
            s->GetPointer(&data);
            const size_t n = std::min(block, bytes.size() - at);
            std::memcpy(data, bytes.data() + at, n);
            // The last buffer is often short, and the receiver learns from this length where the
            // data ends.
            s->SetActualDataLength(LONG(n));
            hr = m_pin.Deliver(s);
            // Released before the result is looked at, so a failed delivery gives its buffer back
            // too. With only two buffers, a kept one would soon leave GetDeliveryBuffer waiting.
            s->Release();
            // S_FALSE stops the push as well and is handed on, so callers have to compare with
            // S_OK to know that everything was taken.
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }
    // Goes straight to the connected pin and keeps no record, which lets a test send the end
    // twice.
    HRESULT End() { return m_pin.GetConnected() ? m_pin.GetConnected()->EndOfStream() : VFW_E_NOT_CONNECTED; }
    IPin* Pin() { return &m_pin; }

private:
    // May be called repeatedly, from Stop and again from the destructor: once joined, or with no
    // thread started, it only sets the flag.
    void EndThread() {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
    }
    struct CsInit {
        explicit CsInit(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
    };
    CRITICAL_SECTION m_cs{};
    // Members are built in the order declared here. The critical section is thus initialised
    // before the pin gets its address, and m_hr is set before the pin's constructor may write to
    // it.
    CsInit m_csInit{&m_cs};
    HRESULT m_hr = S_OK;
    CTestSourcePin m_pin;
    bool m_endless;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
};

class MediaGraphTest : public filereftest::FileRefTest {
protected:
    // RendererServices runs before any member of this class exists, so it may use only what the
    // base class provides.
    MediaGraphTest() : renderers(RendererServices()) {}

    void SetUp() override {
        FileRefTest::SetUp();
        out = dir.file("project");
        std::filesystem::create_directories(out);
        doc.folder = W(out);
        namer.folder = out;
        script = dir.file("compare.py");
        // The length comes from strlen, so the terminating zero stays out of the script file.
        wavetest::WriteBytes(script, std::vector<BYTE>(kCompareScript, kCompareScript + std::strlen(kCompareScript)));
        services.renderers = &renderers;
        services.rate = 44100;
        services.names = &namer;
        services.table = table.get();
        services.document = &doc;
        services.progress = &progress;
    }
    void TearDown() override {
        // The vector owns the clips. Their segments point at file references, so they go before
        // the base class takes its part down.
        for (CAudClip* c : clips) delete c;
        clips.clear();
        FileRefTest::TearDown();
    }
    ExportRendererServices RendererServices() {
        ExportRendererServices s;
        s.files = Services();
        return s;
    }
    // The files left in the project folder, by name.
    std::vector<std::string> ProjectFiles() const {
        // The directory is listed in no fixed order, hence the sort; subfolders are not entered.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string ClipPath(size_t i) const {
        const CAudClip* c = clips.at(i);
        return c->GetSegmentFilePath(0) ? N(c->GetSegmentFilePath(0)) : std::string();
    }

    CExportRendererFactory renderers;
    Namer namer;
    ScriptedProgress progress;
    DecodedImportServices services;
    std::vector<CAudClip*> clips;
    std::string out;
    std::string script;
};

}  // namespace mediagraphtest
