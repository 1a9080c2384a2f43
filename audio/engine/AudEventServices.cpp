#include "audio/engine/AudEventServices.h"

#include <atomic>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "model/engine/AudEventServices.h"

namespace {

class CEngineAudEventServices final : public IAudEventServices {
public:
    CAudEvent* CreateAudEvent() override {
        Absent();
        return nullptr;
    }
    BOOL LoadAudEvent(IStream*, CAudEvent** out, BYTE* velocity) override {
        Absent();
        if (out) *out = nullptr;
        if (velocity) *velocity = 103;
        return FALSE;
    }
    BOOL FindFileRefByName(CAudEvent*, CAudDocument*, const WCHAR*) override {
        Absent();
        return FALSE;
    }
    IFileSys* GetDocumentFileSys(CAudDocument*) override {
        Absent();
        return nullptr;
    }
    BOOL CreateAudioFileName(CAudDocument*, CString*, LONG, LONG) override {
        Absent();
        return FALSE;
    }
    LONG GetLastErrorClass() override { return EngineErrorClass(PeekLastEngineErrorWord()); }
    void ClearLastError() override { SetLastEngineErrorWord(S_OK); }

private:
    void Absent() {
        SetLastEngineErrorWord(E_NOTIMPL);
        if (!m_logged.exchange(true))
            LogClientPrintf(g_audioEngineLog.GetClient(), 1, "audio events absent: the audio streams layer is not built");
    }
    std::atomic<bool> m_logged{false};
};

CEngineAudEventServices g_services;

}  // namespace

IAudEventServices* GetEngineAudEventServices() { return &g_services; }
