/*
 * Holds the engine's settings, moves them between members and the ini file, and serves them
 * through IAudConfig. Access reads or writes according to its first argument, so one list of keys
 * covers both directions; Serialize runs the general values, ExchangeAllDriverEntries the values
 * of the driver entries. The driver model comes from the attached device set and decides which
 * sections and keys are used, so it must be the right one before anything is loaded. Setters
 * change memory and Commit writes it out, while ResetProfiled and RemoveSampleRate write at once.
 * The "Aud" values live in the object that m_parts supplies.
 */
#include "audio/engine/Config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "foundation/PathUtil.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"

namespace {

// These rates are in the list from construction, and RemoveSampleRate refuses to take them out.
const LONG kBuiltInRates[8] = {11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000};
// Older files store an index into this table, both for Fs and in the names of the DMA keys.
// Changing the order would change what those stored numbers mean.
const LONG kLegacyRates[5] = {11025, 22050, 44100, 48000, 96000};

// Widens byte by byte, which is right for ASCII; the key names and numbers built here are nothing
// else.
std::u16string U16(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// format must hold one int conversion; output beyond 63 characters is cut.
std::u16string Format(const char* format, LONG value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, int(value));
    return U16(buffer);
}

bool IsDepth(LONG bits) { return bits == 16 || bits == 24 || bits == 32; }

bool IsBuiltInRate(LONG rate) { return std::find(std::begin(kBuiltInRates), std::end(kBuiltInRates), rate) != std::end(kBuiltInRates); }

// The driver model is part of the key name, as in "WDM.DMA.44100"; MME keys are written under
// "NT".
const char* DmaPrefix(int model) { return model == kDriverModelKS ? "WDM" : "NT"; }

// Device names compared without regard to case over n characters.
bool PrefixMatchNoCase(const std::u16string& name, const std::u16string& prefix) {
    // A name shorter than the prefix cannot match, while an empty prefix matches any name, so
    // callers test for that first.
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = name[i], b = prefix[i];
        // Only ASCII letters are folded. tolower is not defined for values beyond a byte, and
        // other characters must match exactly.
        if (a < 128) a = char16_t(std::tolower(a));
        if (b < 128) b = char16_t(std::tolower(b));
        if (a != b) return false;
    }
    return true;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return a.size() == b.size() && PrefixMatchNoCase(a, b); }

// Two devices count as one driver when their kinds agree and, for kinds 2 and 3, driver1 agrees;
// for other kinds the device name is compared.
bool SameDriverDescription(const DriverDeviceCaps& a, const DriverDeviceCaps& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == 2 || a.kind == 3) return EqualNoCase(a.driver1, b.driver1);
    return EqualNoCase(a.name, b.name);
}

// Turns the driver's result code into an HRESULT and copies the name on code 0. A code not listed
// gives S_OK with the buffer untouched, so a caller that wants to notice this clears the buffer
// first.
HRESULT NameFromCaps(DWORD code, const DriverDeviceCaps& caps, LPWSTR buffer, LONG length) {
    switch (code) {
    case 0: {
        if (length <= 0) return S_OK;
        // Room is kept for the terminator: a length of 10 takes at most 9 characters.
        size_t n = std::min(caps.name.size(), size_t(length - 1));
        std::memcpy(buffer, caps.name.data(), n * sizeof(WCHAR));
        buffer[n] = 0;
        return S_OK;
    }
    case 2: return E_INVALIDARG;
    case 6: return E_FAIL;
    case 7: return E_OUTOFMEMORY;
    default: return S_OK;
    }
}

}  // namespace

// ---- Rounding and DMA records ------------------------------------------------------------

LONG RoundBufferFrames(const DmaRecord& r, LONG frames) {
    // Without both limits the driver has given nothing to round to, and the request stands.
    if (r.minimum == 0 || r.maximum == 0) return frames;
    if (r.minimum == r.maximum) return r.minimum;
    LONG result = frames;
    // A granularity of -1 asks for a power of two, a positive one for a multiple.
    if (r.granularity == -1) {
        // Beyond 2^30 the doubling below would overflow a LONG; such a request is left for the
        // maximum to cut.
        if (frames <= (LONG(1) << 30)) {
            LONG p = 1;
            while (p < frames) p <<= 1;
            // p is the first power not below the request, and the nearer neighbour wins: for 700,
            // p is 1024 and the midpoint 768, so the result is 512; 800 gives 1024. The midpoint
            // itself goes down.
            if (p != frames) result = frames > p / 4 + p / 2 ? p : p / 2;
        }
    } else if (r.granularity > 0) {
        // To the nearest multiple, never below one granularity (rounding down made a
        // request under one granularity a buffer of the minimum, often 1 frame).
        int64_t g = r.granularity;
        // With a granularity of 64, 100 becomes 132 / 64 * 64 = 128. The 64-bit sum cannot
        // overflow for large requests.
        int64_t m = (int64_t(frames) + g / 2) / g * g;
        if (m < g) m = g;
        result = LONG(std::min<int64_t>(m, 0x7FFFFFFF));
    }
    // The limits come last and win over the granularity, so a limit that is not a multiple is
    // returned as it is.
    if (result < r.minimum) result = r.minimum;
    if (result > r.maximum) result = r.maximum;
    return result;
}

