// The server file as the program uses it: registered into the test's store, created through the
// COM layer, which loads the library from the path the store gives and unloads it when it may.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "automation/DocClose.h"
#include "automation/RendererInterfaces.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "tests/automation/StoreReading.h"

namespace fwauto {
namespace {

// Registration must put exactly this path into the store, and the last test takes its directory to
// find a library that is no server.
const std::u16string kServerPath = u"" TALVO_FW14AUTO_PATH;

// Fits the exports called here, DllRegisterServer, DllUnregisterServer and DllCanUnloadNow: no
// arguments, an HRESULT back.
typedef HRESULT(STDAPICALLTYPE* ServerProc)();

// What a registration tool does: load the file, call one export, free it.
HRESULT CallExport(const char* name) {
    // If COM already has the file loaded, this only adds a reference to the same module, so the
    // export sees the live server's state and FreeLibrary gives back just that reference.
    HMODULE module = LoadLibraryW(kServerPath.c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto proc = reinterpret_cast<ServerProc>(GetProcAddress(module, name));
    // A missing export becomes E_NOINTERFACE, which no caller expects, so the test fails instead
    // of calling a null pointer.
    const HRESULT hr = proc ? proc() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

// A name the collection did not have when it was made: while the server stays loaded, every
// creation finds it; once the server was detached, a fresh collection does not have it.
GUID AddMark(INamedGuids* names) {
    // The id returned is the one the entry reports, not the null GUID passed to Create, so a later
    // Find asks for what was really stored.
    GUID id = GUID_NULL;
    INamedGuid* mark = nullptr;
    EXPECT_EQ(S_OK, names->Create(&id, const_cast<LPWSTR>(u"mark"), &mark));
    if (!mark) return id;
    EXPECT_EQ(S_OK, mark->GetID(&id));
    mark->Release();
    return id;
}

// Only S_OK counts as found. The reference Find hands out is dropped at once, or the probe itself
// would keep the server loaded.
bool HasMark(INamedGuids* names, GUID id) {
    INamedGuid* found = nullptr;
    const HRESULT hr = names->Find(&id, &found);
    if (found) found->Release();
    return hr == S_OK;
}

using test::KeyExists;
using test::ReadString;

// Returns void because ASSERT macros need that; a failure ends this helper but not the test that
// called it.
void WriteServerPath(const std::u16string& clsid, const std::u16string& path) {
    HKEY key = nullptr;
    const std::u16string name = u"CLSID\\" + clsid + u"\\InprocServer32";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr));
    // A null name sets the key's default value. The size is in bytes and includes the terminator:
    // the 12 characters of FW14Auto.dll give (12 + 1) * 2 = 26.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))));
    RegCloseKey(key);
}

// Each test starts with the server registered from its file and must release every object it took,
// since the server can be unloaded only when none is left.
struct ServerFile : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    }
    void TearDown() override {
        // Lets COM drop the server now that the test has let go of its objects, so the next test
        // does not find this one's collection.
        CoFreeUnusedLibraries();
        EXPECT_EQ(S_OK, CallExport("DllUnregisterServer"));
        // Unregistering must remove the server's own class key but leave the shared CLSID parent,
        // under which other classes live.
        EXPECT_FALSE(KeyExists(u"CLSID\\{DBE36498-24AB-4CC9-8796-7013DB1623F5}"));
        EXPECT_TRUE(KeyExists(u"CLSID"));
    }
    // The caller owns the reference returned; on failure the pointer is null, which callers check
    // with ASSERT_TRUE.
    INamedGuids* Create() {
        INamedGuids* names = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, IID_INamedGuids,
                                         reinterpret_cast<void**>(&names)));
        return names;
    }
};

