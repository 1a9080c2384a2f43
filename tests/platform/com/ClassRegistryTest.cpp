/*
 * Checks how classes are registered, found, created and revoked, how program names map to class
 * ids, and how deferred sources add their classes late. The registry is shared by the whole
 * process, so each test has to take back what it registered, or the next one would find kClass
 * already there. The factories count their references and the objects they made, which shows who
 * holds them and whether a request got as far as the factory. A deferred source goes one step
 * further: it is called back by the registry and registers its own factory from inside that call.
 */
#include <gtest/gtest.h>

#include "platform/com/ClassRegistry.h"

namespace {

const CLSID kClass = {0x1a2b3c4d, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID kIidThing = {0x1a2b3c4e, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Lives on the heap only, because the last Release deletes it. It starts with one reference, which
// belongs to whoever made it. The outer pointer is stored without a reference, as COM asks of an
// aggregated object, which would otherwise keep its owner alive in a circle.
struct Thing final : IUnknown {
    ULONG refs = 1;
    IUnknown* outer = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != kIidThing) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
};

// Unlike Thing, it does not delete itself at zero, so it can live on the stack or inside another
// object and its count can still be read after the registry has let go.
struct Factory : IClassFactory {
    ULONG refs = 1;
    int made = 0;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        *object = nullptr;
        // Under COM's aggregation rule the outer object may ask a new inner one for IUnknown only.
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        Thing* t = new Thing;
        t->outer = outer;
        const HRESULT hr = t->QueryInterface(riid, object);
        // Drops the reference from the construction. After a successful QueryInterface the count
        // goes 1, 2, 1 and the caller owns the object; after a failed one it goes from 1 to 0 and
        // the object is deleted here.
        t->Release();
        ++made;
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

}  // namespace

TEST(ClassRegistry, CreatesRegisteredClassesOnlyWhileRegistered) {
    Factory factory;
    // Starts as something other than null, so that the check below proves the failed call cleared
    // it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIidThing, &object));
    EXPECT_EQ(nullptr, object);

    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    // One reference is the test's own and the other is held by the registry until the revoke.
    EXPECT_EQ(2u, factory.refs);
    DWORD second = 0;
    EXPECT_EQ(CO_E_OBJISREG, CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &second));

    ASSERT_EQ(S_OK, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIidThing, &object));
    EXPECT_EQ(1, factory.made);
    static_cast<IUnknown*>(object)->Release();
    // A face the object does not have, and a local-server-only request.
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    // The class is registered for in-process use only, so a request for a local server alone does
    // not find it.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kClass, nullptr, CLSCTX_LOCAL_SERVER, kIidThing, &object));

    IClassFactory* got = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&got)));
    EXPECT_EQ(&factory, got);
    // The pointer came with a reference of its own. Without this Release the count after the
    // revoke would be 2 and not 1.
    got->Release();

    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
    EXPECT_EQ(1u, factory.refs);
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIidThing, &object));
}

TEST(ClassRegistry, ProgIdsMapToClassIds) {
    // Starts as a real class id, so the failed lookup must have overwritten it for the check on
    // CLSID_NULL to pass.
    CLSID got = kClass;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Test.Unknown", &got));
    EXPECT_EQ(CLSID_NULL, got);
    EXPECT_EQ(E_INVALIDARG, TalvoRegisterProgID(u"", kClass));
    ASSERT_EQ(S_OK, TalvoRegisterProgID(u"Test.Thing", kClass));
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Test.Thing", &got));
    EXPECT_EQ(kClass, got);
    EXPECT_EQ(S_OK, TalvoRevokeProgID(u"Test.Thing"));
    // Revoking a name that is already gone is no error: S_FALSE is still a success code.
    EXPECT_EQ(S_FALSE, TalvoRevokeProgID(u"Test.Thing"));
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Test.Thing", &got));
}

namespace {

// Differs from kClass in the first field only, so a comparison has to look at that field to tell
// them apart.
const CLSID kOtherClass = {0x1a2b3c4f, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// A source that registers kClass when it runs and says it may hold kClass only.
struct LateSource {
    Factory factory;
    DWORD registered = 0;
    int runs = 0;
    static void Enter(void* self) {
        auto* me = static_cast<LateSource*>(self);
        ++me->runs;
        // This runs while the registry is still answering the request that led here, so the
        // registry must allow being called again from inside a source.
        CoRegisterClassObject(kClass, &me->factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &me->registered);
    }
    static bool MayHave(REFCLSID clsid, void*) { return IsEqualGUID(clsid, kClass); }
    // The factory is a member and goes away with the source, so the registry must give up its
    // pointer first. A source that never ran still has 0 here and has nothing to revoke.
    ~LateSource() {
        if (registered) CoRevokeClassObject(registered);
    }
};

HRESULT Make(REFCLSID clsid) {
    IUnknown* made = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidThing, reinterpret_cast<void**>(&made));
    if (made) made->Release();
    return hr;
}

}  // namespace

// A deferred source runs at the first miss of a class it may hold (not of others, and never for an
// out-of-process context), once; the class asked for is found at that first ask.
TEST(ClassRegistry, ADeferredSourceRunsOnceAtTheFirstAskForAClassItMayHold) {
    LateSource source;
    DWORD cookie = 0;
    ASSERT_EQ(TalvoAddDeferredClasses(&LateSource::Enter, &LateSource::MayHave, &source, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(Make(kOtherClass), REGDB_E_CLASSNOTREG);
    IUnknown* remote = nullptr;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_LOCAL_SERVER, kIidThing, reinterpret_cast<void**>(&remote)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(source.runs, 0);
    // The first lookup misses, the source runs and registers its factory, and the same call then
    // finds the class and creates the object.
    EXPECT_EQ(Make(kClass), S_OK);
    EXPECT_EQ(source.runs, 1);
    EXPECT_EQ(source.factory.made, 1);
    EXPECT_EQ(Make(kClass), S_OK);
    // A source that has run is not entered again, even when all of them are asked for.
    TalvoEnterDeferredClasses();
    EXPECT_EQ(source.runs, 1);
    EXPECT_EQ(TalvoRevokeDeferredClasses(cookie), S_FALSE);  // it has run
}

// Listing enters every source whatever it may hold; a revoked one never runs; bad arguments are
// refused.
TEST(ClassRegistry, DeferredSourcesRunWhenClassesAreListedAndNeverOnceRevoked) {
    LateSource listed, revoked;
    DWORD listedCookie = 0, revokedCookie = 0;
    ASSERT_EQ(TalvoAddDeferredClasses(&LateSource::Enter, &LateSource::MayHave, &revoked, &revokedCookie), S_OK);
    // Without a function to say what it may hold, the source can still be added.
    ASSERT_EQ(TalvoAddDeferredClasses(&LateSource::Enter, nullptr, &listed, &listedCookie), S_OK);
    // S_OK means the source was still waiting; one that had already run would give S_FALSE.
    EXPECT_EQ(TalvoRevokeDeferredClasses(revokedCookie), S_OK);
    TalvoEnterDeferredClasses();
    EXPECT_EQ(listed.runs, 1);
    EXPECT_EQ(revoked.runs, 0);
    EXPECT_NE(listed.registered, 0u);
    EXPECT_EQ(Make(kClass), S_OK);
    EXPECT_EQ(listed.factory.made, 1);

    DWORD cookie = 0;
    EXPECT_EQ(TalvoAddDeferredClasses(nullptr, nullptr, nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(TalvoAddDeferredClasses(&LateSource::Enter, nullptr, nullptr, nullptr), E_INVALIDARG);
}