// Looks up the record for a format and adds one with default sizes when there is none, so a mere
// query can grow the table. Any channel count but 1 is treated as stereo and any depth but 16 as
// 24, which means a 32-bit request shares the 24-bit record.
DmaRecord* DriverEntry::FindDmaRecord(LONG rate, LONG ch, LONG bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = ch == 1 ? 1 : 2;
    f.wBitsPerSample = bits == 16 ? 16 : 24;
    f.nSamplesPerSec = DWORD(rate);
    // The key uses tightly packed samples, 6 bytes for a 24-bit stereo frame, whatever the entry's
    // packing mode. A change of packing therefore still finds the same record.
    f.nBlockAlign = WORD((f.wBitsPerSample + 7) / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * DWORD(rate);
    std::array<BYTE, 18> key;
    WaveFormatToBytes(f, key.data());
    auto it = dma.find(key);
    if (it == dma.end()) it = dma.emplace(key, DmaRecord{1, 0x7FFFFFFF, 4096, 4096}).first;
    return &it->second;
}

BOOL DriverEntry::CreateAllDmaRecords(const std::vector<LONG>& rates) {
    for (LONG bits : {16, 24})
        for (LONG ch : {1, 2})
            for (LONG rate : rates)
                if (!FindDmaRecord(rate, ch, bits)) return FALSE;
    return TRUE;
}

// Fills in the format to offer to the device. The structure is cleared first, so fields a branch
// does not set read as 0.
void DriverEntry::BuildWaveFormat(WAVEFORMATEXTENSIBLE* x, LONG rate, LONG bits) const {
    std::memset(x, 0, sizeof *x);
    WAVEFORMATEX& f = x->Format;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = DWORD(rate);
    if (bits >= 17 && extensible) {
        // The depth is rounded up to whole bytes: 20 bits become a container of 24, and that
        // number is also reported as the valid bits.
        WORD container = WORD((bits + 7) / 8 * 8);
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.wBitsPerSample = container;
        f.nBlockAlign = WORD(channels * container / 8);
        f.nAvgBytesPerSec = f.nBlockAlign * DWORD(rate);
        // The number of bytes an extensible format adds behind the plain structure.
        f.cbSize = 22;
        x->Samples.wValidBitsPerSample = container;
        x->dwChannelMask = channels == 2 ? 3 : 1;
        x->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        return;
    }
    f.wFormatTag = WAVE_FORMAT_PCM;
    // Packing modes 3 and 4 announce deeper samples as 32 bits; 16-bit samples are announced as
    // they are.
    f.wBitsPerSample = WORD(bits != 16 && (packingMode == 3 || packingMode == 4) ? 32 : bits);
    // Computed from the tag, depth and channel count already in f, so it has to follow them; the
    // byte rate in turn needs this value.
    f.nBlockAlign = WORD(BytesPerSample(f));
    f.nAvgBytesPerSec = f.nBlockAlign * DWORD(rate);
    f.cbSize = 0;
}

LONG DriverEntry::BytesPerSample(const WAVEFORMATEX& f) const { return FrameBytes(f.wFormatTag, f.wBitsPerSample, f.nChannels); }

// Bytes of one frame; a channel count of -1 stands for the entry's own. PCM deeper than 16 bits
// takes 4 bytes a sample unless the packing mode is 0, so a 24-bit stereo frame is 6 bytes in mode
// 0 and 8 in the others.
LONG DriverEntry::FrameBytes(WORD tag, LONG bits, LONG ch) const {
    if (ch == -1) ch = channels;
    LONG bytes;
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        bytes = 4;
    else if (tag == WAVE_FORMAT_PCM)
        bytes = packingMode == 0 || bits <= 16 ? (bits + 7) / 8 : 4;
    else
        bytes = 2;
    return bytes * ch;
}

LONG DriverEntry::ContainerBits(LONG bits) const {
    if (bits == 16) return 16;
    // Only the lower 16 bits are replaced by 32; whatever the upper half carries is kept.
    if (packingMode == 3 || packingMode == 4) return (bits & ~0xFFFF) | 32;
    return bits;
}

// ---- The object --------------------------------------------------------------------------

CConfig::CConfig(HMODULE module, IUnknown* owner, IAudEngineParts* parts)
    : CIniFile(module), m_owner(owner), m_parts(parts) {
    m_path = AudIniPath(module);
    if (!m_parts) {
        m_ownAud = std::make_shared<CAudConfig>(module);
        m_ownParts = std::make_shared<CAbsentEngineParts>(*m_ownAud);
        m_parts = m_ownParts.get();
    }
    // The list starts with the built-in rates; loading adds the stored ones to it.
    m_rates.assign(std::begin(kBuiltInRates), std::end(kBuiltInRates));
}

int CConfig::Serialize(BOOL save) {
    // Every value of the file in one write, not a replace and sync of the whole file for each.
    ProfileWriteBatch batch(m_path.c_str());
    // The last argument of Access is the default for the key; it is zero for both debug values.
    const LONG zero = 0;
    Access(save, u"Debug", u"TraceISR", kInt, &m_traceISR, &zero);
    Access(save, u"Debug", u"RecBufFill", kInt, &m_recBufFill, &zero);
    ExchangeDeviceMaps(save);
    ExchangeSampleRates(save);
    ExchangeWave(save);
    return 1;
}

// Exchanges section "Wave" in either direction, then repairs the loaded values. The checks after
// the early return apply to loading alone, because they guard against what a file may contain.
void CConfig::ExchangeWave(BOOL save) {
    const LONG zero = 0;
    auto I = [&](LPCWSTR key, LONG* v, LONG def) { Access(save, u"Wave", key, kInt, v, &def); };

    I(u"DriverID", &m_mainOutput, 0);
    // Keeps the device number within the active outputs. With none active the upper limit is -1,
    // and so is the result.
    if (!save) m_mainOutput = std::max<LONG>(std::min<LONG>(m_mainOutput, GetActiveOutputCount() - 1), -1);
    // On loading, a missing input number takes the output's, so DriverID has to be read and
    // limited before this.
    I(u"WaveInID", &m_mainInput, save ? 0 : m_mainOutput);
    if (!save) m_mainInput = std::max<LONG>(std::min<LONG>(m_mainInput, GetActiveInputCount() - 1), -1);
    I(u"DefaultSampleRate", &m_defaultSampleRate, -1);
    // -1 means the key is missing, as in older files that hold an index under Fs instead. Index 3
    // gives 48000, 7 wraps to 2 and gives 44100, and a negative index gives 44100. The rate found
    // is written back at once, so the next load does not come here.
    if (!save && m_defaultSampleRate == -1) {
        LONG fs = 2;
        Access(FALSE, u"Wave", u"Fs", kInt, &fs, &fs);
        m_defaultSampleRate = fs >= 0 ? kLegacyRates[fs % 5] : 44100;
        Access(TRUE, u"Wave", u"DefaultSampleRate", kInt, &m_defaultSampleRate, nullptr);
    }
    I(u"OpenInputFirst", &m_openInputFirst, 0);
    I(u"SmpteMode", &m_smpteMode, 1);
    const float noOffset = 0.0f;
    Access(save, u"Wave", u"TimingOffsetMsec", kFloat, &m_timingOffsetMsec, &noOffset);
    I(u"TimingOffsetBuffers", &m_timingOffsetBuffers, 0);
    I(u"LatencyMsec", &m_latencyMsec, 100);
    I(u"BounceBufSizeMsec", &m_bounceBufferMsec, 0);
    I(u"FlushOnStop", &m_flushOnStop, 1);
    I(u"EnableMixThreads", &m_enableMixThreads, 0);
    Access(save, u"Wave", u"MixThreadCount", kUInt, &m_mixThreadCount, &zero);
    I(u"FreeMemOnUnload", &m_freeMemOnUnload, 1);
    I(u"AlwaysOpenAllDevices", &m_alwaysOpenAllDevices, 0);
    I(u"RemoveDCOffset", &m_removeDCOffset, 0);
    I(u"BitsPerSample", &m_bitsPerSample, 16);
    I(u"FileBitDepth", &m_fileBitDepth, 16);
    I(u"RenderBitDepth", &m_renderBitDepth, 32);
    I(u"ImportBitDepth", &m_importBitDepth, 0);
    I(u"ExtraPluginBufs", &m_extraPluginBufs, 0);
    I(u"MixDezipperUsec", &m_mixDezipperUsec, 50);
    I(u"GapDezipperUsec", &m_gapDezipperUsec, 500);
    I(u"WaveInBuffers", &m_waveInBuffers, 8);
    I(u"WaveOutBuffersMME", &m_waveOutBuffersMME, 4);
    I(u"WaveOutBuffersKS", &m_waveOutBuffersKS, 2);
    I(u"MeterFrameSizeMS", &m_meterFrameSizeMS, 40);
    I(u"SyncMaxDriftMsec", &m_syncMaxDriftMsec, 2);
    I(u"SyncDivisor", &m_syncDivisor, 8);
    I(u"ProfiledMME", &m_profiledMME, 0);
    I(u"ProfiledKS", &m_profiledKS, 0);
    I(u"LinkSendPan", &m_linkSendPan, 0);
    I(u"LinkPFSendMute", &m_linkPFSendMute, 0);
    I(u"StopOnEmptyPlayQueue", &m_stopOnEmptyPlayQueue, 0);
    I(u"KsUseInputEvent", &m_ksUseInputEvent, 0);
    I(u"WaveOutExtraBuffers", &m_waveOutExtraBuffers, 1);
    I(u"AutomationDecimationMsec", &m_automationDecimationMsec, 50);
    I(u"EnableSSEMixing", &m_enableSSEMixing, 1);
    I(u"ThumbnailCacheSize", &m_thumbnailCacheSize, 100);
    I(u"EnableLiveADCRecalc", &m_enableLiveADCRecalc, 1);
    // Everything below changes loaded values only; a save writes the members as they stand.
    if (save) return;

    // The replacement is not always the default for a missing key: a drift below 1 becomes 10,
    // while a missing one reads as 2.
    if (m_syncMaxDriftMsec < 1) m_syncMaxDriftMsec = 10;
    if (m_syncDivisor < 1) m_syncDivisor = 8;
    if (m_waveInBuffers < 2) m_waveInBuffers = 2;
    // One output buffer cannot play while the next is being filled, so fewer than 2 is not
    // accepted for any of the counts.
    if (m_waveOutBuffersMME < 2) m_waveOutBuffersMME = 4;
    if (m_waveOutBuffersKS < 2) m_waveOutBuffersKS = 2;
    // 350 ms is also the ceiling that LatencyRange gives for drivers other than ASIO.
    m_latencyMsec = std::clamp<LONG>(m_latencyMsec, 1, 350);
    // There is no lower limit, because a value under 1 has a meaning: GetBounceBufferFrames then
    // returns the device buffer size.
    if (m_bounceBufferMsec > 350) m_bounceBufferMsec = 350;
    m_smpteMode = std::clamp<LONG>(m_smpteMode, 0, 1);
    m_automationDecimationMsec = std::clamp<LONG>(m_automationDecimationMsec, 2, 1000);
    m_thumbnailCacheSize = std::clamp<LONG>(m_thumbnailCacheSize, 10, 1000);
    // Buffer counts size the device handles and the sample allocator: a damaged file must not
    // ask for millions of buffers.
    m_waveInBuffers = std::min<LONG>(m_waveInBuffers, kMaxBufferCount);
    // 16 is the highest count that SetOutputBufferCount takes.
    m_waveOutBuffersMME = std::min<LONG>(m_waveOutBuffersMME, 16);
    m_waveOutBuffersKS = std::min<LONG>(m_waveOutBuffersKS, 16);
    m_waveOutExtraBuffers = std::clamp<LONG>(m_waveOutExtraBuffers, 0, 16);
    m_extraPluginBufs = std::clamp<LONG>(m_extraPluginBufs, 0, kMaxBufferCount);
    // Rates and depths the setters would refuse read as the defaults: they size frames and
    // divide positions further on.
    if (m_defaultSampleRate < 100 || m_defaultSampleRate > 500000) m_defaultSampleRate = 44100;
    // Any depth from 16 to 32 is allowed here, so 20 is kept, whereas the file and render depths
    // must be 16, 24 or 32.
    if (m_bitsPerSample < 16 || m_bitsPerSample > 32) m_bitsPerSample = 16;
    if (!IsDepth(m_fileBitDepth)) m_fileBitDepth = 16;
    if (!IsDepth(m_renderBitDepth)) m_renderBitDepth = 32;
    // For imports 0 is a valid setting of its own and must survive the check.
    if (m_importBitDepth != 0 && !IsDepth(m_importBitDepth)) m_importBitDepth = 0;
}

// With no device set attached these three answer MME, no core and the default rate, so the
// settings can be read and changed without a device.
int CConfig::DriverModel() const { return m_set ? m_set->Driver().Model() : kDriverModelMME; }
CWaveCore* CConfig::DriverCore() const { return m_set ? m_set->Driver().Core() : nullptr; }
LONG CConfig::ServedSetRate() const { return m_set ? m_set->m_sampleRate : CWaveDevSet::kDefaultSampleRate; }

// Exchanges the flags that say which devices are used. They are kept in one section per driver
// model, because device numbers of one model mean nothing in another.
void CConfig::ExchangeDeviceMaps(BOOL save) {
    static const char* const kSuffix[3] = {".NT", ".WDM", ".ASIO"};
    // The model number indexes kSuffix, so the order of the suffixes has to follow the model
    // numbers; 1, for instance, selects "DriverMap.WDM".
    int model = std::clamp(DriverModel(), 0, 2);
    std::u16string section = u"DriverMap" + U16(kSuffix[model]);
    LONG nOut = std::clamp<LONG>(m_outputCount, 0, kMaxDevices);
    LONG nIn = std::clamp<LONG>(m_inputCount, 0, kMaxDevices);

    // A first pass, made until it has succeeded once, enables the devices whose name starts with
    // the expected text and disables the others. The flags are written at once, so that the normal
    // loading below reads the same values back.
    if (m_preselect) {
        WCHAR expected[33] = {};
        GetPrivateProfileStringW(u"TargetHardware", u"ExpectedDevice", u"", expected, 33, m_path.c_str());
        std::u16string prefix(expected);
        if (!prefix.empty()) {
            for (int dir = 0; dir < 2; ++dir) {
                LONG n = dir == 0 ? nOut : nIn;
                for (LONG i = 0; i < n; ++i) {
                    // Cleared for every device, because a name call can return S_OK without
                    // writing anything.
                    WCHAR name[33] = {};
                    HRESULT hr = dir == 0 ? GetOutputDeviceName(i, name, 32) : GetInputDeviceName(i, name, 32);
                    std::u16string text(name);
                    // A device without a name, or with one shorter than the prefix, keeps the flag
                    // it had.
                    if (hr != S_OK || text.empty() || text.size() < prefix.size()) continue;
                    LONG use = PrefixMatchNoCase(text, prefix) ? 1 : 0;
                    (dir == 0 ? m_outputEnabled : m_inputEnabled)[i] = use;
                    std::u16string key = Format(dir == 0 ? "UseWaveOut%d" : "UseWaveIn%d", i + 1);
                    Access(TRUE, section.c_str(), key.c_str(), kInt, &use, nullptr);
                }
            }
            // Not reached while the expected name is empty, so the selection is tried again on the
            // next call.
            m_preselect = false;
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        LONG n = dir == 0 ? nOut : nIn;
        BOOL* flags = dir == 0 ? m_outputEnabled : m_inputEnabled;
        for (LONG i = 0; i < n; ++i) {
            // Keys count devices from 1: device 0 is stored as UseWaveOut1.
            std::u16string key = Format(dir == 0 ? "UseWaveOut%d" : "UseWaveIn%d", i + 1);
            LONG value = flags[i] ? 1 : 0;
            // A device the file does not know yet is used.
            const LONG def = 1;
            Access(save, section.c_str(), key.c_str(), kInt, &value, &def);
            // Loading goes through the setters, so the rule of one ASIO driver holds here too. A
            // refused device keeps its earlier flag.
            if (!save) dir == 0 ? SetOutputEnabled(i, value) : SetInputEnabled(i, value);
        }
    }
}

// Keeps the list sorted and free of duplicates, whatever order the rates arrive in.
void CConfig::InsertRate(LONG rate) {
    if (std::find(m_rates.begin(), m_rates.end(), rate) == m_rates.end()) m_rates.push_back(rate);
    std::sort(m_rates.begin(), m_rates.end());
}

void CConfig::ExchangeSampleRates(BOOL save) {
    if (save) {
        LONG count = LONG(m_rates.size());
        // Writes the count first and then the rates under "0", "1" and so on, the form the loading
        // branch reads.
        Access(TRUE, u"SampleRates", u"Count", kInt, &count, nullptr);
        for (size_t i = 0; i < m_rates.size(); ++i) {
            std::u16string key = Format("%d", LONG(i));
            Access(TRUE, u"SampleRates", key.c_str(), kInt, &m_rates[i], nullptr);
        }
        return;
    }
    const LONG zero = 0;
    LONG count = 0;
    // Loading merges: stored rates are added to those already in the list, and none is removed.
    Access(FALSE, u"SampleRates", u"Count", kInt, &count, &zero);
    // A damaged count must not run a loop of billions of reads.
    count = std::min<LONG>(count, kMaxSampleRates);
    for (LONG i = 0; i < count; ++i) {
        std::u16string key = Format("%d", i);
        LONG rate = 0;
        Access(FALSE, u"SampleRates", key.c_str(), kInt, &rate, &zero);
        // Rates outside what the engine accepts anywhere else are not taken either.
        if (rate >= 100 && rate <= 500000 && LONG(m_rates.size()) < kMaxSampleRates) InsertRate(rate);
    }
    std::sort(m_rates.begin(), m_rates.end());
}

// Renames DMA keys from the older form, which named the rate by its index, to one that names the
// rate itself: "WDM.2" becomes "WDM.DMA.44100". The text is moved as it is.
void CConfig::MigrateDmaKeys(DriverEntry& entry) {
    LPCWSTR section = entry.sectionName.c_str();
    const LONG zero = 0;
    LONG migrated = 0;
    Access(FALSE, section, u"MigratedDMA", kInt, &migrated, &zero);
    if (migrated != 0) return;
    for (const char* prefix : {"WDM", "NT", "MME"}) {
        for (int i = 0; i < 5; ++i) {
            char oldKey[32], newKey[32];
            std::snprintf(oldKey, sizeof oldKey, "%s.%d", prefix, i);
            std::snprintf(newKey, sizeof newKey, "%s.DMA.%d", prefix, int(kLegacyRates[i]));
            std::u16string o = U16(oldKey), k = U16(newKey);
            WCHAR text[256] = {};
            GetPrivateProfileStringW(section, o.c_str(), u"", text, 256, m_path.c_str());
            if (!text[0]) continue;
            WritePrivateProfileStringW(section, k.c_str(), text, m_path.c_str());
            // A null value deletes the old key.
            WritePrivateProfileStringW(section, o.c_str(), nullptr, m_path.c_str());
        }
    }
    // Set after all keys have been moved. If the work is cut short it runs again, and keys that
    // were already moved read as empty and are skipped.
    migrated = 1;
    Access(TRUE, section, u"MigratedDMA", kInt, &migrated, nullptr);
}

void CConfig::ExchangeDriverEntry(DriverEntry& entry, BOOL save) {
    // With ASIO nothing of a driver entry is loaded from or saved to the file.
    if (DriverModel() == kDriverModelASIO) return;
    LPCWSTR section = entry.sectionName.c_str();
    const LONG zero = 0, two = 2;
    Access(save, section, u"WidePacking", kInt, &entry.packingMode, &zero);
    if (!save) entry.packingMode = std::clamp<LONG>(entry.packingMode, 0, 4);
    Access(save, section, u"Interleave", kInt, &entry.interleave, &two);
    Access(save, section, u"Use24BitExtensible", kInt, &entry.extensible, &zero);
    // Has to come before the rates are read, because the loop looks for the new key names only.
    MigrateDmaKeys(entry);
    // Channels and depth of the four numbers in a DMA value, in file order: stereo 16, mono 16,
    // stereo 24, mono 24. Changing the order would swap the sizes in existing files.
    static const LONG kFormats[4][2] = {{2, 16}, {1, 16}, {2, 24}, {1, 24}};
    for (LONG rate : m_rates) {
        char keyText[48];
        std::snprintf(keyText, sizeof keyText, "%s.DMA.%d", DmaPrefix(DriverModel()), int(rate));
        std::u16string key = U16(keyText);
        if (save) {
            LONG v[4];
            for (int k = 0; k < 4; ++k) {
                DmaRecord* r = entry.FindDmaRecord(rate, kFormats[k][0], kFormats[k][1]);
                v[k] = r ? r->dmaFrames : 4096;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%d %d %d %d", int(v[0]), int(v[1]), int(v[2]), int(v[3]));
            std::u16string t = U16(text);
            WritePrivateProfileStringW(section, key.c_str(), t.c_str(), m_path.c_str());
            continue;
        }
        WCHAR text[256] = {};
        GetPrivateProfileStringW(section, key.c_str(), u"", text, 256, m_path.c_str());
        // Numbers that are missing or unusable leave these defaults in place: "512 -3 2048" gives
        // 512, 4096, 2048 and 4096.
        LONG v[4] = {4096, 4096, 4096, 4096};
        const WCHAR* p = text;
        for (int k = 0; k < 4; ++k) {
            while (*p == u' ' || *p == u'\t') ++p;
            bool neg = *p == u'-';
            const WCHAR* q = neg ? p + 1 : p;
            // Text that is not a number ends the reading, and the remaining sizes keep their
            // defaults.
            if (*q < u'0' || *q > u'9') break;
            int64_t n = 0;
            while (*q >= u'0' && *q <= u'9') {
                // Stops growing once the value is beyond 32 bits, so a long row of digits cannot
                // overflow. The digits are still skipped, and the range test below then rejects
                // the number.
                if (n < 0x80000000LL) n = n * 10 + (*q - u'0');
                ++q;
            }
            p = q;
            if (neg) n = -n;
            // Sizes the engine cannot use (below 4 frames, or beyond 32 bits) keep the default.
            if (n >= 4 && n <= 0x7FFFFFFF) v[k] = LONG(n);
        }
        for (int k = 0; k < 4; ++k) {
            DmaRecord* r = entry.FindDmaRecord(rate, kFormats[k][0], kFormats[k][1]);
            // Replaces the whole record, so earlier limits from the driver do not survive a load.
            if (r) *r = DmaRecord{v[k], 0x7FFFFFFF, v[k], v[k]};
        }
    }
}

void CConfig::ExchangeAllDriverEntries(BOOL save) {
    if (DriverModel() == kDriverModelASIO) return;
    for (DriverEntry& e : m_entries) ExchangeDriverEntry(e, save);
}

// ---- Device tables -----------------------------------------------------------------------

void CConfig::SetDeviceCounts(LONG outputs, LONG inputs) {
    // The counts bound the loops over the device flags, so they are held to kMaxDevices.
    m_outputCount = std::clamp<LONG>(outputs, 0, kMaxDevices);
    m_inputCount = std::clamp<LONG>(inputs, 0, kMaxDevices);
}

void CConfig::SetActiveRows(const std::vector<ActiveDeviceRow>& outputs, const std::vector<ActiveDeviceRow>& inputs) {
    // Rows beyond kMaxDevices are dropped.
    m_activeOut.assign(outputs.begin(), outputs.begin() + std::min<size_t>(outputs.size(), kMaxDevices));
    m_activeIn.assign(inputs.begin(), inputs.begin() + std::min<size_t>(inputs.size(), kMaxDevices));
}

// Shared lookup for the active device rows. An index past the end wraps round, so 7 in a table of
// 5 reads row 2; a negative index or an empty table gives 0. Rows number their driver entry from
// 1, and the result counts from 0.
static LONG RowField(const std::vector<ActiveDeviceRow>& rows, LONG i, bool entry) {
    if (i < 0 || rows.empty()) return 0;
    const ActiveDeviceRow& r = rows[size_t(i) % rows.size()];
    return entry ? (r.entry > 0 ? r.entry - 1 : 0) : r.device;
}

LONG CConfig::GetActiveOutputDevice(LONG i) const { return RowField(m_activeOut, i, false); }
LONG CConfig::GetActiveInputDevice(LONG i) const { return RowField(m_activeIn, i, false); }
LONG CConfig::GetActiveOutputEntry(LONG i) const { return RowField(m_activeOut, i, true); }
LONG CConfig::GetActiveInputEntry(LONG i) const { return RowField(m_activeIn, i, true); }

// Finds the position of an entry among the groups of neighbouring rows that share one. With rows
// of entries 1, 1, 3, 2, the zero-based entry 2 is in group 1. An entry that is not there gives 0,
// the same answer as for the first group.
LONG CConfig::EntryOrdinal(const std::vector<ActiveDeviceRow>& rows, LONG entry) {
    LONG groups = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].entry != rows[i - 1].entry) ++groups;
        if (rows[i].entry - 1 == entry) return groups;
    }
    return 0;
}

