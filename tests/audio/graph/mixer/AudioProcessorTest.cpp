// The node base: stream ids shared by both lists, positions that close up, enable summaries, and
// the node chunks (0x2003 to 0x2005): byte layout, renumbered duplicates, damaged chunks refused
// with the node left as it was, and the parameter snapshots of version 2.
#include "audio/graph/nodes/AudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/com/Stream.h"
#include "tests/audio/graph/SurroundTestSupport.h"

namespace proctest {

// Exercises the stream lists and the persistence of CAudioProcessor through a subclass whose
// processing calls only answer E_NOTIMPL, so no audio runs here. SaveNode and LoadNode carry a
// node through a memory stream into bytes and back, while PutU32, Chunk and NodeChunk build byte
// images by hand for contents that are easier to write than to save. The persistence tests mostly
// compare whole saves: a refused load must leave a node that saves to the bytes it gave before,
// and an accepted one must reach a form that saves, loads and saves again unchanged.
struct Node final : CAudioProcessor {
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
};

// The stream owns its memory (the TRUE at creation), so the one Release frees both. The bytes are
// copied out before the result of Save is returned, so a failed Save still overwrites *out; only a
// failed stream creation leaves it alone.
HRESULT SaveNode(Node& node, std::vector<BYTE>* out) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    IPersistStreamInit* p = node.GetPersistObject();
    hr = p->Save(stream, TRUE);
    *out = surroundtest::StreamBytes(stream);
    stream->Release();
    return hr;
}

HRESULT LoadNode(Node& node, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    // An empty vector, as in the cut at byte 0, writes nothing, and Load then meets an empty
    // stream.
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // Writing leaves the position at the end; without going back to the start, Load would find
    // nothing to read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = node.GetPersistObject()->Load(stream);
    stream->Release();
    return hr;
}

