// Plug-in chains of older project data against hand-placed bytes: the four descriptor layouts in
// one chain, plug-ins that cannot be made still consuming their state, immediate and deferred
// states, placeholders, the replaced class of track chains, and damaged blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/com/Persist.h"
#include "platform/win/Errors.h"
#include "projectfiles/legacy/LegacyPlugInChain.h"
#include "tests/projectfiles/LegacySongBuilder.h"

namespace {

// Class ids whose first byte names them; the rest is zero.
GUID ClassNamed(BYTE b) {
    GUID g{};
    g.Data1 = b;
    return g;
}
// Spells the id ClassNamed(b) returns as the builder's hex text: two digits and 30 zeros make 16
// bytes. Data1 is stored low byte first, so 0xA1 becomes A1 00 00 00 and reads back as 0xA1.
std::string ClassHex(BYTE b) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return std::string("hex:") + buf + std::string(30, '0');
}
// A name field of `width` bytes.
std::string Name(const std::string& text, size_t width) {
    // The text must not be longer than the width, because the unsigned difference would wrap.
    // "Echo" in 128 bytes gets 124 zeros.
    return "chars:" + text + " zeros:" + std::to_string(width - text.size());
}

// A plug-in that only records the state it is given. It writes into a vector it does not own, so
// loads must be set before Load and must outlive the plug-in.
struct FakePlugIn final : IPersistStream {
    GUID classId{};
    std::vector<std::string>* loads = nullptr;
    bool failLoad = false;
    // Born with the one reference that InsertPlugIn hands out; the Release that brings it to zero
    // deletes the object.
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPersistStream) {
            *out = static_cast<IPersistStream*>(this);
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        if (--refs) return refs;
        delete this;
        return 0;
    }
    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = classId;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        // Asks for far more than any state in these tests holds, so a stream not bounded to its
        // own state would show up as extra bytes from the next descriptor.
        std::string bytes(256, '\0');
        ULONG got = 0;
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
        bytes.resize(got);
        // Recorded before the result is chosen, so a refused state is still seen as offered, and
        // an empty one is recorded as "".
        loads->push_back(bytes);
        return failLoad ? E_FAIL : S_OK;
    }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

std::string StreamText(IStream* stream) {
    std::string bytes(256, '\0');
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}

// Stands in for the chain being filled. The sets choose by Data1 how each class behaves; the
// vectors keep, in call order, what the loader passed.
struct RecordingChain final : ILegacyFxChainTarget {
    std::set<DWORD> unmakeable;    // by the class id's first word
    std::set<DWORD> placeholders;  // made as placeholders
    std::set<DWORD> refusingState;
    std::vector<LegacyFxDescriptor> inserted;
    std::vector<LONG> indexes;
    std::vector<DWORD> flags;
    std::vector<DWORD> placeholderSizes;
    std::vector<std::string> loads;
    LONG existing = 0;
    // Stays at its starting value however many plug-ins are inserted, so the rising indexes the
    // tests expect must come from the loader's own counting.
    LONG GetCount() override { return existing; }
    HRESULT InsertPlugIn(LONG index, const LegacyFxDescriptor& d, DWORD f, IUnknown** plugIn) override {
        // Leaves before anything is recorded, so inserted, indexes and flags describe only
        // plug-ins that were really made.
        if (unmakeable.count(d.classId.Data1)) return E_FAIL;
        inserted.push_back(d);
        indexes.push_back(index);
        flags.push_back(f);
        // The chain keeps no pointer to the object; its single reference goes to the caller
        // through plugIn.
        auto* p = new FakePlugIn;
        p->classId = d.classId;
        p->loads = &loads;
        p->failLoad = refusingState.count(d.classId.Data1) > 0;
        *plugIn = static_cast<IPersistStream*>(p);
        // S_FALSE is still a success: the caller gets a usable object and learns from the code
        // alone that it is a placeholder.
        return placeholders.count(d.classId.Data1) ? S_FALSE : S_OK;
    }
    void SetPlaceholderStateSize(IUnknown*, DWORD bytes) override { placeholderSizes.push_back(bytes); }
};

struct Missing {
    UINT message;
    LONG argument;
    std::u16string name;
    DWORD classFirst;
};