// The reverse of EntryOrdinal: for the rows 1, 1, 3, 2, group 1 gives the zero-based entry 2. A k
// that matches no group gives the entry of the last row, and an empty table gives -1.
LONG CConfig::EntryAtOrdinal(const std::vector<ActiveDeviceRow>& rows, LONG k) {
    if (rows.empty()) return -1;
    LONG group = 0;
    LONG last = rows[0].entry - 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].entry != rows[i - 1].entry) ++group;
        last = rows[i].entry - 1;
        if (group == k) return last;
    }
    return last;
}

LONG CConfig::GetInputEntryOrdinal(LONG entry) const { return EntryOrdinal(m_activeIn, entry); }
LONG CConfig::GetOutputEntryOrdinal(LONG entry) const { return EntryOrdinal(m_activeOut, entry); }
LONG CConfig::GetInputEntryAtOrdinal(LONG k) const { return EntryAtOrdinal(m_activeIn, k); }
LONG CConfig::GetOutputEntryAtOrdinal(LONG k) const { return EntryAtOrdinal(m_activeOut, k); }

// Falls back to the first entry when the row or its entry number is out of range, and returns null
// only if there are no entries at all.
static DriverEntry* RowEntry(std::vector<DriverEntry>& entries, const std::vector<ActiveDeviceRow>& rows, LONG i) {
    if (entries.empty()) return nullptr;
    if (i < 0 || rows.empty()) return &entries[0];
    LONG e = rows[size_t(i) % rows.size()].entry;
    if (e < 1 || size_t(e) > entries.size()) return &entries[0];
    return &entries[size_t(e) - 1];
}

