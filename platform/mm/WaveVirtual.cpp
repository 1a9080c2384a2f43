// The virtual wave devices: outputs that write what they play into a WAV file, inputs that
// record from one.
#include "platform/mm/WaveVirtual.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mm/WaveBackend.h"
#include "platform/win/NativePath.h"

namespace talvo::mm {
namespace {

class CapturePort;

void Put16(std::FILE* f, WORD v) {
    BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void Put32(std::FILE* f, DWORD v) {
    BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

DWORD Get32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Get16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// Writes the format block as a "fmt " chunk body, field by field.
void PutFormat(std::FILE* f, const BYTE* fmt, size_t size) {
    Put16(f, Get16(fmt));
    Put16(f, Get16(fmt + 2));
    Put32(f, Get32(fmt + 4));
    Put32(f, Get32(fmt + 8));
    Put16(f, Get16(fmt + 12));
    Put16(f, Get16(fmt + 14));
    if (size > 16) std::fwrite(fmt + 16, 1, size - 16, f);
}

// The open format as its little-endian bytes (16 for PCM, 18 + cbSize otherwise).
std::vector<BYTE> FormatBytes(const WAVEFORMATEX* f) {
    std::vector<BYTE> out(WAVEFORMATEX_WIRE_SIZE);
    WaveFormatToBytes(*f, out.data());
    if (f->wFormatTag == WAVE_FORMAT_PCM) {
        out.resize(16);
    } else if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        BYTE ext[22];
        ext[0] = BYTE(x->Samples.wValidBitsPerSample);
        ext[1] = BYTE(x->Samples.wValidBitsPerSample >> 8);
        for (int i = 0; i < 4; ++i) ext[2 + i] = BYTE(x->dwChannelMask >> (8 * i));
        const GUID& g = x->SubFormat;
        for (int i = 0; i < 4; ++i) ext[6 + i] = BYTE(g.Data1 >> (8 * i));
        ext[10] = BYTE(g.Data2);
        ext[11] = BYTE(g.Data2 >> 8);
        ext[12] = BYTE(g.Data3);
        ext[13] = BYTE(g.Data3 >> 8);
        std::memcpy(ext + 14, g.Data4, 8);
        out.resize(18);
        out[16] = 22;
        out[17] = 0;
        out.insert(out.end(), ext, ext + 22);
    }
    return out;
}

// A sample format as the capture mixes it.
struct SampleShape {
    WORD channels = 2;
    WORD bytes = 2;  // of one sample (the container)
    bool isFloat = false;
    DWORD rate = 44100;
    WORD block() const { return WORD(channels * bytes); }
    bool operator==(const SampleShape& o) const {
        return channels == o.channels && bytes == o.bytes && isFloat == o.isFloat && rate == o.rate;
    }
};

SampleShape ShapeOf(const WAVEFORMATEX* f) {
    SampleShape s;
    s.channels = std::max<WORD>(1, f->nChannels);
    s.bytes = WORD(std::max<WORD>(1, f->nBlockAlign / s.channels));
    s.isFloat = WaveFormatEncoding(f) == WAVE_FORMAT_IEEE_FLOAT;
    s.rate = std::max<DWORD>(1, f->nSamplesPerSec);
    return s;
}

double Decode(const BYTE* p, const SampleShape& s) {
    if (s.isFloat) {
        if (s.bytes == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (s.bytes == 1) return (int(p[0]) - 128) / 128.0;
    int64_t v = 0;
    for (int i = s.bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    const int bits = 8 * s.bytes;
    if (v & (int64_t(1) << (bits - 1))) v -= int64_t(1) << bits;  // sign
    return double(v) / double(int64_t(1) << (bits - 1));
}

// The sum clips at full scale as a card's mixer does (integer formats).
void Encode(double x, BYTE* p, const SampleShape& s) {
    if (s.isFloat) {
        if (s.bytes == 8) {
            std::memcpy(p, &x, 8);
        } else {
            const float v = float(x);
            std::memcpy(p, &v, 4);
        }
        return;
    }
    const int bits = 8 * s.bytes;
    const double full = double(int64_t(1) << (bits - 1));
    double scaled = std::nearbyint(x * full);
    scaled = std::min(full - 1, std::max(-full, scaled));
    if (s.bytes == 1) {
        p[0] = BYTE(int(scaled) + 128);
        return;
    }
    uint64_t v = uint64_t(int64_t(scaled));
    for (int i = 0; i < s.bytes; ++i) p[i] = BYTE(v >> (8 * i));
}

// One capture file of an output device, as a card puts it out: the opens of the device playing
// at once are summed, each at its place on the device's clock. The clock stands while no open
// plays, so one open alone captures exactly the bytes it queued. The file starts with the open
// that finds no other playing into it and ends with the last close; its header gives the sizes
// after every write, so it is a valid file whenever it is read.
class Capture {
public:
    Capture(std::FILE* file, std::vector<BYTE> fmt, SampleShape shape, double clockRate)
        : m_file(file), m_fmt(std::move(fmt)), m_shape(shape), m_clockRate(clockRate > 0 ? clockRate : 1.0) {
        std::fwrite("RIFF", 1, 4, m_file);
        Put32(m_file, 0);
        std::fwrite("WAVEfmt ", 1, 8, m_file);
        Put32(m_file, DWORD(m_fmt.size()));
        PutFormat(m_file, m_fmt.data(), m_fmt.size());
        std::fwrite("data", 1, 4, m_file);
        Put32(m_file, 0);
        WriteSizes(false);
    }

    std::mutex lock;
    std::vector<CapturePort*> opens;

    // With 'lock' held: frames of the capture's own format per ms of the tick clock.
    double FramesPerMs() const { return double(m_shape.rate) * m_clockRate / 1000.0; }
    const SampleShape& Shape() const { return m_shape; }
    uint64_t Frames() const { return m_bytes / m_shape.block(); }

    // With 'lock' held: adds 'frames' frames of 'from' (shape 'shape') at capture frame 'pos'.
    void Mix(const BYTE* from, size_t frames, const SampleShape& shape, double pos);
    // With 'lock' held: the bytes past the last whole frame of an open alone at the end.
    void AppendTail(const BYTE* from, size_t bytes, uint64_t atFrame) {
        if (!bytes || atFrame != Frames() || m_bytes % m_shape.block()) return;
        std::fseek(m_file, long(DataStart() + m_bytes), SEEK_SET);
        std::fwrite(from, 1, bytes, m_file);
        m_bytes += bytes;
        WriteSizes(false);
    }
    // With 'lock' held, at the last close.
    void Close() {
        if (!m_file) return;
        WriteSizes(true);
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    size_t DataStart() const { return 12 + 8 + m_fmt.size() + 8; }

    void WriteSizes(bool last) {
        if (!m_file) return;
        const DWORD dataSize = DWORD(std::min<ULONGLONG>(m_bytes, 0xFFFFFFF0u));
        if (last && (m_bytes & 1)) {
            std::fseek(m_file, long(DataStart() + m_bytes), SEEK_SET);
            std::fputc(0, m_file);
        }
        std::fseek(m_file, 4, SEEK_SET);
        Put32(m_file, DWORD(4 + 8 + m_fmt.size() + 8 + dataSize + (m_bytes & 1)));
        std::fseek(m_file, long(12 + 8 + m_fmt.size() + 4), SEEK_SET);
        Put32(m_file, dataSize);
        std::fflush(m_file);
    }

    std::FILE* m_file;
    std::vector<BYTE> m_fmt;
    SampleShape m_shape;
    double m_clockRate;
    uint64_t m_bytes = 0;
    std::vector<double> m_sum;  // scratch, kept to spare the device's thread allocations
    std::vector<BYTE> m_io;
};

void Capture::Mix(const BYTE* from, size_t frames, const SampleShape& shape, double pos) {
    if (!m_file || !frames) return;
    const SampleShape& cap = m_shape;
    const double step = double(shape.rate) / double(cap.rate);  // source frames a capture frame
    const uint64_t first = uint64_t(std::max(0.0, std::ceil(pos - 1e-9)));
    const uint64_t last = uint64_t(std::max(0.0, std::ceil(pos + double(frames) / step - 1e-9)));  // one past
    if (last <= first) return;
    const size_t count = size_t(last - first);
    const WORD block = cap.block();
    m_sum.assign(count * cap.channels, 0.0);
    const uint64_t held = Frames();
    // What is there already.
    if (first < held) {
        const size_t n = size_t(std::min<uint64_t>(last, held) - first);
        m_io.resize(n * block);
        std::fseek(m_file, long(DataStart() + first * block), SEEK_SET);
        const size_t got = std::fread(m_io.data(), block, n, m_file);
        for (size_t i = 0; i < got * cap.channels; ++i) m_sum[i] = Decode(&m_io[i * cap.bytes], cap);
    }
    // The new samples, each channel to the capture's channel of its number (a mono open to every
    // channel), between two of its frames where the rates differ.
    const WORD srcBlock = shape.block();
    for (size_t i = 0; i < count; ++i) {
        const double x = (double(first + i) - pos) * step;
        size_t a = size_t(std::max(0.0, std::floor(x)));
        a = std::min(a, frames - 1);
        const size_t b = std::min(a + 1, frames - 1);
        const double w = std::min(1.0, std::max(0.0, x - double(a)));
        for (WORD c = 0; c < cap.channels; ++c) {
            const WORD sc = shape.channels == 1 ? 0 : c;
            if (sc >= shape.channels) continue;
            double v = Decode(from + a * srcBlock + sc * shape.bytes, shape);
            if (w > 0 && b != a) v += w * (Decode(from + b * srcBlock + sc * shape.bytes, shape) - v);
            m_sum[i * cap.channels + c] += v;
        }
    }
    // Silence up to where these start, then the sums.
    uint64_t at = std::min(first, held);
    m_io.resize(size_t(last - at) * block);
    std::fill(m_io.begin(), m_io.end(), BYTE(cap.bytes == 1 && !cap.isFloat ? 0x80 : 0));
    for (size_t i = 0; i < count * cap.channels; ++i) Encode(m_sum[i], &m_io[size_t(first - at) * block + i * cap.bytes], cap);
    std::fseek(m_file, long(DataStart() + at * block), SEEK_SET);
    std::fwrite(m_io.data(), 1, m_io.size(), m_file);
    m_bytes = std::max<uint64_t>(m_bytes, last * block);
    WriteSizes(false);
}

// The capture files being written, by path.
std::mutex g_captureLock;
std::map<std::string, std::shared_ptr<Capture>>& Captures() {
    static auto* m = new std::map<std::string, std::shared_ptr<Capture>>;
    return *m;
}

class CapturePort : public WavePort {
public:
    // An empty path captures nothing.
    CapturePort(const WAVEFORMATEX* f, double clockRate) : m_shape(ShapeOf(f)), m_fmt(FormatBytes(f)), m_clockRate(clockRate) {}
    ~CapturePort() override { Finish(); }

    // Joins the capture into 'path' that other opens play into, or starts it afresh; false when
    // the file cannot be made.
    bool Join(const std::string& path) {
        std::lock_guard<std::mutex> registry(g_captureLock);
        std::shared_ptr<Capture>& capture = Captures()[path];
        if (!capture) {
            std::FILE* file = std::fopen(path.c_str(), "wb+");
            if (!file) {
                Captures().erase(path);
                return false;
            }
            capture = std::make_shared<Capture>(file, m_fmt, m_shape, m_clockRate);
        }
        std::lock_guard<std::mutex> lock(capture->lock);
        capture->opens.push_back(this);
        m_capture = capture;
        m_path = path;
        return true;
    }

    void PlaysUntil(double tick) override { m_until.store(tick, std::memory_order_relaxed); }
    // The file takes what plays, whatever waits in the queue.
    void Queued(size_t) override {}
    // An output: nothing is ever recorded from it.
    void Record(BYTE* data, size_t bytes) override { std::memset(data, 0, bytes); }

    void Played(const BYTE* data, size_t bytes, double tick) override {
        if (m_capture) {
            std::lock_guard<std::mutex> lock(m_capture->lock);
            const size_t frames = bytes / m_shape.block();
            const double perMs = m_capture->FramesPerMs();
            const double ms = double(frames) * 1000.0 / (double(m_shape.rate) * m_clockRate);
            // Within a run of this open its frames follow each other; a run that starts (the
            // open new, or playing again after it ran dry, paused or stopped) finds its place on
            // the clock of an open that plays at that time, or at the end when none does.
            if (!(m_inRun && std::abs(tick - m_endTick) * perMs < 0.5)) {
                double pos = double(m_capture->Frames());
                for (CapturePort* other : m_capture->opens)
                    if (other != this && other->m_inRun && tick <= other->m_until.load(std::memory_order_relaxed)) {
                        pos = std::max(0.0, other->m_nextPos + (tick - other->m_endTick) * perMs);
                        if (other->m_shape.rate == m_capture->Shape().rate) pos = std::nearbyint(pos);
                        break;
                    }
                m_nextPos = pos;
                m_inRun = true;
            }
            const double pos = m_nextPos;
            m_capture->Mix(data, frames, m_shape, pos);
            m_nextPos = pos + double(frames) * double(m_capture->Shape().rate) / double(m_shape.rate);
            m_endTick = tick + ms;
            if (m_shape == m_capture->Shape())
                m_capture->AppendTail(data + frames * m_shape.block(), bytes % m_shape.block(), uint64_t(m_nextPos));
        }
    }

    // The last open of a capture to close completes it.
    void Finish() override {
        if (!m_capture) return;
        std::lock_guard<std::mutex> registry(g_captureLock);
        {
            std::lock_guard<std::mutex> lock(m_capture->lock);
            auto& opens = m_capture->opens;
            opens.erase(std::remove(opens.begin(), opens.end(), this), opens.end());
            if (opens.empty()) {
                m_capture->Close();
                auto it = Captures().find(m_path);
                if (it != Captures().end() && it->second == m_capture) Captures().erase(it);
            }
        }
        m_capture.reset();
    }

private:
    SampleShape m_shape;
    std::vector<BYTE> m_fmt;
    double m_clockRate;
    std::shared_ptr<Capture> m_capture;
    std::string m_path;
    // Under the capture's lock: this open's run on the capture's clock.
    bool m_inRun = false;
    double m_nextPos = 0;  // capture frame of the next frame it plays
    double m_endTick = 0;  // tick-clock time of that frame
    // Where this open's run ends on the tick clock, read by the other opens of its capture.
    std::atomic<double> m_until{-1.0};
};

class SourcePort : public WavePort {
public:
    SourcePort(std::vector<BYTE> data, bool lowByteZero, WORD blockAlign)
        : m_data(std::move(data)), m_lowByteZero(lowByteZero), m_blockAlign(blockAlign) {}

    void Record(BYTE* out, size_t bytes) override {
        size_t n = m_pos < m_data.size() ? std::min(bytes, m_data.size() - m_pos) : 0;
        if (n) std::memcpy(out, m_data.data() + m_pos, n);
        std::memset(out + n, 0, bytes - n);  // after the end: silence
        if (m_lowByteZero) {
            // 24-bit data in 32-bit words: the low byte never changes.
            for (size_t i = (4 - m_pos % 4) % 4; i < bytes; i += 4) out[i] = 0;
        }
        m_pos += bytes;
    }
    // An input: it plays nothing, and its file is only read.
    void Played(const BYTE*, size_t, double) override {}
    void PlaysUntil(double) override {}
    void Queued(size_t) override {}
    void Finish() override {}

private:
    std::vector<BYTE> m_data;
    size_t m_pos = 0;
    bool m_lowByteZero;
    WORD m_blockAlign;
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE file; false for anything damaged.
bool ReadWav(const std::string& path, std::vector<BYTE>& fmt, std::vector<BYTE>& data) {
    std::FILE* f = TalvoOpenRegularStream(path);
    if (!f) return false;
    std::vector<BYTE> all;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        all.insert(all.end(), buf, buf + n);
        if (all.size() > (size_t(1) << 31)) break;
    }
    std::fclose(f);
    if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) || std::memcmp(all.data() + 8, "WAVE", 4)) return false;
    size_t at = 12;
    bool haveFmt = false, haveData = false;
    while (at + 8 <= all.size()) {
        DWORD size = Get32(&all[at + 4]);
        size_t body = at + 8;
        size_t avail = all.size() - body;
        size_t take = std::min<size_t>(size, avail);
        if (!std::memcmp(&all[at], "fmt ", 4)) {
            if (take < 16) return false;
            fmt.assign(all.begin() + long(body), all.begin() + long(body + take));
            haveFmt = true;
        } else if (!std::memcmp(&all[at], "data", 4)) {
            data.assign(all.begin() + long(body), all.begin() + long(body + take));
            haveData = true;
        }
        if (size > avail) break;
        at = body + size + (size & 1);
    }
    return haveFmt && haveData;
}

bool SameFormat(const std::vector<BYTE>& fileFmt, const WAVEFORMATEX* f) {
    if (fileFmt.size() < 16) return false;
    WAVEFORMATEX g{};
    g.wFormatTag = Get16(&fileFmt[0]);
    g.nChannels = Get16(&fileFmt[2]);
    g.nSamplesPerSec = Get32(&fileFmt[4]);
    g.nAvgBytesPerSec = Get32(&fileFmt[8]);
    g.nBlockAlign = Get16(&fileFmt[12]);
    g.wBitsPerSample = Get16(&fileFmt[14]);
    WAVEFORMATEXTENSIBLE x{};
    if (g.wFormatTag == WAVE_FORMAT_EXTENSIBLE && fileFmt.size() >= 40) {
        g.cbSize = 22;
        x.Format = g;
        x.Samples.wValidBitsPerSample = Get16(&fileFmt[18]);
        x.SubFormat.Data1 = Get32(&fileFmt[24]);
        x.SubFormat.Data2 = Get16(&fileFmt[28]);
        x.SubFormat.Data3 = Get16(&fileFmt[30]);
        std::memcpy(x.SubFormat.Data4, &fileFmt[32], 8);
    } else {
        x.Format = g;
    }
    return WaveFormatEncoding(&x.Format) == WaveFormatEncoding(f) && g.nChannels == f->nChannels &&
           g.nSamplesPerSec == f->nSamplesPerSec && g.wBitsPerSample == f->wBitsPerSample &&
           g.nBlockAlign == f->nBlockAlign;
}

class VirtualBackend : public WaveBackend {
public:
    explicit VirtualBackend(const TalvoWaveSetup& setup) : m_setup(setup) {}

    UINT Count(bool input) override { return UINT((input ? m_setup.inputs : m_setup.outputs).size()); }

    MMRESULT Info(bool input, UINT id, WaveDeviceInfo& info) override {
        const TalvoWaveDevice& d = Device(input, id);
        info.name = d.name;
        info.mid = d.mid;
        info.pid = d.pid;
        info.version = d.version;
        info.formats = d.formats;
        info.channels = std::min<WORD>(d.maxChannels, 2);
        info.support = input ? 0 : d.support;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Check(bool input, UINT id, const WAVEFORMATEX* f) override {
        const TalvoWaveDevice& d = Device(input, id);
        if (m_setup.watch)
            if (const MMRESULT r = m_setup.watch->Check(input, id)) return r;
        if (f->nChannels > d.maxChannels) return WAVERR_BADFORMAT;
        if (std::count(d.refusedRates.begin(), d.refusedRates.end(), f->nSamplesPerSec)) return WAVERR_BADFORMAT;
        if (std::count(d.refusedBits.begin(), d.refusedBits.end(), f->wBitsPerSample)) return WAVERR_BADFORMAT;
        if (d.refuseFloat && WaveFormatEncoding(f) == WAVE_FORMAT_IEEE_FLOAT) return WAVERR_BADFORMAT;
        if (d.refuseExtensible && f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) return WAVERR_BADFORMAT;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(bool input, UINT id, const WAVEFORMATEX* f, const Notifier& notifier,
                  std::shared_ptr<WaveDevice>& device) override {
        const TalvoWaveDevice& d = Device(input, id);
        std::unique_ptr<WavePort> port;
        if (input) {
            std::vector<BYTE> data;
            if (!d.wavPath.empty()) {
                std::vector<BYTE> fmt;
                if (!ReadWav(d.wavPath, fmt, data)) return MMSYSERR_ERROR;
                if (!SameFormat(fmt, f)) return WAVERR_BADFORMAT;
            }
            bool lowByte = d.constantLowByte && f->wBitsPerSample == 32 && WaveFormatEncoding(f) == WAVE_FORMAT_PCM;
            port = std::make_unique<SourcePort>(std::move(data), lowByte, f->nBlockAlign);
        } else {
            auto capture = std::make_unique<CapturePort>(f, d.clockRate);
            if (!d.wavPath.empty() && !capture->Join(d.wavPath)) return MMSYSERR_ERROR;
            port = std::move(capture);
        }
        port->clockRate = d.clockRate;
        port->blockFrames = d.blockFrames;
        port->refuseEvery = input ? 0 : d.refuseEvery;
        if (m_setup.watch) port = m_setup.watch->Opened(input, id, std::move(port));
        device = MakePacedWaveDevice(input, id, f, std::move(port), notifier);
        return MMSYSERR_NOERROR;
    }

private:
    const TalvoWaveDevice& Device(bool input, UINT id) const { return (input ? m_setup.inputs : m_setup.outputs)[id]; }
    TalvoWaveSetup m_setup;
};

TalvoWaveSetup DefaultSetup() {
    TalvoWaveSetup s;
    TalvoWaveDevice out;
    out.name = u"Virtual Wave Out";
    out.support = WAVECAPS_SAMPLEACCURATE;
    // TALVO_WAVE_OUT names the WAV file the output plays into (nothing is kept without it).
    if (const char* path = std::getenv("TALVO_WAVE_OUT"); path && *path) out.wavPath = path;
    // TALVO_WAVE_OUT_DROPOUT=N: it refuses every Nth buffer queued, as a device that drops out.
    if (const char* every = std::getenv("TALVO_WAVE_OUT_DROPOUT"); every && *every)
        out.refuseEvery = DWORD(std::strtoul(every, nullptr, 10));
    TalvoWaveDevice in;
    in.name = u"Virtual Wave In";
    // TALVO_WAVE_IN names a WAV file the input replays (silence without it).
    if (const char* path = std::getenv("TALVO_WAVE_IN"); path && *path) in.wavPath = path;
    s.outputs.push_back(out);
    s.inputs.push_back(in);
    // TALVO_WAVE_OUT2, for tests that change the outputs between runs: a second output
    // "Virtual Wave Out 2" playing into the file it names.
    if (const char* path = std::getenv("TALVO_WAVE_OUT2"); path && *path) {
        TalvoWaveDevice second = out;
        second.name = u"Virtual Wave Out 2";
        second.wavPath = path;
        s.outputs.push_back(second);
    }
    return s;
}

}  // namespace

std::unique_ptr<WaveBackend> MakeWaveVirtualBackend(const TalvoWaveSetup* setup) {
    return std::make_unique<VirtualBackend>(setup ? *setup : DefaultSetup());
}

}  // namespace talvo::mm

TalvoWaveSetup TalvoWaveDefaultSetup() { return talvo::mm::DefaultSetup(); }

BOOL TalvoWaveSetVirtualDevices(const TalvoWaveSetup& setup) {
    if (talvo::mm::OpenWaveDeviceCount() != 0) return FALSE;
    talvo::mm::ReplaceWaveBackend(talvo::mm::MakeWaveVirtualBackend(&setup));
    return TRUE;
}

BOOL TalvoWaveResetVirtualDevices() {
    if (talvo::mm::OpenWaveDeviceCount() != 0) return FALSE;
    talvo::mm::ReplaceWaveBackend(talvo::mm::MakeWaveVirtualBackend(nullptr));
    return TRUE;
}
