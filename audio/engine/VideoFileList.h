// A project's video track: the media files placed on the timeline, each trimmed to a part of
// itself, kept sorted by start and laid out in rows whose spans do not overlap; saved with the
// project as a count and, per file, its path and three times.
//
// A file that is missing when the project loads keeps its path and times and is saved again as it
// was, so a drive that is away for one session loses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// The thumbnails of one video file, shared by every entry of that file (the video layer's).
struct IVideoThumbnails {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IVideoThumbnails() = default;
};

// An entry's share of its file's thumbnails: copies add a reference, the last one releases it.
class CThumbnailsRef {
public:
    CThumbnailsRef() = default;
    CThumbnailsRef(const CThumbnailsRef& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    CThumbnailsRef& operator=(const CThumbnailsRef& other) {
        if (other.m_p) other.m_p->AddRef();
        Reset(other.m_p);
        return *this;
    }
    ~CThumbnailsRef() { Reset(nullptr); }
    // Takes over one reference the caller holds.
    void Reset(IVideoThumbnails* p) {
        IVideoThumbnails* old = m_p;
        m_p = p;
        if (old) old->Release();
    }
    IVideoThumbnails* get() const { return m_p; }

private:
    IVideoThumbnails* m_p = nullptr;
};

// One media file of the video track: the video layer's clip record.
struct CVideoFileEntry {
    std::u16string path;                 // empty for a blank entry
    int64_t start = 0;
    int64_t trimIn = 0;
    int64_t trimOut = INT64_MAX;
    int64_t length = 0;
    LONG frameCount = 0;
    double frameRate = 0.0;
    LONG width = 0;
    LONG height = 0;
    BOOL blank = TRUE;
    BOOL missing = FALSE;                // a path that could not be found or opened at load
    LONG kind = 1;                       // 1 ".avi" and blank, 2 ".mpg", 3 and 4, 0 other
    LONG row = 0;
    WORD bitCount = 0;                   // bits per pixel of the picture stream
    LONG thumbWidth = 0;                 // the file's default thumbnail size, fitted to its picture
    LONG thumbHeight = 0;
    CThumbnailsRef thumbnails;           // null until the file is set

    int64_t Span() const { return trimOut - trimIn; }
    // E_INVALIDARG unless 0 <= in <= out <= length.
    HRESULT SetTrim(int64_t in, int64_t out);
    // The frames of the shown span (all of them when whole is set); 0 for a span of a file
    // whose length is 0.
    LONG FrameCount(BOOL whole) const;
};

// One file's place and trims, as the video properties sheet reads and edits them.
struct VideoFileTimes {
    const CVideoFileEntry* entry = nullptr;
    int64_t start = 0;
    int64_t trimIn = 0;
    int64_t trimOut = 0;
};

// A time inside a file as frames of its own rate, rounded half up; 0 for a file without length
// or rate.
LONG VideoTimeToFrames(int64_t time, const CVideoFileEntry& entry);
// Frames back to time, truncated; the file's frame count gives its exact length, so a trim at
// the last frame keeps the file's true end.
int64_t VideoFramesToTime(LONG frames, const CVideoFileEntry& entry);

// Opens media files for the list: the video layer's part.
struct IVideoMediaOpener {
    // Fills the entry from the file (length, frames, rate, picture, kind); the path is set.
    virtual HRESULT Open(CVideoFileEntry* entry) = 0;
    // Whether the opened file is one the video track can show.
    virtual BOOL IsValid(const CVideoFileEntry& entry) = 0;

protected:
    ~IVideoMediaOpener() = default;
};

// No video layer yet: every file is refused, logged once.
IVideoMediaOpener& AbsentVideoMediaOpener();

class CVideoFileList {
public:
    static constexpr size_t kMaxPathBytes = 520;

    explicit CVideoFileList(IVideoMediaOpener& opener) : m_opener(opener) {}

    // A null or empty path makes a blank entry (refused when the first entry is not of kind 1).
    HRESULT AddFile(LPCWSTR path, CVideoFileEntry** entry, BOOL validate);
    HRESULT AddEntry(std::unique_ptr<CVideoFileEntry> entry, BOOL validate);
    void RemoveAt(LONG index);
    void Clear();
    HRESULT SetStartTime(LONG index, int64_t time);
    // Becomes a copy of the other list (entries, current index, file count). A file the opener no
    // longer takes (missing ones are kept as they are) gives E_INVALIDARG and leaves this list as
    // it was.
    HRESULT CopyFrom(const CVideoFileList& other);

    LONG GetCount() const { return LONG(m_entries.size()); }
    CVideoFileEntry* GetAt(LONG index) const { return m_entries[size_t(index)].get(); }
    LONG GetFileCount() const { return m_fileCount; }
    LONG GetCurrentIndex() const { return m_current; }
    LONG GetRowCount() const { return LONG(m_rows.size()); }
    // The entries of one row, sorted by start; empty for a row past the last.
    const std::vector<CVideoFileEntry*>& GetRow(LONG row) const {
        static const std::vector<CVideoFileEntry*> none;
        return row >= 0 && row < GetRowCount() ? m_rows[size_t(row)] : none;
    }
    void GetMaxPictureSize(LONG* width, LONG* height) const;
    int64_t SumFileLengths(BOOL whole) const;
    LONG SumFrameCounts(BOOL whole) const;
    double GetMaxFrameRate() const;
    BOOL HasAviEntry() const;

    // Frames a second over the whole files (frames by length); 0 when the files have no length.
    double GetMeanFrameRate() const;
    // Every entry's start and trims, in list order.
    std::vector<VideoFileTimes> GetTimes() const;
    // Sets the starts and trims of edited that differ from initial (both from GetTimes). At the
    // first refusal every entry already set gets its initial values back and the refusal is
    // returned, so the list is as it was. changed: whether anything was set.
    HRESULT ApplyTimes(const std::vector<VideoFileTimes>& initial, const std::vector<VideoFileTimes>& edited, BOOL* changed);

    // The saved form, appended to out.
    HRESULT Save(std::vector<BYTE>* out) const;
    // 1 when a file was missing, 0 when none was, or the failure (the list is then empty). A
    // damaged record (short, a path length of 0, 1 or past 520 bytes, a path without its
    // terminator, a negative time or a trim out before its in) is E_FAIL. consumed: the bytes read.
    HRESULT Load(const BYTE* data, size_t size, BOOL validate, size_t* consumed = nullptr);

private:
    void Layout();

    IVideoMediaOpener& m_opener;
    std::vector<std::unique_ptr<CVideoFileEntry>> m_entries;
    std::vector<std::vector<CVideoFileEntry*>> m_rows;
    LONG m_current = -1;
    LONG m_fileCount = 0;  // entries that are not blank (missing ones included)
};
