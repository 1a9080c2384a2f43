// A clip placed on a track (an entry of the engine's clip list, held by value), and the frame
// counter offline graphs report their progress through.
#pragma once

#include "audio/clips/Interfaces.h"
#include "platform/win/Types.h"

class CAudClip;
struct ITimeConvert;

// The audio document a placement measures tempo-following clips against.
struct ClipTimeline {
    ITimeConvert* converter = nullptr;  // the project's time converter
    LONG sampleRate = 0;
};

class CAudEventInTrack {
public:
    CAudEventInTrack() = default;
    CAudEventInTrack(CAudClip* clip, LONG start, LONG lengthOverride = 0);
    CAudEventInTrack(const CAudEventInTrack& other);
    CAudEventInTrack& operator=(const CAudEventInTrack& other);
    ~CAudEventInTrack();

    CAudClip* GetClip() const { return m_clip; }
    LONG GetStart() const { return m_start; }
    LONG GetLengthOverride() const { return m_lengthOverride; }
    void SetLengthOverride(LONG frames) { m_lengthOverride = frames; }

    // Holds the window with a reference (nothing when unchanged).
    void SetWindow(IClipWindow* window);
    // S_OK with a reference added, or S_FALSE and null without a window.
    HRESULT GetWindow(IClipWindow** out) const;
    // Zeros without a window.
    void GetWindowId(GUID* id) const;

    // Frames on the timeline: with followTempo, a looping clip measured at the project's tempo
    // (timeline null: no audio document, the clip's own length).
    LONG GetLength(BOOL followTempo, const ClipTimeline* timeline) const;
    LONG GetEnd(BOOL followTempo, const ClipTimeline* timeline) const {
        return m_start + GetLength(followTempo, timeline);
    }
    // The frames the entry plays: its span cut by the window (an empty range at the window's
    // nearer edge when they do not meet).
    BOOL GetPlayRange(LONG* start, LONG* end, const ClipTimeline* timeline) const;
    BOOL HasClipEffects() const;

private:
    CAudClip* m_clip = nullptr;  // not owned
    LONG m_start = 0;
    LONG m_lengthOverride = 0;
    IClipWindow* m_window = nullptr;
};

// Counts the frames a producer delivers; progress displays read the count.
class CSourceAdvise final : public ISourceAdvise {
public:
    LONG Advise(LONG frames) override {
        m_frames += frames;
        return frames;
    }
    LONG GetFrames() const { return m_frames; }

private:
    LONG m_frames = 0;
};
