/*
 * Finds the song files of a folder, cuts each into patterns at its markers, and keeps the result
 * in memory within a limit. Refresh only lists the files; a group's notes are read by
 * EnsureLoaded, which opens the song as a temporary project, moves the spans into CPattern objects
 * and closes it again. CPattern::Load does the same for one pattern that knows just its file, name
 * and start. Pointers to groups last until the next Refresh or Reset, pointers to their patterns
 * only until the group is unloaded. The recent list holds copies and so outlives both.
 */
#include "app/views/pianoroll/PatternLibrary.h"

#include <algorithm>
#include <climits>

#include "model/EventKinds.h"
#include "model/Seq.h"
#include "platform/mfc/File.h"
#include "platform/user/Input.h"
#include "platform/win/File.h"

using namespace patternsplit;

namespace {

// The song file opened into a project of its own; null when it does not open.
CSeq* OpenSong(const CString& path, const ProjectServices& services) {
    // On success the caller owns the project and must pass it to CSeq::Close; the failure paths
    // below close it themselves.
    CSeq* song = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!song) return nullptr;
    song->SetReady(TRUE);
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
        CSeq::Close(song);
        return nullptr;
    }
    const LONG result = song->LoadFile(&file, path, FALSE);
    file.Close();
    // 22 is the one result taken as a loaded song; any other gives null.
    if (result != 22) {
        CSeq::Close(song);
        return nullptr;
    }
    return song;
}

// Cuts at the last separator of either kind and at the last dot: "songs/Rock.v2.mid" gives
// "Rock.v2". A dot in first place is kept, so ".mid" stays ".mid" and no title becomes empty
// through it.
CString FileTitle(const CString& path) {
    int slash = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'/' || path[i] == u'\\') slash = i;
    CString name = path.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    return dot > 0 ? name.Left(dot) : name;
}

// Shows the wait cursor for as long as the object lives and then puts the former one back, on
// early returns too. Copying is barred because each copy would restore the cursor once more.
class CWaitCursorScope {
public:
    CWaitCursorScope() : m_old(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~CWaitCursorScope() { SetCursor(m_old); }
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    HCURSOR m_old;
};

}  // namespace

// ---- CPattern ----

BOOL CPattern::IsEqual(const CPattern& other) const {
    return built == other.built && file == other.file && name == other.name;
}

CString CPattern::GetGroupName() const { return file.IsEmpty() ? CString() : FileTitle(file); }

BOOL CPattern::Load(const ProjectServices& services) {
    if (m_loaded) return !notes.empty();
    // A built pattern has no file to read. Failures here and below leave m_loaded FALSE, so a
    // later call tries the file again.
    if (built || file.IsEmpty()) return FALSE;
    CSeq* song = OpenSong(file, services);
    if (!song) return FALSE;
    // Markers and notes are taken into vectors before the song is closed, as the project is gone
    // after that.
    const std::vector<SongMarker> markers = SongMarkers(song);
    const std::vector<CEvent> all = SongNotes(song);
    CSeq::Close(song);
    // The marker count stands for "not found" and also ends the loops at the first match. The
    // second loop runs only when no marker has both the name and the start, for example after the
    // marker was moved in the song.
    size_t found = markers.size();
    for (size_t i = 0; i < markers.size() && found == markers.size(); ++i)
        if (markers[i].ticks == start && markers[i].name.CompareNoCase(name) == 0) found = i;
    for (size_t i = 0; i < markers.size() && found == markers.size(); ++i)
        if (markers[i].name.CompareNoCase(name) == 0) found = i;
    if (found == markers.size()) return FALSE;
    const LONG from = markers[found].ticks;
    // A pattern ends at the next marker, the last one at the song's end. With markers at 0, 1920
    // and 3840, the second has length 1920. A last marker beyond the final note would give a
    // negative length, hence the floor of 0.
    const LONG to = found + 1 < markers.size() ? markers[found + 1].ticks : SongEnd(all);
    // The start follows the marker actually found, so the next search by start matches the file as
    // it is now.
    start = from;
    length = std::max<LONG>(0, to - from);
    notes = NotesInRange(all, from, to);
    m_loaded = TRUE;
    return !notes.empty();
}

CPattern CPattern::Build(const std::vector<CEvent>& events) {
    CPattern p;
    p.built = TRUE;
    for (const CEvent& e : events)
        if (e.GetKind() == EventKind::NOTE) p.notes.push_back(e);
    // Stable, so notes of equal time, such as those of a chord, keep the order they came in.
    std::stable_sort(p.notes.begin(), p.notes.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetFixedTicks() < b.GetFixedTicks(); });
    p.length = SongEnd(p.notes);
    // Marked as loaded because the notes are already here; Load then answers from them.
    p.m_loaded = TRUE;
    return p;
}

