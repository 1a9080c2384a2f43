// Test stand-ins for the automation server: an automation document with its connection and group
// collections, connection groups that keep their members, and enumerators over both.
#pragma once

#include <string>
#include <vector>

#include "tests/model/FakeEnum.h"
#include "tests/model/UnusedAutomation.h"

// The two enumerators the fakes hand out are compiled once, in FakeAutomation.cpp.
extern template struct FakeEnum<IParamConnection, IEnumParamConnections>;
extern template struct FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;

struct FakeGroup final : UnusedGroup {
    ULONG refs = 1;
    std::vector<IParamConnection*> members;
    std::vector<std::string> log;
    double offset = -1.0;
    LONG notifyMode = -1;
    BOOL enabled = TRUE;
    STDMETHOD(QueryInterface)(REFIID, void**) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Advise)(IParamConnection* c) override;
    STDMETHOD(Unadvise)(IParamConnection* c) override;
    STDMETHOD(GetConnectionCount)(ULONG* n) override;
    STDMETHOD(EnumParamConnections)(IEnumParamConnections** out) override;
    STDMETHOD(GetValue)(double* v) override;
        STDMETHOD(GetOffsetValue)(double* v) override;
    STDMETHOD(SetInitialOffset)(double v) override;
    STDMETHOD(SetNotifyMode)(LONG mode) override;
    STDMETHOD(EnableGroup)(LONG on) override;
    STDMETHOD(IsGroupEnabled)() override;
    STDMETHOD(Notify)(IParamConnection*, double v, LONG) override;
    STDMETHOD(NotifyEx)(IParamConnection*, double v, double o) override;
    STDMETHOD(GetCurrentValue)(double* v) override;
    STDMETHOD(EnableRecord)(BOOL) override;
    STDMETHOD(IsRecordEnabled)() override;
    STDMETHOD(FlushEnvelope)(IParamConnection*, LONGLONG, LONGLONG) override;
    STDMETHOD(ResendEnvelope)(IParamConnection*, LONGLONG) override;
};

// The automation document with its two collections, as one object.
struct FakeDoc final : UnusedConnections, UnusedGroups, UnusedDoc {
    ULONG refs = 1;
    std::vector<IParamConnection*> registered;
    int removed = 0;
    std::vector<FakeGroup*> existing;  // what FindByAttribute answers
    std::vector<FakeGroup*> created;
    GUID searchedParamType = GUID_NULL;
    std::vector<GUID> searchedParamTypes;  // every search's, in order
    IUnknown* Unk();
    ~FakeDoc();
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IParamConnections
    STDMETHOD(Add)(IParamConnection* c) override;
    STDMETHOD(Remove)(IParamConnection* c) override;
    STDMETHOD(UpdateLock)(IParamConnection*) override;
    STDMETHOD(Update)(IParamConnection*) override;
    // IParamConnectionGroups
    STDMETHOD(FindByAttribute)(GUID*, GUID*, LONG, GUID*, GUID*, GUID*, GUID* paramType,
                               DWORD, LPWSTR, IEnumParamConnectionGroups** out, ULONG* count) override;
    STDMETHOD(FindConnectionsByAttribute)(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                          GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override;
    STDMETHOD(Create)(GUID*, LPWSTR, IParamConnectionGroup** out) override;
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override;
    STDMETHOD(GetOffsetModeCount)(ULONG* n) override;
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override;
    // IAutomationDoc
    STDMETHOD(GetContainerHandle)(GUID*, LONG number, LONG* handle) override;
    STDMETHOD(CreateContainerHandle)(GUID*, LONG number, LONG* handle) override;
    STDMETHOD(CreateContainerHandleAs)(GUID*, LONG, LONG) override;
    STDMETHOD(GetContainerNumber)(GUID*, LONG handle, LONG* number) override;
};

// A group collection that answers searches its own way and hands everything else to a document.
struct ForwardingGroups : UnusedGroups {
    FakeDoc* doc = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(FindConnectionsByAttribute)(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                          GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override;
    STDMETHOD(Create)(GUID* id, LPWSTR name, IParamConnectionGroup** out) override;
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override;
    STDMETHOD(GetOffsetModeCount)(ULONG* n) override;
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override;
};
