// The chain node: forwarding to the first and last child, the pass through the chain with its
// channel conversions, and the child count of its chunk.
#include <gtest/gtest.h>

#include "audio/graph/bus/Distributor.h"
#include "platform/com/Stream.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/NullAudioProcessor.h"

namespace disttest {

using bustest::PassNode;

// Builds chains from stages on the stack by assigning Children() directly, then drives the chain
// node and inspects the stages to see which calls arrived. Inputs added to the chain also appear
// on the first stage, while added outputs stay in the chain's own record. In the audio tests the
// engine is declared first so that its sample pool outlives stages that may still hold a sample.
// Those tests end by comparing the pool's free count with its size, which exposes a leaked
// reference.
class Chain final : public CDistributor {};

// A stage that answers S_FALSE and counts the calls that reached it.
class Dry final : public CAudioProcessor {
public:
    // Takes no reference on the sample, so whoever passed it in still has to release it.
    HRESULT ProcessInput(LONG, IMediaSample*) override {
        ++calls;
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        *out = nullptr;
        // S_FALSE with a null sample means nothing is ready, which is success to SUCCEEDED() but
        // not S_OK.
        return S_FALSE;
    }
    // Counts ProcessInput only; ProcessOutput leaves it alone.
    int calls = 0;
};

TEST(Distributor, WithoutChildrenAudioIsRefusedAndSettersOnlyChangeItsOwnRecord) {
    Chain d;
    IMediaSample* s = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, d.ProcessOutput(0, &s));
    EXPECT_EQ(E_ACCESSDENIED, d.ProcessInput(0, nullptr));
    EXPECT_EQ(E_ACCESSDENIED, d.AddInputStream(nullptr));
    ASSERT_EQ(S_OK, d.AddOutputStream(nullptr));
    // S_FALSE here still means the record changed: the getter below reads back 1, also with
    // S_FALSE, so a caller testing for S_OK would miss the value.
    EXPECT_EQ(S_FALSE, d.SetOutputStreamChannels(0, 1));
    DWORD c = 0;
    EXPECT_EQ(S_FALSE, d.GetOutputStreamChannels(0, &c));
    EXPECT_EQ(1u, c);
}

TEST(Distributor, ForwardsInputsToTheFirstChildAndOutputsToTheLast) {
    Chain d;
    PassNode first, last;
    first.AddOutputStream(nullptr);
    last.AddInputStream(nullptr);
    last.AddOutputStream(nullptr);
    // The first stage starts without inputs, so the count of 1 below can only come from the
    // chain's AddInputStream.
    d.Children() = {&first, &last};
    LONG id = -1;
    ASSERT_EQ(S_OK, d.AddInputStream(&id));
    DWORD n = 0;
    first.GetInputStreamCount(&n);
    EXPECT_EQ(1u, n);
    ASSERT_EQ(S_OK, d.SetInputStreamChannels(0, 1));
    DWORD c = 0;
    first.GetInputStreamChannels(0, &c);
    EXPECT_EQ(1u, c);
    ASSERT_EQ(S_OK, d.AddOutputStream(nullptr));
    ASSERT_EQ(S_OK, d.AddOutputStream(nullptr));  // a position the last child does not have
    // The chain accepts the change for its own second output, and the last stage's only output
    // must stay at 2 channels.
    EXPECT_EQ(S_OK, d.SetOutputStreamChannels(1, 1));
    last.GetOutputStreamChannels(0, &c);
    EXPECT_EQ(2u, c);
    ASSERT_EQ(S_OK, d.SetOutputStreamChannels(0, 1));
    last.GetOutputStreamChannels(0, &c);
    EXPECT_EQ(1u, c);
    // Removal takes the id that AddInputStream filled in.
    ASSERT_EQ(S_OK, d.RemoveInputStream(id));
    first.GetInputStreamCount(&n);
    EXPECT_EQ(0u, n);
}

TEST(Distributor, MonoFirstStageIsWidenedForAStereoSecondStage) {
    mixtest::Engine engine;
    Chain d;
    PassNode first, second;
    first.AddOutputStream(nullptr);
    // Only the output of the first stage is mono; the second stage's input keeps its stereo
    // default, so the conversion has to happen between the two.
    first.SetOutputStreamChannels(0, 1);
    second.AddInputStream(nullptr);
    second.AddOutputStream(nullptr);
    d.Children() = {&first, &second};
    d.AddInputStream(nullptr);
    d.AddOutputStream(nullptr);
    const float mono[4] = {0.25f, -0.5f, 0.75f, 1.0f};
    IMediaSample* s = mixtest::MakeFloatSample(engine, mono, 4, 1);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(S_OK, d.ProcessInput(0, s));
    // PassNode took its own reference in ProcessInput, so the test can drop its own before pulling
    // the output.
    s->Release();
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, d.ProcessOutput(0, &out));
    ASSERT_EQ(1, second.inputs);
    std::vector<float> v = mixtest::ReadFloatSample(out, 2);
    // Four mono frames become four stereo frames, 4 * 2 = 8 floats.
    ASSERT_EQ(8u, v.size());
    for (int i = 0; i < 4; ++i) {
        // Both channels get the mono value unscaled: -0.5 at i = 1 must appear at indices 2 and 3.
        EXPECT_FLOAT_EQ(mono[i], v[size_t(i) * 2]);
        EXPECT_FLOAT_EQ(mono[i], v[size_t(i) * 2 + 1]);
    }
    out->Release();
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

