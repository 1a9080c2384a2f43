#include "seqengine/SeqProjectLink.h"

#include <atomic>

#include "foundation/DebugLog.h"

namespace {

class AbsentProjectLink final : public ISeqProjectLink {
public:
    int GetSynthPortCount(CSeq*) override { return 0; }
    CMidiOutUse GetSynthPortDevice(CSeq*, int) override { return CMidiOutUse(); }
    std::u16string GetSynthPortName(CSeq*, int) override { return {}; }
    int GetRouterCount(CSeq*) override { return 0; }
    CMidiOutDev* GetRouterDevice(CSeq*, int) override { return nullptr; }
    BOOL RouteOutput(CSeq*, IUnknown*, LONG, CMidiDataQueue*, CMidiDataQueue*) override { return FALSE; }
    BOOL SendSysxBank(CSeq*, int) override { return FALSE; }
    BOOL GetInstrumentName(CSeq*, int, int, std::u16string*) override { return FALSE; }
    int GetAudInputCount() override { return 0; }
    std::u16string GetAudInputName(int) override { return {}; }
    int GetRackInputCount(CSeq*) override { return 0; }
    BOOL IsRackInputInUse(CSeq*, int) override { return FALSE; }
    std::u16string GetRackInputName(CSeq*, int) override { return {}; }
    BOOL HasAudConfig() override { return FALSE; }
    BOOL GetActiveInputEntryCount(int* count) override {
        // The count is zeroed despite the FALSE, so a caller that reads it anyway loops over
        // nothing.
        if (count) *count = 0;
        return FALSE;
    }
    BOOL GetInputEntryNameAtOrdinal(int, std::u16string*) override { return FALSE; }
    BOOL GetInputEntryOrdinalOfInput(int, int*) override { return FALSE; }
    int GetRackEntryCount(CSeq*) override { return 0; }
    BOOL IsRackEntryInUseAsInput(CSeq*, int) override { return FALSE; }
    std::u16string GetRackEntryPortName(CSeq*, int) override { return {}; }
    // Not 0, which would name a real entry.
    int GetRackEntryOfInput(CSeq*, int) override { return -1; }
    int GetClockSource(CSeq*) override { return 0; }
    BOOL GetMmcOutputSwitch(CSeq*) override { return FALSE; }
    int GetMmcDeviceId(CSeq*) override { return 127; }
    int GetTimeCodeFormat(CSeq*) override { return 0; }
    BOOL TickToSmpte(CSeq*, LONG, int*, int*, int*, int*) override { return FALSE; }
};

// Shared by all calls of GivenSeqProjectLink, and atomic because they may come from several
// threads.
std::atomic<bool> g_logged{false};

}  // namespace

ISeqProjectLink* AbsentSeqProjectLink() {
    // Built on the first call and shared by all callers. It holds no state, and no caller may
    // delete it.
    static AbsentProjectLink link;
    return &link;
}

// m_other is never null after this, which the forwarding methods rely on. The wrapped link is not
// owned and must outlive this object.
CForwardingProjectLink::CForwardingProjectLink(ISeqProjectLink* other)
    : m_other(other ? other : AbsentSeqProjectLink()) {}

ISeqProjectLink* GivenSeqProjectLink(ISeqProjectLink* link) {
    if (link) return link;
    LogAbsentOnce(g_logged, g_sequencerEngineLog,
                  "no project link: projects have no synth or router ports, no banks and MMC output off");
    return AbsentSeqProjectLink();
}
