/*
 * Turns the result codes a project load leaves behind into messages, keeps the project's
 * statistics record, and carries gangs from a legacy record into the automation document. The
 * statistics and the gangs both live in named bags of the project's bag set, as little-endian
 * 32-bit words that the small helpers below pack and unpack. Statistics are read, changed and
 * written back whole. Gangs are first parsed into plain structures with every count checked, then
 * matched to parameter groups and attached, after which their bag is removed.
 */
#include "app/documents/FileProblems.h"

#include <ctime>
#include <cstring>

#include "app/FenwirthApp.h"
#include "app/documents/MissingPlugInsDlg.h"
#include "foundation/AutomationTypeLib.h"
#include "model/LoadFinishing.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Stream.h"
#include "model/TonfixRegion.h"
#include "model/Track.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/SmfReader.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

// Every code gets a string here: codes without a case of their own, such as 1 or 7, fall to 16413.
// FileProblemStringId differs in that it answers 0 for a code it does not know.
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

// A message stored in the exception wins; the string table is asked only when there is none.
CString CSeqFileException::GetErrorMessage() const {
    if (!m_message.IsEmpty()) return m_message;
    CString s;
    s.LoadString(StringIdForCode(m_code));
    return s;
}

// Fills a caller's buffer from the overload above. lstrcpynW counts the terminator in its limit,
// so a size of 10 yields at most 9 characters and the text is cut, not overrun. The result is TRUE
// even when there is no buffer to fill.
BOOL CSeqFileException::GetErrorMessage(WCHAR* buffer, UINT size, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!buffer || size == 0) return TRUE;
    lstrcpynW(buffer, GetErrorMessage().GetString(), static_cast<int>(size));
    return TRUE;
}

// Zero means that the code has no fixed string, and ReportFileProblems relies on it to try the
// other kinds of message. A new code with a fixed text needs only a case here.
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
    case kLoadWarningTonfixState: return 34611;
    default: return 0;
    }
}

// Builds a heading followed by the load notes, one to a line. Empty text means nothing to show:
// that is the result for a null project, for a code not listed, and for MIDI file notes when there
// are none. The codes with a heading give at least that heading.
CString FileProblemNotesText(CSeq* project, LONG code) {
    CString text;
    if (!project) return text;
    switch (code) {
    case kLoadWarningSegmentFormat:
        text = u"These audio files have a format other than their clip's. They were kept and play in their own format:";
        break;
    case kLoadWarningMixerMovesLeft:
        text = u"Some mixer moves of this older project could not be made envelopes and were kept as they were:";
        break;
    case kLoadWarningVideoLeftOut:
        text = u"The project's video track could not be read (a start time or a file name in it is damaged), so the "
               u"project was opened without it:";
        break;
    case kLoadWarningMidiFileNotes:
        break;  // its notes are the whole message
    default:
        return text;
    }
    for (const CString& note : project->GetLoadNotes(code)) {
        // The break goes before a note, and only if text is already there, so notes without a
        // heading do not start with a blank line.
        if (!text.IsEmpty()) text += u"\r\n";
        text += note;
    }
    return text;
}

// Shows one message for each load result that has one, in the order stored. The first source that
// answers is used: fixed string, then notes, then the missing-items report for code 11. Without an
// application object the warning boxes are skipped.
void ReportFileProblems(CSeq* project) {
    if (!project) return;
    CBaseApp* app = GetBaseApp();
    for (int i = 0; i < project->GetFileResultCount(); ++i) {
        const LONG code = project->GetFileResultAt(i);
        if (UINT id = FileProblemStringId(code)) {
            if (app) app->WarningBoxById(id, 0);
        } else if (CString text = FileProblemNotesText(project, code); !text.IsEmpty()) {
            if (app) app->WarningBox(text.GetString(), 0);
        } else if (code == 11) {
            // What could not be made, line by line, else the warning for missing audio.
            CString message = project->GetMissingReport();
            if (message.IsEmpty()) message.LoadString(17149);
            // The dialog belongs to the main window; a program without one (a document opened
            // with no user interface around it) is told by the warning box.
            if (CWnd* main = AfxGetMainWnd()) {
                CMissingPlugInsDlg dialog(message, &project->GetMissingPlugIns(), main);
                dialog.DoModal();
            } else if (app) {
                app->WarningBox(message.GetString(), 0);
            }
        }
    }
}

