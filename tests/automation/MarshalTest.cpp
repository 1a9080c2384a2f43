// Every object of the server answers IMarshal through the free-threaded marshaler under its own
// identity, so its faces pass between threads as the pointers themselves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "automation/AutomationTransport.h"
#include "automation/ConnectionAttributes.h"
#include "automation/NamedGuidTable.h"
#include "platform/com/Marshal.h"
#include "platform/win/Module.h"
#include "tests/automation/DocFixture.h"

namespace fwauto {
namespace {

// COM requires that asking one object for IUnknown gives the same pointer each time, whichever
// face is asked. Comparing these pointers is therefore the way to tell whether two faces belong to
// one object; comparing the faces themselves is not.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> id;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)));
    return id;
}

// Marshals the face on this thread and unmarshals it on another one; gives what arrived.
IUnknown* PassToAnotherThread(IMarshal* marshal, IUnknown* face, REFIID iid) {
    // The stream owns its memory (TRUE), which goes when the last reference to the stream does.
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    EXPECT_EQ(S_OK, marshal->MarshalInterface(stream.Get(), iid, face, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL));
    LARGE_INTEGER zero{};
    // Marshaling leaves the position behind the data it wrote; without going back, the other
    // thread would read from the end.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    IUnknown* arrived = nullptr;
    // The join makes it sound to capture locals by reference and to read arrived afterwards: the
    // thread has finished before either goes out of scope or is looked at.
    std::thread([&] {
        EXPECT_EQ(S_OK, marshal->UnmarshalInterface(stream.Get(), iid, reinterpret_cast<void**>(&arrived)));
    }).join();
    // The reference taken by unmarshaling passes to the caller, who releases it.
    return arrived;
}

// The named GUID table needs the resource library. The library is freed in this destructor, which
// runs after the test body has ended and its local pointers have let go of their objects.
struct Marshaling : test::DocFixture {
    HMODULE resources = LoadLibraryW(u"ZIZIZU14.DLL");
    ~Marshaling() override {
        if (resources) FreeLibrary(resources);
    }
};

TEST_F(Marshaling, EveryObjectAnswersIMarshalUnderItsIdentity) {
    ComPtr<IParamConnectionGroup> group = Group(0.5, test::TrackParam(1, 3));
    ComPtr<IParamGang> gang = Gang(u"g");
    ComPtr<IParamConnections> registry;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&registry)));
    ComPtr<IEnumParamConnectionGroups> groupEnum;
    ASSERT_EQ(S_OK, groups->Enum(&groupEnum));
    ComPtr<IEnumParamGangs> gangEnum;
    ASSERT_EQ(S_OK, gangs->Enum(&gangEnum));
    // Checked first because the table cannot be made without the library.
    ASSERT_TRUE(resources);
    ComPtr<INamedGuids> names;
    ASSERT_EQ(S_OK, CreateNamedGuids(resources, &names));
    GUID track = CONTAINER_TRACK;
    ComPtr<INamedGuid> name;
    ASSERT_EQ(S_OK, names->Find(&track, &name));
    ComPtr<IAutomationTransport> transport;
    ASSERT_EQ(S_OK, CAutomationTransport::Create(nullptr, IID_IAutomationTransport, reinterpret_cast<void**>(&transport)));

    // The faces are borrowed from the pointers above, which outlive the table. iid is a reference,
    // so a row has to name a lasting IID constant and not a temporary.
    struct Case {
        const char* what;
        IUnknown* face;
        const IID& iid;
    };
    const Case cases[] = {
        {"document", doc.Get(), IID_IAutomationDoc},
        {"registry", registry.Get(), IID_IParamConnections},
        {"group collection", groups.Get(), IID_IParamConnectionGroups},
        {"gang collection", gangs.Get(), IID_IParamGangs},
        {"group", group.Get(), IID_IParamConnectionGroup},
        {"gang", gang.Get(), IID_IParamGang},
        {"group enumerator", groupEnum.Get(), IID_IEnumParamConnectionGroups},
        {"gang enumerator", gangEnum.Get(), IID_IEnumParamGangs},
        {"named GUIDs", names.Get(), IID_INamedGuids},
        {"named GUID", name.Get(), IID_INamedGuid},
        {"transport", transport.Get(), IID_IAutomationTransport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IMarshal> marshal;
        ASSERT_EQ(S_OK, c.face->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)));
        // The marshaler has to be aggregated by the object: if it answered IUnknown for itself,
        // the two identities would differ and the face would seem to belong to another object.
        EXPECT_EQ(IdentityOf(c.face).Get(), IdentityOf(marshal.Get()).Get());
        CLSID cls = GUID_NULL;
        // Within one process the class named for unmarshaling must be the free-threaded
        // marshaler's own; any other class would mean that a proxy could be set up.
        EXPECT_EQ(S_OK, marshal->GetUnmarshalClass(c.iid, c.face, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cls));
        EXPECT_EQ(CLSID_InProcFreeMarshaler, cls);
        IUnknown* arrived = PassToAnotherThread(marshal.Get(), c.face, c.iid);
        // The very same pointer, not a proxy, so calls from the other thread go straight to the
        // object and it must do its own locking.
        EXPECT_EQ(c.face, arrived);
        // Gives back the reference that came with the unmarshaled pointer.
        if (arrived) arrived->Release();
    }
    // The collections' faces share the document's one marshaler.
    ComPtr<IMarshal> ofDoc, ofGroups;
    doc->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&ofDoc));
    groups->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&ofGroups));
    EXPECT_EQ(ofDoc.Get(), ofGroups.Get());
}

// Two rules of enumerators: a clone offers no IMarshal although the enumerator it came from does,
// and a marshal face alone keeps its enumerator alive.
TEST_F(Marshaling, AClonedEnumeratorIsPlainAndAMarshalFaceKeepsItsObject) {
    ComPtr<IParamConnectionGroup> group = Group(0.25, test::TrackParam(2, 3));
    ComPtr<IEnumParamConnectionGroups> e, clone;
    ASSERT_EQ(S_OK, groups->Enum(&e));
    ASSERT_EQ(S_OK, e->Clone(&clone));
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(E_NOINTERFACE, clone->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)));
    // A refused QueryInterface must also leave the output null.
    EXPECT_EQ(nullptr, marshal.Get());
    // A marshal face counts on its object like any other face of it.
    ASSERT_EQ(S_OK, e->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)));
    // Drops the test's only other reference to the enumerator, so from here on the marshal face
    // alone keeps it. Were that face not counted on the enumerator, the calls below would reach a
    // destroyed object.
    e = nullptr;
    IParamConnectionGroup* first = nullptr;
    ULONG got = 0;
    ComPtr<IEnumParamConnectionGroups> alive;
    ASSERT_EQ(S_OK, marshal->QueryInterface(IID_IEnumParamConnectionGroups, reinterpret_cast<void**>(&alive)));
    // Nothing has been read from this enumerator yet, so its first item is the one group in the
    // document. Next hands out a reference, released below.
    ASSERT_EQ(S_OK, alive->Next(1, &first, &got));
    EXPECT_EQ(group.Get(), first);
    first->Release();
}

}  // namespace
}  // namespace fwauto
