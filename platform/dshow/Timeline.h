// The editing timeline and its render engine. A timeline holds groups (one output stream each,
// of the group's media type and frame rate), a group holds tracks in priority order (the last
// one on top), a track holds sources: a stretch of a media file (its media times) placed on the
// timeline (its start and stop). The render engine puts a timeline into a filter graph: one
// output pin per group, whose stream runs from 0 to the timeline's end. A video group's pin
// gives the group's RGB frames at its frame rate, each the picture of the top source showing at
// the frame's time (black where none shows), scaled to the group's size; an audio group's pin
// gives the decoded sound of its one source, which must start at 0.
#pragma once

#include "platform/com/Variant.h"
#include "platform/dshow/FilterGraph.h"

// {78530B75-61F9-11D2-8CAD-00A024580902}
inline constexpr CLSID CLSID_AMTimeline = {0x78530B75, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {78530B74-61F9-11D2-8CAD-00A024580902}
inline constexpr IID IID_IAMTimeline = {0x78530B74, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {78530B77-61F9-11D2-8CAD-00A024580902}
inline constexpr IID IID_IAMTimelineObj = {0x78530B77, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {9EED4F00-B8A6-11D2-8023-00C0DF10D434}
inline constexpr IID IID_IAMTimelineGroup = {0x9EED4F00, 0xB8A6, 0x11D2, {0x80, 0x23, 0x00, 0xC0, 0xDF, 0x10, 0xD4, 0x34}};
// {EAE58536-622E-11D2-8CAD-00A024580902}
inline constexpr IID IID_IAMTimelineComp = {0xEAE58536, 0x622E, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {EAE58538-622E-11D2-8CAD-00A024580902}
inline constexpr IID IID_IAMTimelineTrack = {0xEAE58538, 0x622E, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {78530B79-61F9-11D2-8CAD-00A024580902}
inline constexpr IID IID_IAMTimelineSrc = {0x78530B79, 0x61F9, 0x11D2, {0x8C, 0xAD, 0x00, 0xA0, 0x24, 0x58, 0x09, 0x02}};
// {64D8A8E0-80A2-11D2-8CF3-00A0C9441E20}
inline constexpr CLSID CLSID_RenderEngine = {0x64D8A8E0, 0x80A2, 0x11D2, {0x8C, 0xF3, 0x00, 0xA0, 0xC9, 0x44, 0x1E, 0x20}};
// {6BEE3A81-66C9-11D2-918F-00C0DF10D434}
inline constexpr IID IID_IRenderEngine = {0x6BEE3A81, 0x66C9, 0x11D2, {0x91, 0x8F, 0x00, 0xC0, 0xDF, 0x10, 0xD4, 0x34}};

enum TIMELINE_MAJOR_TYPE : LONG {
    TIMELINE_MAJOR_TYPE_TRACK = 2,
    TIMELINE_MAJOR_TYPE_SOURCE = 4,
    TIMELINE_MAJOR_TYPE_GROUP = 128,
};

// Source filters are loaded only around the time their sources play.
#define CONNECTF_DYNAMIC_SOURCES 0x1

struct IAMTimelineObj : IUnknown {
    STDMETHOD(GetTimelineType)(TIMELINE_MAJOR_TYPE* type) PURE;
    // On the timeline, in 100-ns units: E_INVALIDARG for a negative start or a stop before it.
    STDMETHOD(SetStartStop)(REFERENCE_TIME start, REFERENCE_TIME stop) PURE;
    STDMETHOD(GetStartStop)(REFERENCE_TIME* start, REFERENCE_TIME* stop) PURE;
};

struct IAMTimelineGroup : IUnknown {
    // A video group takes an RGB24 or RGB32 video info type; an audio group a PCM or float wave
    // type, or the audio major type alone, which it completes to 16-bit stereo PCM at 44.1 kHz.
    // VFW_E_INVALIDMEDIATYPE for anything else.
    STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* type) PURE;
    // A copy the caller frees; VFW_E_INVALIDMEDIATYPE before one was set.
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE* type) PURE;
    // E_INVALIDARG unless above 0.
    STDMETHOD(SetOutputFPS)(double fps) PURE;
    STDMETHOD(GetOutputFPS)(double* fps) PURE;
    STDMETHOD(SetPreviewMode)(BOOL preview) PURE;
    STDMETHOD(GetPreviewMode)(BOOL* preview) PURE;
    // Buffers between the group's output and its receiver: at least 2 (E_INVALIDARG).
    STDMETHOD(SetOutputBuffering)(LONG buffers) PURE;
    STDMETHOD(GetOutputBuffering)(LONG* buffers) PURE;
};

struct IAMTimelineComp : IUnknown {
    // Inserts a track node before the track at priority (-1: after the last one).
    STDMETHOD(VTrackInsBefore)(IAMTimelineObj* track, LONG priority) PURE;
    STDMETHOD(VTrackGetCount)(LONG* count) PURE;
};

struct IAMTimelineTrack : IUnknown {
    // A source node not on a track yet (E_INVALIDARG otherwise).
    STDMETHOD(SrcAdd)(IAMTimelineObj* source) PURE;
    STDMETHOD(GetSourcesCount)(LONG* count) PURE;
};

struct IAMTimelineSrc : IUnknown {
    // The stretch of the file that plays; both -1 (never set): the file from its start.
    STDMETHOD(SetMediaTimes)(REFERENCE_TIME start, REFERENCE_TIME stop) PURE;
    STDMETHOD(GetMediaTimes)(REFERENCE_TIME* start, REFERENCE_TIME* stop) PURE;
    STDMETHOD(SetMediaName)(BSTR name) PURE;
    // A new string the caller frees.
    STDMETHOD(GetMediaName)(BSTR* name) PURE;
};

struct IAMTimeline : IUnknown {
    // A group, track or source node; E_NOTIMPL for the other kinds (effects, transitions).
    STDMETHOD(CreateEmptyNode)(IAMTimelineObj** node, TIMELINE_MAJOR_TYPE type) PURE;
    // A group node with its media type set.
    STDMETHOD(AddGroup)(IAMTimelineObj* group) PURE;
    STDMETHOD(GetGroupCount)(LONG* count) PURE;
    STDMETHOD(GetGroup)(IAMTimelineObj** group, LONG index) PURE;
    STDMETHOD(ClearAllGroups)() PURE;
    // The latest stop of any source.
    STDMETHOD(GetDuration)(REFERENCE_TIME* duration) PURE;
};

struct IRenderEngine : IUnknown {
    STDMETHOD(SetTimelineObject)(IAMTimeline* timeline) PURE;
    STDMETHOD(GetTimelineObject)(IAMTimeline** timeline) PURE;
    // The graph the front end is built in; E_UNEXPECTED while a front end is in it.
    STDMETHOD(SetFilterGraph)(IGraphBuilder* graph) PURE;
    STDMETHOD(GetFilterGraph)(IGraphBuilder** graph) PURE;
    STDMETHOD(SetDynamicReconnectLevel)(LONG level) PURE;
    STDMETHOD(GetDynamicReconnectLevel)(LONG* level) PURE;
    // Puts the timeline's groups into the graph (one made when none was given), replacing what an
    // earlier call put there. Every source file is opened here: a file that cannot be read fails
    // with its reader's code. With dynamic sources a file is then let go until its source plays;
    // without, every file stays open from here on.
    STDMETHOD(ConnectFrontEnd)() PURE;
    // Each group output not connected yet to a renderer of its kind (the "Video Renderer" for
    // pictures, the graph's default renderer for sound).
    STDMETHOD(RenderOutputPins)() PURE;
    // The output of group index, one reference; E_UNEXPECTED before the front end, E_INVALIDARG
    // for an index past the groups.
    STDMETHOD(GetGroupOutputPin)(LONG group, IPin** pin) PURE;
    // Takes what the engine put into the graph out of it again.
    STDMETHOD(ScrapIt)() PURE;
};

HRESULT CreateTimeline(IAMTimeline** timeline);
HRESULT CreateRenderEngine(IRenderEngine** engine);
// Enters both classes in the in-process class registry (once).
HRESULT RegisterTimelineClasses();
