/*
 * Keeps the entries of a video timeline, arranges them in rows and converts them to and from a
 * byte record. Entries are owned through unique pointers in a list sorted by start, while the rows
 * hold plain pointers into it, so a change of membership or start has to end in Layout. Files come
 * in through the opener, which fills an entry before AddEntry checks and inserts it. Load uses the
 * same path, but turns a file it cannot add into a missing entry instead of failing. Nothing here
 * locks, so callers must serialize access to a list.
 */
#include "audio/engine/VideoFileList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "platform/win/Text.h"

namespace {

std::atomic<bool> g_openerAbsentLogged{false};

// Stands in when there is no video layer. With it AddFile fails for any non-empty path, while Load
// still succeeds by keeping each file as missing.
class CAbsentOpener final : public IVideoMediaOpener {
public:
    HRESULT Open(CVideoFileEntry*) override {
        LogAbsentOnce(g_openerAbsentLogged, g_audioEngineLog, "video media absent: video files cannot be opened");
        return E_NOTIMPL;
    }
    BOOL IsValid(const CVideoFileEntry&) override { return FALSE; }
};

// Stored paths may use backslashes, which access would treat as ordinary characters, so they
// become slashes first. F_OK tests existence only; whether the file can be read is left to the
// opener.
bool FileExists(const std::u16string& path) {
    std::string name = Utf16ToAnsi(path, CP_UTF8);
    std::replace(name.begin(), name.end(), '\\', '/');
    return ::access(name.c_str(), F_OK) == 0;
}

// A bounds-checked cursor over bytes the caller keeps alive. A read that does not fit fails
// without moving the position, and m_at never exceeds m_n, so the subtraction in the checks cannot
// wrap.
class Reader {
public:
    Reader(const BYTE* d, size_t n) : m_d(d), m_n(n) {}
    template <class T>
    bool Read(T* v) {
        if (m_n - m_at < sizeof(T)) return false;
        // Fields follow paths of varying length and may be unaligned, so they are copied out
        // instead of read through a cast pointer.
        std::memcpy(v, m_d + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    // Returns a pointer into the source buffer, not a copy.
    const BYTE* Take(size_t n) {
        if (m_n - m_at < n) return nullptr;
        const BYTE* p = m_d + m_at;
        m_at += n;
        return p;
    }
    size_t At() const { return m_at; }

private:
    const BYTE* m_d;
    size_t m_n;
    size_t m_at = 0;
};

// Appends the value's bytes in the machine's own order, the counterpart of Reader::Read.
template <class T>
void Put(std::vector<BYTE>* out, T v) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&v);
    out->insert(out->end(), p, p + sizeof(T));
}

// The last point of an entry's span on the timeline; an untrimmed entry reaches to the end.
int64_t LastPoint(const CVideoFileEntry& e) {
    int64_t last;
    // The point is inclusive: start 100 with span 50 ends at 149. An untrimmed entry has a span
    // near INT64_MAX, so adding a later start would overflow; the result is then held at
    // INT64_MAX.
    if (__builtin_add_overflow(e.start, e.Span() - 1, &last)) return INT64_MAX;
    return last;
}

}  // namespace

IVideoMediaOpener& AbsentVideoMediaOpener() {
    // One instance can serve every list because it holds no state of its own.
    static CAbsentOpener opener;
    return opener;
}

HRESULT CVideoFileEntry::SetTrim(int64_t in, int64_t out) {
    // Both values are checked before either is stored, so a refused trim leaves the old pair in
    // place.
    if (in < 0 || in > out || out > length) return E_INVALIDARG;
    trimIn = in;
    trimOut = out;
    return S_OK;
}

LONG CVideoFileEntry::FrameCount(BOOL whole) const {
    if (whole) return frameCount;
    if (length <= 0) return 0;
    // The span's share of the frames, rounded to nearest: 25 frames over a length of 10000000 with
    // a span of 4000000 give 10.
    return LONG(std::llround(double(Span()) * frameCount / double(length)));
}