TEST(Distributor, AStageWithNothingReadyStopsTheWalk) {
    mixtest::Engine engine;
    Chain d;
    PassNode first, third;
    Dry second;
    // The casts give the braced list a single element type, which the range-for needs to deduce
    // it.
    for (CAudioProcessor* p : {static_cast<CAudioProcessor*>(&first), static_cast<CAudioProcessor*>(&second),
                               static_cast<CAudioProcessor*>(&third)}) {
        p->AddInputStream(nullptr);
        p->AddOutputStream(nullptr);
    }
    d.Children() = {&first, &second, &third};
    const float x[4] = {1, 1, 1, 1};
    IMediaSample* s = mixtest::MakeFloatSample(engine, x, 2, 2);
    // Feeds the first stage directly, so that ProcessOutput alone is responsible for moving the
    // sample along.
    first.ProcessInput(0, s);
    s->Release();
    // Starts as a non-null dummy so that the null check below proves ProcessOutput cleared it.
    IMediaSample* out = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(S_FALSE, d.ProcessOutput(0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, second.calls);
    EXPECT_EQ(0, third.inputs);
    // The second stage kept no reference, so the chain itself must release the sample it took from
    // the first when the walk stops.
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

// Returns an empty vector when Save fails, which callers must check for. The length is the stream
// position after Save, read before rewinding.
std::vector<BYTE> SaveTo(IPersistStreamInit* p) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(p->Save(stream, TRUE))) {
        ULARGE_INTEGER end = {};
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_CUR, &end);
        bytes.resize(size_t(end.QuadPart));
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    }
    stream->Release();
    return bytes;
}

HRESULT LoadFrom(IPersistStreamInit* p, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    LARGE_INTEGER zero = {};
    // Writing left the position at the end, so without this rewind Load would find nothing to
    // read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = p->Load(stream);
    stream->Release();
    return hr;
}

// Chunk: payload after the 0x2006 header; the count follows the node's own state.
TEST(Distributor, ChildCountCountsEveryChildAndLoadingReadsOnlyThoseThatExist) {
    Chain d;
    PassNode a, c;
    talvotest::NullAudioProcessor foreign;
    a.SetName(u"first");
    c.SetName(u"last");
    // The foreign stage sits in the middle on purpose: if saving and loading treated it
    // differently, the state of the last stage would be read from the wrong place.
    d.Children() = {&a, &foreign, &c};
    std::vector<BYTE> bytes = SaveTo(d.GetPersistObject());
    ASSERT_FALSE(bytes.empty());

    Chain e;
    PassNode a2, c2;
    talvotest::NullAudioProcessor foreign2;
    e.Children() = {&a2, &foreign2, &c2};
    ASSERT_EQ(S_OK, LoadFrom(e.GetPersistObject(), bytes));
    CString name;
    a2.GetName(&name);
    EXPECT_EQ(CString(u"first"), name);
    c2.GetName(&name);
    EXPECT_EQ(CString(u"last"), name);
    // Saving again must give identical bytes, which also covers what the two name checks do not
    // look at.
    EXPECT_EQ(bytes, SaveTo(e.GetPersistObject()));

    // Fewer children than stored: only those present are read, the rest is skipped.
    Chain f;
    PassNode a3;
    f.Children() = {&a3};
    ASSERT_EQ(S_OK, LoadFrom(f.GetPersistObject(), bytes));
    a3.GetName(&name);
    EXPECT_EQ(CString(u"first"), name);
}

TEST(Distributor, ModeFlagAndRunStateReachEveryChild) {
    Chain d;
    PassNode a, b;
    d.Children() = {&a, &b};
    EXPECT_EQ(S_OK, d.SetModeFlag(TRUE));
    ASSERT_EQ(S_OK, d.Run());
    DWORD state = 0;
    b.GetState(&state);
    // b is the second child, so Run went past the first; 2 is the state GetState reports after
    // Run.
    EXPECT_EQ(2u, state);
    d.GetState(&state);
    EXPECT_EQ(2u, state);
}

}  // namespace disttest
