// In-process object creation by class id or ProgID. Factories registered while the program runs
// come first; then in-process servers named in the registry store (CLSID\{...}\InprocServer32,
// a full path) are loaded and asked through their DllGetClassObject. Creating a class that is in
// neither gives the error a Windows caller sees for a class that is not installed.
#pragma once

#include "platform/com/Unknown.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2

// The factory gets a reference, released by CoRevokeClassObject. E_INVALIDARG for a null factory
// or cookie, CO_E_OBJISREG when the class is registered already, E_OUTOFMEMORY.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsContext, DWORD flags, DWORD* cookie);
// CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);
// The registered factory's riid face, else the store's server's class object. REGDB_E_CLASSNOTREG
// when neither has the class (out-of-process contexts alone never find one); CO_E_DLLNOTFOUND for
// a server path that is not a full one; the loader's error as an HRESULT when the file does not
// load; CO_E_ERRORINDLL when it has no DllGetClassObject. A server is loaded once and stays loaded
// until CoFreeUnusedLibraries.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* object);

// A source of classes entered only when first needed: enter(context) runs once, the first time a
// class is asked for that no factory or server has and that mayHave(clsid, context) says it may
// hold (a null mayHave: any class), or when TalvoEnterDeferredClasses is called (before classes
// are listed from the registry store), whichever comes first; the class asked for is then looked
// up again. The cookie (non-zero) is for TalvoRevokeDeferredClasses, which forgets a source that
// has not run. E_INVALIDARG for a null function or cookie, E_OUTOFMEMORY.
HRESULT TalvoAddDeferredClasses(void (*enter)(void* context), bool (*mayHave)(REFCLSID clsid, void* context),
                                void* context, DWORD* cookie);
HRESULT TalvoRevokeDeferredClasses(DWORD cookie);
// Runs every deferred source that has not run yet, on this thread; a caller on another thread
// meanwhile waits until they are done.
void TalvoEnterDeferredClasses();

// Unloads each store-loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The class id registered for a ProgID, in process or in the store (ProgID\CLSID, or through
// CurVer); CO_E_CLASSSTRING (and CLSID_NULL) when there is none.
HRESULT CLSIDFromProgID(LPCWSTR progId, LPCLSID clsid);
// Stand-in for the system's ProgID keys: enters or replaces progId -> clsid. E_INVALIDARG for null
// or empty text, E_OUTOFMEMORY.
HRESULT TalvoRegisterProgID(LPCWSTR progId, REFCLSID clsid);
// Removes a ProgID; S_FALSE when it was not registered.
HRESULT TalvoRevokeProgID(LPCWSTR progId);
