/*
 * Runs one clip's audio through the time-stretch filter of the document's engine. The filter is
 * reached twice: as ITimeStretch to set ratio, pitch and quality, then as IBaseFilter to run in an
 * offline process. For that run the clip sits on a temporary track, while its stream supplies the
 * owner track's name for the new files and is marked stale on success. Settings and wave format
 * are checked before the stream is detached, so a refusal there leaves it as it was.
 */
#include "app/documents/ClipAudioStretch.h"

#include <memory>
#include <string>
#include <utility>

#include "app/AudioEngineOpen.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/PlugInRunNames.h"
#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudAMFilterImp.h"
#include "audio/dxframework/offline/ClipPitch.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/TimeStretch.h"
#include "audio/files/Interfaces.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/dshow/Filter.h"
#include "platform/win/File.h"

namespace {

// The quality preset asked of the high-quality engine; one lower when it says it is busy.
constexpr LONG kClipStretchPreset = 4;
// A clip of this source type is not stretched.
constexpr LONG kClipStretchSkippedType = 13;

// Lets a unique_ptr hold a COM reference, which ends with Release and not with delete.
struct ClipStretchRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};

}  // namespace

// Only asks whether the filter offers ITimeStretch; the reference gained is dropped at once.
BOOL CProjectClipStretch::CanStretchAudio() {
    IUnknown* filter = TimeStretchOf(m_document.GetAudioEngine());
    ITimeStretch* face = nullptr;
    if (!filter || FAILED(filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&face))) || !face) return FALSE;
    face->Release();
    return TRUE;
}

BOOL CProjectClipStretch::StretchAudioClip(CStream* stream, LONG eventIndex, double timeRatio, double semitones) {
    CEvent* ev = stream ? stream->GetEventAt(eventIndex) : nullptr;
    auto* clip = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
    if (!clip) return FALSE;
    if (timeRatio == 1.0 && semitones == 0.0) return TRUE;
    IUnknown* filter = TimeStretchOf(m_document.GetAudioEngine());
    ITimeStretch* face = nullptr;
    if (!filter || FAILED(filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&face))) || !face) return FALSE;
    std::unique_ptr<ITimeStretch, ClipStretchRelease> held(face);
    const LONG type = PitchSourceType(0, clip->GetSourceType());
    // TRUE here, as for a ratio of 1.0 with 0.0 semitones, means there was nothing to do, not that
    // the audio was rewritten.
    if (type == kClipStretchSkippedType) return TRUE;
    HRESULT hr = face->put_SourceType(type);
    if (SUCCEEDED(hr)) hr = face->put_TimeRatio(timeRatio);
    if (SUCCEEDED(hr)) hr = face->put_PitchShift(semitones);
    if (SUCCEEDED(hr)) hr = face->put_RatioSource(nullptr);
    if (SUCCEEDED(hr)) hr = face->put_Algorithm(3);
    LONG preset = kClipStretchPreset;
    LONG status = 2;
    if (SUCCEEDED(hr)) hr = face->GetStatus(&status);
    if (status == 2) --preset;
    if (SUCCEEDED(hr)) hr = face->put_EngineQuality(preset);
    if (SUCCEEDED(hr)) hr = face->put_FormantScale(1.0);
    if (FAILED(hr)) return SetLastEngineErrorWord(hr), FALSE;

    WAVEFORMATEX format{};
    if (!clip->GetImp() || !clip->GetImp()->CopyWaveFormat(&format, sizeof format) || format.nChannels < 1 || format.nChannels > 2)
        return SetLastEngineErrorWord(AUDERR_CLIP_FORMAT), FALSE;
    std::shared_ptr<AudioProcessRun> files = m_document.MakeAudioProcessRun();
    if (!files) return FALSE;
    CTrack* owner = stream->GetTrack();
    CPlugInRunNames names(*files->run.names, files->run.fileSys, owner && owner->GetName() && *owner->GetName() ? owner->GetName() : u"Stretch");
    PlugInRun run;
    // Copies only the AudFxRun part, including its names pointer, so run.names has to be set after
    // this line. Both names and files must outlive the process that uses run.
    static_cast<AudFxRun&>(run) = files->run;
    run.names = &names;
    run.sampleRate = files->sampleRate > 0 ? files->sampleRate : LONG(format.nSamplesPerSec);
    run.targetBits = format.wBitsPerSample;
    IBaseFilter* plugIn = nullptr;
    if (FAILED(filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&plugIn))) || !plugIn)
        return SetLastEngineErrorWord(E_NOINTERFACE), FALSE;
    std::unique_ptr<IBaseFilter, ClipStretchRelease> heldFilter(plugIn);

    // The duplicate's audio must be its own before it is rewritten.
    stream->DetachFromOtherProjects();
    aud::CAudTrack track;
    const LONG length = clip->GetLength();
    track.PlaceClip(0, clip, nullptr, nullptr, FALSE);
    BOOL ok = FALSE;
    {
        // The inner block ends the process before the clip is taken off the track it works on. The
        // last argument is 1 for stereo and 0 for mono.
        CAudAMFilterImp process(run, plugIn);
        ok = process.ProcessSelection({&track}, 0, length, format.nChannels == 2 ? 1 : 0);
    }
    // The clip came from the event and stays there, so it is taken off the temporary track before
    // that track goes out of scope.
    track.RemoveAllClips();
    if (ok) stream->MarkContentStale();
    return ok;
}
