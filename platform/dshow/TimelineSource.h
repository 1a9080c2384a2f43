// What the render engine hands the source filter of a video group: the group's picture type and
// rate and its tracks' sources, copied when the front end is built.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/FilterGraph.h"

struct TimelineClip {
    REFERENCE_TIME start = 0, stop = 0;            // on the timeline
    REFERENCE_TIME mediaStart = 0, mediaStop = 0;  // in the file
    std::u16string file;
};

struct TimelineVideoPlan {
    LONG width = 0, height = 0;
    WORD bits = 24;
    double fps = 0.0;
    LONG buffers = 2;
    REFERENCE_TIME duration = 0;  // the timeline's end
    bool dynamic = true;          // files opened only while their sources play
    std::vector<std::vector<TimelineClip>> tracks;  // lowest priority first
};

inline constexpr char16_t kTimelineVideoSourceName[] = u"Timeline Video Source";

// Every file is opened here to check it; without dynamic sources they stay open.
HRESULT CreateTimelineVideoSource(const TimelineVideoPlan& plan, IBaseFilter** filter);
