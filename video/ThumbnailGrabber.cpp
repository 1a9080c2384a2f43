/*
 * Turns a time in a video file into a 32-bit bitmap and remembers the result. Acquire finds or
 * makes the one grabber of a path; GetThumbnail opens the detector if needed, snaps the time to a
 * frame, looks in the grabber's own cache and calls Grab on a miss. Each cached picture is also
 * entered in a process-wide order and byte total, which let a trim started by one grabber remove
 * pictures held by another. Cache, order and total must therefore change together, which Remove
 * does for every removal.
 */
#include "video/ThumbnailGrabber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaDet.h"

namespace {

struct Owned {
    CThumbnailGrabber* grabber;
    CThumbnailGrabber::Key key;
};

// Process-wide: the grabbers by path, and the order and size of every cached thumbnail. The
// sequence is never reset, so entries of one grabber never take the numbers of another's.
struct Shared {
    // Holds plain pointers without a reference; Release takes the entry out before the grabber is
    // deleted.
    std::map<std::u16string, CThumbnailGrabber*> table;
    // Keyed by sequence number, so iteration runs from the oldest picture to the newest.
    std::map<uint64_t, Owned> order;
    uint64_t sequence = 0;
    LONGLONG bytes = 0;
};

Shared& TheShared() {
    static Shared* shared = new Shared();  // outlives grabbers released at exit
    return *shared;
}

// Bytes of one row of a DIB.
LONGLONG Stride(LONGLONG width, LONGLONG bits) { return ((width * bits + 31) / 32) * 4; }

}  // namespace

// Compares raw bytes, so the order is not numeric and two times match only when their bits do.
// Snapping supplies that: times nearest the same frame give the identical double. Padding would
// make the comparison unreliable; the size check below rules it out.
bool CThumbnailGrabber::Key::operator<(const Key& o) const { return std::memcmp(this, &o, sizeof(Key)) < 0; }
static_assert(sizeof(CThumbnailGrabber::Key) == 16, "a cache key is 16 bytes");

HRESULT CThumbnailGrabber::Acquire(LPCWSTR path, IThumbnailCacheLimit* limit, CThumbnailGrabber** grabber) {
    if (!path || !grabber) return E_INVALIDARG;
    *grabber = nullptr;
    Shared& s = TheShared();
    auto at = s.table.find(path);
    CThumbnailGrabber* g = at != s.table.end() ? at->second : nullptr;
    if (!g) {
        g = new (std::nothrow) CThumbnailGrabber(path);
        if (!g) return EngineFail(E_OUTOFMEMORY);
        s.table[g->m_path] = g;
        (void)g->Open();  // a new grabber knows its picture's size; a failure is tried again later
    }
    // The first limit given stays for the grabber's life; later callers' limits are ignored.
    if (!g->m_limit) g->m_limit = limit;
    g->AddRef();
    *grabber = g;
    return S_OK;
}

CThumbnailGrabber::CThumbnailGrabber(const std::u16string& path) : m_path(path) {}

CThumbnailGrabber::~CThumbnailGrabber() {
    // Must run before the object goes, or the shared order would keep entries pointing to a dead
    // grabber and the byte total would still count its bitmaps.
    Purge(FALSE);
    if (m_detector) m_detector->Release();
}

ULONG CThumbnailGrabber::AddRef() { return ULONG(++m_refs); }

ULONG CThumbnailGrabber::Release() {
    const LONG n = --m_refs;
    if (n == 0) {
        Shared& s = TheShared();
        auto at = s.table.find(m_path);
        if (at != s.table.end() && at->second == this) s.table.erase(at);
        delete this;
    }
    return ULONG(std::max<LONG>(n, 0));
}