DriverEntry* CConfig::GetOutputDriverEntry(LONG output) {
    DriverEntry* e = RowEntry(m_entries, m_activeOut, output);
    // The default entry stands in, so callers always get an entry to work with.
    return e ? e : &m_defaultEntry;
}

DriverEntry* CConfig::GetInputDriverEntry(LONG input) {
    DriverEntry* e = RowEntry(m_entries, m_activeIn, input);
    return e ? e : &m_defaultEntry;
}

// Strict where the row lookups are lenient: these numbers come from callers of the settings
// methods, and a wrong one must be reported, not redirected.
DriverEntry* CConfig::EntryAt(LONG entry) {
    if (entry < 0 || size_t(entry) >= m_entries.size()) return nullptr;
    return &m_entries[size_t(entry)];
}

// ---- Settings operations -----------------------------------------------------------------

HRESULT CConfig::GetOutputDeviceName(LONG device, LPWSTR buffer, LONG length) {
    if (!buffer) return E_POINTER;
    CWaveCore* core = DriverCore();
    if (!core) return E_FAIL;
    DriverDeviceCaps caps;
    // The caps are passed by reference and filled by the call in the first argument, so
    // NameFromCaps sees the finished data.
    return NameFromCaps(core->GetOutputCaps(device, &caps), caps, buffer, length);
}

