// The video clip record's operations that need the media layer: setting its file (the shared
// thumbnail grabber of that file, the kind by name, and a probe of length, frames, rate and
// picture size), its duration, and its thumbnails; and the video file list's opener over them.
#pragma once

#include "audio/engine/VideoFileList.h"
#include "platform/gdi/Gdi.h"

using CVideoClip = CVideoFileEntry;

class CThumbnailGrabber;
struct IThumbnailCacheLimit;

// A null or empty path makes the clip a placeholder of its trimmed length. Another path takes
// that file's grabber (releasing the one of the old path; a new one takes its cache bound from
// limit, which may be null) and its kind; with probe the file is read: a file without a picture
// stream, a picture side of 0 or past 16384, or no frame rate or length fails with a code and
// leaves no grabber. Without probe an unreadable rate is 30.
HRESULT SetClipFile(CVideoClip* clip, LPCWSTR path, BOOL probe, IThumbnailCacheLimit* limit);
// Length, frame count, rate, picture size and bits of the clip's file; trims reset to the whole file.
HRESULT ProbeClip(CVideoClip* clip);
// Kind by name: 1 ".avi", 2 ".mpg" (any case), else 3 or 4 when the media filters take it for a
// QuickTime or a Windows Media file's name, else 0.
LONG ClipKindOf(LPCWSTR path);
// With reset the trims become the whole file; else they are pulled in to fit.
void SetClipDuration(CVideoClip* clip, int64_t duration, BOOL reset);
CThumbnailGrabber* ClipGrabber(const CVideoClip& clip);
// The grabber's answers at size (null: the clip's thumbnail size); E_FAIL without a grabber.
HRESULT IsClipThumbnailMissing(const CVideoClip& clip, double seconds, const SIZE* size);
HRESULT GetClipThumbnail(const CVideoClip& clip, double seconds, HBITMAP* bitmap, void** bits, const SIZE* size);
double GetClipAverageGrabTime(const CVideoClip& clip);
// Lets go of the grabber.
void FreeClipResources(CVideoClip* clip);

// Opens video files for the video file list through the clip record; the grabbers it makes take
// their cache bound from limit (null: none is known, see CThumbnailGrabber::Acquire).
class CVideoClipOpener final : public IVideoMediaOpener {
public:
    explicit CVideoClipOpener(IThumbnailCacheLimit* limit) : m_limit(limit) {}
    HRESULT Open(CVideoFileEntry* entry) override;
    BOOL IsValid(const CVideoFileEntry& entry) override;

private:
    IThumbnailCacheLimit* m_limit;
};
