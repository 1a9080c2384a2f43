#include "model/engine/AudEventServices.h"

#include <atomic>

#include "foundation/DebugLog.h"
#include "model/AudEvent.h"
#include "model/Seq.h"

namespace {

// No audio layer is linked or installed: no audio event exists, so there is no engine word to
// report either.
class CNoAudioLayer final : public CAbsentAudEventServices {
public:
    CNoAudioLayer() : CAbsentAudEventServices("audio event services absent: no audio layer installed") {}
};

CNoAudioLayer g_absent;
std::atomic<IAudEventServices*> g_services{nullptr};

}  // namespace

IAudEventServices* GetAudEventServices() {
    IAudEventServices* s = g_services.load(std::memory_order_acquire);
    return s ? s : &g_absent;
}

IAudEventServices* AbsentAudEventServices() { return &g_absent; }

IAudEventServices* AudEventServicesOf(const CSeq* project) {
    IAudEventServices* own = project ? project->GetServices().audioEvents : nullptr;
    return own && own != &g_absent ? own : GetAudEventServices();
}

void SetAudEventServices(IAudEventServices* services) { g_services.store(services, std::memory_order_release); }

BOOL CAudEvent::Load(IStream* stream, CAudEvent** out, BYTE* velocity) {
    return GetAudEventServices()->LoadAudEvent(stream, out, velocity);
}

CAudEvent* CreateAudEvent() { return GetAudEventServices()->CreateAudEvent(); }

BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) {
    return GetAudEventServices()->FindFileRefByName(audioEvent, document, name);
}
