#include "audio/engine/AudEventServices.h"

#include <atomic>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "model/engine/AudEventServices.h"

namespace {

// Without the clips' services, audio events and the document's files fail with E_NOTIMPL in the
// engine's word; the error class is the engine word's own.
class CEngineAudEventServices final : public CAbsentAudEventServices {
public:
    CEngineAudEventServices()
        : CAbsentAudEventServices("audio events absent: no clip services were handed in") {}
    LONG GetLastErrorClass() override { return EngineErrorClass(PeekLastEngineErrorWord()); }
    void ClearLastError() override { SetLastEngineErrorWord(S_OK); }

protected:
    void Absent() override {
        SetLastEngineErrorWord(E_NOTIMPL);
        CAbsentAudEventServices::Absent();
    }
};

CEngineAudEventServices g_services;

}  // namespace

IAudEventServices* GetEngineAudEventServices() { return &g_services; }