namespace {

// Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void PutWord(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
// The top byte is widened to DWORD before the shift, because a byte of 0x80 or more moved up by 24
// would not fit in a signed int.
DWORD GetWord(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
LONG GetLong(const BYTE* p) { return static_cast<LONG>(GetWord(p)); }
// Copies the bit pattern instead of converting the number: bytes 00 00 80 3F give the word
// 0x3F800000, which is 1.0f.
float GetFloat(const BYTE* p) {
    DWORD w = GetWord(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

// Succeeds only if the bag holds exactly 16 bytes and its first word says 16 as well. The length
// is tested before any word is read. A null `out` makes this a plain test for a usable record.
BOOL ReadFileStats(CSeq* project, FileStats* out) {
    CSeqBagSet* set = project ? project->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!set || !set->Find(u"FILESTATS", &bag) || !bag || bag->GetSize() != 16 || !bag->GetData()) return FALSE;
    const BYTE* d = bag->GetData();
    if (GetWord(d) != 16) return FALSE;
    if (out) *out = {GetWord(d), GetWord(d + 4), GetWord(d + 8), GetWord(d + 12)};
    return TRUE;
}

// Adds the time since `*stamp` to the record and moves the stamp on. A stamp of 0 means that no
// timing has begun, so that call only starts it. The counter rises only when both `count` and
// `modified` are set, and only on a record that already existed.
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
            // With a stamp of 1000 and a tick count of 3700, 2 seconds are added and the stamp
            // becomes 3000, leaving 700 ms to count next time. Storing `now` would lose that
            // remainder at every update. The unsigned subtraction stays right across one wrap of
            // the tick count.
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
        // Once added, the bag belongs to the set; if the set refuses it, it must be destroyed
        // here.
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
    // A computed stamp of 0 is stored as 1, since 0 would read as not started.
    if (stamp) *stamp = next ? next : 1;
}

// Sums the events of every clip on every track; tracks that cannot be fetched and empty clip slots
// are passed over. A null project counts as 0.
LONG CountProjectEvents(CSeq* project) {
    LONG total = 0;
    for (LONG i = 0, n = project ? project->GetTrackCount(TRUE) : 0; i < n; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CStream* clip = track->GetClipAt(c)) total += clip->GetEventCount();
    }
    return total;
}

// The arguments must keep the order and types that string 16669 expects. The project may be null:
// events and timebase are then 0 and the version is empty.
CString FormatFileStats(const FileStats& stats, CSeq* project, LONG bitDepth) {
    char created[81] = {};
    const std::time_t when = static_cast<std::time_t>(stats.created);
    std::tm local{};
    if (localtime_r(&when, &local)) std::strftime(created, sizeof created, "%a %b %d %X %Y", &local);
    CString format, text;
    format.LoadString(16669);
    // Split into hours, minutes and seconds: 3725 becomes 1, 2 and 5.
    const DWORD s = stats.editSeconds;
    text.Format(format.GetString(), Utf8ToUtf16(created).c_str(), static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), static_cast<int>(stats.counter),
                static_cast<int>(CountProjectEvents(project)), static_cast<int>(project ? project->GetTimebase() : 0),
                static_cast<int>(bitDepth),
                project ? project->GetDocCompatibility().m_strFileVersion.GetString() : u"");
    return text;
}

// Layout: two counts, then that many gangs in one run, each with a 28-byte head followed by 20
// bytes per member. On failure `gangs` is left empty, never partly filled, because the result is
// built aside and moved in at the end.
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
    // `at` never passes `size`, so the unsigned `size - at` cannot wrap. For one gang of two
    // members in 76 bytes it goes from 8 to 36, where 40 bytes remain for 2 * 20, and ends at 76.
    DWORD at = 8;
    for (unsigned long long g = 0; g < total; ++g) {
        if (size - at < 28) return STG_E_READFAULT;
        LegacyGang gang;
        gang.mappingKind = GetLong(data + at + 20);
        const LONG n = GetLong(data + at + 24);
        at += 28;
        // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
        // overflowing the test.
        if (n < 0 || static_cast<unsigned long long>(n) > (size - at) / 20) return STG_E_READFAULT;
        for (LONG m = 0; m < n; ++m, at += 20)
            gang.members.push_back({GetLong(data + at), GetLong(data + at + 4), GetLong(data + at + 8),
                                    GetFloat(data + at + 12), GetFloat(data + at + 16)});
        out.push_back(std::move(gang));
    }
    *gangs = std::move(out);
    return S_OK;
}

