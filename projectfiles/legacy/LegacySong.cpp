#include "projectfiles/legacy/LegacySong.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/persist/StreamIO.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyAudio.h"
#include "projectfiles/legacy/LegacyChunks.h"
#include "projectfiles/legacy/LegacyPlugInChain.h"
#include "projectfiles/legacy/LegacyRead.h"

namespace {

constexpr size_t kMagicBytes = 11;
constexpr LONG kEndOfList = 0x7FFFFFFF;
// Bus and aux counts that chunks 0x68, 0x6d and 0x6e state outright size the routing built for
// the file: a value outside 0..kMaxBuses is damage, not a project.
constexpr LONG kMaxBuses = 1024;

BOOL BusCountOk(LONG n, LONG* status) {
    if (n >= 0 && n <= kMaxBuses) return TRUE;
    *status = 4;
    return FALSE;
}

constexpr size_t kUnversionedDescriptor = 152;

WORD ReadMagic(LegacyCursor& c) {
    if (c.Left() < 8 || std::memcmp(c.data + c.pos, "FENWIRTH", 8) != 0) return 0;
    if (c.Left() < kMagicBytes) {
        c.pos = c.limit;
        *c.status = 4;
        return 0;
    }
    if (c.data[c.pos + 8] != 0x1A) return 0;
    const WORD version = persistio::GetU16(c.data + c.pos + 9);
    c.pos += kMagicBytes;
    return version;
}

BOOL KnownVersion(WORD v) { return v == 0x0200 || v == 0x0300; }

// Passes over a plug-in chain: i32 count, then per plug-in its descriptor and its state bytes.
void SkipPluginChain(LegacyCursor& c, BOOL versioned, LONG* plugins) {
    const LONG count = ReadLegacyLong(c);
    *plugins = 0;
    if (*c.status != 22 || count <= 0) return;
    for (LONG i = 0; i < count && *c.status == 22; ++i) {
        size_t descriptor = kUnversionedDescriptor;
        if (versioned) {
            if (c.Left() < 4) {
                c.Skip(4);
                break;
            }
            const DWORD version = persistio::GetU32(c.data + c.pos);
            descriptor = LegacyDescriptorBytes(version);
            // A version no writer used has no known length: the rest would be read out of step.
            if (descriptor == 0) {
                *c.status = 4;
                break;
            }
        }
        c.Skip(descriptor);
        const LONG state = ReadLegacyLong(c);
        if (*c.status != 22) break;
        if (state < 0) {
            *c.status = 4;
            break;
        }
        c.Skip(static_cast<size_t>(state));
        if (*c.status == 22) ++*plugins;
    }
}

BOOL BeforeTrackRecord137(LONG major, LONG last) { return major < 10 || (major == 10 && last < 137); }

void PrescanTrackRecord(LegacyCursor& c, CProjMetrics& m, LONG major, LONG last) {
    ++GetProjectLoadContext().legacyTrackCount;
    if (!BeforeTrackRecord137(major, last)) return;
    const WORD number = ReadLegacyWord(c);
    if (*c.status != 22 || number >= 2047) return;
    std::string text;
    ReadLegacyShortString(c, &text);
    c.Skip(4 * 2 + 2 + 4 + 2);
    ReadLegacyShortString(c, &text);
    const auto output = static_cast<signed char>(ReadLegacyByte(c));
    if (*c.status != 22) return;
    if (output < 0) {
        m.m_nMaxAudioOutput = std::max<LONG>(m.m_nMaxAudioOutput, -output);
        m.m_nMinAudioOutput = std::min<LONG>(m.m_nMinAudioOutput, -output);
    }
}

// Records until an id of 0x7FFFFFFF or the end of the chunk.
void PrescanAuxBuses(LegacyCursor& c, CProjMetrics& m, BOOL versioned, LONG* refuse) {
    m.m_nAuxBusCount = 0;
    while (*c.status == 22 && c.Left() > 0) {
        const LONG id = ReadLegacyLong(c);
        if (*c.status != 22 || id == kEndOfList) break;
        ReadLegacyLong(c);
        const LONG output = ReadLegacyLong(c);
        if (*c.status != 22) break;
        if (output >= kMaxBuses || id >= kMaxBuses) {
            *refuse = 4;
            break;
        }
        if (output >= 0) m.m_nBusCount = std::max(m.m_nBusCount, output + 1);
        ++m.m_nAuxBusCount;
        LONG plugins = 0;
        SkipPluginChain(c, versioned, &plugins);
        if (plugins > 0 && id >= 0) m.m_nAuxBusesNeeded = std::max(m.m_nAuxBusesNeeded, id + 1);
    }
}

void PrescanMainBuses(LegacyCursor& c, CProjMetrics& m, BOOL versioned, LONG* refuse) {
    while (*c.status == 22 && c.Left() > 0) {
        const LONG id = ReadLegacyLong(c);
        if (*c.status != 22 || id == kEndOfList) break;
        ReadLegacyLong(c);
        if (*c.status != 22) break;
        if (id >= kMaxBuses) {
            *refuse = 4;
            break;
        }
        if (id >= 0) {
            m.m_nBusCount = std::max(m.m_nBusCount, id + 1);
            m.m_nBusCountMin1 = std::max(m.m_nBusCountMin1, id + 1);
        }
        LONG plugins = 0;
        SkipPluginChain(c, versioned, &plugins);
    }
}

void PrescanAuxSends(LegacyCursor& c, CProjMetrics& m) {
    const LONG tracks = GetProjectLoadContext().legacyTrackCount;
    for (LONG t = 0; t < tracks && *c.status == 22; ++t) {
        for (LONG j = 1; j <= 16; ++j) {
            const DWORD flag = ReadLegacyDword(c);
            if (*c.status != 22) return;
            if (flag == 1) m.m_nAuxBusesNeeded = std::max(m.m_nAuxBusesNeeded, j);
        }
    }
}

// The song header's input map names a track by display index for each MIDI channel: that track
// takes the channel on every input device. A track named for several channels takes all of them.
void ApplyLegacyInputMap(const LegacyLoad& load) {
    if (!load.inputMapSet) return;
    std::vector<WORD> masks(load.displayOrder.size(), 0);
    for (int ch = 0; ch < 16; ++ch)
        if (load.inputPorts[ch] < masks.size()) masks[load.inputPorts[ch]] |= static_cast<WORD>(1u << ch);
    std::vector<LONG> devices;
    if (IStripLink* link = load.project->GetServices().stripLink) link->GetMidiInDeviceIds(&devices);
    for (size_t i = 0; i < masks.size(); ++i) {
        IStripInputFilter* filter = load.displayOrder[i]->GetStrip().GetInputFilter();
        if (!filter || masks[i] == 0) continue;
        for (LONG d : devices) filter->SetChannelMask(d, masks[i]);
    }
}

class CAbsentLegacyBusRouting final : public ILegacyBusRouting {
public:
    HRESULT BeginLegacyBuses(CSeq*, LONG, LONG) override { return Absent(); }
    HRESULT ConnectTrackToLegacyBuses(CTrack*, LONG) override { return Absent(); }
    HRESULT SetLegacyTopologyBus(CSeq*, LONG, LPCWSTR, LONG, LONG) override { return Absent(); }
    HRESULT NameLegacyAuxBus(CSeq*, LONG, LPCWSTR) override { return Absent(); }
    void EndLegacyBuses(CSeq*) override {}

private:
    HRESULT Absent() {
        LogAbsentOnce(m_logged, g_audioEngineLog, "legacy bus routing absent: no project graph builds legacy buses");
        return E_NOTIMPL;
    }
    std::atomic<bool> m_logged{false};
};

// A handler-less chunk: passed over by its length.
BOOL SkipLegacyChunk(LegacyCursor& c) {
    LegacyChunkScope scope(c);
    return scope.IsOpen();
}

// One chunk of the pre-scan; FALSE when the scan stops.
BOOL PrescanChunk(LegacyCursor& c, BYTE id, CProjMetrics& m, LONG* major, LONG* last) {
    ProjectLoadContext& ctx = GetProjectLoadContext();
    LegacyChunkScope scope(c);
    if (!scope.IsOpen()) return FALSE;
    LONG status = 22;  // what a chunk's own content sets does not stop the scan
    LegacyCursor inner(c.data, c.size, &status);
    inner.pos = c.pos;
    inner.limit = c.limit;
    switch (id) {
    case 0x4a: {
        std::string text;
        if (!ReadLegacyShortString(inner, &text)) break;
        LONG minor = 0;
        SplitLegacyVersion(text, major, &minor, last);
        if (*major == 10 && *last < 1) {
            *c.status = 6;
            return FALSE;
        }
        break;
    }
    case 0x58: {
        const DWORD revision = ReadLegacyDword(inner);
        if (status == 22) ctx.fileRevision = static_cast<LONG>(std::min<DWORD>(revision, 0x7FFFFFFF));
        break;
    }
    case 0x24: PrescanTrackRecord(inner, m, *major, *last); break;
    case 0x33:
        if (ctx.fileRevision < 10) PrescanAuxBuses(inner, m, FALSE, c.status);
        break;
    case 0x51:
        if (BeforeTrackRecord137(*major, *last)) PrescanAuxBuses(inner, m, TRUE, c.status);
        break;
    case 0x38: PrescanMainBuses(inner, m, FALSE, c.status); break;
    case 0x52: PrescanMainBuses(inner, m, TRUE, c.status); break;
    case 0x3e:
        if (BeforeTrackRecord137(*major, *last)) PrescanAuxSends(inner, m);
        break;
    case 0x68: {
        const LONG n = ReadLegacyLong(inner);
        if (status != 22) break;
        if (!BusCountOk(n, c.status)) return FALSE;
        m.m_nBusCount = n;
        break;
    }
    case 0x6d: {
        ReadLegacyWord(inner);
        const LONG needed = ReadLegacyLong(inner);
        const LONG count = ReadLegacyLong(inner);
        if (status != 22) break;
        if (!BusCountOk(needed, c.status) || !BusCountOk(count, c.status)) return FALSE;
        m.m_nAuxBusesNeeded = needed;
        m.m_nAuxBusCount = count;
        break;
    }
    case 0x6e: {
        ReadLegacyWord(inner);
        const LONG buses = ReadLegacyLong(inner);
        const LONG min1 = ReadLegacyLong(inner);
        if (status != 22) break;
        if (!BusCountOk(buses, c.status) || !BusCountOk(min1, c.status)) return FALSE;
        m.m_nBusCount = buses;
        m.m_nBusCountMin1 = min1;
        break;
    }
    default: break;
    }
    return *c.status == 22;
}

constexpr size_t kNoChunk = static_cast<size_t>(-1);
constexpr BYTE kAutomationStateChunk = 0x60;

// The automation document takes its state only while no connection has joined it, and the
// chunks before the state make tracks and buses whose connections join groups: the first state
// of the song is read before any other chunk, wherever the file keeps it. The offset of its id
// byte, which the reading pass then passes over; kNoChunk when there is none or the walk stops
// at a chunk that cannot be passed over (the reading pass meets it where it stands).
size_t ReadAutomationStateFirst(const LegacyCursor& from, LegacyLoad& load, LONG* chunkStatus) {
    LONG walk = 22;
    LegacyCursor w(from.data, from.size, &walk);
    w.pos = from.pos;
    while (walk == 22) {
        const size_t at = w.pos;
        const BYTE id = ReadLegacyByte(w);
        if (walk != 22 || id == 0xFF) break;
        if (id != kAutomationStateChunk) {
            if (!SkipLegacyChunk(w)) break;
            continue;
        }
        LegacyCursor c(from.data, from.size, chunkStatus);
        c.pos = w.pos;
        LegacyChunkScope scope(c);
        if (!scope.IsOpen()) return kNoChunk;
        FindLegacyAudioHandler(id)(c, load);
        return at;
    }
    return kNoChunk;
}

}  // namespace

