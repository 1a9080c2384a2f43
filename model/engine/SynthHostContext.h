// The soft-synth host context as the engine glue suspends and resumes it.
#pragma once

#include "platform/win/Types.h"

struct ISynthHostContext {
    virtual ~ISynthHostContext() = default;
    // The context's engine node in the audio graph.
    virtual LONG GetNodeId() = 0;
    // TRUE to resume processing, FALSE to suspend it.
    virtual HRESULT ResumeProcessing(BOOL resume) = 0;
};
