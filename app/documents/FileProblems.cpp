#include "app/documents/FileProblems.h"

#include <ctime>
#include <cstring>

#include "app/FenwirthApp.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

UINT CSeqFileException::StringIdForCode(LONG code) {
    switch (code) {
    case 0: return 16411;
    case 2:
    case 8: return 16414;
    case 3: return 16417;
    case 4: return 16419;
    case 5: return 16420;
    case 6: return 17088;
    default: return 16413;
    }
}

CString CSeqFileException::GetErrorMessage() const {
    if (!m_message.IsEmpty()) return m_message;
    CString s;
    s.LoadString(StringIdForCode(m_code));
    return s;
}

BOOL CSeqFileException::GetErrorMessage(WCHAR* buffer, UINT size, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!buffer || size == 0) return TRUE;
    lstrcpynW(buffer, GetErrorMessage().GetString(), static_cast<int>(size));
    return TRUE;
}

UINT FileProblemStringId(LONG code) {
    switch (code) {
    case 9: return 17147;
    case 10: return 17148;
    case 14: return 17331;
    case 15: return 17363;
    case 16: return 18352;
    case 17: return 18358;
    case 18: return 18359;
    case 19: return 17548;
    case 21: return 17114;
    default: return 0;
    }
}

void ReportFileProblems(CSeq* project) {
    if (!project) return;
    CBaseApp* app = GetBaseApp();
    for (int i = 0; i < project->GetFileResultCount(); ++i) {
        const LONG code = project->GetFileResultAt(i);
        if (UINT id = FileProblemStringId(code)) {
            if (app) app->WarningBoxById(id, 0);
        } else if (code == 11 && app) {
            // The missing-files dialog is not part of this program yet: its warning says the same.
            app->WarningBoxById(17149, 0);
        }
    }
}

namespace {

void PutWord(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD GetWord(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
LONG GetLong(const BYTE* p) { return static_cast<LONG>(GetWord(p)); }
float GetFloat(const BYTE* p) {
    DWORD w = GetWord(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

BOOL ReadFileStats(CSeq* project, FileStats* out) {
    CSeqBagSet* set = project ? project->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!set || !set->Find(u"FILESTATS", &bag) || !bag || bag->GetSize() != 16 || !bag->GetData()) return FALSE;
    const BYTE* d = bag->GetData();
    if (GetWord(d) != 16) return FALSE;
    if (out) *out = {GetWord(d), GetWord(d + 4), GetWord(d + 8), GetWord(d + 12)};
    return TRUE;
}

void UpdateFileStats(CSeq* project, DWORD* stamp, BOOL count, BOOL modified) {
    CSeqBagSet* set = project ? project->GetBagSet() : nullptr;
    const DWORD now = GetTickCount();
    if (!set) return;
    FileStats stats;
    CSeqBag* bag = nullptr;
    DWORD next = now;
    if (ReadFileStats(project, &stats) && set->Find(u"FILESTATS", &bag)) {
        if (stamp && *stamp) {
            // Whole seconds are added; the rest stays in the stamp for the next update.
            const DWORD seconds = (now - *stamp) / 1000;
            stats.editSeconds += seconds;
            next = *stamp + seconds * 1000;
        }
        if (count && modified) ++stats.counter;
    } else {
        // A damaged record is replaced by a fresh one rather than read past its end.
        set->Remove(u"FILESTATS", TRUE);
        stats = {16, static_cast<DWORD>(std::time(nullptr)), 0, 0};
        bag = CSeqBag::Create();
        if (!bag) return;
        bag->SetName(u"FILESTATS");
        if (!set->Add(bag)) {
            CSeqBag::Destroy(bag);
            return;
        }
    }
    BYTE bytes[16];
    PutWord(bytes, stats.size);
    PutWord(bytes + 4, stats.created);
    PutWord(bytes + 8, stats.editSeconds);
    PutWord(bytes + 12, stats.counter);
    bag->SetData(bytes, 16);
    if (stamp) *stamp = next ? next : 1;
}

HRESULT ParseConsoleViewGroups(const BYTE* data, DWORD size, std::vector<LegacyGang>* gangs) {
    if (!gangs) return E_POINTER;
    gangs->clear();
    if (!data || size < 8) return STG_E_READFAULT;
    const LONG a = GetLong(data), b = GetLong(data + 4);
    if (a < 0 || b < 0) return STG_E_READFAULT;
    // Every gang takes at least its 28 bytes: counts the data cannot hold are refused before
    // anything is read past the header.
    const unsigned long long total = static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b);
    if (total > (size - 8) / 28) return STG_E_READFAULT;
    std::vector<LegacyGang> out;
    DWORD at = 8;
    for (unsigned long long g = 0; g < total; ++g) {
        if (size - at < 28) return STG_E_READFAULT;
        LegacyGang gang;
        gang.mappingKind = GetLong(data + at + 20);
        const LONG n = GetLong(data + at + 24);
        at += 28;
        if (n < 0 || static_cast<unsigned long long>(n) > (size - at) / 20) return STG_E_READFAULT;
        for (LONG m = 0; m < n; ++m, at += 20)
            gang.members.push_back({GetLong(data + at), GetLong(data + at + 4), GetLong(data + at + 8),
                                    GetFloat(data + at + 12), GetFloat(data + at + 16)});
        out.push_back(std::move(gang));
    }
    *gangs = std::move(out);
    return S_OK;
}