ILegacyBusRouting& AbsentLegacyBusRouting() {
    static CAbsentLegacyBusRouting absent;
    return absent;
}

WORD ReadLegacyMagic(const BYTE* data, size_t size, LONG* status) {
    LegacyCursor c(data, size, status);
    return ReadMagic(c);
}

void PrescanLegacySong(CSeq*, const BYTE* data, size_t size, LONG* status) {
    *status = 22;
    LegacyCursor c(data, size, status);
    const WORD version = ReadMagic(c);
    if (*status != 22) return;
    if (!KnownVersion(version)) {
        *status = 2;
        return;
    }
    // Each pre-scan counts from nothing: a song scanned twice (by a bundle's reader, or read
    // again) has its tracks once.
    CProjMetrics& m = GetLastProjMetrics();
    m.Reset();
    GetProjectLoadContext().legacyTrackCount = 0;
    m.m_nBusCountMin1 = 1;
    m.m_nAuxBusCount = 1;
    LONG major = 0;
    LONG last = 0;
    while (*status >= 9) {
        const BYTE id = ReadLegacyByte(c);
        if (*status != 22 || id == 0xFF) break;
        if (!PrescanChunk(c, id, m, &major, &last)) break;
    }
    if (m.m_nMaxAudioOutput < m.m_nMinAudioOutput) {
        m.m_nMaxAudioOutput = 1;
        m.m_nMinAudioOutput = 1;
        if (m.m_nBusCount >= 1) m.m_nMaxAudioOutput = m.m_nBusCount;
    } else {
        m.m_nBusCount = std::max(m.m_nBusCount, m.m_nMaxAudioOutput - m.m_nMinAudioOutput + 1);
        m.m_nBusCountMin1 = m.m_nBusCount;
    }
    m.m_nTrackCount = GetProjectLoadContext().legacyTrackCount;
}

