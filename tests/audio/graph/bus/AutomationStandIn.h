// An in-process stand-in for the automation document: connections join groups by their
// attributes, and a group keeps value, offset, record flag and enable and passes its value on to
// the connections advised to it. FindByAttribute takes GUID_NULL and parameter number -1 as
// wildcards; Clear empties the document as a fresh one would be.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/graph/bus/BusAutomation.h"

namespace bustest {

// A GUID is sixteen bytes without padding, so comparing raw memory is the same as comparing its
// fields.
inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
// The wildcard works one way: a null or zero `want` matches whatever the group holds, while a zero
// `have` still fails against a specific `want`.
inline bool WildGuid(const GUID* want, const GUID& have) { return !want || SameGuid(*want, GUID{}) || SameGuid(*want, have); }

class StandInConnection;

// Reference counted, and born with one reference that belongs to the document's list; a connection
// adds its own when it first binds. A group can therefore outlive the document's list. Its value
// starts at the neutral of the attributes it was made from, with offset 0.
class StandInGroup final : public IBusParamGroup {
public:
    explicit StandInGroup(const BusParamAttributes& a) : attributes(a), value(a.neutral) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied first because the member is gone once the object has deleted itself.
        const LONG left = --m_refs;
        if (left == 0) delete this;
        return ULONG(left);
    }
    STDMETHODIMP GetValue(double* v) override {
        *v = value;
        return S_OK;
    }
    STDMETHODIMP GetOffsetValue(double* v) override {
        *v = offset;
        return S_OK;
    }
    STDMETHODIMP GetCurrentValue(double* v) override {
        *v = value + offset;
        return S_OK;
    }
    STDMETHODIMP IsGroupEnabled() override { return enabled ? S_OK : S_FALSE; }
    STDMETHODIMP EnableGroup(BOOL on) override {
        enabled = on != FALSE;
        return S_OK;
    }
    STDMETHODIMP IsRecordEnabled() override { return record ? S_OK : S_FALSE; }
    STDMETHODIMP EnableRecord(BOOL on) override {
        record = on != FALSE;
        return S_OK;
    }
    STDMETHODIMP Notify(IBusParamConnection*, double v, BOOL) override;
    STDMETHODIMP NotifyEx(IBusParamConnection*, double envelope, double valueOffset) override;
    STDMETHODIMP Unadvise(IBusParamConnection* connection) override;

    // A connection already in the list is not added twice, so binding again leaves one entry for
    // it.
    void Advise(StandInConnection* c) {
        if (std::find(advised.begin(), advised.end(), c) == advised.end()) advised.push_back(c);
    }
    void Push();

    BusParamAttributes attributes;
    double value;
    double offset = 0.0;
    bool record = false;
    bool enabled = true;
    // Plain pointers without a reference; a connection takes itself out in its destructor, which
    // keeps this list from dangling.
    std::vector<StandInConnection*> advised;

private:
    LONG m_refs = 1;
};

class StandInDoc;

class StandInConnection final : public IBusParamConnection {
public:
    StandInConnection(StandInDoc* doc, const BusParamAttributes& a) : attributes(a), m_doc(doc) {}
    ~StandInConnection() override {
        if (m_group) {
            // Unadvise must come before Release: if the document was already cleared, this may be
            // the last reference and Release deletes the group.
            m_group->Unadvise(this);
            m_group->Release();
        }
    }
    HRESULT GetConnectionType(GUID* type) override {
        *type = attributes.connectionType;
        return S_OK;
    }
    HRESULT GetParameterAttributes(GUID* type, DWORD* number) override {
        *type = attributes.parameterType;
        *number = attributes.parameterNumber;
        return S_OK;
    }
    HRESULT GetNeutralValue(double* v) override {
        *v = attributes.neutral;
        return S_OK;
    }
    HRESULT SetNeutralValue(double v) override {
        attributes.neutral = v;
        return S_OK;
    }
    // Stands in `current` until the connection binds; binding then replaces `current` with the
    // group's state, while `initialOffset` stays readable for the tests.
    HRESULT SetInitialOffset(double v) override {
        initialOffset = v;
        current = v;
        return S_OK;
    }
    HRESULT BindToConnectionGroup() override;
    // An unbound connection gives null and S_FALSE, which passes SUCCEEDED, so callers have to
    // check the pointer or compare with S_OK. Otherwise the caller receives a reference it must
    // release.
    HRESULT GetConnectionGroup(IBusParamGroup** group) override {
        *group = m_group;
        if (!m_group) return S_FALSE;
        m_group->AddRef();
        return S_OK;
    }
    double CurrentValue() override { return current; }
    IUnknown* GetEngineConnection() override { return nullptr; }

    BusParamAttributes attributes;
    double initialOffset = 0.0;
    double current = 0.0;

private:
    // Not owned, and used when the connection first binds, so the document has to be alive at that
    // point.
    StandInDoc* m_doc;
    StandInGroup* m_group = nullptr;
};