// Plays the project's side of the load: it can refuse plug-ins by name, supplies the error behind
// a failed creation, and collects reports and deferred states.
struct RecordingHost final : ILegacyChainHost {
    std::set<std::u16string> refused;
    std::vector<Missing> missing;
    std::vector<std::string> deferred;
    HRESULT lastError = S_OK;
    BOOL ConfirmPlugInLoad(const std::u16string& name) override { return refused.count(name) ? FALSE : TRUE; }
    void ReportMissing(UINT m, LONG a, const std::u16string& name, const GUID& id) override {
        missing.push_back({m, a, name, id.Data1});
    }
    HRESULT LastError() override { return lastError; }
    BOOL DeferState(IUnknown*, IStream* state) override {
        // The bytes are copied out at once, so the host holds no reference to the stream after the
        // call.
        deferred.push_back(StreamText(state));
        return TRUE;
    }
};

// One versioned record of each later layout, laid out by the byte tables, then an unversioned one.
const char* kVersionedChain = R"(
fields n32:3
fields u32:1 )" "CLASS_A" R"( NAME_ECHO u32:11 u32:12 u32:13   # 160 bytes
fields n32:3 hex:616263
fields u32:2 )" "CLASS_B" R"( NAME_VERB u32:21 u32:22 u32:23 hex:000102030405060708090A0B0C0D0E0F   # 176
fields n32:0
fields u32:3 )" "CLASS_C" R"( NAME_GATE u32:31 u32:32 u32:33 hex:F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF u32:41 u32:42 u32:43   # 188
fields n32:2 hex:7A7A
)";

// Replaces every marker with builder text, for example NAME_ECHO with "chars:Echo zeros:124". The
// search restarts from the front after each replacement, so a value must never contain its own
// marker or the loop would not end.
std::string Expand(std::string text) {
    const std::pair<const char*, std::string> subs[] = {
        {"CLASS_A", ClassHex(0xA1)},        {"CLASS_B", ClassHex(0xB2)},        {"CLASS_C", ClassHex(0xC3)},
        {"NAME_ECHO", Name("Echo", 128)}, {"NAME_VERB", Name("Verb", 128)}, {"NAME_GATE", Name("Gate", 128)},
    };
    for (const auto& [key, value] : subs)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::strlen(key), value);
    return text;
}

// A block of bytes with the outcome of one load over it. The tests take a new Chain for each load,
// so cursorStatus starts at 22 each time.
struct Chain {
    // Must stay the first member: Build and the edge value test initialise a Chain from the bytes
    // alone.
    std::vector<uint8_t> bytes;
    LONG cursorStatus = 22;
    size_t end = 0;
    LONG Load(ILegacyFxChainTarget* chain, ILegacyChainHost& host, LONG kind, BOOL versioned, DWORD flags,
              size_t size = SIZE_MAX) {
        // A smaller size cuts the block for the cursor only; the vector keeps all its bytes.
        LegacyCursor c(bytes.data(), std::min(size, bytes.size()), &cursorStatus);
        const LONG status = LoadLegacyPlugInChain(c, chain, host, 26820, 3, kind, versioned, flags);
        end = c.pos;
        EXPECT_LE(c.pos, c.limit);
        return status;
    }
};

Chain Build(const std::string& description) { return Chain{BuildLegacySong(Expand(description)).bytes}; }

