/*
 * Fills a clip record from a media file and answers thumbnail questions through the grabber the
 * record holds. SetClipFile takes the grabber, a provisional frame rate and the kind; with a
 * probe, ProbeClip then replaces the rate and adds picture size, frame count and length. The
 * opener runs that path with the probe on and drops the grabber when it fails. The thumbnail
 * functions forward to the grabber, so a clip without one gets E_FAIL or 0.0.
 */
#include "video/VideoClip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaDet.h"
#include "video/ThumbnailGrabber.h"
#include "video/media/MediaFilters.h"
#include "video/media/WMProfiles.h"

namespace {

// The result keeps its dot, and only A to Z are lowered. A dot before the last slash belongs to a
// folder name: "a.b/clip" gives an empty text, "a.b/X.AVI" gives ".avi".
std::u16string LowerExtension(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    std::u16string ext = path.substr(dot);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return ext;
}

}  // namespace

HRESULT CVideoClipOpener::Open(CVideoFileEntry* entry) {
    if (!entry) return E_POINTER;
    // A copy, because SetClipFile assigns entry->path while it still reads the name through this
    // pointer.
    const std::u16string path = entry->path;
    const HRESULT hr = SetClipFile(entry, path.c_str(), TRUE, m_limit);
    if (FAILED(hr)) FreeClipResources(entry);
    return hr;
}

BOOL CVideoClipOpener::IsValid(const CVideoFileEntry& e) {
    return !e.blank && e.width > 0 && e.height > 0 && e.frameRate > 0.0 && e.length > 0 && e.frameCount > 0;
}

LONG ClipKindOf(LPCWSTR path) {
    const std::u16string ext = LowerExtension(path ? path : u"");
    if (ext == u".avi") return 1;
    if (ext == u".mpg") return 2;
    if (IsQuickTimeFileName(path)) return 3;
    if (IsWindowsMediaFileName(path)) return 4;
    return 0;
}

HRESULT SetClipFile(CVideoClip* clip, LPCWSTR path, BOOL probe, IThumbnailCacheLimit* limit) {
    if (!clip) return E_POINTER;
    if (path && *path) {
        clip->blank = FALSE;
        clip->path = path;
        // A clip that moves to another file takes that file's grabber, not the old one's pictures.
        CThumbnailGrabber* had = ClipGrabber(*clip);
        if (had && had->Path() != clip->path) clip->thumbnails.Reset(nullptr);
        if (!clip->thumbnails.get()) {
            CThumbnailGrabber* g = nullptr;
            HRESULT hr = CThumbnailGrabber::Acquire(path, limit, &g);
            if (FAILED(hr)) return EngineFail(hr);
            clip->thumbnails.Reset(g);
            SIZE size{};
            hr = g->GetThumbnailSize(&size);
            if (FAILED(hr)) return EngineFail(hr);
            clip->thumbWidth = size.cx;
            clip->thumbHeight = size.cy;
        }
        double rate = 0.0;
        // A probe reads the rate itself.
        if (!probe && FAILED(GetVideoFrameRate(path, &rate))) rate = 0.0;
        // With a probe the rate is still 0.0 here, so 30 is stored first and ProbeClip overwrites
        // it.
        clip->frameRate = rate > 0.0 ? rate : 30.0;
        clip->kind = ClipKindOf(path);
    } else {
        clip->blank = TRUE;
        clip->kind = 1;
        clip->length = clip->trimOut = clip->trimOut - clip->trimIn;
        clip->path.clear();
        clip->thumbnails.Reset(nullptr);
        return S_OK;
    }
    if (probe) {
        const HRESULT hr = ProbeClip(clip);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// Reads everything into locals and writes the record only after the range check, so a refused file
// leaves the record's numbers as they were.
HRESULT ProbeClip(CVideoClip* clip) {
    if (!clip) return E_POINTER;
    if (clip->blank) return S_OK;
    IMediaDet* det = nullptr;
    HRESULT hr = OpenMediaDetStream(clip->path.c_str(), MEDIATYPE_Video, &det, nullptr);
    double seconds = 0.0, rate = 0.0;
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(hr)) hr = det->get_StreamLength(&seconds);
    if (SUCCEEDED(hr)) hr = det->get_FrameRate(&rate);
    if (SUCCEEDED(hr)) hr = det->get_StreamMediaType(&mt);
    if (det) det->Release();
    if (FAILED(hr)) return hr;
    LONG width = 0, height = 0;
    WORD bits = 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        width = v->bmiHeader.biWidth;
        // A negative biHeight marks a top-down picture; the record wants the plain size.
        height = std::abs(v->bmiHeader.biHeight);
        bits = v->bmiHeader.biBitCount;
    }
    // Freed before the range check, so that a refused file does not leak the format block.
    FreeMediaType(mt);
    // A year at most, and a rate a picture stream can have.
    const double frames = seconds * rate;
    // The negated comparisons also refuse NaN. At least 0.5 frames are needed because that is the
    // least that rounds to 1, and 2e9 frames still fit a LONG.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || !(rate > 0.0) ||
        rate > 1000.0 || !(seconds > 0.0) || seconds > 3.2e7 || !(frames >= 0.5) || frames > 2e9)
        return VFW_E_INVALID_FILE_FORMAT;
    clip->width = width;
    clip->height = height;
    clip->bitCount = bits;
    clip->frameRate = rate;
    clip->frameCount = LONG(std::llround(frames));
    // Seconds become units of 100 ns: 2.5 s is stored as 25000000.
    SetClipDuration(clip, int64_t(std::llround(seconds * 1e7)), TRUE);
    return S_OK;
}

void SetClipDuration(CVideoClip* clip, int64_t duration, BOOL reset) {
    clip->length = duration;
    if (reset) {
        clip->trimIn = 0;
        clip->trimOut = duration;
        return;
    }
    // trimOut is cut first because trimIn may take its value. With trims 20 to 80, a duration of
    // 50 gives 20 to 50, and a duration of 10 gives 10 to 10.
    if (clip->trimOut > duration) clip->trimOut = duration;
    if (clip->trimIn > duration) clip->trimIn = clip->trimOut;
}

CThumbnailGrabber* ClipGrabber(const CVideoClip& clip) { return static_cast<CThumbnailGrabber*>(clip.thumbnails.get()); }

HRESULT IsClipThumbnailMissing(const CVideoClip& clip, double seconds, const SIZE* size) {
    CThumbnailGrabber* g = ClipGrabber(clip);
    if (!g) return E_FAIL;
    return g->IsNotCached(seconds, size ? *size : SIZE{clip.thumbWidth, clip.thumbHeight});
}

HRESULT GetClipThumbnail(const CVideoClip& clip, double seconds, HBITMAP* bitmap, void** bits, const SIZE* size) {
    CThumbnailGrabber* g = ClipGrabber(clip);
    if (!g) return E_FAIL;
    const SIZE own{clip.thumbWidth, clip.thumbHeight};
    return g->GetThumbnail(seconds, bitmap, bits, size ? size : &own, FALSE);
}

double GetClipAverageGrabTime(const CVideoClip& clip) {
    CThumbnailGrabber* g = ClipGrabber(clip);
    return g ? g->AverageGrabTime() : 0.0;
}

void FreeClipResources(CVideoClip* clip) {
    if (clip) clip->thumbnails.Reset(nullptr);
}
