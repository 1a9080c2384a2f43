// The patterns the pattern brush paints: every song file of the patterns folder is a group, and
// its markers cut it into patterns, each the notes from one marker up to (not including) the
// next, re-based to time 0. The folder is listed when first asked, a group's patterns are read
// when the group is opened, and at most five groups keep their patterns at once. A pattern is
// told from another of the same name by its start as well as its name. User-interface thread.
#pragma once

#include <memory>
#include <vector>

#include "app/views/pianoroll/PatternSplit.h"

struct ProjectServices;

class CPattern {
public:
    CPattern() = default;
    virtual ~CPattern() = default;
    // The copy keeps the notes when the source has them.
    CPattern(const CPattern&) = default;
    CPattern& operator=(const CPattern&) = default;

    // Equal when built flags, files and names are: exact comparisons (a recent list keeps "Beat"
    // and "beat" apart).
    BOOL IsEqual(const CPattern& other) const;
    // The pattern's group: the file name of its path without folder and extension (empty when
    // built).
    CString GetGroupName() const;
    BOOL IsLoaded() const { return m_loaded; }
    // Reads the notes from its file: the marker of the pattern's name (ignoring case) at its start,
    // else the first of that name; TRUE when the range holds notes.
    BOOL Load(const ProjectServices& services);
    // A built pattern of the events (notes only, times from 0); its length the last note's end.
    static CPattern Build(const std::vector<CEvent>& events);
    // One note at 0 of this length, velocity 103.
    static CPattern SingleNote(LONG duration);

    BOOL built = FALSE;
    CString file;
    CString name;
    LONG start = 0;
    LONG length = 0;
    std::vector<CEvent> notes;

private:
    BOOL m_loaded = FALSE;
    friend class CStyle;
};

// One pattern group: a song file of the patterns folder.
class CStyle {
public:
    CStyle(const CString& path, const CString& name) : m_path(path), m_name(name) {}
    const CString& GetPath() const { return m_path; }
    const CString& GetName() const { return m_name; }
    int GetCount() const { return static_cast<int>(m_patterns.size()); }
    CPattern* GetAt(int index) const { return m_patterns[static_cast<size_t>(index)].get(); }
    BOOL IsLoaded() const { return !m_patterns.empty(); }
    // Reads the file's patterns when it has none (a file that does not open leaves it empty).
    void EnsureLoaded(const ProjectServices& services);
    void Unload() { m_patterns.clear(); }
    // The first pattern of the name (ignoring case) at that start, or of the name at any start
    // when start is -1; null when none.
    CPattern* FindPattern(const CString& name, LONG start = -1) const;

private:
    CString m_path, m_name;
    std::vector<std::unique_ptr<CPattern>> m_patterns;
};

class CPatternLibrary {
public:
    static constexpr int kCacheSize = 5;

    // The groups of the folder's files whose names end in the extension, in file-name order.
    void Refresh(const CString& folder, const CString& extension);
    void EnsureScanned(const CString& folder, const CString& extension) {
        if (m_groups.empty()) Refresh(folder, extension);
    }
    void Reset() {
        m_cache.clear();
        m_groups.clear();
    }
    int GetCount() const { return static_cast<int>(m_groups.size()); }
    CStyle* GetAt(int index) const { return m_groups[static_cast<size_t>(index)].get(); }
    // The first group of that name, ignoring case; null when none.
    CStyle* FindGroup(const CString& name) const;
    // The group's patterns read, and the oldest of more than five read groups emptied again.
    void EnsureLoaded(CStyle* group, const ProjectServices& services);

private:
    std::vector<std::unique_ptr<CStyle>> m_groups;
    std::vector<CStyle*> m_cache;  // most recently read first
};

// The program's one library.
CPatternLibrary& PatternLibrary();

// Copies of the patterns used last, most recent first.
class CRecentPatterns {
public:
    explicit CRecentPatterns(int capacity) : m_capacity(capacity) {}
    void SetCapacity(int capacity);
    // An equal pattern moves to the front; another is copied in at the front.
    void Use(const CPattern& pattern);
    int GetCount() const { return static_cast<int>(m_patterns.size()); }
    const CPattern& GetAt(int index) const { return m_patterns[static_cast<size_t>(index)]; }

private:
    void Trim();
    int m_capacity;
    std::vector<CPattern> m_patterns;
};
