#include "audio/graph/project/DeviceSetPorts.h"

#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"

namespace {
constexpr LONG kPortNameLength = 256;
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
    buffer[kPortNameLength - 1] = 0;
    *name = buffer;
    return S_OK;
}

void CDeviceSetPorts::GetBufferLengths(DWORD* frames, DWORD* maximum) {
    const LONG n = m_set.GetOutputDeviceCount() > 0 || m_set.GetInputCount() > 0 ? m_set.m_bufferFrames : 0;
    *frames = n > 0 ? DWORD(n) : 0;
    *maximum = *frames + *frames / 4;
}

LONG CDeviceSetPorts::GetCycleFrames(BOOL* scrubbing, BOOL* backward) {
    return m_set.GetCycleFrames(scrubbing, backward);
}
