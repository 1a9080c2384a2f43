#include "audio/engine/AudEventServices.h"

#include <atomic>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "model/engine/AudEventServices.h"

namespace {

// Audio events and the document's files are not built yet: those requests fail with E_NOTIMPL in
// the engine's word; the error class is the engine word's own.
class CEngineAudEventServices final : public CAbsentAudEventServices {
public:
    CEngineAudEventServices()
        : CAbsentAudEventServices("audio events absent: the audio streams layer is not built") {}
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