// m_detector is set only at the very end, so it doubles as the "opened" flag: after a failure it
// is still null and the next call starts over.
HRESULT CThumbnailGrabber::Open() {
    if (m_detector) return S_FALSE;
    IMediaDet* det = nullptr;
    HRESULT hr = CreateMediaDet(&det);
    if (FAILED(hr)) return EngineFail(hr);
    hr = det->put_Filename(m_path.c_str());
    LONG streams = 0;
    if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
    m_width = m_height = 0;
    LONG video = -1;
    // Stops at the first video or multiplexed stream and leaves it as the detector's current
    // stream, which the media type, the frame rate and later grabs all depend on. A stream that
    // cannot be selected or typed is skipped.
    for (LONG i = 0; SUCCEEDED(hr) && i < streams && video < 0; ++i) {
        GUID major{};
        if (SUCCEEDED(det->put_CurrentStream(i)) && SUCCEEDED(det->get_StreamType(&major)) &&
            (major == MEDIATYPE_Video || major == MEDIATYPE_Stream))
            video = i;
    }
    if (SUCCEEDED(hr) && video < 0) hr = VFW_E_INVALIDMEDIATYPE;
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(hr)) hr = det->get_StreamMediaType(&mt);
    if (FAILED(hr)) {
        det->Release();
        return EngineFail(hr);
    }
    // Any other format block leaves width and height at 0, and the thumbnail then keeps its 50 ×
    // 50 default.
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        m_width = std::abs(v->bmiHeader.biWidth);
        m_height = std::abs(v->bmiHeader.biHeight);
        m_bitCount = v->bmiHeader.biBitCount;
    }
    FreeMediaType(mt);
    if (m_width > 0 && m_height > 0) {
        // The longer side keeps its 50 and the other shrinks in integer arithmetic: 1920 × 1080
        // gives 50 × 28, 1080 × 1920 gives 28 × 50.
        if (m_width > m_height) m_thumb.cy = m_thumb.cx * m_height / m_width;
        else m_thumb.cx = m_thumb.cy * m_width / m_height;
    }
    if (FAILED(det->get_FrameRate(&m_rate)) || !(m_rate > 0.0)) m_rate = 0.0;
    m_detector = det;
    return S_OK;
}

HRESULT CThumbnailGrabber::GetThumbnailSize(SIZE* size) {
    if (!size) return E_INVALIDARG;
    (void)Open();
    *size = m_thumb;
    return S_OK;
}

double CThumbnailGrabber::SnapToFrame(double seconds) {
    // Without a known frame rate times pass unchanged, so only exactly equal times share a cache
    // entry.
    if (!(m_rate > 0.0)) return seconds;
    const double x = seconds * m_rate, f = std::floor(x), c = std::ceil(x);
    // At 25 frames a second, 1.01 s is frame position 25.25 and goes to 1.00 s; 1.03 s is 25.75
    // and goes to 1.04 s.
    return (c - x > x - f ? f : c) / m_rate;
}

HRESULT CThumbnailGrabber::IsNotCached(double seconds, const SIZE& size) {
    const HRESULT hr = Open();
    if (FAILED(hr)) return EngineFail(hr);
    // FALSE and TRUE have the values of S_OK and S_FALSE, so SUCCEEDED holds for both; callers
    // must compare the value itself.
    return m_cache.count(Key{SnapToFrame(seconds), size.cx, size.cy}) ? FALSE : TRUE;
}