TEST_F(ServerFile, RegistersItsOwnFullPathAndProgIdsResolveThroughTheStore) {
    const std::u16string key = u"CLSID\\{DBE36498-24AB-4CC9-8796-7013DB1623F5}";
    EXPECT_EQ(kServerPath, ReadString(key + u"\\InprocServer32"));
    EXPECT_EQ(u"Both", ReadString(key + u"\\InprocServer32", u"ThreadingModel"));
    // The name without a number points to the numbered one through CurVer, and the loop then
    // checks that both lead to the same class.
    EXPECT_EQ(u"Automation.NamedGuids.5", ReadString(u"Automation.NamedGuids\\CurVer"));
    for (const WCHAR* progId : {u"Automation.NamedGuids.5", u"Automation.NamedGuids"}) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_EQ(CLSID_NamedGuids, clsid);
    }
}

TEST_F(ServerFile, EveryCreatorGetsTheOneCollectionFromOneLoad) {
    INamedGuids* byClsid = Create();
    ASSERT_TRUE(byClsid);
    unsigned int count = 0;
    EXPECT_EQ(S_OK, byClsid->GetCount(&count));
    // The count of a collection nobody has added to; the unload test expects the same number after
    // a fresh load.
    EXPECT_EQ(109u, count);
    for (const WCHAR* progId : {u"Automation.NamedGuids.5", u"Automation.NamedGuids"}) {
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        IUnknown* other = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&other)));
        IUnknown* identity = nullptr;
        // Two interface pointers to one object may differ, but COM requires a query for IUnknown
        // to give the same pointer each time, so only that is compared.
        ASSERT_EQ(S_OK, byClsid->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(identity, other);
        identity->Release();
        other->Release();
    }
    byClsid->Release();
}

TEST_F(ServerFile, TheTransportIsCreatedFromTheServerFileByItsProgId) {
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Automation.AutomationTransport.5", &clsid));
    EXPECT_EQ(CLSID_AutomationTransport, clsid);
    IAutomationTransport* transport = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationTransport,
                                     reinterpret_cast<void**>(&transport)));
    // Nothing has been set up on the transport: stopping is a harmless S_FALSE, while starting is
    // refused.
    EXPECT_EQ(S_FALSE, transport->Stop()) << "a new transport is idle";
    EXPECT_EQ(E_UNEXPECTED, transport->Start());
    transport->Release();
}

