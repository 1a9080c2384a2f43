// One instance of the surround linker: the plug-in filter made for one channel group, its
// parameter faces, which of its parameters stay linked, and a state held back during a load.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaParams.h"

class CSurroundLinker;

class CPluginLinkerFilterData : public IMediaParamsUICallback, public COVKPersistObject {
public:
    CPluginLinkerFilterData(CSurroundLinker* linker, DWORD index);
    ~CPluginLinkerFilterData() override;

    // The callback face is not counted: the linker alone owns the object.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

    STDMETHOD(BeginCapture)(DWORD* indices, DWORD count) override;
    STDMETHOD(ValuesChanged)(DWORD* indices, DWORD count, MP_DATA* values) override;
    STDMETHOD(EndCapture)(DWORD* indices, DWORD count) override;

    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // Keeps the filter (a reference) and its parameter faces; one linked flag per parameter.
    HRESULT Attach(REFCLSID clsid, IBaseFilter* filter);
    // Unregisters the callback and releases the faces.
    void Detach();
    // Loads a plug-in state from a block the caller keeps.
    HRESULT LoadState(HGLOBAL block);
    // Applies the held-back state (the block is gone after it).
    HRESULT ApplyPending();
    void DropPending();

    IBaseFilter* filter = nullptr;
    IMediaParams* params = nullptr;
    IMediaParamInfo* info = nullptr;
    IMediaParamsCapture* capture = nullptr;
    CLSID clsid{};
    std::vector<DWORD> linkFlags;
    std::atomic<DWORD> disabled{0};
    BOOL callbackRegistered = FALSE;
    CSurroundLinker* linker;
    DWORD index;
    HGLOBAL pending = nullptr;
};
