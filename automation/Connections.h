// The document's registry of parameter connections: by id, with a copy of each connection's
// attributes taken when it was registered, so that searches never call into the connections.
// It holds no references: a connection is removed before it goes away. Aggregated by the document.
#pragma once

#include <atomic>
#include <map>
#include <unordered_map>
#include <vector>

#include "automation/ConnectionAttributes.h"
#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"

namespace fwauto {

class CConnections final : public IParamConnections, public IParamConnectionEnvelopes {
public:
    // The registry aggregated on outer; *inner is its own IUnknown, whose Release destroys it.
    // *self, when asked for, is the registry itself, without a reference.
    static HRESULT CreateAggregated(IUnknown* outer, IUnknown** inner, CConnections** self = nullptr);

    IUnknown* GetControllingUnknown() const { return outer_; }
    HRESULT AggregateMarshaler() { return marshal_.Create(outer_); }
    HRESULT Init() { return S_OK; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    STDMETHODIMP Add(IParamConnection* pObject) override;
    STDMETHODIMP Enum(IEnumParamConnections** ppEnum) override;
    STDMETHODIMP Find(GUID* pID, IParamConnection** ppObject) override;
    STDMETHODIMP GetCount(unsigned int* pnCount) override;
    STDMETHODIMP FindByAttribute(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                                 GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                                 LPWSTR pwszParameterName, IEnumParamConnections** ppEnum, ULONG* pulCount) override;
    STDMETHODIMP Remove(IParamConnection* pObject) override;
    STDMETHODIMP Update(IParamConnection* pObject) override;
    STDMETHODIMP UpdateLock(IParamConnection* pObject) override;
    // IParamConnectionEnvelopes::Enum
    STDMETHODIMP Enum(IEnumParamConnectionEnvelopes** ppEnum) override { return EnumEnvelopes(ppEnum); }
    HRESULT EnumEnvelopes(IEnumParamConnectionEnvelopes** ppEnum);
    // The envelope connections, with references, into a list the caller keeps: once it has grown
    // to the registry's size a pass allocates nothing (the renderer's pass start).
    HRESULT CollectEnvelopes(std::vector<ComPtr<IParamConnectionEnvelope>>& list);

private:
    friend class AggregatedInner<CConnections>;
    template <class T>
    friend HRESULT CreateAggregatedObject(IUnknown*, IUnknown**, T**);
    explicit CConnections(IUnknown* outer) : outer_(outer) {}
    ~CConnections() = default;
    void* InnerQueryInterface(REFIID riid);

    // The connection's attributes as it reports them now.
    static HRESULT ReadAttributes(IParamConnection* conn, CConnectionAttributes* entry);
    // Neither in a group nor failing; the group is released.
    static HRESULT CheckUngrouped(IParamConnection* conn);
    bool Listed(const CConnectionAttributes& entry) const;

    ModuleLockHolder module_;
    IUnknown* outer_;
    FreeThreadedMarshal marshal_;
    Lock lock_;  // the registry lock
    // Each connection's attribute copy, held in its id's hash node (which never moves).
    struct Entry {
        IParamConnection* conn = nullptr;
        CConnectionAttributes attributes;
        bool envelope = false;
    };
    // The searches list connections in id order. Ids are random, so an ordered tree would take a
    // cache miss per level on every registration; the order is kept in a vector instead: sorted up
    // to sorted_, then the ids registered since in arrival order, sorted in when a search or a
    // removal needs them. A removed connection leaves a hole (null) until the next sort.
    struct Ordered {
        GUID id;
        Entry* entry;
    };
    // Sorts the arrivals in and closes the holes.
    void Normalize();
    // Takes entry out of the order (a hole where it was sorted in).
    void Unorder(const GUID& id, const Entry* entry);

    std::unordered_map<GUID, Entry, GuidBytesHash> connections_;
    struct EnvelopeEntry {
        IParamConnectionEnvelope* envelope;
        const Entry* entry;
    };
    std::map<GUID, EnvelopeEntry, GuidBytesLess> envelopes_;
    std::vector<Ordered> order_;
    size_t sorted_ = 0;
    size_t holes_ = 0;
};

}  // namespace fwauto