HRESULT CVideoFileList::AddFile(LPCWSTR path, CVideoFileEntry** out, BOOL validate) {
    if (out) *out = nullptr;
    auto entry = std::make_unique<CVideoFileEntry>();
    if (path && *path) {
        entry->path = path;
        entry->blank = FALSE;
        const HRESULT hr = m_opener.Open(entry.get());
        // The entry is still local here, so a file that fails to open leaves the list unchanged.
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Taken before ownership moves to the list. It stays valid through later sorts, which move the
    // unique pointers and not the entries, and ends when the entry is removed or the list is
    // cleared or replaced.
    CVideoFileEntry* raw = entry.get();
    const HRESULT hr = AddEntry(std::move(entry), validate);
    if (SUCCEEDED(hr) && out) *out = raw;
    return hr;
}

HRESULT CVideoFileList::AddEntry(std::unique_ptr<CVideoFileEntry> entry, BOOL validate) {
    if (!entry) return EngineFail(E_INVALIDARG);
    // Blank and missing entries have no opened media to judge, so they skip the opener's check.
    // Both refusals come before the file count changes.
    if (validate && !entry->blank && !entry->missing && !m_opener.IsValid(*entry)) return EngineFail(E_INVALIDARG);
    if (entry->blank && !m_entries.empty() && m_entries.front()->kind != 1) return EngineFail(E_INVALIDARG);
    if (!entry->blank) ++m_fileCount;
    m_entries.push_back(std::move(entry));
    m_current = GetCount() - 1;
    Layout();
    return S_OK;
}

void CVideoFileList::RemoveAt(LONG index) {
    if (index < 0 || index >= GetCount()) return;
    if (!m_entries[size_t(index)]->blank) --m_fileCount;
    m_entries.erase(m_entries.begin() + index);
    // The entry before the removed one becomes current: removing index 2 selects 1, and removing
    // index 0 selects the new first entry if one remains.
    m_current = index - 1;
    if (m_current < 0 && !m_entries.empty()) m_current = 0;
    // Blank entries do not outlive the last real file; a missing file still counts as one.
    if (m_fileCount == 0 && !m_entries.empty()) Clear();
    Layout();
}

void CVideoFileList::Clear() {
    m_entries.clear();
    m_fileCount = 0;
    m_current = -1;
    // The rows still point at the destroyed entries until this rebuilds them.
    Layout();
}

HRESULT CVideoFileList::CopyFrom(const CVideoFileList& other) {
    if (&other == this) return S_OK;
    // Copies are built and checked aside, against this list's own opener, and swapped in only when
    // all have passed. The old entries then sit in this vector and are freed on return.
    std::vector<std::unique_ptr<CVideoFileEntry>> copies;
    try {
        copies.reserve(other.m_entries.size());
        for (const auto& e : other.m_entries) {
            auto copy = std::make_unique<CVideoFileEntry>(*e);
            if (!copy->blank && !copy->missing && !m_opener.IsValid(*copy)) return EngineFail(E_INVALIDARG);
            copies.push_back(std::move(copy));
        }
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    m_entries.swap(copies);
    m_current = other.m_current;
    m_fileCount = other.m_fileCount;
    Layout();
    return S_OK;
}

HRESULT CVideoFileList::SetStartTime(LONG index, int64_t time) {
    if (time < 0 || index < 0 || index >= GetCount()) return EngineFail(E_INVALIDARG);
    CVideoFileEntry* e = m_entries[size_t(index)].get();
    // An unchanged start skips the sort. Otherwise Layout may move the entry, so the caller's
    // index may name another one afterwards.
    if (e->start == time) return S_OK;
    e->start = time;
    Layout();
    return S_OK;
}

void CVideoFileList::Layout() {
    // A stable sort keeps entries with equal starts in their existing order, which Load relies on
    // to restore the saved order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return a->start < b->start; });
    m_rows.clear();
    for (const auto& e : m_entries) {
        const int64_t first = e->start, last = LastPoint(*e);
        // Each entry takes the lowest row where it overlaps nothing. With spans of 100 starting at
        // 0, 50 and 100, the rows are 0, 1 and 0, since the first ends at 99. Visiting entries by
        // start also leaves each row sorted.
        size_t row = 0;
        for (; row < m_rows.size(); ++row) {
            bool free = true;
            for (const CVideoFileEntry* o : m_rows[row]) {
                const int64_t oFirst = o->start, oLast = LastPoint(*o);
                if (!(first > oLast || oFirst > last)) {
                    free = false;
                    break;
                }
            }
            if (free) break;
        }
        if (row == m_rows.size()) m_rows.emplace_back();
        m_rows[row].push_back(e.get());
        e->row = LONG(row);
    }
}

void CVideoFileList::GetMaxPictureSize(LONG* width, LONG* height) const {
    *width = *height = 0;
    // Heights count by magnitude, so -480 weighs the same as 480. The two maxima are independent
    // and may come from different entries.
    for (const auto& e : m_entries) {
        *width = std::max(*width, e->width);
        *height = std::max(*height, std::abs(e->height));
    }
}

// For a file of length 100 trimmed in at 20, an out point of 60 counts 40 and an untouched out
// point counts 80. A trim in beyond the length counts 0, not a negative amount.
int64_t CVideoFileList::SumFileLengths(BOOL whole) const {
    int64_t sum = 0;
    // An entry never trimmed keeps its out point at the end of time: its span ends with the file.
    for (const auto& e : m_entries)
        sum += whole ? e->length : std::max<int64_t>(0, std::min(e->trimOut, e->length) - e->trimIn);
    return sum;
}

LONG CVideoFileList::SumFrameCounts(BOOL whole) const {
    LONG sum = 0;
    for (const auto& e : m_entries) sum += e->FrameCount(whole);
    return sum;
}

double CVideoFileList::GetMaxFrameRate() const {
    double rate = 0.0;
    for (const auto& e : m_entries) rate = std::max(rate, e->frameRate);
    return rate;
}

LONG VideoTimeToFrames(int64_t time, const CVideoFileEntry& entry) {
    if (entry.length <= 0 || entry.frameCount <= 0) return 0;
    // With 25 frames over 10000000, time 600000 is 1.5 frames and gives 2. Long double keeps the
    // product of time and frame count from overflowing 64-bit integers.
    return LONG(std::floor((long double)time * entry.frameCount / entry.length + 0.5L));
}

int64_t VideoFramesToTime(LONG frames, const CVideoFileEntry& entry) {
    if (entry.frameCount <= 0) return 0;
    // The last frame and anything past it return the stored length directly, avoiding the
    // truncation below.
    if (frames >= entry.frameCount) return entry.length;
    return int64_t((long double)frames * entry.length / entry.frameCount);
}

double CVideoFileList::GetMeanFrameRate() const {
    const int64_t length = SumFileLengths(TRUE);
    // Lengths are in 100 ns units, hence the factor: 250 frames over 100000000 give 25. Long files
    // weigh more than short ones.
    return length > 0 ? double(SumFrameCounts(TRUE)) * 10000000.0 / double(length) : 0.0;
}

std::vector<VideoFileTimes> CVideoFileList::GetTimes() const {
    std::vector<VideoFileTimes> times;
    times.reserve(m_entries.size());
    // The entry pointers serve as identities for ApplyTimes, so the snapshot is usable only while
    // those entries stay in the list.
    for (const auto& e : m_entries) times.push_back({e.get(), e->start, e->trimIn, e->trimOut});
    return times;
}

HRESULT CVideoFileList::ApplyTimes(const std::vector<VideoFileTimes>& initial, const std::vector<VideoFileTimes>& edited,
                                   BOOL* changed) {
    if (changed) *changed = FALSE;
    if (initial.size() != edited.size()) return E_INVALIDARG;
    // Setting a start sorts the list again, so entries are found by identity, not position.
    auto indexOf = [this](const CVideoFileEntry* entry) {
        for (LONG i = 0; i < GetCount(); ++i)
            if (GetAt(i) == entry) return i;
        return LONG(-1);
    };
    auto restore = [&](size_t upTo) {
        for (size_t k = 0; k <= upTo && k < initial.size(); ++k) {
            const VideoFileTimes& was = initial[k];
            const LONG at = indexOf(was.entry);
            if (at < 0) continue;
            GetAt(at)->SetTrim(was.trimIn, was.trimOut);
            SetStartTime(at, was.start);
        }
    };
    BOOL any = FALSE;
    for (size_t i = 0; i < edited.size(); ++i) {
        const VideoFileTimes& was = initial[i];
        const VideoFileTimes& now = edited[i];
        const LONG at = indexOf(now.entry);
        // Both snapshots must name the same entry at each position, and it must still be in this
        // list.
        HRESULT hr = at < 0 || now.entry != was.entry ? E_INVALIDARG : S_OK;
        // The trim goes first because SetStartTime may re-sort the list, after which the index no
        // longer has to name this entry.
        if (SUCCEEDED(hr) && (now.trimIn != was.trimIn || now.trimOut != was.trimOut)) {
            hr = GetAt(at)->SetTrim(now.trimIn, now.trimOut);
            any = any || SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr) && now.start != was.start) {
            hr = SetStartTime(at, now.start);
            any = any || SUCCEEDED(hr);
        }
        if (FAILED(hr)) {
            // The failing position is included, since its trim may already have been set when its
            // start was refused.
            restore(i);
            return hr;
        }
    }
    if (changed) *changed = any;
    return S_OK;
}

BOOL CVideoFileList::HasAviEntry() const {
    for (const auto& e : m_entries)
        if (e->kind == 1) return TRUE;
    return FALSE;
}

HRESULT CVideoFileList::Save(std::vector<BYTE>* out) const {
    if (!out) return E_POINTER;
    std::vector<const CVideoFileEntry*> saved;
    for (const auto& e : m_entries)
        if (!e->blank) saved.push_back(e.get());
    // The count is stored in 16 bits, so 65535 files is the most a record can hold.
    if (saved.size() > 0xFFFF) return EngineFail(E_INVALIDARG);
    // Built apart from the output, so bytes are appended only once the record is complete.
    std::vector<BYTE> body;
    Put<uint16_t>(&body, uint16_t(saved.size()));
    for (const CVideoFileEntry* e : saved) {
        std::string ansi = Utf16ToAnsi(e->path, CP_ACP);
        if (ansi.size() > kMaxPathBytes - 1) ansi.resize(kMaxPathBytes - 1);
        // The stored length includes the terminator. A path of 10 bytes is written as length 11,
        // then 11 bytes, then 24 bytes of times.
        Put<uint16_t>(&body, uint16_t(ansi.size() + 1));
        body.insert(body.end(), ansi.begin(), ansi.end());
        body.push_back(0);
        Put<int64_t>(&body, e->start);
        Put<int64_t>(&body, e->trimIn);
        Put<int64_t>(&body, e->trimOut);
    }
    out->insert(out->end(), body.begin(), body.end());
    return S_OK;
}

HRESULT CVideoFileList::Load(const BYTE* data, size_t size, BOOL validate, size_t* consumed) {
    // The old contents go first, so even a record refused at its first field leaves the list
    // empty.
    Clear();
    if (consumed) *consumed = 0;
    if (!data && size) return EngineFail(E_POINTER);
    Reader in(data, size);
    uint16_t count = 0;
    if (!in.Read(&count)) return EngineFail(E_FAIL);
    // The whole record is read and checked before anything is made of it.
    struct Saved {
        std::u16string path;
        int64_t start, in, out;
    };
    std::vector<Saved> saved;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t n = 0;
        if (!in.Read(&n) || n < 2 || n > kMaxPathBytes) return EngineFail(E_FAIL);
        const BYTE* bytes = in.Take(n);
        // The terminator must be the last byte and the only zero. The null test comes first
        // because Take returns null when fewer than n bytes remain.
        if (!bytes || bytes[n - 1] != 0 || std::memchr(bytes, 0, n - 1)) return EngineFail(E_FAIL);
        Saved s;
        const std::string_view stored(reinterpret_cast<const char*>(bytes), n - 1);
        s.path = AnsiToUtf16(stored, CP_ACP);
        // Bytes that do not convert both ways name no file and would not save back as they came.
        if (s.path.empty() || Utf16ToAnsi(s.path, CP_ACP) != stored) return EngineFail(E_FAIL);
        if (!in.Read(&s.start) || !in.Read(&s.in) || !in.Read(&s.out)) return EngineFail(E_FAIL);
        if (s.start < 0 || s.in < 0 || s.out < s.in) return EngineFail(E_FAIL);
        saved.push_back(std::move(s));
    }
    HRESULT result = 0;
    // Each entry is added with its start and trim already set, so entries of one start keep the
    // order they were saved in (adding at 0 and moving after would put each new one first).
    for (const Saved& s : saved) {
        HRESULT hr = E_FAIL;
        if (FileExists(s.path)) {
            auto entry = std::make_unique<CVideoFileEntry>();
            entry->path = s.path;
            entry->blank = FALSE;
            hr = m_opener.Open(entry.get());
            if (SUCCEEDED(hr)) {
                // An invalid pair keeps the default trim.
                (void)entry->SetTrim(s.in, s.out);
                entry->start = s.start;
                // A file that opens but fails validation also leaves hr failed, and so is kept as
                // missing below.
                hr = AddEntry(std::move(entry), validate);
            }
        }
        if (FAILED(hr)) {
            // Missing, or there and not openable: kept with its path and times for the next save.
            auto kept = std::make_unique<CVideoFileEntry>();
            kept->path = s.path;
            kept->blank = FALSE;
            kept->missing = TRUE;
            kept->trimIn = s.in;
            kept->trimOut = s.out;
            // The real length is unknown; using the saved out point keeps the saved trim within
            // the range SetTrim accepts.
            kept->length = s.out;
            kept->start = s.start;
            hr = AddEntry(std::move(kept), FALSE);
            if (FAILED(hr)) {
                Clear();
                return hr;
            }
            result = 1;
        }
    }
    // AddEntry moved the current index with each insertion. It is chosen afresh here as the first
    // entry that is present, or the first of all when every file is missing.
    m_current = -1;
    for (LONG i = 0; i < GetCount(); ++i)
        if (!m_entries[size_t(i)]->missing) {
            m_current = i;
            break;
        }
    if (m_current < 0 && !m_entries.empty()) m_current = 0;
    if (consumed) *consumed = in.At();
    return result;
}
