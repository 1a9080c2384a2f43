// Test stand-ins for the automation server: an automation document with its connection and group
// collections, connection groups that keep their members, and enumerators over both.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "automation/ParamConnection.h"


template <class Item, class Enum>
struct FakeEnum final : Enum {
    ULONG refs = 1;
    std::vector<Item*> items;
    size_t pos = 0;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHOD(Next)(ULONG, Item** out, ULONG* fetched) override {
        if (pos >= items.size()) {
            *out = nullptr;
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        *out = items[pos++];
        (*out)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    STDMETHOD(Skip)(ULONG n) override {
        pos += n;
        return S_OK;
    }
    STDMETHOD(Reset)() override {
        pos = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(Enum**) override { return E_NOTIMPL; }
};

struct FakeGroup final : IParamConnectionGroup {
    ULONG refs = 1;
    std::vector<IParamConnection*> members;
    std::vector<std::string> log;
    double offset = -1.0;
    LONG notifyMode = -1;
    BOOL enabled = TRUE;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Advise)(IParamConnection* c) override {
        log.push_back("Advise");
        members.push_back(c);
        c->SetConnectionGroup(this);
        return c->OnAdvise(this);
    }
    STDMETHOD(Unadvise)(IParamConnection* c) override {
        log.push_back("Unadvise");
        auto it = std::find(members.begin(), members.end(), c);
        if (it == members.end()) return E_INVALIDARG;
        members.erase(it);
        c->SetConnectionGroup(nullptr);
        return c->OnUnadvise(this);
    }
    STDMETHOD(GetConnectionCount)(ULONG* n) override {
        *n = static_cast<ULONG>(members.size());
        return S_OK;
    }
    STDMETHOD(EnumParamConnections)(IEnumParamConnections** out) override {
        auto* e = new FakeEnum<IParamConnection, IEnumParamConnections>;
        e->items = members;
        *out = e;
        return S_OK;
    }
    STDMETHOD(GetValue)(double* v) override {
        *v = 0.25;
        return S_OK;
    }
    STDMETHOD(GetValueAt)(LONGLONG*, double*) override { return E_NOTIMPL; }
    STDMETHOD(GetOffsetValue)(double* v) override {
        if (offset < 0.0) return S_FALSE;
        *v = offset;
        return S_OK;
    }
    STDMETHOD(SetInitialOffset)(double v) override {
        offset = v;
        return S_OK;
    }
    STDMETHOD(SetNotifyMode)(LONG mode) override {
        notifyMode = mode;
        return S_OK;
    }
    STDMETHOD(EnableGroup)(LONG on) override {
        log.push_back(on ? "Enable" : "Disable");
        enabled = on ? TRUE : FALSE;
        return S_OK;
    }
    STDMETHOD(IsGroupEnabled)() override { return enabled ? S_OK : S_FALSE; }
    STDMETHOD(Notify)(IParamConnection*, double v, LONG) override {
        log.push_back("Notify " + std::to_string(v));
        return S_OK;
    }
    STDMETHOD(NotifyEx)(IParamConnection*, double v, double o) override {
        log.push_back("NotifyEx " + std::to_string(v) + " " + std::to_string(o));
        return S_OK;
    }
    STDMETHOD(GetCurrentValue)(double* v) override { return GetValue(v); }
    STDMETHOD(EnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(IsRecordEnabled)() override { return S_FALSE; }
    STDMETHOD(PunchIn)() override { return S_OK; }
    STDMETHOD(PunchOut)() override { return S_OK; }
    STDMETHOD(FlushEnvelope)(IParamConnection*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(ResendEnvelope)(IParamConnection*, LONGLONG) override { return S_OK; }
    STDMETHOD(GetGang)(IUnknown**) override { return E_NOTIMPL; }
};

// The automation document with its two collections, as one object.
struct FakeDoc final : IParamConnections, IParamConnectionGroups, IAutomationDoc {
    ULONG refs = 1;
    std::vector<IParamConnection*> registered;
    int removed = 0;
    std::vector<FakeGroup*> existing;  // what FindByAttribute answers
    std::vector<FakeGroup*> created;
    GUID searchedParamType = GUID_NULL;
    IUnknown* Unk() { return static_cast<IParamConnections*>(this); }
    ~FakeDoc() {
        for (FakeGroup* g : created) delete g;
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IParamConnections) *out = static_cast<IParamConnections*>(this);
        else if (riid == IID_IParamConnectionGroups) *out = static_cast<IParamConnectionGroups*>(this);
        else if (riid == IID_IAutomationDoc) *out = static_cast<IAutomationDoc*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // IParamConnections
    STDMETHOD(Add)(IParamConnection* c) override {
        GUID id;
        c->GetID(&id);
        if (id == GUID_NULL) return E_INVALIDARG;
        registered.push_back(c);
        return S_OK;
    }
    STDMETHOD(Remove)(IParamConnection* c) override {
        auto it = std::find(registered.begin(), registered.end(), c);
        if (it == registered.end()) return E_INVALIDARG;
        registered.erase(it);
        ++removed;
        return S_OK;
    }
    STDMETHOD(UpdateLock)(IParamConnection*) override { return S_OK; }
    STDMETHOD(Update)(IParamConnection*) override { return S_OK; }
    // IParamConnectionGroups
    STDMETHOD(FindByAttribute)(const GUID*, const GUID*, LONG, const GUID*, const GUID*, const GUID*, const GUID* paramType,
                               DWORD, LPCWSTR, IEnumParamConnectionGroups** out, ULONG* count) override {
        searchedParamType = *paramType;
        auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
        e->items.assign(existing.begin(), existing.end());
        *out = e;
        *count = static_cast<ULONG>(existing.size());
        return existing.empty() ? S_FALSE : S_OK;
    }
    STDMETHOD(FindConnectionsByAttribute)(const GUID*, const GUID*, LONG, const GUID*, const GUID*, const GUID*,
                                          const GUID*, DWORD, LPCWSTR, IEnumParamConnections**, ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Create)(GUID*, LPWSTR, IParamConnectionGroup** out) override {
        created.push_back(new FakeGroup);
        *out = created.back();
        return S_OK;
    }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override { return out ? E_NOTIMPL : S_FALSE; }
    STDMETHOD(GetOffsetModeCount)(DWORD* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override {
        *mode = 1;
        return S_OK;
    }
    // IAutomationDoc
    STDMETHOD(GetContainerHandle)(GUID*, LONG number, LONG* handle) override {
        *handle = number;
        return S_OK;
    }
    STDMETHOD(CreateContainerHandle)(GUID*, LONG number, LONG* handle) override {
        *handle = number;
        return S_OK;
    }
    STDMETHOD(CreateContainerHandleAs)(GUID*, LONG, LONG) override { return S_OK; }
    STDMETHOD(GetContainerNumber)(GUID*, LONG handle, LONG* number) override {
        *number = handle;
        return S_OK;
    }
};

// A group collection that answers searches its own way and hands everything else to a document.
struct ForwardingGroups : IParamConnectionGroups {
    FakeDoc* doc = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid != IID_IParamConnectionGroups) return doc->QueryInterface(riid, out);
        *out = static_cast<IParamConnectionGroups*>(this);
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(FindConnectionsByAttribute)(const GUID*, const GUID*, LONG, const GUID*, const GUID*, const GUID*,
                                          const GUID*, DWORD, LPCWSTR, IEnumParamConnections**, ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Create)(GUID* id, LPWSTR name, IParamConnectionGroup** out) override { return doc->Create(id, name, out); }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override { return doc->EnumOffsetable(out); }
    STDMETHOD(GetOffsetModeCount)(DWORD* n) override { return doc->GetOffsetModeCount(n); }
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override { return doc->GetDefaultOffsetMode(mode); }
};
