// The document's collection of connection groups: groups by id, an attribute index over their
// entries, a few fan-outs and two document-wide counts and switches. It lives only inside the
// document, which aggregates it: its IUnknown methods delegate to the document.
//
// The attribute index keeps entries whose key is fully specified in a strictly ordered multimap
// and the entries with a wildcard field in lists of their own, so the bounded walk of a search
// never meets a key that compares as neither less nor greater. Those lists are kept per container
// (id and handle) where the entry names one: most track and bus entries have a wildcard, and a
// search for one strip's parameters must not walk every other strip's.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "automation/ConnectionAttributes.h"
#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/Stream.h"

namespace fwauto {

class CConnectionGroup;

class CConnectionGroups final : public IParamConnectionGroups, public IParamGroupRecords {
public:
    // The collection aggregated on outer (required); *inner is its own IUnknown, whose Release
    // destroys it. *self, when given, is the object for the document's internal calls.
    static HRESULT CreateAggregated(IUnknown* outer, IUnknown** inner, CConnectionGroups** self);

    // Internal operations.
    IUnknown* GetControllingUnknown() const { return outer_; }
    HRESULT AggregateMarshaler() { return marshal_.Create(outer_); }
    HRESULT GetGroupCount(ULONG* pulCount);
    HRESULT Init() { return S_OK; }
    HRESULT CreateGroup(GUID* pID, LPWSTR pwsz, CConnectionGroup** ppGroup);
    HRESULT AddToIndex(const CConnectionAttributes& entry, CConnectionGroup* group);
    HRESULT RemoveFromIndex(const CConnectionAttributes& entry, CConnectionGroup* group);
    HRESULT KeepAlive(const GUID* id, CConnectionGroup* group);
    HRESULT ReleaseKeepAlive(const GUID* id);
    // Unlists the group under id when it is this group (its destructor's call).
    void Unregister(const GUID& id, CConnectionGroup* group);
    void ChangeRecordEnabledCount(int delta) { ChangeCount(recordEnabled_, delta); }
    void ChangeOffsetModeCount(int delta) { ChangeCount(offsetMode_, delta); }
    bool IsDirty() const { return dirty_.load(std::memory_order_relaxed); }
    // Every listed group with a reference into a list the caller keeps and reuses, so that the
    // renderer's passes allocate nothing once it has grown.
    void CollectGroups(std::vector<ComPtr<CConnectionGroup>>& list);

    // Persistence (GroupPersist.cpp): the collection's object chunk.
    HRESULT SaveCollection(IStream* stream, BOOL clearDirty);
    HRESULT LoadCollection(IStream* stream);
    HRESULT CollectionSizeMax(ULONGLONG* size);
    HRESULT IsCollectionDirty();
    // Closing: every keep-alive hold ends.
    void DropKeepAlive();
    // Closing: no group's timeout punch fires after.
    void CancelTimeoutPunches();

    // IUnknown, delegated to the document.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    // IParamGroupRecords (GroupPersist.cpp).
    STDMETHODIMP SaveGroupRecord(IParamConnectionGroup* pGroup, IStream* pStm) override;
    STDMETHODIMP RestoreGroupRecord(IStream* pStm, GUID* pID) override;
    STDMETHODIMP DropWaitingGroup(const GUID* pID) override;
    STDMETHODIMP EmptyWaitingGroup(const GUID* pID) override;

    STDMETHODIMP Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) override;
    STDMETHODIMP Delete(IParamConnectionGroup* pObject) override;
    STDMETHODIMP Enum(IEnumParamConnectionGroups** ppEnum) override;
    STDMETHODIMP EnumOffsetable(IEnumParamConnectionGroups** ppEnum) override;
    STDMETHODIMP GetRecordEnabledCount(ULONG* pulCount) override;
    STDMETHODIMP GetOffsetModeCount(ULONG* pulCount) override;
    STDMETHODIMP EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) override;
    STDMETHODIMP Find(GUID* pID, IParamConnectionGroup** ppObject) override;
    STDMETHODIMP FindByAttribute(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                                 GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                                 LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum,
                                 ULONG* pulCount) override;
    STDMETHODIMP FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID, int nContainerNum,
                                            GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                            GUID* pParameterType, DWORD dwParameterNum, LPWSTR pwszParameterName,
                                            IEnumParamConnections** ppEnum, ULONG* pulCount) override;
    STDMETHODIMP PunchIn(LONGLONG rt, PUNCH_TYPE ePunch) override;
    STDMETHODIMP PunchOut(LONGLONG rt, PUNCH_TYPE ePunch) override;
    STDMETHODIMP SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) override;
    STDMETHODIMP Snapshot(SNAPSHOT_TYPE eSnapshotType) override;
    STDMETHODIMP GetTimeoutPunchEnable(int32_t* pbEnableState) override;
    STDMETHODIMP SetTimeoutPunchEnable(int32_t bEnableState) override;
    STDMETHODIMP SetDefaultOffsetMode(int32_t bOffsetDefault) override;
    STDMETHODIMP GetDefaultOffsetMode(int32_t* pbOffsetDefault) override;

private:
    // A listed group without connections: its entries and the record's hold go; unlist, it leaves
    // the list too. S_FALSE when it is not listed or has connections.
    HRESULT EmptyUnjoinedGroup(const GUID* pID, bool unlist);
    friend class CollectionVersions;
    friend class AggregatedInner<CConnectionGroups>;
    template <class T>
    friend HRESULT CreateAggregatedObject(IUnknown*, IUnknown**, T**);
    void* InnerQueryInterface(REFIID riid);
    struct IndexValue {
        CConnectionAttributes entry;
        CConnectionGroup* group;
        // When it was added: a search lists the entries with wildcards in that order.
        uint64_t order = 0;
    };
    using ContainerKey = std::pair<uint16_t, int32_t>;
    using GroupMap = std::map<GUID, CConnectionGroup*, GuidBytesLess>;

    explicit CConnectionGroups(IUnknown* outer);
    ~CConnectionGroups();

    static void ChangeCount(std::atomic<LONG>& count, int delta);
    // Every listed group with a reference, in map order (groups being destroyed are left out).
    std::vector<ComPtr<CConnectionGroup>> SnapshotGroups();
    HRESULT ContainerHandle(GUID* pContainerID, int nContainerNum, int* handle);
    static HRESULT MakeGroupEnum(std::vector<ComPtr<CConnectionGroup>>& groups, IEnumParamConnectionGroups** ppEnum);

    ModuleLockHolder module_;
    IUnknown* outer_;
    FreeThreadedMarshal marshal_;
    Lock lock_;  // the collection lock: group map and keep-alive map
    GroupMap groups_;
    std::map<GUID, ComPtr<CConnectionGroup>, GuidBytesLess> keepAlive_;
    std::mutex indexLock_;  // innermost
    std::multimap<CConnectionAttributes, IndexValue, KeyLess> index_;
    // Entries with a wildcard: by container where both its id and handle are given, else in one list.
    // Contiguous, in the order they were added: removing one of a strip's entries scans a few
    // dozen neighbours in one run of memory instead of chasing list nodes.
    using WildList = std::vector<IndexValue>;
    std::map<ContainerKey, WildList> wildByContainer_;
    WildList wildIndex_;
    uint64_t wildOrder_ = 0;
    std::atomic<LONG> recordEnabled_{0};
    std::atomic<LONG> offsetMode_{0};
    std::atomic<int32_t> timeoutPunchEnable_{TRUE};
    std::atomic<int32_t> defaultOffsetMode_{FALSE};
    std::atomic<bool> dirty_{false};
};

}  // namespace fwauto
