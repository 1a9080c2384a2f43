// The track pane's layout block: its display settings and the strip layout, as the window layout
// keeps it. Reading takes nothing on trust: sizes, counts and each strip's sized block are checked
// against what the block holds, and a part that does not fit ends the reading with what came
// before applied.
#include "app/views/track/panes/TrackView.h"

#include <algorithm>
#include <cmath>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/AudioStripBlock.h"
#include "app/views/strips/MidiStripBlock.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "platform/mfc/MemFile.h"

namespace {

using namespace layoutbytes;

// {8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1}
constexpr GUID kTrackPaneTag = {0x8D0E44C1, 0x3BBC, 0x11D4, {0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
// No track window has more rows than the project can have ids.
constexpr DWORD kMaxRows = 4096;
constexpr DWORD kMaxBlock = 16u << 20;

DWORD Exchange01(DWORD v) { return (v & ~3u) | ((v & 1u) << 1) | ((v >> 1) & 1u); }

int CountTracks(const std::vector<CTVStripBase*>& strips) {
    int n = 0;
    for (CTVStripBase* s : strips)
        if (s && s->GetStripKind() != kStripFolder) ++n;
    return n;
}

// The strip's id and its own blocks, written through a memory file.
BOOL AppendStrip(std::vector<BYTE>& b, CTVStripBase* strip, CTVStateManager* manager) {
    CMemFile file;
    if (!strip->SaveStripState(&file, manager)) return FALSE;
    AppendU32(b, DWORD(strip->GetStripId()));
    std::vector<BYTE> bytes(size_t(file.GetLength()));
    file.SeekToBegin();
    if (!bytes.empty() && file.Read(bytes.data(), UINT(bytes.size())) != bytes.size()) return FALSE;
    b.insert(b.end(), bytes.begin(), bytes.end());
    return TRUE;
}

}  // namespace

BOOL CTrackView::SaveStateBlock(CFile* file, BOOL empty) {
    if (!file) return FALSE;
    Settings& st = m_settings;
    std::vector<BYTE> b;
    AppendGuid(b, kTrackPaneTag);
    const size_t sizeAt = b.size();
    AppendU32(b, 0);
    AppendU32(b, kLayoutVersion);
    AppendU32(b, st.meterSwitchA);
    AppendU32(b, st.audioMetersOn);
    AppendU32(b, st.meterMode);
    AppendU32(b, st.audioMeterMode);
    AppendU32(b, MeterRangeToDecibels(st.meterScale));
    AppendU32(b, MeterRangeToDecibels(st.audioMeterScale));
    AppendU32(b, st.threeWayLegacy);
    AppendU32(b, st.audioThreeWayLegacy);
    st.meterFlagsLegacy = Exchange01(st.meterFlags);
    st.audioMeterFlagsLegacy = Exchange01(st.audioMeterFlags);
    AppendU32(b, st.meterFlagsLegacy);
    AppendU32(b, st.audioMeterFlagsLegacy);
    AppendU32(b, 1);
    AppendU32(b, st.trackStripSetting);
    const int tracks = empty ? 0 : CountTracks(m_strips);
    AppendU32(b, DWORD(tracks));
    if (!empty)
        for (CTVStripBase* s : m_strips) {
            if (!s || s->GetStripKind() == kStripFolder) continue;
            if (!AppendStrip(b, s, m_stateManager)) return FALSE;
        }
    AppendU32(b, st.threeWay);
    AppendU32(b, st.audioThreeWay);
    AppendU32(b, st.setting1);
    st.setting2 = DWORD(GetMeterSide());
    AppendU32(b, st.setting2);
    AppendU32(b, st.meterSwitchB);
    AppendU32(b, st.meterFlags);
    AppendU32(b, st.audioMeterFlags);
    const int rows = empty ? 0 : int(m_strips.size());
    AppendU32(b, DWORD(rows));
    for (int i = 0; i < rows; ++i) {
        StripState s;
        AppendU16(b, m_stateManager && m_stateManager->GetStripStateAt(0, i, &s) == S_OK ? s.flags : 0);
    }
    const size_t foldersAt = b.size();
    AppendU32(b, 0);
    DWORD folders = 0;
    if (!empty)
        for (CTVStripBase* s : m_strips) {
            if (!s || s->GetStripKind() != kStripFolder) continue;
            if (AppendStrip(b, s, m_stateManager)) ++folders;
        }
    PatchU32(b, foldersAt, folders);
    PatchU32(b, sizeAt, DWORD(b.size() - sizeAt));
    file->SeekToEnd();
    return WriteAll(file, b);
}

BOOL CTrackView::LoadStateBlock(CFile* file, int blockVersion) {
    if (!file) return FALSE;
    const ULONGLONG start = file->GetPosition();
    GUID tag{};
    if (!ReadGuid(file, &tag) || tag != kTrackPaneTag) {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    DWORD size = 0;
    const ULONGLONG remaining = file->GetLength() - file->GetPosition();
    if (!ReadU32(file, &size) || size < 4 || size - 4 > remaining || size > kMaxBlock) {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    std::vector<BYTE> buffer(size - 4);
    if (!buffer.empty() && file->Read(buffer.data(), UINT(buffer.size())) != buffer.size()) return FALSE;
    if (blockVersion < 0 || blockVersion > 2) return TRUE;  // a newer block: skipped whole
    SetLayoutBuffer(std::move(buffer), blockVersion);
    return TRUE;
}

void CTrackView::ApplyFitHeight() {
    if (!(m_fitRatio > 0) || !GetSafeHwnd() || !m_stateManager) return;
    RECT rc;
    GetClientRect(&rc);
    const double fit = std::round(double(rc.bottom - rc.top) * 0.03125 * m_fitRatio);
    const int height = int(std::clamp(fit, double(CTVStateManager::GetMinStripHeight()), 32767.0));
    for (size_t i = 0; i < m_strips.size(); ++i)
        if (m_strips[i] && m_strips[i]->IsTrackStrip()) m_stateManager->SetStripSize(0, int(i), height, kSizeUser, FALSE);
}

BOOL CTrackView::LoadStripEntry(CFile* file, int id, BOOL folder) {
    // Every strip's data ends in its base block, which carries its own length; a folder's own
    // block of fixed length, or an audio strip's own block, comes before it.
    const ULONGLONG at = file->GetPosition();
    GUID tag{};
    if (!ReadGuid(file, &tag)) return FALSE;
    ULONGLONG base = at;
    if (folder && tag == kFolderStripBlockTag) {
        file->Seek(LONGLONG(at), CFile::begin);
        FolderStripBlock block;
        if (!ReadFolderStripBlock(file, &block)) return FALSE;
        base = file->GetPosition();
        if (!ReadGuid(file, &tag)) return FALSE;
    } else if (!folder && (tag == kAudioStripBlockTag || tag == kMidiStripBlockTag)) {
        // An audio or MIDI strip's own block carries its section's length.
        DWORD own = 0;
        if (!ReadU32(file, &own) || own < 4 || at + 16 + own > file->GetLength()) return FALSE;
        base = at + 16 + own;
        file->Seek(LONGLONG(base), CFile::begin);
        if (!ReadGuid(file, &tag)) return FALSE;
    }
    DWORD length = 0;
    if (tag != kStripBlockTag || !ReadU32(file, &length) || length < 4 || base + 16 + length > file->GetLength())
        return FALSE;
    file->Seek(LONGLONG(at), CFile::begin);
    CTVStripBase* strip = FindStrip(id);
    if (strip && (strip->GetStripKind() == kStripFolder) == (folder != FALSE)) strip->LoadStripState(file, m_stateManager);
    file->Seek(LONGLONG(base + 16 + length), CFile::begin);
    return TRUE;
}

void CTrackView::LoadLayout(const std::vector<BYTE>& buffer) {
    SyncStripsWithTracks();
    NotifyStrips(20, -1);
    if (buffer.empty() || !m_stateManager) return;
    CMemFile file(const_cast<BYTE*>(buffer.data()), UINT(buffer.size()));
    Settings st = m_settings;
    DWORD v = 0, scale = 0, audioScale = 0, legacy = 0, audioLegacy = 0;
    if (!ReadU32(&file, &v) || !ReadU32(&file, &st.meterSwitchA) || !ReadU32(&file, &st.audioMetersOn) ||
        !ReadU32(&file, &st.meterMode) || !ReadU32(&file, &st.audioMeterMode) || !ReadU32(&file, &scale) ||
        !ReadU32(&file, &audioScale) || !ReadU32(&file, &legacy) || !ReadU32(&file, &audioLegacy) ||
        !ReadU32(&file, &st.meterFlagsLegacy) || !ReadU32(&file, &st.audioMeterFlagsLegacy))
        return;
    st.meterScale = DecibelsToMeterRange(int(scale));
    st.audioMeterScale = DecibelsToMeterRange(int(audioScale));
    if (legacy <= 1) st.threeWay = 0;
    if (legacy == 2) st.threeWay = 2;
    if (audioLegacy <= 1) st.audioThreeWay = 0;
    if (audioLegacy == 2) st.audioThreeWay = 2;
    st.threeWayLegacy = legacy;
    st.audioThreeWayLegacy = audioLegacy;
    if (v < 8) {
        st.meterFlags = Exchange01(st.meterFlagsLegacy);
        st.audioMeterFlags = Exchange01(st.audioMeterFlagsLegacy);
    }
    m_settings = st;
    // The pane's scale first, so a strip whose own data carries a range keeps that one.
    SetMeterScale(st.meterScale);
    // A closed folder's members stay out of sight and every other row in sight, whatever the
    // row flags said.
    // The fit height comes last, over the heights the strips' own blocks bring.
    auto done = [&] {
        m_settings = st;
        SetMeterSide(st.setting2 ? 1 : 0);
        // The pane's mode and flags over what the strips' own data brought (MIDI strips keep theirs).
        SetMeterMode(st.meterMode);
        SetMeterDisplayFlags(st.meterFlags);
        PassMeterSwitchB(st.meterSwitchB != 0);
        ApplyFitHeight();
        ApplyFolderStates();
    };
    DWORD marker = 0, count = 0;
    if (v == 2 || v == 3) {
        // Strip records of the oldest layouts are not read; their settings are.
        if (!ReadU32(&file, &count)) return done();
    }
    if (v > 2 && !ReadU32(&file, &marker)) return done();
    if (v > 3) {
        if (!ReadU32(&file, &st.trackStripSetting) || !ReadU32(&file, &count) || count > kMaxRows) return done();
        const BOOL take = m_blockVersion == 0 && int(count) == CountTracks(m_strips);
        for (DWORD i = 0; i < count; ++i) {
            DWORD id = 0;
            if (!ReadU32(&file, &id) || !LoadStripEntry(&file, take ? int(id) : -1, FALSE)) return done();
        }
    }
    if (v > 4 && (!ReadU32(&file, &st.threeWay) || !ReadU32(&file, &st.audioThreeWay))) return done();
    if (v > 5 && (!ReadU32(&file, &st.setting1) || !ReadU32(&file, &st.setting2))) return done();
    if (v > 6 && !ReadU32(&file, &st.meterSwitchB)) return done();
    if (v > 7 && (!ReadU32(&file, &st.meterFlags) || !ReadU32(&file, &st.audioMeterFlags))) return done();
    if (v > 8) {
        DWORD rows = 0;
        if (!ReadU32(&file, &rows) || rows > kMaxRows || ULONGLONG(rows) * 2 > file.GetLength() - file.GetPosition())
            return done();
        for (DWORD i = 0; i < rows; ++i) {
            WORD flags = 0;
            if (!ReadU16(&file, &flags)) return done();
            StripState s;
            if (int(i) < int(m_strips.size()) && m_stateManager->GetStripStateAt(0, int(i), &s) == S_OK) {
                s.flags = flags;
                m_stateManager->SetStripStateAt(0, int(i), &s);
            }
        }
    }
    if (v > 9) {
        DWORD folders = 0;
        if (!ReadU32(&file, &folders) || folders > kMaxRows) return done();
        for (DWORD i = 0; i < folders; ++i) {
            DWORD id = 0;
            if (!ReadU32(&file, &id) || !LoadStripEntry(&file, int(id), TRUE)) break;
        }
    }
    done();
}
