// Real automation documents with the server's code linked in, a virtual clock, scripted
// connections, and byte helpers for saved and hand-made chunks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "automation/AutomationDoc.h"
#include "automation/DocClose.h"
#include "platform/com/Persist.h"
#include "tests/automation/AutomationFakes.h"

namespace fwauto::test {

using Bytes = std::vector<BYTE>;

// Little-endian builder of hand-made payloads and chunks.
struct Builder {
    Bytes b;
    // Appends the object's bytes as they lie in memory, so the result is little-endian only
    // because the machine is. T must be trivially copyable, and any padding inside it is written
    // too.
    template <class T>
    Builder& Plain(const T& v) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
        return *this;
    }
    template <class T>
    Builder& Sized(const T& v) {
        // Puts the size in front as four bytes: a uint32_t of 7 becomes 04 00 00 00 07 00 00 00.
        return Plain(uint32_t(sizeof(T))).Plain(v);
    }
    Builder& Raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Builder& Name(const std::u16string& text) {  // plain byte count, UTF-16 with its zero
        // The count includes the closing zero, so "ab" gives 6 and three characters. An empty text
        // is a count of 0 with nothing after it, not even the zero.
        const uint32_t n = text.empty() ? 0 : uint32_t((text.size() + 1) * 2);
        Plain(n);
        for (char16_t c : text) Plain(c);
        if (n) Plain(char16_t(0));
        return *this;
    }
    // A chunk: u64 length with the header, u32 persist id << 16 | version, payload.
    static Bytes Chunk(uint16_t id, uint16_t version, const Bytes& payload) {
        Builder c;
        // The header is 8 bytes of length and 4 of id and version, hence the 12, and an empty
        // payload gives a length of 12. Id 1 with version 2 is written as 0x00010002.
        c.Plain(uint64_t(payload.size() + 12)).Plain(uint32_t(id) << 16 | version).Raw(payload);
        return c.b;
    }
};

// Copies instead of casting because the offset need not be aligned. There is no range check: at +
// 4 must not go past the end.
inline uint32_t U32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline uint64_t U64At(const Bytes& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

class DocFixture : public ::testing::Test {
public:
    // The order of these members matters. NewDoc uses timeServer and docs, so both must exist
    // before doc is initialised, and groups and gangs are queried from doc. Destruction runs
    // backwards, so the time server outlives the references held here to documents that were given
    // its address.
    FakeTimeServer timeServer;
    std::vector<ComPtr<IAutomationDoc>> docs;
    std::vector<FakeConnection*> conns;
    ComPtr<IAutomationDoc> doc = NewDoc();
    ComPtr<IParamConnectionGroups> groups = GroupsOf(doc.Get());
    ComPtr<IParamGangs> gangs = GangsOf(doc.Get());

    ComPtr<IAutomationDoc> NewDoc() {
        ComPtr<IAutomationDoc> d;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed
        // creation therefore carries on with a null document, which the destructor allows for.
        EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&d)));
        if (d) d->SetTimeServer(&timeServer);
        docs.push_back(d);
        return d;
    }
    static ComPtr<IParamConnectionGroups> GroupsOf(IAutomationDoc* d) {
        ComPtr<IParamConnectionGroups> p;
        d->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&p));
        return p;
    }
    static ComPtr<IParamGangs> GangsOf(IAutomationDoc* d) {
        ComPtr<IParamGangs> p;
        d->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&p));
        return p;
    }
    // A group of the document with one connection, holding value.
    ComPtr<IParamConnectionGroup> Group(double value, const Attributes& a, FakeConnection** conn = nullptr,
                                        IParamConnectionGroups* in = nullptr) {
        ComPtr<IParamConnectionGroup> g;
        // The group is made in the collection passed as in, such as that of a second document, or
        // else in the fixture's own.
        EXPECT_EQ(S_OK, (in ? in : groups.Get())->Create(nullptr, nullptr, &g));
        conns.push_back(FakeConnection::Create(a));
        EXPECT_EQ(S_OK, g->Advise(conns.back()));
        g->Notify(nullptr, value, TRUE);
        if (conn) *conn = conns.back();
        return g;
    }
    ComPtr<IParamGang> Gang(const WCHAR* name = nullptr) {
        ComPtr<IParamGang> gang;
        EXPECT_EQ(S_OK, gangs->Create(nullptr, const_cast<LPWSTR>(name), &gang));
        return gang;
    }
    static GUID IdOf(IParamConnectionGroup* g) {
        GUID id = GUID_NULL;
        g->GetID(&id);
        return id;
    }
    static GUID GangIdOf(IParamConnectionGroup* g) {
        ComPtr<IParamGang> gang;
        GUID id = GUID_NULL;
        // A failed call and a null gang both leave GUID_NULL, which callers can read as no gang.
        if (SUCCEEDED(g->GetGang(&gang)) && gang) gang->GetID(&id);
        return id;
    }
    static double Min(IParamConnectionGroup* g) {
        // Starts at -9 so that a call that writes nothing stands out in a comparison.
        double v = -9;
        g->GetMappedMin(&v);
        return v;
    }
    static double Max(IParamConnectionGroup* g) {
        double v = -9;
        g->GetMappedMax(&v);
        return v;
    }

    static Bytes Save(IAutomationDoc* d) {
        ComPtr<IPersistStream> ps;
        EXPECT_EQ(S_OK, d->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps)));
        ComPtr<IStream> s;
        EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
        EXPECT_EQ(S_OK, ps->Save(s.Get(), TRUE));
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        // The position after Save is the number of bytes written. It is used as the size because
        // the memory block behind the stream may be larger.
        s->Seek(zero, STREAM_SEEK_CUR, &end);
        Bytes out(end.QuadPart);
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        s->Read(out.data(), ULONG(out.size()), &got);
        return out;
    }
    // Returns the result of Load unchecked, so that tests can feed it broken bytes and expect a
    // certain error. Empty input gives an empty stream.
    static HRESULT Load(IAutomationDoc* d, const Bytes& bytes) {
        ComPtr<IPersistStream> ps;
        d->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
        ComPtr<IStream> s;
        CreateStreamOnHGlobal(nullptr, TRUE, &s);
        ULONG written = 0;
        if (!bytes.empty()) s->Write(bytes.data(), ULONG(bytes.size()), &written);
        LARGE_INTEGER zero{};
        // Writing left the position at the end, where Load would find nothing to read.
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        return ps->Load(s.Get());
    }
    static ULONG GroupCount(IParamConnectionGroups* g) {
        ComPtr<IEnumParamConnectionGroups> e;
        g->Enum(&e);
        ULONG n = 0;
        for (;;) {
            IParamConnectionGroup* one = nullptr;
            ULONG got = 0;
            // Any answer but S_OK ends the count, and a missing enumerator counts as 0.
            if (!e || e->Next(1, &one, &got) != S_OK) return n;
            one->Release();
            ++n;
        }
    }

    // Connections go first, then the fixture's interface pointers, and only then is each document
    // closed, including those a test made with NewDoc. The members themselves are released after
    // this body, so the documents are still valid here.
    ~DocFixture() override {
        ReleaseConnections(conns);
        groups = nullptr;
        gangs = nullptr;
        for (auto& d : docs) {
            ComPtr<IAutomationDocClose> close;
            if (d && SUCCEEDED(d->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close))))
                close->Close();
        }
    }
};

}  // namespace fwauto::test
