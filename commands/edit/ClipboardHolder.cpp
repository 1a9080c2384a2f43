#include "commands/edit/ClipboardHolder.h"

#include <new>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Clipboard.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

namespace {

constexpr UINT kClipboardProjectFailed = 17146;
constexpr LONG kFileOk = 22;

void PutLittle64(BYTE* out, LONGLONG v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<BYTE>(static_cast<ULONGLONG>(v) >> (8 * i));
}

ULONGLONG GetLittle64(const BYTE* in) {
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

ULONGLONG Big32(const BYTE* p) {
    return (static_cast<ULONGLONG>(p[0]) << 24) | (static_cast<ULONGLONG>(p[1]) << 16) |
           (static_cast<ULONGLONG>(p[2]) << 8) | p[3];
}

// The length of the project data at the front of a packaged block, found from its own chunk
// structure (a Standard MIDI File's header and its track count, a RIFF's size); a block of
// another kind ends 16 bytes before its end. 0 when the structure does not fit the block.
ULONGLONG ProjectDataLength(const std::vector<BYTE>& b) {
    const ULONGLONG n = b.size();
    if (n >= 14 && std::memcmp(b.data(), "MThd", 4) == 0) {
        ULONGLONG at = 8 + Big32(&b[4]);
        if (at > n) return 0;
        const ULONGLONG tracks = (static_cast<ULONGLONG>(b[10]) << 8) | b[11];
        for (ULONGLONG t = 0; t < tracks; ++t) {
            if (at + 8 > n) return 0;
            at += 8 + Big32(&b[at + 4]);
            if (at > n) return 0;
        }
        return at;
    }
    if (n >= 8 && std::memcmp(b.data(), "RIFF", 4) == 0) {
        const ULONGLONG size = b[4] | (static_cast<ULONGLONG>(b[5]) << 8) | (static_cast<ULONGLONG>(b[6]) << 16) |
                               (static_cast<ULONGLONG>(b[7]) << 24);
        const ULONGLONG at = 8 + size + (size & 1);
        return at <= n ? at : (8 + size <= n ? 8 + size : 0);
    }
    return n > 16 ? n - 16 : 0;
}

// A stored trailer time: its low 48 bits as fixed-point ticks.
LONGLONG TrailerTime(const BYTE* in) {
    const ULONGLONG v = GetLittle64(in) & 0x0000FFFFFFFFFFFFull;
    // Bit 47 set reads as a time before 0: no copy starts there.
    return (v & 0x0000800000000000ull) ? -1 : static_cast<LONGLONG>(v);
}

}  // namespace

CClipboardHolder& GetClipboardHolder() {
    static CClipboardHolder holder;
    return holder;
}

void ResetClipboardHolder() { GetClipboardHolder().Reset(); }

void RegisterClipboardFormats() {
    for (LPCWSTR name : {u"CF_FENWIRTH_TALVO", u"CF_FENWIRTH_40", u"CF_REDOZO", u"Standard MIDI File", u"CF_PLUGIN"})
        RegisterClipboardFormatW(name);
}

BOOL PublishClipboardHolder(HWND owner) {
    CClipboardHolder& holder = GetClipboardHolder();
    if (!holder.HasData() || !OpenClipboard(owner)) return FALSE;
    EmptyClipboard();
    const std::pair<UINT, LONG> formats[] = {{RegisterClipboardFormatW(u"CF_FENWIRTH_TALVO"), kPackageNative},
                                             {RegisterClipboardFormatW(u"Standard MIDI File"), kPackageSmf},
                                             {CF_RIFF, kPackageRiff}};
    BOOL any = FALSE;
    for (const auto& [format, type] : formats) {
        CMemFile file;
        if (!format || !holder.Package(type, &file)) continue;
        const UINT size = static_cast<UINT>(file.GetLength());
        BYTE* bytes = file.Detach();
        HGLOBAL block = bytes ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
        if (block) {
            std::memcpy(GlobalLock(block), bytes, size);
            GlobalUnlock(block);
            if (SetClipboardData(format, block)) any = TRUE;
            else GlobalFree(block);
        }
        std::free(bytes);
    }
    CloseClipboard();
    return any;
}

LONGLONG GetProjectContentEnd(CSeq* project) {
    LONGLONG end = 0;
    if (!project) return 0;
    std::vector<LONG> ids;
    project->GetTrackIds(&ids, TRUE);
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (!clip || clip->GetEventCount() == 0) continue;
            CXTime s, e;
            clip->GetTimeRange(&s, &e, 1);
            end = std::max(end, e.GetFixedTicks());
        }
    }
    return end;
}

void CClipboardHolder::Reset() {
    if (m_project) CSeq::Close(m_project);
    m_project = nullptr;
    m_source = nullptr;
    m_from = m_thru = 0;
    m_fromMeasure = m_thruMeasure = 0;
    std::fill(std::begin(m_words), std::end(m_words), 0);
    m_sourceClips.clear();
}

