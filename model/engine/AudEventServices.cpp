#include "model/engine/AudEventServices.h"

#include <atomic>

#include "foundation/DebugLog.h"
#include "model/AudEvent.h"

namespace {

// No audio layer is linked or installed: no audio event exists, so there is no engine word to
// report either.
class CAbsentAudEventServices final : public IAudEventServices {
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
    LONG GetLastErrorClass() override { return 0; }
    void ClearLastError() override {}

private:
    void Absent() {
        if (!m_logged.exchange(true))
            LogClientPrintf(g_audioEngineLog.GetClient(), 1, "audio event services absent: no audio layer installed");
    }
    std::atomic<bool> m_logged{false};
};

CAbsentAudEventServices g_absent;
std::atomic<IAudEventServices*> g_services{nullptr};

}  // namespace

IAudEventServices* GetAudEventServices() {
    IAudEventServices* s = g_services.load(std::memory_order_acquire);
    return s ? s : &g_absent;
}

void SetAudEventServices(IAudEventServices* services) { g_services.store(services, std::memory_order_release); }

BOOL CAudEvent::Load(IStream* stream, CAudEvent** out, BYTE* velocity) {
    return GetAudEventServices()->LoadAudEvent(stream, out, velocity);
}

CAudEvent* CreateAudEvent() { return GetAudEventServices()->CreateAudEvent(); }

BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) {
    return GetAudEventServices()->FindFileRefByName(audioEvent, document, name);
}
