/*
 * Reaches the outputs of m_set by number, checking each port against the current device count
 * before passing the call on. No count, name or open state is cached here, so an answer follows
 * the set as it stands at that call.
 */
#include "audio/graph/project/DeviceSetPorts.h"

#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"

namespace {
constexpr LONG kPortNameLength = 256;
// Both the wrapper and the handle inside it must be there: a wrapper with a null deviceHandle
// counts as closed.
bool IsOpen(const CWaveDev& d) { return d.m_handle && d.m_handle->deviceHandle; }
}  // namespace

LONG CDeviceSetPorts::GetOutputPortCount() {
    const LONG n = m_set.GetOutputDeviceCount();
    return n > 0 ? n : 0;
}

HRESULT CDeviceSetPorts::WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) {
    if (port < 0 || port >= GetOutputPortCount()) return E_INVALIDARG;
    return m_set.DeliverOutput(port, sample ? sample : CWaveDevSet::kSilence, LONG(channels));
}

HRESULT CDeviceSetPorts::SetOutputPortActive(LONG port, BOOL active) {
    if (port < 0 || port >= GetOutputPortCount()) return E_INVALIDARG;
    return m_set.EnableOutput(port, active);
}

HRESULT CDeviceSetPorts::GetOutputPortName(LONG port, CString* name) {
    if (!name) return E_POINTER;
    if (port < 0 || port >= GetOutputPortCount()) return E_INVALIDARG;
    WCHAR buffer[kPortNameLength] = {};
    HRESULT hr = m_set.GetOutputName(port, buffer, kPortNameLength);
    if (FAILED(hr)) return hr;
    // The CString assignment reads up to the first zero, so the last element is forced to be one.
    buffer[kPortNameLength - 1] = 0;
    *name = buffer;
    return S_OK;
}

void CDeviceSetPorts::GetBufferLengths(DWORD* frames, DWORD* maximum) {
    // Either kind of device is enough. With m_bufferFrames at 441 the maximum is 441 + 110 = 551,
    // the quarter being rounded down.
    const LONG n = m_set.GetOutputDeviceCount() > 0 || m_set.GetInputCount() > 0 ? m_set.m_bufferFrames : 0;
    *frames = n > 0 ? DWORD(n) : 0;
    *maximum = *frames + *frames / 4;
}

LONG CDeviceSetPorts::GetCycleFrames(BOOL* scrubbing, BOOL* backward) {
    return m_set.GetCycleFrames(scrubbing, backward);
}

void CDeviceSetPorts::GetTransportPositions(LONGLONG* position, LONGLONG* loopStart, LONGLONG* loopEnd,
                                            BOOL* scrubbing) {
    *position = m_set.GetPosition();
    // FinishStreamingEdit takes a negative start as no loop.
    if (FAILED(m_set.GetLoopRange(loopStart, loopEnd))) *loopStart = *loopEnd = -1;
    *scrubbing = m_set.IsScrubbing();
}

BOOL CDeviceSetPorts::DevicePortsNeedRestart() {
    for (LONG i = 0; i < m_set.GetOutputDeviceCount(); ++i) {
        const CWaveOutDev& d = *m_set.GetOutputDevice(i);
        // The test against FALSE makes a bool of the BOOL, so any nonzero value matches an open
        // device.
        if ((d.IsEnabled() != FALSE) != IsOpen(d)) return TRUE;
    }
    for (LONG i = 0; i < m_set.GetInputDeviceCount(); ++i) {
        const CWaveInDev& d = *m_set.GetInputDevice(i);
        if (d.IsEnabled() && !IsOpen(d)) return TRUE;
    }
    return FALSE;
}
