/*
 * Wraps the automation engine's connections and groups in the faces the audio graph's buses use.
 * The document wrapper makes an engine connection through LinkCreate and hands it out inside a
 * CBusConnection, whose GetConnectionGroup in turn wraps the engine's group in a CBusGroup. Every
 * wrapper holds one reference to its engine object and gives it back on destruction. When a bus
 * passes a connection into a group call, the wrapper is first swapped for the engine connection it
 * holds.
 */
#include "audio/fx/automation/BusAutomationDoc.h"

#include <new>

#include "audio/fx/automation/ConnectionLinks.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/ComObject.h"

namespace {

using fwauto::IParamConnection;
using fwauto::IParamConnectionGroup;

// GetConnectionGroup makes a new wrapper per call, so two CBusGroup pointers can stand for the
// same engine group; comparing the pointers does not tell whether the groups are the same.
class CBusGroup final : public ComObject<IBusParamGroup, IID_IUnknown> {
public:
    explicit CBusGroup(IParamConnectionGroup* group) : m_group(group) {}  // takes the reference

    STDMETHODIMP GetValue(double* value) override { return m_group->GetValue(value); }
    STDMETHODIMP GetOffsetValue(double* value) override { return m_group->GetOffsetValue(value); }
    STDMETHODIMP GetCurrentValue(double* value) override { return m_group->GetCurrentValue(value); }
    STDMETHODIMP IsGroupEnabled() override { return m_group->IsGroupEnabled(); }
    STDMETHODIMP EnableGroup(BOOL enable) override { return m_group->EnableGroup(enable); }
    STDMETHODIMP IsRecordEnabled() override { return m_group->IsRecordEnabled(); }
    STDMETHODIMP EnableRecord(BOOL enable) override { return m_group->EnableRecord(enable); }
    // A null source is passed on to the engine group as null, whereas Unadvise refuses a null
    // connection with E_POINTER.
    STDMETHODIMP Notify(IBusParamConnection* source, double value, BOOL force) override {
        return m_group->Notify(Engine(source), value, force);
    }
    STDMETHODIMP NotifyEx(IBusParamConnection* source, double envelopeValue, double valueOffset) override {
        return m_group->NotifyEx(Engine(source), envelopeValue, valueOffset);
    }
    STDMETHODIMP Unadvise(IBusParamConnection* connection) override {
        IParamConnection* engine = Engine(connection);
        return engine ? m_group->Unadvise(engine) : E_POINTER;
    }

private:
    ~CBusGroup() override { m_group->Release(); }
    // The downcast is unchecked. It holds because GetEngineConnection returns the IUnknown base of
    // the IParamConnection face; an IUnknown reached through another interface of the object would
    // give a wrong pointer.
    static IParamConnection* Engine(IBusParamConnection* c) {
        return c ? static_cast<IParamConnection*>(c->GetEngineConnection()) : nullptr;
    }

    IParamConnectionGroup* m_group;
};

class CBusConnection final : public IBusParamConnection {
public:
    explicit CBusConnection(IUnknown* connection)  // takes the reference
        : m_unknown(connection), m_connection(static_cast<IParamConnection*>(connection)) {}
    ~CBusConnection() override { m_unknown->Release(); }

    HRESULT GetConnectionType(GUID* type) override { return m_connection->GetConnectionType(type); }
    HRESULT GetParameterAttributes(GUID* type, DWORD* number) override {
        return m_connection->GetParameterAttributes(type, number);
    }
    HRESULT GetNeutralValue(double* value) override { return m_connection->GetNeutralValue(value); }
    HRESULT SetNeutralValue(double value) override { return m_connection->SetNeutralValue(value); }
    HRESULT SetInitialOffset(double value) override { return m_connection->SetInitialOffset(value); }
    HRESULT BindToConnectionGroup() override { return m_connection->BindToConnectionGroup(); }
    HRESULT GetConnectionGroup(IBusParamGroup** group) override {
        if (!group) return E_POINTER;
        *group = nullptr;
        IParamConnectionGroup* own = nullptr;
        HRESULT hr = m_connection->GetConnectionGroup(&own);
        if (FAILED(hr)) return hr;
        // Success without a group: *group stays null, so callers have to test the pointer as well
        // as SUCCEEDED.
        if (!own) return S_FALSE;
        *group = new (std::nothrow) CBusGroup(own);
        if (!*group) {
            // The wrapper takes over the reference only once it is constructed, so a failed
            // allocation has to release it here.
            own->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    double CurrentValue() override { return LinkLastValue(LinkAsAudio(m_unknown)); }
    // Lent without AddRef: the pointer is good only as long as this wrapper keeps its reference.
    IUnknown* GetEngineConnection() override { return m_unknown; }

private:
    IUnknown* m_unknown;  // the connection's IParamConnection face, counted
    IParamConnection* m_connection;
};

class CBusAutomationDoc final : public IBusAutomationDoc {
public:
    // Adds its own reference, unlike the group and connection wrappers, which take over the one
    // they are given.
    explicit CBusAutomationDoc(IUnknown* doc) : m_doc(doc) { m_doc->AddRef(); }
    ~CBusAutomationDoc() { m_doc->Release(); }

    HRESULT CreateParamConnection(const BusParamAttributes& a, IBusParamConnection** connection) override {
        if (!connection) return E_POINTER;
        *connection = nullptr;
        // Filled by position: the order must match CollectionParamAttributes, where swapped
        // neighbouring GUIDs would still compile.
        const CollectionParamAttributes attributes{a.connectionType, a.containerId, a.containerNumber, a.containerGuid,
                                                   a.category,       a.categoryClass, a.parameterType, a.parameterNumber};
        IUnknown* made = nullptr;
        HRESULT hr = LinkCreate(m_doc, 0, a.name.IsEmpty() ? nullptr : a.name.GetString(), a.neutral,
                                attributes, nullptr, &made);
        if (FAILED(hr)) return hr;
        *connection = new (std::nothrow) CBusConnection(made);
        if (!*connection) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    IUnknown* m_doc;
};

}  // namespace

IBusAutomationDoc* CreateBusAutomationDoc(IUnknown* automationDoc) {
    if (!automationDoc) return nullptr;
    return new (std::nothrow) CBusAutomationDoc(automationDoc);
}

// The cast makes the concrete destructor run, which releases the document, so the pointer must
// come from CreateBusAutomationDoc; null does nothing.
void DestroyBusAutomationDoc(IBusAutomationDoc* document) { delete static_cast<CBusAutomationDoc*>(document); }
