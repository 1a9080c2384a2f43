// The engine's output ports as the project graph sees them: one per output device of the device
// set, written through the set's buffer delivery, with the devices' display names and the set's
// buffer length.
#pragma once

#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/project/ProjectGraph.h"

class CWaveDevSet;

class CDeviceSetPorts final : public IEngineOutputPorts,
                              public IProjectPortNames,
                              public IProjectBufferLengths,
                              public IProjectEngineDevices {
public:
    explicit CDeviceSetPorts(CWaveDevSet& set) : m_set(set) {}

    LONG GetOutputPortCount() override;
    // Audio thread: the set's delivery only tries its lock (S_FALSE: more is awaited).
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) override;
    HRESULT SetOutputPortActive(LONG port, BOOL active) override;
    HRESULT GetOutputPortName(LONG port, CString* name) override;
    // The set's frames per device buffer (0 before the set knows them); the largest has room
    // for the quarter buffer more a buffer may take while following a clock.
    void GetBufferLengths(DWORD* frames, DWORD* maximum) override;
    LONG GetCycleFrames(BOOL* scrubbing, BOOL* backward) override;

    // ---- IProjectEngineDevices (the editing thread, at the last leave of a streaming edit)
    void GetTransportPositions(LONGLONG* position, LONGLONG* loopStart, LONGLONG* loopEnd, BOOL* scrubbing) override;
    // An output enabled and not open or open and not enabled, or an input enabled and not open.
    BOOL DevicePortsNeedRestart() override;
    // Nothing waits: the streams read their lead ahead of the position and play at it, so the
    // devices' output is right from the first buffer after a restart.
    void ArmRestartCountdown(LONG) override {}

private:
    CWaveDevSet& m_set;
};