HRESULT CConfig::GetInputDeviceName(LONG device, LPWSTR buffer, LONG length) {
    if (!buffer) return E_POINTER;
    CWaveCore* core = DriverCore();
    if (!core) return E_FAIL;
    DriverDeviceCaps caps;
    return NameFromCaps(core->GetInputCaps(device, &caps), caps, buffer, length);
}

// With ASIO every enabled device must belong to the one driver of the device to enable.
bool CConfig::CheckSameAsioDriver(bool output, LONG device) {
    CWaveCore* core = DriverCore();
    // true means a conflict. Other driver models can mix devices freely, so they report none.
    if (DriverModel() != kDriverModelASIO || !core) return false;
    DriverDeviceCaps want;
    // If the device cannot be described there is nothing to compare, and no conflict is reported.
    if (output ? core->GetOutputCaps(device, &want) : core->GetInputCaps(device, &want)) return false;
    for (LONG i = 0; i < m_outputCount; ++i) {
        if (!m_outputEnabled[i]) continue;
        DriverDeviceCaps c;
        // Enabled devices that the driver cannot describe are passed over.
        if (core->GetOutputCaps(i, &c) == 0 && !SameDriverDescription(c, want)) return true;
    }
    for (LONG i = 0; i < m_inputCount; ++i) {
        if (!m_inputEnabled[i]) continue;
        DriverDeviceCaps c;
        if (core->GetInputCaps(i, &c) == 0 && !SameDriverDescription(c, want)) return true;
    }
    return false;
}

HRESULT CConfig::GetOutputEnabled(LONG device, BOOL* enabled) {
    if (!enabled) return E_POINTER;
    if (device < 0 || device >= m_outputCount) return E_INVALIDARG;
    *enabled = m_outputEnabled[device];
    return S_OK;
}

HRESULT CConfig::SetOutputEnabled(LONG device, BOOL enabled) {
    if (device < 0 || device >= m_outputCount) return E_INVALIDARG;
    // Only enabling can break the rule, so a device can be disabled at any time.
    if (enabled && CheckSameAsioDriver(true, device)) return E_FAIL;
    m_outputEnabled[device] = enabled ? 1 : 0;
    return S_OK;
}

HRESULT CConfig::GetInputEnabled(LONG device, BOOL* enabled) {
    if (!enabled) return E_POINTER;
    if (device < 0 || device >= m_inputCount) return E_INVALIDARG;
    *enabled = m_inputEnabled[device];
    return S_OK;
}

HRESULT CConfig::SetInputEnabled(LONG device, BOOL enabled) {
    if (device < 0 || device >= m_inputCount) return E_INVALIDARG;
    if (enabled && CheckSameAsioDriver(false, device)) return E_FAIL;
    m_inputEnabled[device] = enabled ? 1 : 0;
    return S_OK;
}

// Clears the profiled marks and stores them immediately: 16 and 32 for MME, 2000 for KS, 0 for
// both. Other modes change nothing and still return S_OK.
HRESULT CConfig::ResetProfiled(LONG mode) {
    if (mode == 0 || mode == 16 || mode == 32) {
        m_profiledMME = 0;
        Access(TRUE, u"Wave", u"ProfiledMME", kInt, &m_profiledMME, nullptr);
    }
    if (mode == 0 || mode == 2000) {
        m_profiledKS = 0;
        Access(TRUE, u"Wave", u"ProfiledKS", kInt, &m_profiledKS, nullptr);
    }
    return S_OK;
}

HRESULT CConfig::GetSampleRates(LONG* rates, LONG capacity) {
    if (!rates) return E_POINTER;
    LONG n = std::min<LONG>(capacity, LONG(m_rates.size()));
    for (LONG i = 0; i < n; ++i) rates[i] = m_rates[size_t(i)];
    // S_FALSE tells the caller that the array was too small for the whole list; the lowest rates
    // were delivered.
    return n < LONG(m_rates.size()) ? S_FALSE : S_OK;
}

HRESULT CConfig::RemoveSampleRate(LONG rate) {
    if (IsBuiltInRate(rate)) return E_FAIL;
    auto it = std::find(m_rates.begin(), m_rates.end(), rate);
    if (it == m_rates.end()) return S_FALSE;
    m_rates.erase(it);
    // The whole section again, without the stale last index.
    WritePrivateProfileStringW(u"SampleRates", nullptr, nullptr, m_path.c_str());
    // With nine rates, one removal leaves the keys 0 to 7; without the deletion above, key 8 would
    // still be in the file.
    ExchangeSampleRates(TRUE);
    return S_OK;
}

HRESULT CConfig::SetDefaultSampleRate(LONG rate) {
    if (rate < 100 || rate > 500000) return E_INVALIDARG;
    m_defaultSampleRate = rate;
    // A rate already in the list returns S_OK. A new one is added and, except with ASIO, answered
    // with S_FALSE, so the caller can tell the two cases apart.
    if (std::find(m_rates.begin(), m_rates.end(), rate) != m_rates.end()) return S_OK;
    InsertRate(rate);
    return DriverModel() == kDriverModelASIO ? S_OK : S_FALSE;
}

HRESULT CConfig::SetBitsPerSample(LONG bits) {
    if (bits < 16 || bits > 32) return E_INVALIDARG;
    m_bitsPerSample = bits;
    return S_OK;
}

HRESULT CConfig::SetFileBitDepth(LONG bits) {
    if (!IsDepth(bits)) return E_INVALIDARG;
    m_fileBitDepth = bits;
    return S_OK;
}

HRESULT CConfig::SetRenderBitDepth(LONG bits) {
    if (!IsDepth(bits)) return E_INVALIDARG;
    m_renderBitDepth = bits;
    return S_OK;
}

HRESULT CConfig::SetImportBitDepth(LONG bits) {
    if (bits != 0 && !IsDepth(bits)) return E_INVALIDARG;
    m_importBitDepth = bits;
    return S_OK;
}

// The count depends on the driver model in use; for ASIO it is fixed at 2, since those drivers
// work with a double buffer.
LONG CConfig::GetOutputBufferCountForDriver() const {
    switch (DriverModel()) {
    case kDriverModelKS: return m_waveOutBuffersKS;
    case kDriverModelASIO: return 2;
    default: return m_waveOutBuffersMME;
    }
}

