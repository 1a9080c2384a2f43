// Thumbnails of video files: one grabber per file, shared by every clip of that file, grabs the
// frame showing at a time through a media detector of its own, scaled to a size, as a 32-bit DIB
// section, and keeps what it grabbed in a cache. The caches of all grabbers together stay within
// the bound the grabber was given (the engine's "ThumbnailCacheSize", in megabytes); a trim
// removes the oldest tenth of all entries.
// Everything but the reference count runs on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "audio/engine/VideoFileList.h"
#include "platform/gdi/Gdi.h"

struct IMediaDet;

// Where a grabber takes the bound of the shared cache from.
struct IThumbnailCacheLimit {
    // The bound in bytes; 0 when there are no settings to read it from.
    virtual LONGLONG CacheLimitBytes() = 0;

protected:
    ~IThumbnailCacheLimit() = default;
};

class CThumbnailGrabber final : public IVideoThumbnails {
public:
    // The grabber of path, made and opened on first use; one reference for the caller. limit:
    // where its trims take the bound from (it outlives the grabber; null: no bound is known, so
    // each new picture trims); a grabber made without one takes the first one given.
    // E_INVALIDARG for a null path or out pointer.
    static HRESULT Acquire(LPCWSTR path, IThumbnailCacheLimit* limit, CThumbnailGrabber** grabber);

    ULONG AddRef() override;
    // At 0 the grabber leaves the table and is destroyed with its cache.
    ULONG Release() override;

    // S_OK, S_FALSE when already open, or the failure (VFW_E_INVALIDMEDIATYPE without a picture
    // stream); a failed open is tried again by the next call that needs it.
    HRESULT Open();
    // The default thumbnail size, fitted to the picture (50 × 50 until the file opened).
    HRESULT GetThumbnailSize(SIZE* size);
    // TRUE when no thumbnail of the frame showing at seconds is cached at size, FALSE when one
    // is, or the open failure. Never grabs.
    HRESULT IsNotCached(double seconds, const SIZE& size);
    // The thumbnail of the frame showing at seconds (size null: the default size). A cached
    // bitmap stays the cache's; with noCache the caller owns it and deletes it. E_INVALIDARG for a
    // negative time or a null bitmap pointer.
    HRESULT GetThumbnail(double seconds, HBITMAP* bitmap, void** bits, const SIZE* size, BOOL noCache);
    // Partial: removes the oldest tenth of every grabber's entries (none below ten). Full:
    // removes this grabber's entries.
    HRESULT Purge(BOOL partial);
    // A partial purge when the cached bytes of all grabbers pass the grabber's bound.
    void TrimCache();

    // The frame time a time snaps to: the nearest frame, a time halfway going to the later one.
    double SnapToFrame(double seconds);
    double AverageGrabTime() const { return m_averageMicroseconds; }
    LONG VideoWidth() const { return m_width; }
    LONG VideoHeight() const { return m_height; }
    WORD BitCount() const { return m_bitCount; }
    const std::u16string& Path() const { return m_path; }
    size_t CachedEntries() const { return m_cache.size(); }

    // Over all grabbers.
    static LONGLONG CachedBytes();
    static size_t CachedEntriesOfAll();
    static CThumbnailGrabber* Find(LPCWSTR path);

    struct Key {
        double seconds;
        LONG cx, cy;
        bool operator<(const Key& o) const;
    };

private:
    explicit CThumbnailGrabber(const std::u16string& path);
    ~CThumbnailGrabber();
    struct Entry {
        HBITMAP bitmap;
        void* bits;
        LONGLONG bytes;
        uint64_t sequence;
    };
    HRESULT Grab(double seconds, const SIZE& size, HBITMAP* bitmap, void** bits, LONGLONG* bytes);
    void Remove(std::map<Key, Entry>::iterator at);

    std::atomic<LONG> m_refs{0};
    std::u16string m_path;
    IThumbnailCacheLimit* m_limit = nullptr;
    LONG m_width = 0, m_height = 0;
    SIZE m_thumb{50, 50};
    SIZE m_lastSize{0, 0};
    WORD m_bitCount = 0;
    IMediaDet* m_detector = nullptr;
    double m_rate = 0.0;  // 0 when the file states none
    std::map<Key, Entry> m_cache;
    double m_averageMicroseconds = 0.0;
    int64_t m_grabs = 0;
};