void ReadLegacySong(const BYTE* data, size_t size, CSeq* project, LONG* status, ILegacyBusRouting* buses,
                    ILegacyAudioReaders* audio) {
    if (*status != 22) return;
    LegacyCursor c(data, size, status);
    if (!KnownVersion(ReadMagic(c))) {
        if (*status == 22) *status = 2;
        return;
    }
    project->SetFileType(1);
    // The bank chunks enter and edit banks one by one: the played table is made once, at the end.
    CSeq::SysxPublishHold holdBanks(project);
    LegacyLoad load;
    load.project = project;
    load.buses = buses;
    load.audio = audio ? audio : &AbsentLegacyAudioReaders();
    ILegacyBusRouting& routing = buses ? *buses : AbsentLegacyBusRouting();
    const CProjMetrics& metrics = GetLastProjMetrics();
    // A bus the graph refuses leaves its tracks on the first output: the song opens, with the
    // warning that its engine state came in part.
    const HRESULT begun = routing.BeginLegacyBuses(project, metrics.m_nBusCountMin1, metrics.m_nAuxBusCount);
    load.busesBuilt = SUCCEEDED(begun) ? TRUE : FALSE;
    if (FAILED(begun) && begun != E_NOTIMPL) GetProjectLoadContext().engineStateIncomplete = 1;
    LONG result = 22;
    LONG stateStatus = 22;
    const size_t stateAt = ReadAutomationStateFirst(c, load, &stateStatus);
    if (stateStatus != 22) {
        result = stateStatus;
        if (stateStatus >= 9) project->AddFileResult(stateStatus);
        else *status = stateStatus;
    }
    while (*status >= 9) {
        const size_t at = c.pos;
        const BYTE id = ReadLegacyByte(c);
        if (*status != 22 || id == 0xFF) break;
        if (at == stateAt) {
            if (!SkipLegacyChunk(c)) break;
            continue;
        }
        LegacyHandler handler = FindLegacyHandler(id);
        if (!handler) handler = FindLegacyAudioHandler(id);
        if (!handler) {
            if (!SkipLegacyChunk(c)) break;
            continue;
        }
        {
            LegacyChunkScope scope(c);
            if (!scope.IsOpen()) break;
            handler(c, load);
        }
        if (*status != 22) {
            result = *status;
            // A warning goes to the project's warning set and the pass goes on.
            if (*status >= 9) {
                project->AddFileResult(*status);
                *status = 22;
            }
        }
    }
    EndLegacyAudio(load);
    routing.EndLegacyBuses(project);
    ApplyLegacyInputMap(load);
    // The streams the handlers set aside (left empty, or whose envelope could not be bound).
    project->DestroyDiscardedStreams();
    *status = result;
}
