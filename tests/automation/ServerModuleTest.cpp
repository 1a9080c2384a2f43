/*
 * Calls the server's functions directly, without COM loading a file, and checks registration,
 * class objects and the unload rule. The fixture loads the resource library and passes it to
 * ServerGetClassObject; tests create objects through the class object they get back. That class
 * object and the collection are cached between calls, so the fixture ends with ServerTerminate to
 * keep one test's state out of the next. Tests must drop their own pointers before asking
 * ServerCanUnloadNow, since any of them counts as a holder.
 */
#include <gtest/gtest.h>

#include <string>

#include "automation/ConnectionAttributes.h"
#include "automation/RendererInterfaces.h"
#include "automation/ServerModule.h"
#include "automation/ServerSupport.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "tests/automation/StoreReading.h"

namespace fwauto {
namespace {

using test::KeyExists;
using test::ReadString;

struct Server : ::testing::Test {
    HMODULE resources = LoadLibraryW(u"ZIZIZU14.DLL");
    // Checked here because a fatal failure in SetUp skips the test body, while the destructor
    // still runs and so tests the handle for null.
    void SetUp() override { ASSERT_TRUE(resources); }
    ~Server() override {
        // Comes before FreeLibrary so that cached objects made with this library are dropped while
        // it is still loaded.
        ServerTerminate();
        if (resources) FreeLibrary(resources);
    }
    // The handle matters only when the class object is first made; later calls get the cached one,
    // whatever they pass.
    ComPtr<IClassFactory> Factory(HINSTANCE with) {
        ComPtr<IClassFactory> f;
        EXPECT_EQ(S_OK, ServerGetClassObject(CLSID_NamedGuids, IID_IClassFactory, reinterpret_cast<void**>(&f), with));
        return f;
    }
    ComPtr<IClassFactory> Factory() { return Factory(resources); }
};

TEST_F(Server, RegistrationWritesEveryKeyAndUnregistrationRemovesThem) {
    // The path is only written to the store and read back, never loaded, so no such file has to
    // exist.
    ASSERT_EQ(S_OK, ServerRegister(u"/opt/talvo/libFW14Auto.so"));
    const struct {
        const WCHAR* clsid;
        const WCHAR* versioned;
        const WCHAR* independent;
        const WCHAR* display;
    } rows[] = {
        {u"{BA55253D-6FF1-4FC4-92FB-BDEB1363F29C}", u"Automation.AutomationDoc.5", u"Automation.AutomationDoc",
         u"AutomationDoc Class"},
        {u"{2182EDF5-0075-4585-97A6-F8B5D0C46E0A}", u"Automation.AutomationTransport.5",
         u"Automation.AutomationTransport", u"AutomationTransport Class"},
        {u"{DBE36498-24AB-4CC9-8796-7013DB1623F5}", u"Automation.NamedGuids.5", u"Automation.NamedGuids",
         u"NamedGuids Class"},
    };
    // The entries refer to each other: both names lead to the class id, the class key leads back
    // to both names, and CurVer leads from the plain name to the numbered one.
    for (const auto& r : rows) {
        const std::u16string key = std::u16string(u"CLSID\\") + r.clsid, v = r.versioned, i = r.independent;
        EXPECT_EQ(r.display, ReadString(v));
        EXPECT_EQ(r.clsid, ReadString(v + u"\\CLSID"));
        EXPECT_EQ(r.display, ReadString(i));
        EXPECT_EQ(r.clsid, ReadString(i + u"\\CLSID"));
        EXPECT_EQ(v, ReadString(i + u"\\CurVer"));
        EXPECT_EQ(r.display, ReadString(key));
        EXPECT_EQ(v, ReadString(key + u"\\ProgID"));
        EXPECT_EQ(i, ReadString(key + u"\\VersionIndependentProgID"));
        EXPECT_EQ(u"/opt/talvo/libFW14Auto.so", ReadString(key + u"\\InprocServer32"));
        EXPECT_EQ(u"Both", ReadString(key + u"\\InprocServer32", u"ThreadingModel"));
        EXPECT_EQ(u"{8A81EC33-3A8C-49D4-B0F1-94DB9BBDEF4C}", ReadString(key + u"\\TypeLib"));
    }
    ASSERT_EQ(S_OK, ServerUnregister());
    for (const auto& r : rows) {
        EXPECT_FALSE(KeyExists(std::u16string(u"CLSID\\") + r.clsid));
        EXPECT_FALSE(KeyExists(r.versioned));
    }
    EXPECT_TRUE(KeyExists(u"CLSID"));
}

TEST_F(Server, ClassObjects) {
    auto f = Factory();
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&a)));
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&b)));
    ComPtr<IUnknown> bIdentity;
    // b holds an INamedGuids pointer, so its IUnknown must be queried before it can be compared
    // with a.
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&bIdentity));
    EXPECT_EQ(a.Get(), bIdentity.Get());  // every creator shares one collection
    ComPtr<IUnknown> aggregated;
    // Any non-null outer will do here, so the collection's own unknown stands in for one.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(a.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)));
    void* p = nullptr;
    ASSERT_EQ(S_OK, ServerGetClassObject(CLSID_AutomationDoc, IID_IClassFactory, &p, resources));
    static_cast<IClassFactory*>(p)->Release();
    // The transport's class object makes a new transport each time, never aggregated.
    ComPtr<IClassFactory> tf;
    ASSERT_EQ(S_OK, ServerGetClassObject(CLSID_AutomationTransport, IID_IClassFactory, reinterpret_cast<void**>(&tf), resources));
    ComPtr<IAutomationTransport> t1, t2;
    ASSERT_EQ(S_OK, tf->CreateInstance(nullptr, IID_IAutomationTransport, reinterpret_cast<void**>(&t1)));
    ASSERT_EQ(S_OK, tf->CreateInstance(nullptr, IID_IAutomationTransport, reinterpret_cast<void**>(&t2)));
    // Both transports are still held, so different addresses prove two objects and not one address
    // used again.
    EXPECT_NE(t1.Get(), t2.Get());
    EXPECT_EQ(CLASS_E_NOAGGREGATION, tf->CreateInstance(a.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, ServerGetClassObject(GUID{1, 2, 3, {4}}, IID_IClassFactory, &p, resources));
    EXPECT_EQ(E_POINTER, ServerGetClassObject(CLSID_NamedGuids, IID_IClassFactory, nullptr, resources));
}