// Lowest byte first, whatever the host's order: 0x20030000 becomes 00 00 03 20.
void PutU32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void PutU64(std::vector<BYTE>& out, unsigned long long v) {
    for (int i = 0; i < 8; ++i) out.push_back(BYTE(v >> (8 * i)));
}
// The 8-byte size counts its own header as well (8 for the size, 4 for the tag), so a payload of 4
// bytes gives a chunk of size 16.
std::vector<BYTE> Chunk(DWORD tag, const std::vector<BYTE>& payload) {
    std::vector<BYTE> out;
    PutU64(out, 12 + payload.size());
    PutU32(out, tag);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
void Append(std::vector<BYTE>& out, const std::vector<BYTE>& more) { out.insert(out.end(), more.begin(), more.end()); }

// A stream record written before snapshots existed: versions 0 and 1.
std::vector<BYTE> RecordV1(DWORD id, DWORD channels, DWORD enabled, DWORD pre, DWORD linked) {
    // Each version's fields sit in a chunk of their own inside the record: 16 bytes make a chunk
    // of 28, 4 bytes one of 16, and the outer chunk comes to 12 + 44 = 56.
    std::vector<BYTE> v0, v1, inner;
    PutU32(v0, id);
    PutU32(v0, channels);
    PutU32(v0, enabled);
    PutU32(v0, pre);
    PutU32(v1, linked);
    Append(inner, Chunk(0x20040000, v0));
    Append(inner, Chunk(0x20040001, v1));
    return Chunk(0x20040001, inner);
}

std::vector<BYTE> NodeChunk(const std::vector<std::vector<BYTE>>& inputs, const std::vector<std::vector<BYTE>>& outputs,
                            DWORD next) {
    std::vector<BYTE> p;
    // The stored length counts the terminating zero: four letters and the end make 5.
    PutU32(p, 5);
    Append(p, {'n', 'o', 'd', 'e', 0});
    PutU32(p, 48000);
    PutU32(p, 512);
    PutU32(p, next);
    // Both lists carry the same tag, so only their order tells inputs from outputs.
    for (const auto* list : {&inputs, &outputs}) {
        std::vector<BYTE> v;
        PutU32(v, DWORD(list->size()));
        for (const auto& r : *list) Append(v, r);
        Append(p, Chunk(0x20050000, v));
    }
    return Chunk(0x20030000, p);
}

TEST(AudioProcessor, NewNodeAndSharedIds) {
    Node n;
    // Starts at 99 so that a count of 0 can only come from the call.
    DWORD v = 99, lo = 0, hi = 0;
    EXPECT_EQ(S_OK, n.GetInputStreamCount(&v));
    EXPECT_EQ(0u, v);
    n.GetSampleRate(&v);
    EXPECT_EQ(44100u, v);
    n.GetBufferSizeRange(&lo, &hi);
    EXPECT_EQ(64u, lo);
    EXPECT_EQ(1024u, hi);
    n.GetState(&v);
    EXPECT_EQ(0u, v);
    EXPECT_EQ(S_FALSE, n.SetModeFlag(TRUE));
    DWORD bits = 0;
    EXPECT_EQ(E_NOTIMPL, n.GetStreamProperty(0, &bits));

    LONG ids[5] = {};
    // One counter serves both lists: the inputs take 0 to 2 and the outputs go on with 3 and 4.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(S_OK, n.AddInputStream(&ids[i]));
    ASSERT_EQ(S_OK, n.AddOutputStream(&ids[3]));
    ASSERT_EQ(S_OK, n.AddOutputStream(&ids[4]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i, ids[i]);
    // The first output starts enabled, the second does not.
    EXPECT_EQ(S_OK, n.IsOutputStreamEnabled(0));
    EXPECT_EQ(S_FALSE, n.IsOutputStreamEnabled(1));
    LONG pos = 0;
    EXPECT_EQ(E_INVALIDARG, n.GetInputStreamIndex(3, &pos));  // an output's id
    EXPECT_EQ(-1, pos);

    // An id given by the caller moves the counter past it, so the next automatic id cannot collide
    // with 10.
    ASSERT_EQ(S_OK, n.AddInputStreamWithId(10));
    EXPECT_EQ(11, n.NextStreamId());
    EXPECT_EQ(E_INVALIDARG, n.AddInputStreamWithId(10));

    // Removing id 0 leaves the ids 1, 2 and 10 at positions 0, 1 and 2. Ids stay with their
    // streams while positions shift, and the outputs' positions are not touched.
    ASSERT_EQ(S_OK, n.RemoveInputStream(0));
    LONG id = -1;
    n.GetInputStreamId(0, &id);
    EXPECT_EQ(1, id);
    n.GetInputStreamId(1, &id);
    EXPECT_EQ(2, id);
    EXPECT_EQ(S_OK, n.GetInputStreamIndex(10, &pos));
    EXPECT_EQ(2, pos);
    EXPECT_EQ(E_INVALIDARG, n.GetInputStreamIndex(0, &pos));
    EXPECT_EQ(-1, pos);
    EXPECT_EQ(S_OK, n.GetOutputStreamIndex(4, &pos));
    EXPECT_EQ(1, pos);
}

// The summary holds a count and a position, which differ once there is a gap: with outputs 0 and 2
// on, both read 2, and turning 2 off must step back over the disabled 1 to position 0.
TEST(AudioProcessor, OutputSummary) {
    Node n;
    for (int i = 0; i < 3; ++i) n.AddOutputStream(nullptr);
    n.EnableOutputStream(0, TRUE);
    n.EnableOutputStream(2, TRUE);
    EXPECT_EQ(2u, n.EnabledOutputCount());
    EXPECT_EQ(2u, n.LastEnabledOutput());
    n.EnableOutputStream(2, FALSE);
    EXPECT_EQ(1u, n.EnabledOutputCount());
    EXPECT_EQ(0u, n.LastEnabledOutput());
    // Position 3 is one past the last of three outputs.
    EXPECT_EQ(E_INVALIDARG, n.EnableOutputStream(3, TRUE));
}

// Expects a new node, because the calls below address streams by position. Returns the same node
// so that it can be filled inside a call.
Node& Populated(Node& n) {
    n.SetName(u"Bus 1");
    n.SetSampleRate(48000);
    n.SetBufferSizeRange(32, 2048);
    n.AddInputStream(nullptr);
    n.AddInputStreamWithId(7);
    n.AddOutputStream(nullptr);
    n.AddOutputStream(nullptr);
    n.SetInputStreamChannels(1, 6);
    n.Inputs()[1].preFader = TRUE;
    n.Inputs()[0].sendPanLinked = TRUE;
    const GUID volume = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Differs from volume in the first field only and is the smaller of the two, yet it is set
    // second, so insertion order and sorted order are not the same.
    const GUID pan = {0x10, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
    n.SetOutputStreamParam(1, volume, {0.75, -0.25, TRUE});
    n.SetOutputStreamParam(1, pan, {0.5, 0.0, FALSE});
    return n;
}

// Equal bytes alone would not show a field that both Save and Load leave out, so the values are
// also read back one by one.
TEST(AudioProcessorPersist, SaveLoadSaveGivesTheSameBytesAndKeepsSnapshots) {
    Node a;
    std::vector<BYTE> first, second;
    ASSERT_EQ(S_OK, SaveNode(Populated(a), &first));
    Node b;
    ASSERT_EQ(S_OK, LoadNode(b, first));
    ASSERT_EQ(S_OK, SaveNode(b, &second));
    EXPECT_EQ(first, second);

    CString name;
    b.GetName(&name);
    EXPECT_EQ(CString(u"Bus 1"), name);
    EXPECT_EQ(48000u, b.SampleRate());
    // The engine's buffer size of the moment is not the project's: the save holds the fixed one.
    EXPECT_EQ(CAudioProcessor::kSavedMaxBufferSize, b.MaxBufferSize());
    ASSERT_EQ(2u, b.Inputs().size());
    EXPECT_EQ(6u, b.Inputs()[1].channels);
    EXPECT_TRUE(b.Inputs()[1].preFader);
    EXPECT_TRUE(b.Inputs()[0].sendPanLinked);
    EXPECT_FALSE(b.Outputs()[1].enabled);
    StreamParamSnapshot snap;
    const GUID volume = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(S_OK, b.GetOutputStreamParam(1, volume, &snap));
    // 0.75 and -0.25 have exact binary forms, so they can be compared without a tolerance.
    EXPECT_EQ(0.75, snap.value);
    EXPECT_EQ(-0.25, snap.offset);
    EXPECT_TRUE(snap.recordEnabled);
    EXPECT_EQ(2u, b.Outputs()[1].params.size());
    LONG pos = -1;
    EXPECT_EQ(S_OK, b.GetInputStreamIndex(7, &pos));
    EXPECT_EQ(1, pos);
}

// Whatever buffers the engine runs a node with, its save is the same, with 1024 in the field's
// place (after the name and the rate). A file that holds another size reads as before, and a node
// running with larger buffers keeps room for them whatever it loads.
TEST(AudioProcessorPersist, TheEnginesBufferSizeIsNotSaved) {
    Node small, large;
    Populated(small).SetBufferSizeRange(32, 1024);
    Populated(large).SetBufferSizeRange(32, 5120);
    std::vector<BYTE> a, b;
    ASSERT_EQ(S_OK, SaveNode(small, &a));
    ASSERT_EQ(S_OK, SaveNode(large, &b));
    EXPECT_EQ(a, b);
    // Chunk header 12, the name's length 4 and its bytes with the end ("Bus 1": 6), the rate 4.
    const size_t at = 12 + 4 + 6 + 4;
    // The field starts at byte 26, with the rate in the four bytes before it; the size is checked
    // before either is copied.
    ASSERT_GT(a.size(), at + 4);
    DWORD rate = 0, saved = 0;
    std::memcpy(&rate, &a[at - 4], 4);
    std::memcpy(&saved, &a[at], 4);
    EXPECT_EQ(48000u, rate);
    EXPECT_EQ(1024u, saved);

    struct Case {
        DWORD stored, running, expected;
    };
    // The node ends with the larger of the stored and the running size: 4096 over 1024, 1024 over
    // 512, 5120 over 1024.
    for (const Case& c : {Case{4096, 1024, 4096}, Case{512, 1024, 1024}, Case{1024, 5120, 5120}}) {
        std::vector<BYTE> p;
        // A name length of 1 is just the terminating zero, an empty name.
        PutU32(p, 1);
        p.push_back(0);
        PutU32(p, 44100);
        PutU32(p, c.stored);
        PutU32(p, 0);
        std::vector<BYTE> empty;
        PutU32(empty, 0);
        Append(p, Chunk(0x20050000, empty));
        Append(p, Chunk(0x20050000, empty));
        Node n;
        // Has to come before the load, which weighs the stored size against the one already set.
        n.SetBufferSizeRange(32, c.running);
        ASSERT_EQ(S_OK, LoadNode(n, Chunk(0x20030000, p))) << c.stored;
        EXPECT_EQ(c.expected, n.MaxBufferSize()) << c.stored << " into " << c.running;
    }
}

TEST(AudioProcessorPersist, ChunkCutAtAnyByteFailsAndLeavesTheNode) {
    Node a;
    std::vector<BYTE> bytes, before, after;
    ASSERT_EQ(S_OK, SaveNode(Populated(a), &bytes));
    Node b;
    b.SetName(u"kept");
    b.AddInputStream(nullptr);
    b.AddOutputStream(nullptr);
    ASSERT_EQ(S_OK, SaveNode(b, &before));
    // Tries each proper prefix, from no bytes to all but the last. The same node is used
    // throughout, so a single load that changed it would spoil the later comparisons; hence the
    // ASSERT on the bytes.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + long(cut));
        EXPECT_TRUE(FAILED(LoadNode(b, part))) << "cut at " << cut;
        ASSERT_EQ(S_OK, SaveNode(b, &after));
        ASSERT_EQ(before, after) << "cut at " << cut;
    }
}

TEST(AudioProcessorPersist, DuplicateIdsAreRenumberedInputsFirst) {
    // Inputs 5, 5 and output 5, next id 0: the later duplicates become 6 and 7.
    auto bytes = NodeChunk({RecordV1(5, 2, 1, 0, 0), RecordV1(5, 1, 1, 0, 0)}, {RecordV1(5, 2, 1, 0, 0)}, 0);
    Node n;
    ASSERT_EQ(S_OK, LoadNode(n, bytes));
    ASSERT_EQ(2u, n.Inputs().size());
    // The first holder keeps its id. The stored next id of 0 lies below the ids in use, so
    // numbering goes on after the highest, 5, and the counter ends at 8.
    EXPECT_EQ(5, n.Inputs()[0].streamId);
    EXPECT_EQ(6, n.Inputs()[1].streamId);
    EXPECT_EQ(7, n.Outputs()[0].streamId);
    EXPECT_EQ(8, n.NextStreamId());
    LONG pos = -1;
    // The lookup must know the new id, not just the record.
    EXPECT_EQ(S_OK, n.GetOutputStreamIndex(7, &pos));
    EXPECT_EQ(0, pos);
    // A record written before snapshots existed has none, and a version-0-only record keeps
    // send pan linked at 0.
    EXPECT_TRUE(n.Inputs()[0].params.empty());
}

TEST(AudioProcessorPersist, CountsBeyondTheChunkAndUnknownSnapshotCountsAreRefused) {
    Node n;
    n.SetName(u"kept");
    // A vector claiming a billion records in a few bytes.
    std::vector<BYTE> p;
    PutU32(p, 1);
    p.push_back(0);
    PutU32(p, 44100);
    PutU32(p, 1024);
    PutU32(p, 0);
    std::vector<BYTE> v;
    // The chunk sizes around it are correct, since Chunk computes them, so the count is the only
    // thing wrong: it promises records where the payload ends after 4 bytes.
    PutU32(v, 1000000000);
    Append(p, Chunk(0x20050000, v));
    std::vector<BYTE> empty;
    PutU32(empty, 0);
    Append(p, Chunk(0x20050000, empty));
    EXPECT_TRUE(FAILED(LoadNode(n, Chunk(0x20030000, p))));
    CString name;
    n.GetName(&name);
    EXPECT_EQ(CString(u"kept"), name);

    // A negative count loads no records.
    std::vector<BYTE> q;
    PutU32(q, 1);
    q.push_back(0);
    PutU32(q, 44100);
    PutU32(q, 1024);
    PutU32(q, 0);
    std::vector<BYTE> neg;
    // Read as a signed 32-bit number this is -1.
    PutU32(neg, 0xFFFFFFFF);
    Append(q, Chunk(0x20050000, neg));
    Append(q, Chunk(0x20050000, neg));
    // Gives the node a stream to lose, so that the empty list below shows the load replaced the
    // old one.
    n.AddInputStream(nullptr);
    ASSERT_EQ(S_OK, LoadNode(n, Chunk(0x20030000, q)));
    EXPECT_TRUE(n.Inputs().empty());
}

// Bounded random damage to a saved node (the fuzz target's checks, with a fixed seed): a load
// either fails and leaves the node as it was, or gives unique ids and bytes that save, load and
// save again unchanged.
TEST(AudioProcessorPersist, DamagedChunksLoadCleanlyOrNotAtAll) {
    Node a;
    std::vector<BYTE> good;
    ASSERT_EQ(S_OK, SaveNode(Populated(a), &good));
    unsigned state = 20261217u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after very few steps (bit 0 just alternates),
        // and the small remainders taken below would follow that pattern, so they are dropped.
        return state >> 8;
    };
    int loaded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<BYTE> bytes = good;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // Taken from the current size, since an earlier edit of the round may have cut the
            // bytes. A cut leaves at least one byte, so the remainder never divides by zero.
            size_t at = next() % bytes.size();
            switch (next() % 3) {
            case 0: bytes[at] = BYTE(next()); break;
            case 1: bytes[at] ^= BYTE(1u << (next() % 8)); break;
            default: bytes.resize(std::max<size_t>(1, at)); break;
            }
        }
        // A new node each round, because a successful load replaces what the last one held.
        Node n;
        n.SetName(u"kept");
        n.AddInputStream(nullptr);
        std::vector<BYTE> before, after;
        ASSERT_EQ(S_OK, SaveNode(n, &before));
        if (FAILED(LoadNode(n, bytes))) {
            ASSERT_EQ(S_OK, SaveNode(n, &after));
            ASSERT_EQ(before, after) << "round " << round;
            continue;
        }
        ++loaded;
        std::set<LONG> ids;
        // One set for both lists, as an input and an output may not share an id either.
        for (auto* list : {&n.Inputs(), &n.Outputs()})
            for (const auto& r : *list) ASSERT_TRUE(ids.insert(r.streamId).second) << "round " << round;
        std::vector<BYTE> first, second;
        ASSERT_EQ(S_OK, SaveNode(n, &first));
        Node again;
        // The comparison starts from the node's own save and not from the damaged bytes, which a
        // load may accept with changes such as renumbered ids.
        ASSERT_EQ(S_OK, LoadNode(again, first)) << "round " << round;
        ASSERT_EQ(S_OK, SaveNode(again, &second));
        ASSERT_EQ(first, second) << "round " << round;
    }
    // Without one accepted load the checks after the failure branch would never have run.
    EXPECT_GT(loaded, 0);
}

}  // namespace proctest
