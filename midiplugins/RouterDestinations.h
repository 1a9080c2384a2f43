// The project's table of router destinations: for each MIDI routing plug-in (a drum map, say) the
// (port, channel) pairs it sends to, and for each pair the patch settings saved with the project.
// Router output is fanned out to the destinations on the immediate path (data queues) and on the
// playback path (event queues), and the destinations' patches can be sent.
//
// Each router's port list holds its own destinations' ports only. The tables the routing reads
// are published as a whole snapshot: the playback thread only copies the pointer (under a spin
// lock held for that copy) while the interface thread updates, and an old snapshot is freed on the
// interface thread once no reader holds it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/engine/Destinations.h"

class CMidiDataQueue;
class CSeq;
struct IMfxEventQueue;

class CRouterDestinations final : public CDestinations, public COVKPersistObject {
public:
    // project: where the instrument definitions' bank-select methods are read (may be null).
    explicit CRouterDestinations(CSeq* project = nullptr);
    ~CRouterDestinations() override;
    CRouterDestinations(const CRouterDestinations&) = delete;
    CRouterDestinations& operator=(const CRouterDestinations&) = delete;

    static constexpr int kWords = 7;  // bank, patch, bank-select method, four dialog settings
    using Destination = std::pair<LONG, LONG>;  // port, channel

    // E_FAIL for a plug-in without IMfxRouter; the router's failure to list its destinations is
    // returned and leaves its record as it was.
    HRESULT UpdateRouter(IUnknown* plugIn);
    HRESULT RemoveRouter(IUnknown* plugIn);
    HRESULT RebuildPatchMap();
    // E_FAIL when (port, channel) has no entry.
    HRESULT SetPatchSettings(LONG port, LONG channel, const LONG words[kWords]);
    HRESULT GetPatchSettings(LONG port, LONG channel, LONG words[kWords]);
    HRESULT SendPatches() override;
    // The router's own destinations' ports in ascending order, copied into ports (up to capacity;
    // *count is the whole number). E_POINTER for a null plug-in or count; S_FALSE without a record.
    HRESULT GetRouterPorts(IUnknown* plugIn, LONG* ports, LONG capacity, LONG* count);
    // The router's destinations in order; FALSE without a record.
    BOOL GetRouterDestinations(IUnknown* plugIn, std::vector<Destination>* out);
    // While set, saving and loading cover only that router's destinations. E_UNEXPECTED when
    // setting while one is set or clearing while none is.
    HRESULT SetCurrentRouter(IUnknown* plugIn);
    // The immediate path: records on the own port go to each destination (a patch change not to a
    // destination with a patch of its own); other ports pass unchanged.
    HRESULT RouteOutput(IUnknown* plugIn, LONG ownPort, CMidiDataQueue* output, CMidiDataQueue* result);
    // The playback path: as the immediate one, and a forwarded patch event loses its bank where
    // the destination keeps a bank of its own. The last queue result.
    HRESULT RouteEvents(IUnknown* plugIn, LONG ownPort, LONG, LONG, IMfxEventQueue* input, IMfxEventQueue* output);

    // CDestinations.
    HRESULT BindToDrumMap(IUnknown* drumMap) override { return drumMap ? UpdateRouter(drumMap) : S_OK; }
    HRESULT ForgetDrumMap(IUnknown* drumMap) override { return RemoveRouter(drumMap); }
    HRESULT Refresh() override { return RebuildPatchMap(); }
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    HRESULT SetContext(IUnknown* drumMap) override { return SetCurrentRouter(drumMap); }

    BOOL IsInlineOnly() override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    struct Settings {
        LONG words[kWords];
    };
    // What the routing reads: never changed once published.
    struct Tables {
        std::map<IUnknown*, std::vector<Destination>> routers;  // by the router face
        std::map<IUnknown*, std::vector<LONG>> ports;
        std::map<Destination, Settings> patches;  // (port, channel): port x 16 + channel order
    };

    static IUnknown* Identity(IUnknown* plugIn);
    // The published tables; the pointer is copied under a spin lock held for that copy alone.
    std::shared_ptr<const Tables> Snapshot() const;
    // Under m_lock: the new tables become current; retired ones no reader holds are freed.
    void Publish(std::shared_ptr<Tables> tables);
    std::shared_ptr<Tables> RebuiltCopy(const std::map<IUnknown*, std::vector<Destination>>& routers) const;
    static bool HasPatch(const Tables& t, const Destination& d);
    static bool HasBank(const Tables& t, const Destination& d);

    CSeq* m_project;
    mutable std::mutex m_lock;  // updates, saving and loading
    mutable std::atomic_flag m_publishing = ATOMIC_FLAG_INIT;
    std::shared_ptr<const Tables> m_published;
    std::vector<std::shared_ptr<const Tables>> m_retired;
    std::vector<IUnknown*> m_held;  // one reference per router in the tables
    IUnknown* m_current = nullptr;
};