void CClipboardHolder::SetSourceClip(CStream* copy, CStream* source, LONG trackId) {
    if (!copy || !source) return;
    try {
        m_sourceClips[copy] = {source, trackId};
    } catch (const std::bad_alloc&) {
        // Without it the clip pastes unlinked.
    }
}

CStream* CClipboardHolder::FindSourceClip(CStream* copy, CSeq* project) const {
    auto found = m_sourceClips.find(copy);
    if (found == m_sourceClips.end() || !project || project != m_source) return nullptr;
    CTrack* track = nullptr;
    if (FAILED(project->GetTrackById(found->second.trackId, &track)) || !track) return nullptr;
    // Only a clip the track still lists: one deleted since is never reached through its pointer.
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (track->GetClipAt(i) == found->second.stream) return found->second.stream;
    return nullptr;
}

BOOL CClipboardHolder::Init(CSeq* source, const ProjectServices& services) {
    Reset();
    // A project of its own, time server and markers included: the clipboard outlives its source.
    m_project = CSeq::CreateProject(source ? source->GetServices() : services, nullptr, FALSE, 0);
    if (!m_project) {
        AfxMessageBox(kClipboardProjectFailed, MB_ICONEXCLAMATION);
        return FALSE;
    }
    m_project->SetLive(FALSE);
    if (source) source->CopySettingsTo(m_project);
    m_source = source;
    return TRUE;
}

BOOL CClipboardHolder::SetRange(LONGLONG from, LONGLONG thru) {
    if (!m_project || from < 0 || from > thru) return FALSE;
    m_from = from;
    m_thru = thru;
    CMeterMap* meters = m_project->GetMeterMap();
    const auto measure = [meters](LONGLONG t) {
        const LONG ticks = static_cast<LONG>(std::min<LONGLONG>((t + xtime::kFixedPerTick / 2) / xtime::kFixedPerTick,
                                                                0x7FFFFFFF));
        return meters ? meters->TicksToMeasure(ticks) : 1 + ticks / 3840;
    };
    m_fromMeasure = measure(from);
    m_thruMeasure = measure(thru);
    if (m_thruMeasure == m_fromMeasure) ++m_thruMeasure;
    return TRUE;
}

BOOL CClipboardHolder::Package(LONG fileType, CFile* file) {
    if (!m_project || !file) return FALSE;
    if (fileType != kPackageNative && fileType != kPackageSmf && fileType != kPackageRiff) return FALSE;
    const LONG oldType = m_project->GetFileType();
    m_project->SetFileType(fileType);
    m_project->SetReady(TRUE);
    const LONG result = m_project->SaveFile(file);
    m_project->SetFileType(oldType);
    BYTE trailer[16];
    PutLittle64(trailer, m_from);
    PutLittle64(trailer + 8, m_thru);
    const BOOL wrote = file->Write(trailer, sizeof trailer);
    return result == kFileOk && wrote ? TRUE : FALSE;
}

void CClipboardHolder::Swap(CClipboardHolder& other) {
    std::swap(m_project, other.m_project);
    std::swap(m_source, other.m_source);
    std::swap(m_from, other.m_from);
    std::swap(m_thru, other.m_thru);
    std::swap(m_fromMeasure, other.m_fromMeasure);
    std::swap(m_thruMeasure, other.m_thruMeasure);
    std::swap(m_words, other.m_words);
    std::swap(m_sourceClips, other.m_sourceClips);
}

BOOL CClipboardHolder::Unpackage(CFile* file, const ProjectServices& services) {
    Reset();
    if (!file) return FALSE;
    std::vector<BYTE> bytes;
    try {
        const ULONGLONG length = file->GetLength();
        const ULONGLONG at = file->GetPosition();
        if (length < at || length - at > 0x7FFFFFFF) return FALSE;
        bytes.resize(static_cast<size_t>(length - at));
    } catch (const std::bad_alloc&) {
        // The caller tells a shortage from data it cannot read.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!bytes.empty() && file->Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) return FALSE;
    const ULONGLONG n = ProjectDataLength(bytes);
    if (n == 0 || !Init(nullptr, services)) {
        Reset();
        return FALSE;
    }
    CMemFile data(bytes.data(), static_cast<UINT>(n));
    m_project->SetReady(TRUE);
    if (m_project->LoadFile(&data, nullptr, FALSE) != kFileOk) {
        Reset();
        return FALSE;
    }
    m_words[0] = m_words[1] = 1;
    const ULONGLONG rest = bytes.size() - n;
    const LONGLONG from = rest >= 8 ? TrailerTime(&bytes[n]) : 0;
    const LONGLONG thru = rest >= 16 ? TrailerTime(&bytes[n + 8]) : GetProjectContentEnd(m_project);
    if (!SetRange(from, thru)) {
        Reset();
        return FALSE;
    }
    return TRUE;
}