CPattern CPattern::SingleNote(LONG duration) {
    CEvent note(EventKind::NOTE, 60, 103);
    note.SetTicks(0);
    // At least one tick, so the pattern's length, taken from this note's end, is never 0.
    note.SetDuration(static_cast<DWORD>(std::max<LONG>(1, duration)));
    return Build({note});
}

// ---- CStyle ----

void CStyle::EnsureLoaded(const ProjectServices& services) {
    // Loaded means having patterns, so a file that gave none is opened again at each call.
    if (IsLoaded()) return;
    CWaitCursorScope wait;
    CSeq* song = OpenSong(m_path, services);
    if (!song) return;
    for (PatternSpan& span : SplitSongAtMarkers(song)) {
        auto p = std::make_unique<CPattern>();
        p->file = m_path;
        p->name = span.name;
        p->start = span.start;
        p->length = span.length;
        p->notes = std::move(span.notes);
        // Lets CPattern::Load return at once instead of opening the song a second time.
        p->m_loaded = TRUE;
        m_patterns.push_back(std::move(p));
    }
    CSeq::Close(song);
}

CPattern* CStyle::FindPattern(const CString& name, LONG start) const {
    // Any negative start matches every start. The pointer returned still belongs to the group and
    // ends with its Unload.
    for (const auto& p : m_patterns)
        if ((start < 0 || p->start == start) && p->name.CompareNoCase(name) == 0) return p.get();
    return nullptr;
}

// ---- CPatternLibrary ----

void CPatternLibrary::Refresh(const CString& folder, const CString& extension) {
    // The old groups go first, even when the folder is empty or holds no matching file, so a
    // failed listing leaves an empty library and not the former one.
    Reset();
    if (folder.IsEmpty()) return;
    CString wanted = folder;
    // Without a closing separator the search pattern would run into the folder's name: "songs" and
    // "*" would become "songs*".
    if (wanted[wanted.GetLength() - 1] != u'/' && wanted[wanted.GetLength() - 1] != u'\\') wanted += u"/";
    const CString base = wanted;
    wanted += u"*";
    wanted += extension;
    std::vector<CString> names;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(wanted.GetString(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // A stable order whatever the file system gives: the menus list the groups by name.
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    for (const CString& n : names) m_groups.push_back(std::make_unique<CStyle>(base + n, FileTitle(n)));
}

CStyle* CPatternLibrary::FindGroup(const CString& name) const {
    for (const auto& g : m_groups)
        if (g->GetName().CompareNoCase(name) == 0) return g.get();
    return nullptr;
}

void CPatternLibrary::EnsureLoaded(CStyle* group, const ProjectServices& services) {
    if (!group) return;
    // Returns before the cache is touched, so the order is that of reading, not of use: a group
    // opened often is still emptied once five others have been read after it.
    if (group->IsLoaded()) return;
    group->EnsureLoaded(services);
    // A group whose file gave no patterns stays in the cache and comes here again; without this it
    // would be listed twice and take up two of the places.
    m_cache.erase(std::remove(m_cache.begin(), m_cache.end(), group), m_cache.end());
    m_cache.insert(m_cache.begin(), group);
    while (static_cast<int>(m_cache.size()) > kCacheSize) {
        // Only the patterns are dropped. The group stays in m_groups and is read again when next
        // asked for.
        m_cache.back()->Unload();
        m_cache.pop_back();
    }
}

CPatternLibrary& PatternLibrary() {
    static CPatternLibrary library;
    return library;
}

// ---- CRecentPatterns ----

void CRecentPatterns::SetCapacity(int capacity) {
    // A negative capacity counts as 0, which keeps no patterns at all.
    m_capacity = std::max(0, capacity);
    Trim();
}

void CRecentPatterns::Use(const CPattern& pattern) {
    auto it = std::find_if(m_patterns.begin(), m_patterns.end(), [&](const CPattern& p) { return p.IsEqual(pattern); });
    // Copied before the list changes: the erase destroys the stored element, and the argument may
    // itself be a reference from GetAt into this list. When an equal pattern is stored, that copy
    // moves to the front and the argument's notes are not taken over.
    CPattern moved = it != m_patterns.end() ? *it : pattern;
    if (it != m_patterns.end()) m_patterns.erase(it);
    m_patterns.insert(m_patterns.begin(), std::move(moved));
    Trim();
}

void CRecentPatterns::Trim() {
    // Cuts from the back, where the patterns used longest ago are.
    if (static_cast<int>(m_patterns.size()) > m_capacity) m_patterns.resize(static_cast<size_t>(m_capacity));
}
