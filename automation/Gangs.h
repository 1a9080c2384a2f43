// Gangs tie connection groups together: a change of one member's value or punch is forwarded to
// the others, the value mapped from the source's range onto each member's. The document's gang
// collection creates, finds, enumerates and persists them.
//
// A gang calls its members after taking a snapshot of them under the gang lock, never while
// holding it: a member calls its gang while it holds its own notification order, and the two
// directions must not meet under locks.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "automation/ChunkPersist.h"
#include "automation/PersistFaces.h"
#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"

namespace fwauto {

class CGangs;

class CGang final : public IParamGang, public IParamGangInternal, private IVersionedPayload {
public:
    static constexpr ChunkForm kForm{1, 0, 0};

    // A new gang of the collection, one reference.
    static HRESULT Create(IParamGangs* owner, const GUID& id, CGang** gang);
    bool TryAddRef();
    static CGang* FromGang(IParamGang* gang);

    // Internal operations of the collection and the document.
    HRESULT SetOwner(IParamGangs* owner);
    HRESULT SetID(const GUID* id);
    HRESULT LoadPayload(IStream* stream) { return LoadVersion(0, stream, 0); }
    HRESULT SavePayload(IStream* stream, ULONGLONG* written) { return SaveVersion(0, stream, written, FALSE); }
    HRESULT PayloadSize(ULONGLONG* size) { return GetVersionSize(0, size); }
    bool IsDirty() const { return dirty_.load(); }
    void ClearDirty() { dirty_ = false; }
    // Lets every member go, without telling the collection: the cycle with the groups ends.
    void DropMembers();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetID(GUID* pID) override;
    STDMETHODIMP GetName(LPWSTR* ppwsz) override;
    STDMETHODIMP SetName(LPWSTR pwsz) override;
    STDMETHODIMP GetData(void** ppData, ULONG* pulSize) override;
    STDMETHODIMP SetData(void* pData, ULONG ulSize) override;
    STDMETHODIMP GetMappingMode(GANG_MAPPINGMODE* peMode) override;
    STDMETHODIMP SetMappingMode(GANG_MAPPINGMODE eMode) override;
    STDMETHODIMP Advise(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP Unadvise(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP Attach(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) override;

    STDMETHODIMP OnMemberNotify(IParamConnectionGroup* pSource, double dValue) override;
    STDMETHODIMP OnMemberPunchIn(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) override;
    STDMETHODIMP OnMemberPunchOut(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) override;

    // Persistence faces.
    HRESULT PersistClassID(CLSID* pClassID);
    HRESULT PersistIsDirty() { return dirty_ ? S_OK : S_FALSE; }
    HRESULT PersistLoad(IStream* stream);
    HRESULT PersistSave(IStream* stream, BOOL clearDirty);
    HRESULT PersistSizeMax(ULARGE_INTEGER* size);
    HRESULT PersistInitNew() { return S_OK; }

    static HRESULT MapMemberValue(IParamConnectionGroup* source, IParamConnectionGroup* member, double value,
                                  double* out);

private:
    using Members = std::vector<std::pair<GUID, ComPtr<IParamConnectionGroup>>>;
    CGang() = default;
    ~CGang();

    HRESULT LoadVersion(WORD version, IStream* stream, ULONGLONG size) override;
    HRESULT SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
    HRESULT GetVersionSize(WORD version, ULONGLONG* size) override;

    Members Snapshot(const GUID* except = nullptr);
    HRESULT PrepareAbsoluteMapping();
    HRESULT PrepareRelativeMapping();
    HRESULT RunSetUp(GANG_MAPPINGMODE mode);

    ModuleLockHolder module_;
    std::atomic<ULONG> refs_{1};
    FreeThreadedMarshal marshal_;
    std::atomic<bool> dirty_{false};
    Lock lock_;
    PersistFaces<CGang> persist_{this};
    GUID id_ = GUID_NULL;
    bool hasName_ = false;
    std::u16string name_;
    std::vector<BYTE> data_;
    GANG_MAPPINGMODE mode_ = GANG_MAPPINGMODE_ABSOLUTE;
    std::map<GUID, ComPtr<IParamConnectionGroup>, GuidBytesLess> members_;
    ComPtr<IParamGangs> owner_;
};

class CGangs final : public IParamGangs, private IVersionedPayload {
public:
    static constexpr ChunkForm kForm{1, 1, 0};

    static HRESULT CreateAggregated(IUnknown* outer, IUnknown** inner, CGangs** self);
    HRESULT Init() { return S_OK; }
    HRESULT AggregateMarshaler() { return marshal_.Create(outer_); }

    // Internal persistence of the document: the collection's whole object chunk.
    HRESULT Save(IStream* stream, BOOL clearDirty);
    HRESULT Load(IStream* stream);
    HRESULT GetSizeMax(ULONGLONG* size);
    HRESULT IsDirty();
    HRESULT InitNew() { return S_OK; }
    // Every listed gang with a reference, in id order.
    std::vector<ComPtr<CGang>> SnapshotGangs();
    // Closing: each gang lets its members go, and the holds of loading end.
    void DropAll();
    // After a load that failed: the gangs it made go again.
    void DropLoaded();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    STDMETHODIMP Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) override;
    STDMETHODIMP Delete(IParamGang* pObject) override;
    STDMETHODIMP Enum(IEnumParamGangs** ppEnum) override;
    STDMETHODIMP Find(GUID* pID, IParamGang** ppObject) override;
    STDMETHODIMP GetCount(unsigned int* pnCount) override;

private:
    friend class AggregatedInner<CGangs>;
    template <class T>
    friend HRESULT CreateAggregatedObject(IUnknown*, IUnknown**, T**);
    explicit CGangs(IUnknown* outer) : outer_(outer) {}
    ~CGangs();
    void* InnerQueryInterface(REFIID riid);

    HRESULT LoadVersion(WORD version, IStream* stream, ULONGLONG size) override;
    HRESULT SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
    HRESULT GetVersionSize(WORD version, ULONGLONG* size) override;

    ModuleLockHolder module_;
    IUnknown* outer_;
    FreeThreadedMarshal marshal_;
    Lock lock_;
    std::map<GUID, CGang*, GuidBytesLess> gangs_;
    // The gangs' identifiers in the order they were made (or read): the order of the collection's
    // enumeration and of its save.
    std::vector<GUID> order_;
    std::vector<ComPtr<CGang>> loaded_;  // loaded gangs, held until the document closes
    std::atomic<unsigned int> count_{0};
    std::atomic<bool> dirty_{false};
};

}  // namespace fwauto