// The device argument is not used: the count holds for all outputs of the present model. With ASIO
// a valid count is accepted and nothing is stored.
HRESULT CConfig::SetOutputBufferCount(LONG, LONG count) {
    if (count < 2 || count > 16) return E_INVALIDARG;
    if (DriverModel() == kDriverModelKS)
        m_waveOutBuffersKS = count;
    else if (DriverModel() == kDriverModelMME)
        m_waveOutBuffersMME = count;
    return S_OK;
}

void CConfig::LatencyRange(LONG output, LONG rate, LONG diskBufferKB, LONG* minimum, LONG* maximum) {
    if (rate <= 0) rate = 44100;
    // The playing time of the disk buffer, counted as 512 frames a KB: 16 KB at 44100 is 8192000 /
    // 44100 = 185 ms. The device latency may not exceed it.
    int64_t disk = int64_t(diskBufferKB) * 512 * 1000 / rate;
    // With ASIO the limits are those the driver reported for the rate, turned into milliseconds.
    // An output of -1 names no device and gets the general range.
    if (DriverModel() == kDriverModelASIO && output != -1) {
        DriverEntry* e = GetOutputDriverEntry(output);
        if (DmaRecord* r = e ? e->FindDmaRecord(rate, 1, m_bitsPerSample) : nullptr) {
            *minimum = LONG(int64_t(r->minimum) * 1000 / rate);
            *maximum = LONG(std::min<int64_t>(int64_t(r->maximum) * 1000 / rate, disk));
            return;
        }
    }
    *minimum = 1;
    *maximum = LONG(std::min<int64_t>(disk, 350));
}

HRESULT CConfig::GetLatencyRange(LONG output, LONG rate, LONG* minimum, LONG* maximum) {
    if (!minimum || !maximum) return E_POINTER;
    if (rate < 1) return E_INVALIDARG;
    LatencyRange(output, rate, m_parts->GetAudConfig().m_diskBufSize, minimum, maximum);
    return S_OK;
}

HRESULT CConfig::SetLatencyMsec(LONG output, LONG milliseconds) {
    // An ASIO latency is stored without a range check; for the other models the range at the
    // default sample rate applies.
    if (DriverModel() != kDriverModelASIO) {
        LONG lo = 0, hi = 0;
        LatencyRange(output, m_defaultSampleRate, m_parts->GetAudConfig().m_diskBufSize, &lo, &hi);
        if (milliseconds < lo || milliseconds > hi) return E_INVALIDARG;
    }
    m_latencyMsec = milliseconds;
    return S_OK;
}

HRESULT CConfig::SetThumbnailCacheSize(LONG size) {
    m_thumbnailCacheSize = size;
    return S_OK;
}

HRESULT CConfig::GetDmaSize(LONG entry, LONG rate, LONG bits, BOOL mono, LONG* size) {
    if (rate < 100 || rate > 500000 || (bits != 16 && bits != 24)) return E_INVALIDARG;
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    // Asking for a format that has no record yet creates one, so the answer is then the default
    // size.
    DmaRecord* r = e->FindDmaRecord(rate, mono ? 1 : 2, bits);
    if (!r) return E_FAIL;
    // size may be null when the caller only wants to know whether the arguments are valid.
    if (size) *size = r->dmaFrames;
    return S_OK;
}

HRESULT CConfig::SetDmaSize(LONG entry, LONG rate, LONG bits, BOOL mono, LONG size) {
    // The lower limit of 4 frames is the same as for sizes read from the file.
    if (rate < 100 || rate > 500000 || (bits != 16 && bits != 24) || size < 4) return E_INVALIDARG;
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    DmaRecord* r = e->FindDmaRecord(rate, mono ? 1 : 2, bits);
    if (!r) return E_FAIL;
    // Only the size changes; the record's limits stay as they are.
    r->dmaFrames = size;
    return S_OK;
}

HRESULT CConfig::SetPackingMode(LONG entry, LONG mode) {
    if (mode < 0 || mode > 4) return E_INVALIDARG;
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    e->packingMode = mode;
    return S_OK;
}

// ---- IAudConfig --------------------------------------------------------------------------

DEFINE_GUID_VALUE(IID_IAudConfig, 0xF7FDEB60, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);

namespace {

// Common end of the getters: a null pointer is refused, otherwise the value is stored. The value
// is worked out before the pointer is tested.
template <typename T>
HRESULT Out(T* p, T value) {
    if (!p) return E_POINTER;
    *p = value;
    return S_OK;
}

HRESULT Flag(LONG* field, LONG value) {
    *field = value;
    return S_OK;
}

}  // namespace

