#include "model/engine/AudEventServices.h"

#include "foundation/DebugLog.h"
#include "model/AudEvent.h"
#include "model/Seq.h"

namespace {

// No audio layer in the project's record (or no project): no audio event exists, so there is no
// engine word to report either.
class CNoAudioLayer final : public CAbsentAudEventServices {
public:
    CNoAudioLayer() : CAbsentAudEventServices("audio event services absent: no audio layer in the project's services") {}
};

CNoAudioLayer g_absent;

}  // namespace

IAudEventServices* AbsentAudEventServices() { return &g_absent; }

IAudEventServices* AudEventServicesOf(const CSeq* project) {
    // A completed record never holds null.
    return project ? project->GetServices().audioEvents : &g_absent;
}