TEST(LegacyPlugInChainTest, DescriptorsOfEveryLayoutInOneChain) {
    Chain chain = Build(kVersionedChain);
    // The count takes 4 bytes. Version 1 is 4 + 16 + 128 + 12 = 160, version 2 adds a 16-byte
    // field, version 3 three more words. With each state's size and data the total is 545.
    ASSERT_EQ(4u + 160 + 4 + 3 + 176 + 4 + 0 + 188 + 4 + 2, chain.bytes.size());
    RecordingChain target;
    target.existing = 2;  // plug-ins already in the chain stay in front
    RecordingHost host;
    EXPECT_EQ(22, chain.Load(&target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow));
    EXPECT_EQ(chain.bytes.size(), chain.end);
    ASSERT_EQ(3u, target.inserted.size());
    const LegacyFxDescriptor& v1 = target.inserted[0];
    EXPECT_EQ(1u, v1.version);
    EXPECT_EQ(0xA1u, v1.classId.Data1);
    EXPECT_STREQ("Echo", v1.name);
    EXPECT_EQ((std::vector<DWORD>{11, 12, 13}), std::vector<DWORD>(v1.words, v1.words + 3));
    // Version 1 stores no such field, so it must read as zeros and not as bytes of the state that
    // follows.
    EXPECT_EQ(std::vector<BYTE>(16, 0), std::vector<BYTE>(v1.field, v1.field + 16));
    const LegacyFxDescriptor& v2 = target.inserted[1];
    EXPECT_EQ(2u, v2.version);
    EXPECT_STREQ("Verb", v2.name);
    EXPECT_EQ(23u, v2.words[2]);
    EXPECT_EQ(0x0F, v2.field[15]);
    EXPECT_EQ(0u, v2.rest[0]);
    const LegacyFxDescriptor& v3 = target.inserted[2];
    EXPECT_EQ(3u, v3.version);
    EXPECT_EQ(0xC3u, v3.classId.Data1);
    EXPECT_EQ(0xF0, v3.field[0]);
    EXPECT_EQ((std::vector<DWORD>{41, 42, 43}), std::vector<DWORD>(v3.rest, v3.rest + 3));
    EXPECT_EQ((std::vector<LONG>{2, 3, 4}), target.indexes);
    // Bit 1 is added to the caller's flags.
    EXPECT_EQ((std::vector<DWORD>{3, 3, 3}), target.flags);
    EXPECT_EQ((std::vector<std::string>{"abc", "", "zz"}), target.loads);

    // The unversioned form: class at 0, name at 16, the two words at 144 and 148.
    Chain old = Build(R"(
fields u32:1 )" "CLASS_A" R"( NAME_ECHO u32:7 u32:8
fields u32:1 hex:55
)");
    // An unversioned record is 16 + 128 + 8 = 152 bytes; the count, the state size and one state
    // byte bring the block to 161.
    ASSERT_EQ(4u + 152 + 4 + 1, old.bytes.size());
    RecordingChain t2;
    EXPECT_EQ(22, old.Load(&t2, host, kLegacyTrackChain, FALSE, kLegacyChainLoadNow));
    ASSERT_EQ(1u, t2.inserted.size());
    EXPECT_EQ(4u, t2.inserted[0].version);  // the constructor's
    EXPECT_EQ(0xA1u, t2.inserted[0].classId.Data1);
    EXPECT_STREQ("Echo", t2.inserted[0].name);
    // Only two words are stored in this form, so the third stays 0.
    EXPECT_EQ((std::vector<DWORD>{7, 8, 0}), std::vector<DWORD>(t2.inserted[0].words, t2.inserted[0].words + 3));
    EXPECT_EQ(std::vector<std::string>{"U"}, t2.loads);
}

