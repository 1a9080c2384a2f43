// The engine's render service (the face the settings object needs of it).
#pragma once

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CRenderEngine {
public:
    // Creates or deletes the mix scheduler; the thread count comes from "MixThreadCount".
    HRESULT EnableMixThreads(BOOL flag);
};

// The render engine singleton, no reference added; null before the engine root created it.
CRenderEngine* GetRenderEngine();