STDMETHODIMP CConfig::QueryInterface(REFIID riid, void** object) {
    // Inside an owner all interface queries go to the owner, so both objects have one identity and
    // share one reference count.
    if (m_owner) return m_owner->QueryInterface(riid, object);
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAudConfig) {
        *object = static_cast<IAudConfig*>(this);
        // No AddRef is needed here, since without an owner the count is constant.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Without an owner the object lives as long as whoever made it: no count of its own.
STDMETHODIMP_(ULONG) CConfig::AddRef() { return m_owner ? m_owner->AddRef() : 1; }
STDMETHODIMP_(ULONG) CConfig::Release() { return m_owner ? m_owner->Release() : 1; }

STDMETHODIMP CConfig::ProfileDrivers(HWND parent) {
    // The entries are read again from the file whatever the outcome, so that results stored by the
    // profiler reach memory.
    const int result = m_parts->RunWaveProfiler(FALSE, parent);
    ExchangeAllDriverEntries(FALSE);
    return result == kProfilerDone ? S_OK : S_FALSE;
}

// The file is written whatever the devices made of the settings.
STDMETHODIMP CConfig::Commit() {
    HRESULT hr = m_parts->ReconfigureDevices();
    m_parts->ExchangeAudConfig(TRUE);
    // Serialize does not include the driver entries, which need their own call below.
    Serialize(TRUE);
    ExchangeAllDriverEntries(TRUE);
    return hr;
}

STDMETHODIMP CConfig::ReleaseDriver() {
    HRESULT hr = m_set ? m_set->ReleaseDriver() : S_OK;
    return FAILED(hr) ? EngineFail(hr) : hr;
}
// Only the ASIO drivers have a settings window of their own; its result is not passed on.
STDMETHODIMP CConfig::ShowControlPanel(HWND) {
    if (CCoreAsio* asio = m_set ? m_set->Driver().AsioCore() : nullptr) asio->ShowControlPanel();
    return S_OK;
}

// The methods from here on wrap the plain methods of the same name and the members for callers
// that go through the interface.
STDMETHODIMP CConfig::GetActiveInputCount(LONG* n) { return Out(n, GetActiveInputCount()); }
STDMETHODIMP CConfig::GetInputDeviceCount(LONG* n) { return Out(n, m_inputCount); }
STDMETHODIMP CConfig::GetActiveOutputCount(LONG* n) { return Out(n, GetActiveOutputCount()); }
STDMETHODIMP CConfig::GetOutputDeviceCount(LONG* n) { return Out(n, m_outputCount); }
STDMETHODIMP CConfig::GetEngineCapacity(LONG* n) { return Out(n, m_capacity); }
STDMETHODIMP CConfig::GetActiveInputDevice(LONG i, LONG* d) { return Out(d, GetActiveInputDevice(i)); }
STDMETHODIMP CConfig::GetActiveOutputDevice(LONG i, LONG* d) { return Out(d, GetActiveOutputDevice(i)); }
STDMETHODIMP CConfig::GetActiveInputEntry(LONG i, LONG* e) { return Out(e, GetActiveInputEntry(i)); }
STDMETHODIMP CConfig::GetActiveOutputEntry(LONG i, LONG* e) { return Out(e, GetActiveOutputEntry(i)); }
STDMETHODIMP CConfig::GetInputEntryOrdinal(LONG e, LONG* o) { return Out(o, GetInputEntryOrdinal(e)); }
STDMETHODIMP CConfig::GetOutputEntryOrdinal(LONG e, LONG* o) { return Out(o, GetOutputEntryOrdinal(e)); }
STDMETHODIMP CConfig::GetInputEntryAtOrdinal(LONG k, LONG* e) { return Out(e, GetInputEntryAtOrdinal(k)); }
STDMETHODIMP CConfig::GetOutputEntryAtOrdinal(LONG k, LONG* e) { return Out(e, GetOutputEntryAtOrdinal(k)); }
STDMETHODIMP CConfig::GetMainOutput(LONG* v) { return Out(v, m_mainOutput); }
// Stored without a check; the range is applied when the value is next loaded from the file.
STDMETHODIMP CConfig::SetMainOutput(LONG v) { return Flag(&m_mainOutput, v); }
STDMETHODIMP CConfig::GetMainInput(LONG* v) { return Out(v, m_mainInput); }
STDMETHODIMP CConfig::SetMainInput(LONG v) { return Flag(&m_mainInput, v); }
STDMETHODIMP CConfig::GetSampleRateCount(LONG* n) { return Out(n, GetSampleRateCount()); }
STDMETHODIMP CConfig::GetDefaultSampleRate(LONG* r) { return Out(r, m_defaultSampleRate); }
namespace {

// The ASIO core's present format and packing, through the common operations.
CWaveCore* AsioCore(int model, CWaveCore* core) { return model == kDriverModelASIO ? core : nullptr; }

}  // namespace

STDMETHODIMP CConfig::GetBitsPerSample(LONG* b) {
    // With an ASIO core the depth is the one the driver runs at, reported as 16 or else 24, and
    // the stored setting is ignored.
    if (CWaveCore* core = AsioCore(DriverModel(), DriverCore())) {
        WAVEFORMATEX format{};
        core->GetNativeFormat(&format, nullptr);
        return Out(b, LONG(format.wBitsPerSample == 16 ? 16 : 24));
    }
    return Out(b, m_bitsPerSample);
}
STDMETHODIMP CConfig::GetFileBitDepth(LONG* b) { return Out(b, m_fileBitDepth); }
STDMETHODIMP CConfig::GetRenderBitDepth(LONG* b) { return Out(b, m_renderBitDepth); }
STDMETHODIMP CConfig::GetImportBitDepth(LONG* b) { return Out(b, m_importBitDepth); }

STDMETHODIMP CConfig::GetOutputBufferCountRange(LONG* lo, LONG* hi) {
    if (!lo || !hi) return E_POINTER;
    *lo = 2;
    *hi = 16;
    return S_OK;
}

STDMETHODIMP CConfig::GetOutputBufferCount(LONG, LONG* n) { return Out(n, GetOutputBufferCountForDriver()); }
STDMETHODIMP CConfig::GetLatencyMsec(LONG, LONG* ms) { return Out(ms, m_latencyMsec); }

// At the device set's rate, rounded half up.
STDMETHODIMP CConfig::SetLatencyFrames(LONG output, LONG frames) {
    LONG rate = ServedSetRate();
    if (rate < 1) return E_UNEXPECTED;
    // Adding half a divisor rounds the result: 512 frames at 44100 give 1068100 / 88200 = 12 ms,
    // from 11.6.
    int64_t num = int64_t(frames) * 2000 + rate, den = 2 * int64_t(rate);
    // Division truncates towards zero, so a negative remainder takes one off to round down.
    // Negative results then reach the range check in SetLatencyMsec.
    int64_t ms = num / den - (num % den < 0 ? 1 : 0);
    if (ms < INT32_MIN || ms > INT32_MAX) return E_INVALIDARG;
    return SetLatencyMsec(output, LONG(ms));
}

STDMETHODIMP CConfig::GetBufferFrames(LONG, LONG* frames) { return Out(frames, m_set ? m_set->m_bufferFrames : CWaveDevSet::kDefaultBufferFrames); }

STDMETHODIMP CConfig::GetBounceBufferMsec(LONG, LONG* ms) { return Out(ms, GetBounceBufferMsec()); }

STDMETHODIMP CConfig::SetBounceBufferMsec(LONG output, LONG ms) {
    LONG lo = 0, hi = 0;
    LatencyRange(output, m_defaultSampleRate, m_parts->GetAudConfig().m_diskBufSize, &lo, &hi);
    // Only the upper limit is checked, because values under 1 select the device's own buffer size.
    if (ms > hi) return E_INVALIDARG;
    m_bounceBufferMsec = ms;
    return S_OK;
}

STDMETHODIMP CConfig::GetBounceBufferFrames(LONG output, LONG* frames) {
    if (!frames) return E_POINTER;
    // Without a bounce size of its own the device buffer is used. Otherwise milliseconds become
    // frames at the set's rate: 100 ms at 48000 gives 4800.
    if (m_bounceBufferMsec < 1) return GetBufferFrames(output, frames);
    *frames = LONG(double(m_bounceBufferMsec) * ServedSetRate() * 0.001 + 0.5);
    return S_OK;
}

// ---- Values of section "Aud" ----

namespace {

HRESULT CopyFolder(const WCHAR* folder, LPWSTR buffer, LONG length) {
    if (!buffer) return E_POINTER;
    if (length < 1) return E_INVALIDARG;
    // A short buffer receives a cut path, still terminated.
    size_t n = std::min<size_t>(std::char_traits<char16_t>::length(folder), size_t(length - 1));
    std::memcpy(buffer, folder, n * sizeof(WCHAR));
    buffer[n] = 0;
    return S_OK;
}

// An existing folder, or one made with every missing level. A longer path than the field holds
// is refused: cut, it would name another folder.
HRESULT SetFolder(WCHAR* folder, LPCWSTR path) {
    if (!path || !*path || std::char_traits<char16_t>::length(path) > MAX_PATH - 1) return E_INVALIDARG;
    DWORD attributes = GetFileAttributesW(path);
    // A plain file of that name does not count as an existing folder.
    bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!exists && FAILED(CreateFolderPath(path, 0xFFFFFFFFu))) return E_INVALIDARG;
    // The length was checked above, so the path and its terminator fit in MAX_PATH characters.
    std::char_traits<char16_t>::copy(folder, path, std::char_traits<char16_t>::length(path) + 1);
    return S_OK;
}

}  // namespace

STDMETHODIMP CConfig::GetVolumeMethod(LONG* v) { return Out(v, m_parts->GetAudConfig().m_volMethod); }
STDMETHODIMP CConfig::SetVolumeMethod(LONG v) {
    if (v < 0 || v > 2) return E_INVALIDARG;
    return Flag(&m_parts->GetAudConfig().m_volMethod, v);
}
// A null pointer gives E_INVALIDARG here, not the E_POINTER of the other getters.
STDMETHODIMP CConfig::GetDefaultEqPosition(LONG* p) { return p ? Out(p, m_parts->GetAudConfig().m_defaultEqPosition) : E_INVALIDARG; }
STDMETHODIMP CConfig::SetDefaultEqPosition(LONG v) {
    if (v != 0 && v != 1) return E_INVALIDARG;
    return Flag(&m_parts->GetAudConfig().m_defaultEqPosition, v);
}
STDMETHODIMP CConfig::GetDataDir(LPWSTR buffer, LONG length) { return CopyFolder(m_parts->GetAudConfig().m_dataDir, buffer, length); }
// The folder is created now, but the path reaches the file only with Commit.
STDMETHODIMP CConfig::SetDataDir(LPCWSTR path) { return SetFolder(m_parts->GetAudConfig().m_dataDir, path); }
STDMETHODIMP CConfig::GetPictureDir(LPWSTR buffer, LONG length) { return CopyFolder(m_parts->GetAudConfig().m_pictureDir, buffer, length); }
STDMETHODIMP CConfig::SetPictureDir(LPCWSTR path) { return SetFolder(m_parts->GetAudConfig().m_pictureDir, path); }
// The engine keeps its temporary files in the picture-cache folder.
STDMETHODIMP CConfig::GetTempFolder(LPWSTR buffer, LONG length) { return GetPictureDir(buffer, length); }
STDMETHODIMP CConfig::GetReadCache(LONG* v) { return Out(v, m_parts->GetAudConfig().m_readCache); }
STDMETHODIMP CConfig::SetReadCache(LONG v) { return Flag(&m_parts->GetAudConfig().m_readCache, v); }
STDMETHODIMP CConfig::GetWriteCache(LONG* v) { return Out(v, m_parts->GetAudConfig().m_writeCache); }
STDMETHODIMP CConfig::SetWriteCache(LONG v) { return Flag(&m_parts->GetAudConfig().m_writeCache, v); }
STDMETHODIMP CConfig::GetCopyOnImport(LONG* v) { return Out(v, m_parts->GetAudConfig().m_copyOnImport); }
STDMETHODIMP CConfig::SetCopyOnImport(LONG v) { return Flag(&m_parts->GetAudConfig().m_copyOnImport, v); }
STDMETHODIMP CConfig::GetDitherAlgorithm(LONG* v) { return Out(v, m_parts->GetAudConfig().m_ditherAlgorithm); }
STDMETHODIMP CConfig::SetDitherAlgorithm(LONG v) { return Flag(&m_parts->GetAudConfig().m_ditherAlgorithm, v); }