// Whatever keeps a plug-in from being made, its state is passed over and the next one follows.
TEST(LegacyPlugInChainTest, PlugInsNotMadeConsumeTheirState) {
    struct Case {
        const char* what;
        bool noChain;
        bool refuse;
        HRESULT lastError;
        LONG status;
        size_t made;  // of the three
    };
    const Case cases[] = {
        {"class cannot be made", false, false, S_OK, 11, 2},
        {"refused by the project", false, true, S_OK, 11, 2},
        {"no chain", true, false, S_OK, 11, 0},
        {"access denied", false, false, E_ACCESSDENIED, 17, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chain chain = Build(kVersionedChain);
        RecordingChain target;
        // Both ways hit the second plug-in, by class or by name, so that one stands before and one
        // after it.
        if (!k.refuse) target.unmakeable = {0xB2};
        RecordingHost host;
        if (k.refuse) host.refused = {u"Verb"};
        host.lastError = k.lastError;
        EXPECT_EQ(k.status, chain.Load(k.noChain ? nullptr : &target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow));
        // Had the state been left unread, the next descriptor would have started in the middle of
        // it.
        EXPECT_EQ(chain.bytes.size(), chain.end);
        EXPECT_EQ(k.made, target.inserted.size());
        if (k.made == 2) {
            EXPECT_EQ((std::vector<std::string>{"abc", "zz"}), target.loads);
            // The missing plug-in leaves no gap: the third record goes in at index 1, not 2.
            EXPECT_EQ((std::vector<LONG>{0, 1}), target.indexes);
        }
        // Access denied has a status of its own, 17, and is not reported as a missing plug-in.
        if (k.lastError == E_ACCESSDENIED) {
            EXPECT_TRUE(host.missing.empty());
        } else {
            ASSERT_EQ(3u - k.made, host.missing.size());
            // Without a chain all three are reported and "Verb" is the second; otherwise it is the
            // only report.
            const Missing& m = host.missing[k.noChain ? 1 : 0];
            EXPECT_EQ(26820u, m.message);
            EXPECT_EQ(3, m.argument);
            EXPECT_EQ(u"Verb", m.name);
            EXPECT_EQ(0xB2u, m.classFirst);
        }
    }
}

TEST(LegacyPlugInChainTest, StatesNowDeferredAndToPlaceholders) {
    {
        SCOPED_TRACE("deferred: nothing is loaded while the chain is read");
        Chain chain = Build(kVersionedChain);
        RecordingChain target;
        RecordingHost host;
        // Without the load-now flag each state goes to the host's DeferState, the empty one
        // included.
        EXPECT_EQ(22, chain.Load(&target, host, kLegacyAuxChain, TRUE, 0));
        EXPECT_TRUE(target.loads.empty());
        EXPECT_EQ((std::vector<std::string>{"abc", "", "zz"}), host.deferred);
        EXPECT_EQ((std::vector<DWORD>{2, 2, 2}), target.flags);
    }
    {
        SCOPED_TRACE("a placeholder keeps its state and is reported");
        Chain chain = Build(kVersionedChain);
        RecordingChain target;
        target.placeholders = {0xA1};
        RecordingHost host;
        EXPECT_EQ(11, chain.Load(&target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow));
        // The size is that of the state "abc", which the placeholder is also given to load.
        EXPECT_EQ(std::vector<DWORD>{3}, target.placeholderSizes);
        EXPECT_EQ((std::vector<std::string>{"abc", "", "zz"}), target.loads);
        ASSERT_EQ(1u, host.missing.size());
        EXPECT_EQ(u"Echo", host.missing[0].name);
    }
    {
        SCOPED_TRACE("a state the plug-in refuses warns and the chain goes on");
        Chain chain = Build(kVersionedChain);
        RecordingChain target;
        target.refusingState = {0xA1};
        RecordingHost host;
        // 16 marks a state that was not taken. Unlike 11 it concerns a plug-in that was made, so
        // all three are in the chain.
        EXPECT_EQ(16, chain.Load(&target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow));
        EXPECT_EQ(3u, target.inserted.size());
        EXPECT_EQ(chain.bytes.size(), chain.end);
    }
}

// Track and bus chains take the current time-stretch class for its old one; other kinds keep it.
TEST(LegacyPlugInChainTest, OldStretchClassReplacedInTrackChains) {
    // The bytes as stored: the first three parts of the id are little-endian, so 8363CB0F is
    // 0x0FCB6383.
    const std::string old = "hex:8363CB0F0C3FD111811C00600817C3C9";
    const GUID current = {0xCFDBCF3E, 0x29FB, 0x11D4, {0x85, 0x51, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    for (LONG kind : std::initializer_list<LONG>{kLegacyTrackChain, kLegacyAuxChain, 0}) {
        SCOPED_TRACE(kind);
        // One version 1 record; the first three zeros are its words and the last is the size of an
        // empty state.
        Chain chain = Build("fields u32:1 u32:1 " + old + " NAME_ECHO u32:0 u32:0 u32:0 u32:0");
        RecordingChain target;
        RecordingHost host;
        EXPECT_EQ(22, chain.Load(&target, host, kind, TRUE, kLegacyChainLoadNow));
        ASSERT_EQ(1u, target.inserted.size());
        // Checks both directions: the current class must appear for kLegacyTrackChain and must not
        // for the other two kinds.
        EXPECT_EQ(kind == kLegacyTrackChain, target.inserted[0].classId == current);
    }
    // The substitution lists are product data not known here: they start empty.
    for (LegacyClassTable t : {LegacyClassTable::Aux, LegacyClassTable::General, LegacyClassTable::MidiFx})
        EXPECT_EQ(nullptr, FindLegacyClassPair(t, ClassNamed(0xA1)));
}

TEST(LegacyPlugInChainTest, DamagedBlocks) {
    struct Case {
        const char* what;
        const char* description;
        BOOL versioned;
        LONG status;
        size_t inserted;  // a plug-in is made before its state is read
    };
    // The last size is chosen to overflow: the state would start at 4 + 152 + 4 = 160, and 160 +
    // 0xFFFFFFFF in 32 bits is 159, which would pass a plain check against the end.
    const Case cases[] = {
        {"count beyond the bytes", "fields u32:1000 zeros:200", TRUE, 4, 0},
        {"count of 2^32 - 1", "fields u32:0xFFFFFFFF zeros:400", FALSE, 4, 0},
        {"unknown descriptor version", "fields u32:1 u32:5 zeros:200", TRUE, 4, 0},
        {"version 0", "fields u32:1 u32:0 zeros:200", TRUE, 4, 0},
        {"state size past the end", "fields u32:1 u32:1 zeros:156 u32:100 hex:01", TRUE, 16, 1},
        {"state size 2^32 - 1", "fields u32:1 zeros:152 u32:0xFFFFFFFF hex:01", FALSE, 16, 1},
        {"empty chain", "fields u32:0", TRUE, 22, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chain chain = Build(k.description);
        RecordingChain target;
        RecordingHost host;
        EXPECT_EQ(k.status, chain.Load(&target, host, kLegacyTrackChain, k.versioned, kLegacyChainLoadNow));
        EXPECT_EQ(k.inserted, target.inserted.size());
        EXPECT_TRUE(target.loads.empty());
        // Refused blocks also leave the cursor at the end of the data, not where the damage was
        // found.
        EXPECT_EQ(chain.bytes.size(), chain.end);
    }
}

// Every cut of the block is refused as damaged (4) or as a state not read (16), never read past.
TEST(LegacyPlugInChainTest, EveryPrefixIsRefused) {
    const Chain whole = Build(kVersionedChain);
    // The full length is left out, since the whole block loads with 22.
    for (size_t i = 0; i < whole.bytes.size(); ++i) {
        Chain chain = whole;
        RecordingChain target;
        RecordingHost host;
        // The bytes behind the cut are still in memory, so reading too far would not crash; the
        // status and the cursor's end are what reveal it.
        const LONG status = chain.Load(&target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow, i);
        ASSERT_TRUE(status == 4 || status == 16) << "prefix " << i << " gave " << status;
        EXPECT_EQ(i, chain.end);
    }
}

// The edge values of every count and state size: the block is read or refused, never past its end.
TEST(LegacyPlugInChainTest, EdgeValuesInEveryCountField) {
    const LegacySongFile file = BuildLegacySong(Expand(kVersionedChain));
    // The number of plug-ins and the three state sizes; the version words are not among them.
    ASSERT_EQ(4u, file.counts.size());
    // Zero, one, and the values on both sides of the sign bit and at the top of 8, 16 and 32 bits.
    const unsigned long long values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (const LegacyField& field : file.counts) {
        for (unsigned long long v : values) {
            // A fresh copy for each value, so only one field is wrong at a time.
            Chain chain{file.bytes};
            // Written low byte first: 0x7FFF in a field four bytes wide becomes FF 7F 00 00.
            for (int i = 0; i < field.width; ++i) chain.bytes[field.offset + i] = static_cast<uint8_t>(v >> (8 * i));
            RecordingChain target;
            RecordingHost host;
            const LONG status = chain.Load(&target, host, kLegacyTrackChain, TRUE, kLegacyChainLoadNow);
            // 11 and 17 are not accepted, because this target can make every class and the host
            // refuses none. The end is not compared with the block's size, since a smaller count
            // may leave records behind it.
            EXPECT_TRUE(status == 22 || status == 16 || status == 4) << field.offset << " = " << v << ": " << status;
        }
    }
}

}  // namespace