class StandInDoc final : public IBusAutomationDoc {
public:
    ~StandInDoc() { Clear(); }
    // The caller owns the new connection, which belongs to no group until BindToConnectionGroup.
    // With failAfter at 1 the first call succeeds and lowers it to 0, and the second returns
    // E_OUTOFMEMORY; at -1 neither test applies and creation goes on.
    HRESULT CreateParamConnection(const BusParamAttributes& a, IBusParamConnection** out) override {
        if (!out) return E_POINTER;
        if (failAfter == 0) return E_OUTOFMEMORY;
        if (failAfter > 0) --failAfter;
        *out = new StandInConnection(this, a);
        ++made;
        return S_OK;
    }
    // Groups whose attributes match; GUID_NULL (or null) and number -1 match anything.
    std::vector<StandInGroup*> FindByAttribute(const GUID* connectionType, const GUID* container, LONG containerNumber,
                                               const GUID* parameterType, DWORD parameterNumber) const {
        std::vector<StandInGroup*> found;
        for (StandInGroup* g : groups) {
            const BusParamAttributes& a = g->attributes;
            if (WildGuid(connectionType, a.connectionType) && WildGuid(container, a.containerId) &&
                (containerNumber == -1 || containerNumber == a.containerNumber) && WildGuid(parameterType, a.parameterType) &&
                (parameterNumber == 0xFFFFFFFFu || parameterNumber == a.parameterNumber))
                found.push_back(g);
        }
        return found;
    }
    // The one group of a parameter of one container.
    StandInGroup* Group(const GUID& container, LONG number, const GUID& type, DWORD parameterNumber) const {
        for (StandInGroup* g : groups) {
            const BusParamAttributes& a = g->attributes;
            // Exact comparison without wildcards: number -1 here finds the group whose number is
            // -1, whereas FindByAttribute would return groups of whatever number.
            if (SameGuid(a.containerId, container) && a.containerNumber == number && SameGuid(a.parameterType, type) &&
                a.parameterNumber == parameterNumber)
                return g;
        }
        return nullptr;
    }
    // Container id, container number, parameter type and parameter number decide which group is
    // joined. Name, neutral and the other attributes are not compared, so a later connection with
    // the same four joins the existing group and its neutral does not alter the value.
    StandInGroup* GroupFor(const BusParamAttributes& a) {
        if (StandInGroup* g = Group(a.containerId, a.containerNumber, a.parameterType, a.parameterNumber)) return g;
        groups.push_back(new StandInGroup(a));
        return groups.back();
    }
    void Clear() {
        // Drops the document's reference alone. A group still held by a connection lives on
        // outside the list, and a different connection with the same attributes then gets a new
        // group at its neutral value.
        for (StandInGroup* g : groups) g->Release();
        groups.clear();
    }
    std::vector<StandInGroup*> groups;  // one reference each
    int made = 0;
    int failAfter = -1;  // >= 0: that many connections are made, then creation fails
};

// Can be called again after Unadvise: the group and its reference are kept from the first time, so
// a repeat just advises once more and picks up the group's present state.
inline HRESULT StandInConnection::BindToConnectionGroup() {
    if (!m_group) {
        m_group = m_doc->GroupFor(attributes);
        m_group->AddRef();
    }
    m_group->Advise(this);
    current = m_group->value + m_group->offset;
    return S_OK;
}

// Listeners see the sum: value 0.08 with offset 0.001 gives them 0.081.
inline void StandInGroup::Push() {
    for (StandInConnection* c : advised) c->current = value + offset;
}

// Leaves the offset as it was and updates the sender too if it is advised, since the source
// argument is ignored.
inline HRESULT StandInGroup::Notify(IBusParamConnection*, double v, BOOL) {
    value = v;
    Push();
    return S_OK;
}

inline HRESULT StandInGroup::NotifyEx(IBusParamConnection*, double envelope, double valueOffset) {
    value = envelope;
    offset = valueOffset;
    Push();
    return S_OK;
}

// The connection keeps its group pointer and reference, which is what lets it bind again later.
// Removing one that is not listed changes nothing, so a detached connection can still run its
// destructor.
inline HRESULT StandInGroup::Unadvise(IBusParamConnection* connection) {
    advised.erase(std::remove(advised.begin(), advised.end(), static_cast<StandInConnection*>(connection)), advised.end());
    return S_OK;
}

// A topology manager's answers: which outputs feed surround, and its configuration.
class StandInTopology final : public IBusTopology {
public:
    HRESULT IsSurroundDestination(LONG busId, LONG streamId) override {
        for (auto& s : surround)
            if (s.first == busId && s.second == streamId) return S_OK;
        // S_FALSE is a success code, so the answer has to be compared with S_OK rather than tested
        // with SUCCEEDED.
        return S_FALSE;
    }
    CSurroundConfig* GetSurroundConfig() override { return config; }
    std::vector<std::pair<LONG, LONG>> surround;
    // Borrowed from the test, which must keep it alive; null until a test sets one.
    CSurroundConfig* config = nullptr;
};

}  // namespace bustest