STDMETHODIMP CConfig::GetDiskBufferSizeRange(LONG* lo, LONG* hi) {
    if (!lo || !hi) return E_POINTER;
    *lo = 1;
    *hi = 2048;
    return S_OK;
}

STDMETHODIMP CConfig::GetDiskBufferSize(LONG* kb) { return Out(kb, m_parts->GetAudConfig().m_diskBufSize); }

STDMETHODIMP CConfig::SetDiskBufferSize(LONG kb) {
    // The same limits as GetDiskBufferSizeRange. The size also bounds the latency range, so
    // lowering it can make the present latency one that SetLatencyMsec would refuse.
    if (kb < 1 || kb > 2048) return E_INVALIDARG;
    m_parts->GetAudConfig().m_diskBufSize = kb;
    return S_OK;
}

// A conflict is reported as 1, which is S_FALSE and counts as success, so callers must compare
// with S_OK and not use SUCCEEDED.
STDMETHODIMP CConfig::CanEnableInput(LONG device) { return CheckSameAsioDriver(false, device) ? 1 : S_OK; }
STDMETHODIMP CConfig::CanEnableOutput(LONG device) { return CheckSameAsioDriver(true, device) ? 1 : S_OK; }

STDMETHODIMP CConfig::GetTimeCriticalLatency(LONG* v) { return Out(v, m_timeCriticalLatency); }
STDMETHODIMP CConfig::SetTimeCriticalLatency(LONG v) {
    if (v < 0 || v > 1000000) return E_INVALIDARG;
    m_timeCriticalLatency = v;
    return S_OK;
}
STDMETHODIMP CConfig::GetSpareFlag(LONG* v) { return Out(v, m_spareFlag); }
STDMETHODIMP CConfig::SetSpareFlag(LONG v) { return Flag(&m_spareFlag, v); }
STDMETHODIMP CConfig::GetFlushOnStop(LONG* v) { return Out(v, m_flushOnStop); }
STDMETHODIMP CConfig::SetFlushOnStop(LONG v) { return Flag(&m_flushOnStop, v); }
STDMETHODIMP CConfig::GetEnableMixThreads(LONG* v) { return Out(v, m_enableMixThreads); }
STDMETHODIMP CConfig::SetEnableMixThreads(LONG v) {
    // The setting is kept even if the engine cannot change its threads now.
    m_enableMixThreads = v;
    HRESULT hr = m_parts->EnableMixThreads(v);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}
STDMETHODIMP CConfig::GetMixThreadCount(DWORD* v) { return Out(v, m_mixThreadCount); }
STDMETHODIMP CConfig::SetMixThreadCount(DWORD v) {
    m_mixThreadCount = v;
    return S_OK;
}
STDMETHODIMP CConfig::GetAlwaysOpenAllDevices(LONG* v) { return Out(v, m_alwaysOpenAllDevices); }
STDMETHODIMP CConfig::SetAlwaysOpenAllDevices(LONG v) { return Flag(&m_alwaysOpenAllDevices, v); }
STDMETHODIMP CConfig::GetRemoveDCOffset(LONG* v) { return Out(v, m_removeDCOffset); }
STDMETHODIMP CConfig::SetRemoveDCOffset(LONG v) { return Flag(&m_removeDCOffset, v); }
STDMETHODIMP CConfig::GetSmpteMode(LONG* v) { return Out(v, m_smpteMode); }
STDMETHODIMP CConfig::SetSmpteMode(LONG v) { return Flag(&m_smpteMode, v); }
STDMETHODIMP CConfig::GetTimingOffsetMsec(float* v) { return Out(v, m_timingOffsetMsec); }
STDMETHODIMP CConfig::SetTimingOffsetMsec(float v) {
    m_timingOffsetMsec = v;
    return S_OK;
}
STDMETHODIMP CConfig::GetFreeMemOnUnload(LONG* v) { return Out(v, m_freeMemOnUnload); }
STDMETHODIMP CConfig::SetFreeMemOnUnload(LONG v) { return Flag(&m_freeMemOnUnload, v); }
STDMETHODIMP CConfig::GetThumbnailCacheSize(LONG* v) { return Out(v, m_thumbnailCacheSize); }

STDMETHODIMP CConfig::GetDmaSizeRange(LONG* lo, LONG* hi) {
    if (!lo || !hi) return E_POINTER;
    *lo = 4;
    *hi = 0x7FFFFFFF;
    return S_OK;
}

STDMETHODIMP CConfig::GetDriverEntryCount(LONG* n) { return Out(n, LONG(m_entries.size())); }

// Counts runs of neighbouring rows with the same entry: 1, 1, 3 gives 2. The ordinals from 0 up to
// one below this number are those EntryAtOrdinal can resolve exactly.
static LONG DistinctEntries(const std::vector<ActiveDeviceRow>& rows) {
    LONG n = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i].entry != rows[i - 1].entry) ++n;
    return n;
}

STDMETHODIMP CConfig::GetActiveInputEntryCount(LONG* n) { return Out(n, DistinctEntries(m_activeIn)); }
STDMETHODIMP CConfig::GetActiveOutputEntryCount(LONG* n) { return Out(n, DistinctEntries(m_activeOut)); }

STDMETHODIMP CConfig::GetDriverEntryName(LONG entry, LPWSTR buffer, LONG length) {
    if (!buffer) return E_POINTER;
    DriverEntry* e = EntryAt(entry);
    if (!e || length < 1) return E_INVALIDARG;
    // The name is cut to fit and terminated; a length under 1 has no room for the terminator and
    // was refused above.
    size_t n = std::min(e->displayName.size(), size_t(length - 1));
    std::memcpy(buffer, e->displayName.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return S_OK;
}

STDMETHODIMP CConfig::GetInterleave(LONG entry, LONG* v) {
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    return Out(v, e->interleave);
}

STDMETHODIMP CConfig::SetInterleave(LONG entry, LONG v) {
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    e->interleave = v;
    return S_OK;
}

STDMETHODIMP CConfig::GetPackingMode(LONG entry, LONG* v) {
    DriverEntry* e = EntryAt(entry);
    if (!e) return E_INVALIDARG;
    LONG packing = e->packingMode;
    // An ASIO core replaces the entry's packing with the one in use; the null argument leaves out
    // the format.
    if (CWaveCore* core = AsioCore(DriverModel(), DriverCore())) core->GetNativeFormat(nullptr, &packing);
    return Out(v, packing);
}

// The plug-in inventory is not part of this build.
STDMETHODIMP CConfig::AddPlugInToInventory(REFCLSID, LPCWSTR) { return E_NOTIMPL; }
