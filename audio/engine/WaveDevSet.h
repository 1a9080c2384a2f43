// The engine's one set of open wave devices: the devices of the current driver model in use, the
// stream format they share, the buffer sizing and the streaming state. One static object for the
// life of the process.
#pragma once

#include "audio/engine/WaveDev.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct CoreStatistics;

class CWaveDevSet {
public:
    enum : LONG { kStopped = 0, kPrepared = 1, kRunning = 2 };

    // E_UNEXPECTED unless the set is stopped; with ASIO the driver is unloaded.
    HRESULT ReleaseDriver();

    LONG m_sampleRate = 44100;
    LONG m_bitsPerSample = 16;
    LONG m_outputBufferCount = 0;
    LONG m_bufferFrames = 2048;  // frames per device buffer
    LONG m_bufferBytes = 8192;
    LONG m_minFrameBytes = 2;
    CWaveOutDev* m_mainOutput = nullptr;  // the devices that time the stream, or null
    CWaveInDev* m_mainInput = nullptr;
    LONG m_mainOutputIndex = 0;
    CoreStatistics* m_driverStats = nullptr;
    LONG m_state = kStopped;
    LONG m_runRecordFlag = 0;
};

CWaveDevSet& TheWaveDevSet();
