// The virtual wave devices: outputs that write what they play into a WAV file, inputs that
// record from one.
#include "platform/mm/WaveVirtual.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/mm/WaveBackend.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

std::mutex g_playedLock;
std::map<UINT, ULONGLONG>& PlayedTable() {
    static auto* m = new std::map<UINT, ULONGLONG>;
    return *m;
}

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

class CapturePort : public WavePort {
public:
    CapturePort(UINT id, std::FILE* file, std::vector<BYTE> fmt) : m_id(id), m_file(file), m_fmt(std::move(fmt)) {
        if (m_file) {
            std::fwrite("RIFF", 1, 4, m_file);
            Put32(m_file, 0);
            std::fwrite("WAVEfmt ", 1, 8, m_file);
            Put32(m_file, DWORD(m_fmt.size()));
            PutFormat(m_file, m_fmt.data(), m_fmt.size());
            std::fwrite("data", 1, 4, m_file);
            Put32(m_file, 0);
        }
        std::lock_guard<std::mutex> lock(g_playedLock);
        PlayedTable()[m_id] = 0;
    }
    ~CapturePort() override { Finish(); }

    void Played(const BYTE* data, size_t bytes) override {
        if (m_file) std::fwrite(data, 1, bytes, m_file);
        m_bytes += bytes;
        std::lock_guard<std::mutex> lock(g_playedLock);
        talvo::mm::PlayedTable()[m_id] = m_bytes;
    }

    // The sizes go in once everything is there.
    void Finish() override {
        if (!m_file) return;
        if (m_bytes & 1) std::fputc(0, m_file);
        DWORD dataSize = DWORD(std::min<ULONGLONG>(m_bytes, 0xFFFFFFF0u));
        std::fseek(m_file, 4, SEEK_SET);
        Put32(m_file, DWORD(4 + 8 + m_fmt.size() + 8 + dataSize + (m_bytes & 1)));
        std::fseek(m_file, long(12 + 8 + m_fmt.size() + 4), SEEK_SET);
        Put32(m_file, dataSize);
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    UINT m_id;
    std::FILE* m_file;
    std::vector<BYTE> m_fmt;
    ULONGLONG m_bytes = 0;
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

private:
    std::vector<BYTE> m_data;
    size_t m_pos = 0;
    bool m_lowByteZero;
    WORD m_blockAlign;
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE file; false for anything damaged.
bool ReadWav(const std::string& path, std::vector<BYTE>& fmt, std::vector<BYTE>& data) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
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
        if (d.allocatedUntil && GetTickCount64() < d.allocatedUntil) return MMSYSERR_ALLOCATED;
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
        if (d.duringOpen) d.duringOpen();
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
            std::FILE* file = nullptr;
            if (!d.wavPath.empty()) {
                file = std::fopen(d.wavPath.c_str(), "wb");
                if (!file) return MMSYSERR_ERROR;
            }
            port = std::make_unique<CapturePort>(id, file, FormatBytes(f));
        }
        port->clockRate = d.clockRate;
        port->blockFrames = d.blockFrames;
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
    TalvoWaveDevice in;
    in.name = u"Virtual Wave In";
    s.outputs.push_back(out);
    s.inputs.push_back(in);
    return s;
}

}  // namespace

std::unique_ptr<WaveBackend> MakeWaveVirtualBackend(const TalvoWaveSetup* setup) {
    return std::make_unique<VirtualBackend>(setup ? *setup : DefaultSetup());
}

}  // namespace talvo::mm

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

ULONGLONG TalvoWaveBytesPlayed(UINT id) {
    std::lock_guard<std::mutex> lock(talvo::mm::g_playedLock);
    auto it = talvo::mm::PlayedTable().find(id);
    return it == talvo::mm::PlayedTable().end() ? 0 : it->second;
}