using fwauto::IEnumParamConnectionGroups;
using fwauto::IEnumParamGangs;
using fwauto::IParamGangs;
using fwauto::IID_IParamConnectionGroups;
using fwauto::IID_IParamGangs;
using fwauto::GANG_MAPPINGMODE_ABSOLUTE;
using fwauto::GANG_MAPPINGMODE_RELATIVE;
using fwauto::GANG_MAPPINGMODE_CUSTOM;

namespace {

// The containers and parameter types of the legacy console controls.
constexpr GUID kTrackContainer = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusContainer = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};
constexpr GUID kController = {0xB7BDD95B, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kVolume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kPan = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kMute = {0xD9549631, 0x7A75, 0x4C7A, {0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F}};
constexpr GUID kSolo = {0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kSendLevel = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kSendPan = {0xE86E49D7, 0x898C, 0x462F, {0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD}};
constexpr GUID kBus600 = {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBus800 = {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID k1204 = {0x0220D78D, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F}};
constexpr GUID k1212 = {0xE1B532A8, 0x5AB9, 0x47D5, {0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6}};
constexpr GUID k1213 = {0x9325E6AD, 0x17D7, 0x4CD1, {0x90, 0x13, 0x69, 0xD3, 0x41, 0x95, 0x08, 0x60}};
constexpr GUID k1214 = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID k1216 = {0xEBE055F2, 0x439C, 0x42C2, {0x9A, 0x9F, 0x32, 0xF0, 0x0F, 0xE4, 0x9A, 0x0C}};

constexpr LONG kAnyKind = -1;
constexpr DWORD kNoNumber = 0xFFFFFFFFu;
// One row maps a control code and strip kind to the parameter type, and where needed the number,
// to search for.
struct LegacyControl {
    LONG code, kind;  // kind -1: any
    const GUID* type;
    DWORD number;
};
// The same code can mean different types by kind: 541 is kController number 7 for kind 0 but
// kVolume for kind 1. The lookup keeps the last match, so a kAnyKind row that shares its code with
// a specific row would have to stand before it.
const LegacyControl kLegacyControls[] = {
    {541, 0, &kController, 7},     {541, 1, &kVolume, kNoNumber},  {543, 0, &kController, 10},
    {543, 1, &kPan, kNoNumber},    {543, 4, &kVolume, kNoNumber},  {537, 0, &kController, 93},
    {538, 0, &kController, 91},    {539, 0, &kMute, kNoNumber},    {539, 1, &kMute, kNoNumber},
    {540, kAnyKind, &kSolo, kNoNumber}, {600, 3, &kBus600, kNoNumber}, {700, 3, &kVolume, kNoNumber},
    {800, 3, &kBus800, kNoNumber}, {900, 3, &kPan, kNoNumber},     {1204, kAnyKind, &k1204, kNoNumber},
    {1212, kAnyKind, &k1212, kNoNumber}, {1213, kAnyKind, &k1213, kNoNumber}, {1214, kAnyKind, &k1214, kNoNumber},
    {1215, kAnyKind, &kSendLevel, kNoNumber}, {1216, kAnyKind, &k1216, kNoNumber},
};

// Releases a COM pointer at the end of its scope, including on early returns. `out()` does not
// release what is already held, so use a new object for each fetch, and do not copy one, or the
// pointer is released twice.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    T** out() { return &p; }
};

}  // namespace

// Looks up the group that a legacy control now corresponds to. S_OK hands the caller a reference
// to release; S_FALSE means there is no such group; an error means an unknown kind or code, or a
// failed search.
HRESULT FindLegacyControlGroup(LONG code, LONG kind, LONG trackId, IParamConnectionGroups* groups,
                               IParamConnectionGroup** group) {
    if (!groups || !group) return E_INVALIDARG;
    *group = nullptr;
    // Done before the container and table lookups, so kind 2 finds the bus container and the rows
    // for kind 3.
    if (kind == 2) kind = 3;
    GUID container;
    if (kind == 0 || kind == 1)
        container = kTrackContainer;
    else if (kind == 3 || kind == 4)
        container = kBusContainer;
    else
        return E_FAIL;
    // These have no row in the table and would otherwise end as E_UNEXPECTED; here they count as
    // controls without a group.
    if (code == 1100 || ((code == 541 || code == 542) && kind == 4)) return S_FALSE;
    GUID type;
    DWORD number = kNoNumber;
    if (code >= 503 && code <= 518 && kind == 1) {
        type = kSendLevel;
        // The code itself carries the zero-based send number: 505 is send level 2, and 521 in the
        // next range is send pan 2.
        number = static_cast<DWORD>(code - 503);
    } else if (code >= 519 && code <= 534 && kind == 1) {
        type = kSendPan;
        number = static_cast<DWORD>(code - 519);
    } else {
        const LegacyControl* found = nullptr;
        for (const LegacyControl& c : kLegacyControls)
            if (c.code == code && (c.kind == kAnyKind || c.kind == kind)) found = &c;
        if (!found) return E_UNEXPECTED;
        type = *found->type;
        number = found->number;
    }
    GUID none = GUID_NULL;
    Held<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    HRESULT hr = groups->FindByAttribute(&none, &container, trackId, &none, &none, &none, &type, number, nullptr,
                                         found.out(), &count);
    if (FAILED(hr)) return hr;
    if (!found.p) return S_FALSE;
    ULONG fetched = 0;
    hr = found.p->Next(1, group, &fetched);
    return hr == S_OK && fetched == 1 && *group ? S_OK : S_FALSE;
}

// S_FALSE means there was no record to import. If the document lacks an interface or its gangs
// cannot be listed, the bag stays in place and a later call can try again.
HRESULT ImportConsoleViewGroups(CSeq* project, IUnknown* automationDoc, LPCWSTR name) {
    if (!automationDoc) return E_POINTER;
    const WCHAR* bagName = name && *name ? name : u"Console View Groups";
    CSeqBagSet* bags = project ? project->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(bagName, &bag) || !bag) return S_FALSE;
    Held<IParamConnectionGroups> groups;
    Held<IParamGangs> gangs;
    Held<IEnumParamGangs> gangList;
    HRESULT hr = automationDoc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(groups.out()));
    if (SUCCEEDED(hr)) hr = automationDoc->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(gangs.out()));
    if (SUCCEEDED(hr)) hr = gangs.p->Enum(gangList.out());
    if (FAILED(hr)) return hr;
    if (!gangList.p) return E_UNEXPECTED;
    std::vector<LegacyGang> legacy;
    // A damaged record is not read at all.
    if (SUCCEEDED(ParseConsoleViewGroups(bag->GetData(), bag->GetSize(), &legacy))) {
        for (const LegacyGang& g : legacy) {
            Held<IParamGang> gang;
            ULONG fetched = 0;
            // Gangs are paired by position, so one is fetched even for an empty legacy gang;
            // skipping earlier would shift all later gangs by one. The import stops when the
            // document has no more gangs.
            if (gangList.p->Next(1, gang.out(), &fetched) != S_OK || fetched != 1 || !gang.p) break;
            if (g.members.empty()) continue;
            gang.p->SetMappingMode(g.mappingKind == 0   ? GANG_MAPPINGMODE_ABSOLUTE
                                   : g.mappingKind == 1 ? GANG_MAPPINGMODE_RELATIVE
                                                        : GANG_MAPPINGMODE_CUSTOM);
            // Kind 3 limits are used as stored; the others are divided by 127, so 127 becomes 1.0
            // and 63.5 becomes 0.5.
            const double scale = g.mappingKind == 3 ? 1.0 : 127.0;
            for (const LegacyGroupMember& m : g.members) {
                Held<IParamConnectionGroup> group;
                const LONG id = project->TrackIndexToId(m.trackIndex);
                // A member whose control has no group is left out, and the rest of its gang is
                // still attached.
                if (FindLegacyControlGroup(m.controlCode, m.stripKind, id, groups.p, group.out()) != S_OK) continue;
                group.p->SetMappedMin(m.low / scale);
                group.p->SetMappedMax(m.high / scale);
                gang.p->Attach(group.p);
            }
        }
    }
    // Reached for a damaged record too, so it is dropped and the next call returns S_FALSE.
    bags->Remove(bagName, TRUE);
    return S_OK;
}