TEST_F(Server, WithoutTheResourceLibraryEveryCreationFails) {
    auto f = Factory(nullptr);
    // The second round shows that a failed creation is remembered and not turned into a success by
    // asking again.
    for (int i = 0; i < 2; ++i) {
        ComPtr<INamedGuids> names;
        EXPECT_EQ(E_FAIL, f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&names)));
    }
    // Asked again with the resources: the class object made first, and its result, are kept.
    EXPECT_EQ(Factory(resources).Get(), f.Get());
    ComPtr<INamedGuids> names;
    EXPECT_EQ(E_FAIL, f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&names)));
}

TEST_F(Server, CanUnloadOnlyWhenNothingButTheCacheIsLeft) {
    {
        // The inner scope releases the class object and the collection before the question below;
        // either would keep the server.
        auto f = Factory();
        ComPtr<INamedGuids> names;
        ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&names)));
    }
    EXPECT_EQ(S_OK, ServerCanUnloadNow());  // only the cached collection and class object
    struct Holder {
        const char* what;
        // Returns the one reference to be tested; whatever else a row needs on the way is released
        // before it returns.
        ComPtr<IUnknown> (*take)(IClassFactory*);
    } holders[] = {
        {"the collection",
         [](IClassFactory* f) {
             ComPtr<IUnknown> u;
             f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u));
             return u;
         }},
        {"an entry from Find",
         [](IClassFactory* f) {
             ComPtr<INamedGuids> names;
             f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&names));
             GUID track = CONTAINER_TRACK;
             INamedGuid* entry = nullptr;
             names->Find(&track, &entry);
             ComPtr<IUnknown> u;
             // Attach takes over the reference from Find without adding another. A plain
             // assignment would add one that nobody releases, and the server could never unload.
             u.Attach(entry);
             return u;
         }},
        {"an enumerator",
         [](IClassFactory* f) {
             ComPtr<INamedGuids> names;
             f->CreateInstance(nullptr, IID_INamedGuids, reinterpret_cast<void**>(&names));
             IEnumNamedGuids* e = nullptr;
             names->Enum(&e);
             ComPtr<IUnknown> u;
             u.Attach(e);
             return u;
         }},
        {"the class object", [](IClassFactory* f) { return ComPtr<IUnknown>(f); }},
    };
    for (const auto& h : holders) {
        ComPtr<IUnknown> held;
        {
            // The class object goes at the end of this scope; otherwise it would be a second
            // holder and hide whether the row's own reference counts.
            auto f = Factory();
            held = h.take(f.Get());
        }
        ASSERT_TRUE(held) << h.what;
        EXPECT_EQ(S_FALSE, ServerCanUnloadNow()) << h.what;
        held = nullptr;
        EXPECT_EQ(S_OK, ServerCanUnloadNow()) << h.what;
    }
    auto f = Factory();
    ASSERT_EQ(S_OK, f->LockServer(TRUE));
    // Releasing the class object leaves the lock in place, so the lock alone must give S_FALSE.
    f = nullptr;
    EXPECT_EQ(S_FALSE, ServerCanUnloadNow()) << "a server lock";
    // Undoes the lock through a newly fetched class object; the temporary is released at the end
    // of this statement, before the last check.
    Factory()->LockServer(FALSE);
    EXPECT_EQ(S_OK, ServerCanUnloadNow());
}

}  // namespace
}  // namespace fwauto
