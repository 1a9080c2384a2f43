// The recorder as the render engine drives it (IEngineRecorder), with the record half of the
// input service beside it for the device set's audio thread.
#pragma once

#include <atomic>
#include <functional>

#include "audio/engine/EngineServices.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/record/RecordInputService.h"
#include "audio/engine/record/Recorder.h"

// The input devices the record inputs are numbered over.
struct IRecordDeviceLayout {
    virtual LONG GetInputDeviceCount() = 0;
    // 1 or 2.
    virtual LONG GetInputDeviceChannels(LONG device) = 0;

protected:
    ~IRecordDeviceLayout() = default;
};

// Places a take as a clip on a track record of the clip layer.
struct IRecordClipPlacer {
    virtual HRESULT PlaceTake(void* trackRecord, const RecordedTake& take) = 0;

protected:
    ~IRecordClipPlacer() = default;
};

// The track record a caller of TakeClips hands in is its own IRecordTakeSink: the takes go to the
// clip layer, which makes a clip of each for the project's track.
class CTakeSinkPlacer final : public IRecordClipPlacer {
public:
    HRESULT PlaceTake(void* trackRecord, const RecordedTake& take) override {
        return static_cast<IRecordTakeSink*>(trackRecord)->PlaceTake(take);
    }
};

// Fills the sample rate, file depth, device buffer frames and DC filter in force when files are
// made (they follow the device set's format and the settings, which change between recordings).
using RecordFormatQuery = std::function<void(RecorderSettings* settings)>;

class CEngineRecorder final : public IEngineRecorder, public IWaveInputSink {
public:
    // clips: null while the clip layer is absent (TakeClips then answers E_NOTIMPL and logs once).
    // format: null keeps the settings' figures.
    CEngineRecorder(const RecorderServices& services, const RecorderSettings& settings, IRecordDeviceLayout& layout,
                    IRecordClipPlacer* clips, RecordFormatQuery format = nullptr);

    CRecorder& Recorder() { return m_recorder; }
    CRecordInputService& Inputs() { return m_inputs; }

    HRESULT Create(LONG recordInputs) override;
    BOOL IsInsideTake() override { return m_recorder.IsInsideTake(); }
    BOOL IsArmed(LONG input) override { return m_recorder.IsArmed(input); }
    HRESULT Arm(LONG input, BOOL arm) override { return m_recorder.Arm(input, arm); }
    HRESULT Discard() override { return m_recorder.Discard(); }
    HRESULT CreateFiles() override;
    HRESULT SetNow(LONG position) override;
    HRESULT Prepare() override { return m_recorder.Prepare(); }
    HRESULT PunchIn() override { return m_recorder.PunchIn(); }
    HRESULT PunchOut() override { return m_recorder.PunchOut(); }
    HRESULT SetPunchRange(LONG start, LONG end) override { return m_recorder.SetPunchRange(start, end); }
    HRESULT ClearPunchRange() override { return m_recorder.ClearPunchRange(); }
    // recordOffset -1: none (timeline 0 at device position 0).
    void SetOffsets(LONG takeOffset, LONG recordOffset) override;
    void MarkRecording() override { m_recorder.MarkRecording(); }
    HRESULT EndTakeAtDevicePosition() override { return m_recorder.PunchOut(); }
    HRESULT TakeClips(LONG input, void* trackRecord) override;
    HRESULT GetRecordPeakSource(LONG input, IRecordPeakSource** out) override {
        return m_recorder.GetRecordPeakSource(input, out);
    }
    HRESULT FinishRecording() override { return m_recorder.FinishRecording(); }
    BOOL HasRecordPass() override { return m_recorder.HasFiles(); }
    void Destroy() override { delete this; }
    HRESULT ServiceDisk() override { return m_recorder.ServiceDisk(); }
    IWaveInputSink* GetInputSink() override { return this; }
    LONG GetLoopPassCount() override { return m_inputs.GetLoopPassCount(); }

    // IWaveInputSink
    void StartInputs(LONGLONG position) override;
    void SetLoopRange(LONGLONG start, LONGLONG end) override;
    HRESULT PrepareInputs(LONG maxBufferBytes) override { return m_inputs.ReserveStretch(maxBufferBytes); }
    HRESULT ProcessInputBuffer(LONG device, BYTE* data, LONG filledBytes, LONG blockAlign, LONG bufferFrames,
                               LONG bits, LONG extraFrames) override {
        return m_inputs.ProcessBuffer(device, data, filledBytes, blockAlign, bufferFrames, bits, extraFrames);
    }

private:
    ~CEngineRecorder() = default;

    CRecorder m_recorder;
    CRecordInputService m_inputs;
    IRecordDeviceLayout& m_layout;
    IRecordClipPlacer* m_clips;
    RecordFormatQuery m_format;
    LONG m_devices = 0;
    std::atomic<bool> m_clipsLogged{false};
};