// Each row marks the collection, keeps one kind of reference, releases the collection and asks COM
// to unload. The mark must survive while the reference is held and be gone after it is released.
TEST_F(ServerFile, EachHolderKeepsTheServerLoadedAndTheLastOneLetsItGo) {
    using Take = std::function<IUnknown*(INamedGuids*)>;
    const struct {
        const char* holder;
        // Returns a reference the loop must release, or null; null is accepted only for the lock
        // row.
        Take take;
    } rows[] = {
        {"collection", [](INamedGuids* n) -> IUnknown* { n->AddRef(); return n; }},
        {"entry from Find",
         [](INamedGuids* n) -> IUnknown* {
             // The enumerator serves only to learn the id of an existing entry. It and the first
             // entry are released before the return, so the pointer from Find is the sole holder
             // under test.
             IEnumNamedGuids* e = nullptr;
             INamedGuid* first = nullptr;
             GUID id = GUID_NULL;
             if (FAILED(n->Enum(&e))) return nullptr;
             ULONG got = 0;
             e->Next(1, &first, &got);
             e->Release();
             if (got != 1) return nullptr;
             first->GetID(&id);
             first->Release();
             INamedGuid* found = nullptr;
             return n->Find(&id, &found) == S_OK ? found : nullptr;
         }},
        {"enumerator",
         [](INamedGuids* n) -> IUnknown* {
             IEnumNamedGuids* e = nullptr;
             return SUCCEEDED(n->Enum(&e)) ? e : nullptr;
         }},
        {"server lock",
         [](INamedGuids*) -> IUnknown* {
             IClassFactory* f = nullptr;
             if (FAILED(CoGetClassObject(CLSID_NamedGuids, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                         reinterpret_cast<void**>(&f))))
                 return nullptr;
             // The lock must work without the class object, which is released right after, so the
             // lock alone keeps the server.
             f->LockServer(TRUE);
             f->Release();
             return nullptr;  // released below through a fresh class object
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.holder);
        INamedGuids* names = Create();
        ASSERT_TRUE(names);
        const GUID mark = AddMark(names);
        IUnknown* held = row.take(names);
        // The lock row has no pointer to return, so its null must not be taken for a failed take.
        const bool locked = std::string(row.holder) == "server lock";
        ASSERT_TRUE(held || locked);
        names->Release();
        // The collection was just released, so whatever this row holds is the only thing that can
        // stop the unload.
        CoFreeUnusedLibraries();
        names = Create();
        ASSERT_TRUE(names);
        EXPECT_TRUE(HasMark(names, mark));  // the same collection: the server was kept
        names->Release();
        if (locked) {
            IClassFactory* f = nullptr;
            ASSERT_EQ(S_OK, CoGetClassObject(CLSID_NamedGuids, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                             reinterpret_cast<void**>(&f)));
            // The lock count belongs to the server, not to one class object, so a newly fetched
            // one can undo the lock taken through another. Without this the server would stay
            // loaded for the rest of the run.
            f->LockServer(FALSE);
            f->Release();
        } else {
            held->Release();
        }
        // Only the cached collection is left: the server goes, and a later creation loads it afresh.
        CoFreeUnusedLibraries();
        names = Create();
        ASSERT_TRUE(names);
        EXPECT_FALSE(HasMark(names, mark));
        unsigned int count = 0;
        EXPECT_EQ(S_OK, names->GetCount(&count));
        EXPECT_EQ(109u, count);
        names->Release();
        // The next row must start from a newly loaded server, not from this row's collection.
        CoFreeUnusedLibraries();
    }
}

// Gives back its reference before returning, so the result is for comparison only and is valid
// just as long as the caller keeps p alive.
IUnknown* Identity(IUnknown* p) {
    IUnknown* id = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    if (id) id->Release();
    return id;
}

// An object of the program that aggregates a document: what it does not answer itself, the
// document's inner unknown does.
class Outer final : public IUnknown {
public:
    // The document's own unknown, filled in by CoCreateInstance after this object is passed as the
    // outer; until then only IUnknown is answered.
    IUnknown* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // The outer must answer IUnknown itself: it is the identity that all faces of the
        // aggregate share.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Counts only and never deletes, because the object is on the test's stack. refs starts at 1
    // for the test itself, so a balanced test ends at 1 again.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

// Loads the file anew for each question; S_FALSE means objects or locks are still alive, S_OK that
// the server may go.
HRESULT CanUnloadNow() { return CallExport("DllCanUnloadNow"); }

TEST_F(ServerFile, TheDocumentByItsProgIdPlainAndAggregatedAndClosedLetsTheServerGo) {
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid));
    EXPECT_EQ(CLSID_AutomationDoc, clsid);
    IAutomationDoc* doc = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                                     reinterpret_cast<void**>(&doc)));
    IUnknown* self = Identity(doc);
    IParamConnectionGroups* groups = nullptr;
    IParamGangs* gangs = nullptr;
    IParamConnections* connections = nullptr;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)));
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&gangs)));
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections)));
    EXPECT_EQ(self, Identity(groups));
    EXPECT_EQ(self, Identity(gangs));
    EXPECT_EQ(self, Identity(connections));
    connections->Release();

    // Groups held by a gang and their gang, and snapshots of both.
    IParamConnectionGroup *a = nullptr, *b = nullptr;
    IParamGang* gang = nullptr;
    ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &a));
    ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &b));
    ASSERT_EQ(S_OK, gangs->Create(nullptr, const_cast<LPWSTR>(u"Gang"), &gang));
    ASSERT_EQ(S_OK, gang->Attach(a));
    ASSERT_EQ(S_OK, gang->Attach(b));
    IEnumParamGangs* gangEnum = nullptr;
    IEnumParamConnectionGroups* groupEnum = nullptr;
    ASSERT_EQ(S_OK, gangs->Enum(&gangEnum));
    ASSERT_EQ(S_OK, gang->EnumParamConnectionGroups(&groupEnum));
    // Objects of several kinds are alive here, so the server must refuse; the same question after
    // the releases must give S_OK.
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    IAutomationDocClose* close = nullptr;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close)));
    // Close runs while the test still holds every pointer, so the objects must outlive it: the
    // loop below still calls Release on each.
    EXPECT_EQ(S_OK, close->Close());
    for (IUnknown* p : std::initializer_list<IUnknown*>{close, gangEnum, groupEnum, gang, a, b, gangs, groups, doc})
        p->Release();
    EXPECT_EQ(S_OK, CanUnloadNow());

    Outer outer;
    // An aggregated object may be created only through IUnknown, since the outer needs the inner
    // unknown; the request for IAutomationDoc further down is refused for that reason.
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     reinterpret_cast<void**>(&outer.inner)));
    IAutomationDoc* face = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), Identity(face));
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&gangs)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), Identity(gangs));
    gangs->Release();
    face->Release();
    // Faces of an aggregated object count on the outer, so a value other than 1 would mean a
    // reference lost or released twice.
    EXPECT_EQ(1u, outer.refs);
    IUnknown* refused = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                                                      reinterpret_cast<void**>(&refused)));
    // The test owns this last reference; releasing it ends the document, this time without Close,
    // and the server must be free again.
    outer.inner->Release();
    EXPECT_EQ(S_OK, CanUnloadNow());
}