HRESULT CThumbnailGrabber::GetThumbnail(double seconds, HBITMAP* bitmap, void** bits, const SIZE* size, BOOL noCache) {
    // Written as a negation so that a NaN time is refused too.
    if (!(seconds >= 0.0) || !bitmap) return E_INVALIDARG;
    *bitmap = nullptr;
    if (bits) *bits = nullptr;
    HRESULT hr = Open();
    if (FAILED(hr)) return EngineFail(hr);
    const SIZE want = size ? *size : m_thumb;
    const double at = SnapToFrame(seconds);
    const Key key{at, want.cx, want.cy};
    if (!noCache) {
        auto found = m_cache.find(key);
        if (found != m_cache.end()) {
            *bitmap = found->second.bitmap;
            if (bits) *bits = found->second.bits;
            return S_OK;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    HBITMAP made = nullptr;
    void* madeBits = nullptr;
    LONGLONG bytes = 0;
    // An uncached grab uses the exact time asked for, a cached one the snapped time that its key
    // stands for.
    hr = Grab(noCache ? seconds : at, want, &made, &madeBits, &bytes);
    // Every attempt counts in the mean of its size; another size starts a new mean.
    if ((m_lastSize.cx || m_lastSize.cy) && (m_lastSize.cx != want.cx || m_lastSize.cy != want.cy)) {
        m_averageMicroseconds = 0.0;
        m_grabs = 0;
    }
    m_lastSize = want;
    ++m_grabs;
    const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    // Running mean without a stored sum: a mean of 100 after one grab and a new time of 200 give
    // (200 + 1 · 100) / 2 = 150. Cache hits return earlier and do not count.
    m_averageMicroseconds = (elapsed + double(m_grabs - 1) * m_averageMicroseconds) / double(m_grabs);
    if (FAILED(hr)) return EngineFail(hr);
    *bitmap = made;
    if (bits) *bits = madeBits;
    if (!noCache) {
        Shared& s = TheShared();
        const uint64_t sequence = ++s.sequence;
        m_cache[key] = Entry{made, madeBits, bytes, sequence};
        s.order[sequence] = Owned{this, key};
        s.bytes += bytes;
        // The bitmap just handed out survives this trim: it has the highest sequence number, and a
        // partial purge takes at most a tenth, from the lowest up. Pictures returned earlier, by
        // any grabber, may be deleted here.
        TrimCache();
    }
    return S_OK;
}

// Asks the detector twice, first with a null buffer for the byte count, then for the data: a
// bitmap header followed by the pixels. Needs an open detector. On success the caller owns the
// bitmap.
HRESULT CThumbnailGrabber::Grab(double seconds, const SIZE& size, HBITMAP* bitmap, void** bits, LONGLONG* bytes) {
    LONG need = 0;
    HRESULT hr = m_detector->GetBitmapBits(seconds, &need, nullptr, size.cx, size.cy);
    if (FAILED(hr)) return hr;
    if (need < LONG(sizeof(BITMAPINFOHEADER))) return E_FAIL;
    std::vector<char> buffer;
    try {
        buffer.resize(size_t(need));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    LONG got = need;
    hr = m_detector->GetBitmapBits(seconds, &got, buffer.data(), size.cx, size.cy);
    if (FAILED(hr)) return hr;
    // The pixels are laid out as the returned header says, and never read past the buffer.
    BITMAPINFOHEADER h{};
    std::memcpy(&h, buffer.data(), sizeof h);
    const LONGLONG w = h.biWidth, rows = std::llabs(LONGLONG(h.biHeight));
    // A 50 × 28 picture at 24 bits has rows of 152 bytes, padded to a multiple of four, so 40 +
    // 152 · 28 = 4296 bytes must be present. The smaller of the two reported counts is the bound.
    if (h.biSize < sizeof h || w <= 0 || rows <= 0 || (h.biBitCount != 24 && h.biBitCount != 32) ||
        LONGLONG(h.biSize) + Stride(w, h.biBitCount) * rows > LONGLONG(std::min(got, need)))
        return VFW_E_INVALID_FILE_FORMAT;
    BITMAPINFO info{};
    info.bmiHeader = h;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = 0;
    void* pixels = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!b || !pixels) return E_OUTOFMEMORY;
    // Rows keep their order (both bottom-up or both top-down); 24-bit pixels gain a zero byte.
    const BYTE* src = reinterpret_cast<const BYTE*>(buffer.data()) + h.biSize;
    BYTE* dst = static_cast<BYTE*>(pixels);
    const LONGLONG srcStride = Stride(w, h.biBitCount), bpp = h.biBitCount / 8;
    for (LONGLONG y = 0; y < rows; ++y) {
        const BYTE* s = src + y * srcStride;
        // At 32 bits a row is always a multiple of four bytes, so the target has no padding,
        // unlike the 24-bit source.
        BYTE* d = dst + y * w * 4;
        for (LONGLONG x = 0; x < w; ++x) {
            d[x * 4 + 0] = s[x * bpp + 0];
            d[x * 4 + 1] = s[x * bpp + 1];
            d[x * 4 + 2] = s[x * bpp + 2];
            d[x * 4 + 3] = 0;
        }
    }
    *bitmap = b;
    *bits = pixels;
    *bytes = w * rows * 4;
    return S_OK;
}

// Must be called on the grabber that owns the entry. The map entry goes last because the steps
// before it still read from it.
void CThumbnailGrabber::Remove(std::map<Key, Entry>::iterator at) {
    Shared& s = TheShared();
    s.bytes -= at->second.bytes;
    s.order.erase(at->second.sequence);
    DeleteObject(at->second.bitmap);
    m_cache.erase(at);
}

HRESULT CThumbnailGrabber::Purge(BOOL partial) {
    Shared& s = TheShared();
    if (!partial) {
        while (!m_cache.empty()) Remove(m_cache.begin());
        return S_OK;
    }
    // The oldest tenth over all grabbers.
    size_t n = s.order.size() * 10 / 100;
    // Copied out first, since Remove erases from the shared order and would invalidate the
    // iterator walking it.
    std::vector<Owned> oldest;
    for (auto it = s.order.begin(); it != s.order.end() && n > 0; ++it, --n) oldest.push_back(it->second);
    for (const Owned& o : oldest) {
        auto at = o.grabber->m_cache.find(o.key);
        if (at != o.grabber->m_cache.end()) o.grabber->Remove(at);
    }
    return S_OK;
}

void CThumbnailGrabber::TrimCache() {
    Shared& s = TheShared();
    // With no limit the bound is 0, so any cached byte starts a partial purge.
    const LONGLONG limit = m_limit ? m_limit->CacheLimitBytes() : 0;
    if (s.bytes > limit) Purge(TRUE);
}

LONGLONG CThumbnailGrabber::CachedBytes() { return TheShared().bytes; }
size_t CThumbnailGrabber::CachedEntriesOfAll() { return TheShared().order.size(); }

// Looks up without creating, and adds no reference to the grabber it returns.
CThumbnailGrabber* CThumbnailGrabber::Find(LPCWSTR path) {
    if (!path) return nullptr;
    auto& t = TheShared().table;
    auto at = t.find(path);
    return at != t.end() ? at->second : nullptr;
}

