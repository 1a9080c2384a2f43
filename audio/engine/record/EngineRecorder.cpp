/*
 * Drives CRecorder and CRecordInputService as one recorder, translating between their conventions
 * and the engine's. Create fixes the device layout that StartInputs later walks, CreateFiles
 * refreshes the file format first, and loop ranges go to both halves in the same form. Finished
 * takes travel back through CPlacerSink to the clip placer.
 */
#include "audio/engine/record/EngineRecorder.h"

#include <vector>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"

namespace {

// Binds one track to the placer for a single TakeClips call. It owns neither, and the track
// pointer is passed on untouched.
class CPlacerSink final : public IRecordTakeSink {
public:
    CPlacerSink(IRecordClipPlacer& placer, void* track) : m_placer(placer), m_track(track) {}
    HRESULT PlaceTake(const RecordedTake& take) override { return m_placer.PlaceTake(m_track, take); }

private:
    IRecordClipPlacer& m_placer;
    void* m_track;
};

}  // namespace

// The layout and clips are kept without ownership, so both must outlive this object. m_inputs
// refers to m_recorder, which therefore has to stay declared before it.
CEngineRecorder::CEngineRecorder(const RecorderServices& services, const RecorderSettings& settings,
                                 IRecordDeviceLayout& layout, IRecordClipPlacer* clips, RecordFormatQuery format)
    : m_recorder(services, settings),
      m_inputs(m_recorder),
      m_layout(layout),
      m_clips(clips),
      m_format(std::move(format)) {}

HRESULT CEngineRecorder::Create(LONG recordInputs) {
    const LONG devices = m_layout.GetInputDeviceCount();
    std::vector<LONG> channels;
    LONG inputs = 0;
    for (LONG d = 0; d < devices; ++d) {
        channels.push_back(m_layout.GetInputDeviceChannels(d) == 2 ? 2 : 1);
        // A stereo device counts as three record inputs and any other as one: two stereo devices
        // and a mono one make 7.
        inputs += channels.back() == 2 ? 3 : 1;
    }
    // The caller counts the record inputs of the same devices.
    if (inputs != recordInputs) return EngineFail(E_INVALIDARG);
    HRESULT hr = m_recorder.Create(channels.data(), devices);
    if (SUCCEEDED(hr)) {
        m_inputs.Reset(devices);
        // Set only on success, so StartInputs touches no device before a Create has worked.
        m_devices = devices;
    }
    return hr;
}

HRESULT CEngineRecorder::CreateFiles() {
    if (m_format) {
        RecorderSettings settings;
        // A figure the query leaves unfilled reaches SetFileFormat as 0.
        settings.sampleRate = settings.fileBits = settings.bufferFrames = 0;
        m_format(&settings);
        m_recorder.SetFileFormat(settings);
    }
    return m_recorder.CreateFiles();
}

void CEngineRecorder::StartInputs(LONGLONG position) {
    for (LONG d = 0; d < m_devices; ++d) m_inputs.SetPosition(d, position);
}

void CEngineRecorder::SetLoopRange(LONGLONG start, LONGLONG end) {
    // Start 0 is a valid loop; a negative start or an empty range such as 1000 to 1000 becomes -1,
    // -1 for both halves.
    const bool none = start < 0 || end <= start;
    m_inputs.SetLoopRange(none ? -1 : start, none ? -1 : end);
    m_recorder.SetLoopRange(none ? -1 : LONG(start), none ? -1 : LONG(end));
}

HRESULT CEngineRecorder::SetNow(LONG position) {
    m_recorder.SetNow(position);
    return S_OK;
}

void CEngineRecorder::SetOffsets(LONG takeOffset, LONG recordOffset) {
    m_recorder.SetTakeOffset(takeOffset);
    m_inputs.SetRecordOffset(recordOffset < 0 ? 0 : recordOffset);
}

HRESULT CEngineRecorder::TakeClips(LONG input, void* trackRecord) {
    if (!trackRecord) return EngineFail(E_INVALIDARG);
    if (!m_clips) {
        LogAbsentOnce(m_clipsLogged, g_audioEngineLog, "recorded clips absent: no clip layer");
        return EngineFail(E_NOTIMPL);
    }
    // The sink lives on the stack, so it is valid only until TakeClips returns.
    CPlacerSink sink(*m_clips, trackRecord);
    return m_recorder.TakeClips(input, &sink);
}