// Uses no fixture, so the server is not registered here; the class id below gets a key only when
// the test writes one.
TEST(ServerStore, ClassesTheStoreCannotServe) {
    const CLSID unknown = {0x0badf00d, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    IUnknown* object = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(nullptr, object);
    // Starts from a real class id so that CLSID_NULL afterwards proves the failed lookup cleared
    // it.
    CLSID clsid = CLSID_NamedGuids;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Automation.NoSuchClass", &clsid));
    EXPECT_EQ(CLSID_NULL, clsid);

    // Swaps the file name and keeps the directory: /a/libFW14Auto.so would give /a/libZIZIZU14.so.
    // With no slash, npos + 1 wraps to 0 and the bare name remains.
    const std::u16string resources = kServerPath.substr(0, kServerPath.rfind(u'/') + 1) + u"libZIZIZU14.so";
    const struct {
        // Not owned: the last row points into resources, which must outlive this table.
        const WCHAR* path;
        HRESULT expected;
    } rows[] = {
        {u"libFW14Auto.so", CO_E_DLLNOTFOUND},  // relative: refused, not searched for
        {u"FW14Auto.dll", CO_E_DLLNOTFOUND},
        {u"sub\\FW14Auto.dll", CO_E_DLLNOTFOUND},
        {u"/nonexistent/libFW14Auto.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {resources.c_str(), CO_E_ERRORINDLL},  // loads, but is no server
    };
    // The text form of unknown. The two must agree, or the creation would look under another key
    // and never reach the path written for it.
    const std::u16string clsidText = u"{0BADF00D-1234-4321-0102-030405060708}";
    for (const auto& row : rows) {
        // Narrows each UTF-16 unit to one char, which is enough for ASCII paths in a trace
        // message.
        SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
        // Each row overwrites the same default value, so one key serves all rows.
        WriteServerPath(clsidText, row.path);
        EXPECT_EQ(row.expected,
                  CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)));
        EXPECT_EQ(nullptr, object);
    }
    // Removes only the test's own class key, so later tests find the store without it.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsidText).c_str()));
}

}  // namespace
}  // namespace fwauto
