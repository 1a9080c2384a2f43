// Engine output ports for the real-time tests: one port that only counts the bytes written to it
// (keeping them would allocate).
#pragma once

#include "audio/graph/bus/HwRenderer.h"

namespace talvotest {

struct CountingPorts final : IEngineOutputPorts {
    LONG GetOutputPortCount() override { return 1; }
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD) override {
        if (port != 0) return E_INVALIDARG;
        if (sample) bytes += sample->GetActualDataLength();
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL) override { return port == 0 ? S_OK : E_INVALIDARG; }
    long bytes = 0;
};

}  // namespace talvotest
