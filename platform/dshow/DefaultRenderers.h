// The renderers a graph puts at the ends of the streams it renders from a file: one for decoded
// sound ("Default DirectSound Device") and one for decoded pictures ("Video Renderer"). Neither
// shows or sounds anything: the engine plays sound through its own device, and a graph that shows
// pictures puts its own window renderer in; these keep a rendered graph whole so that it can run,
// seek and report the end of its streams.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {A7B1C3F0-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_DefaultAudioRenderer = {0xA7B1C3F0, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// {A7B1C3F1-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_DefaultVideoRenderer = {0xA7B1C3F1, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

inline constexpr char16_t kDefaultAudioRendererName[] = u"Default DirectSound Device";
inline constexpr char16_t kDefaultVideoRendererName[] = u"Video Renderer";

// Takes PCM and float sound; one reference.
HRESULT CreateDefaultAudioRenderer(IBaseFilter** filter);
// Takes decoded pictures (any video type but coded packets); one reference.
HRESULT CreateDefaultVideoRenderer(IBaseFilter** filter);

// What RenderFile does: the file's source, then every output stream connected (through the
// decoders the graph finds) to a new default renderer of its kind. S_OK when every stream was
// rendered, VFW_S_AUDIO_NOT_RENDERED when only the sound was not, VFW_S_VIDEO_NOT_RENDERED when
// only the pictures were not, VFW_S_PARTIAL_RENDER otherwise when some were; VFW_E_CANNOT_CONNECT
// when none was (the source stays in the graph), or the source's failure.
HRESULT RenderFileInGraph(IGraphBuilder* graph, LPCWSTR path);
