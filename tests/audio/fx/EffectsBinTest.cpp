// The effects bin with an empty chain: a buffer passes through unchanged and is not held past its
// output request, the bin is as wide as its input, its saved form loads back, and a saved chain
// whose plug-in chunk is no plug-in's is refused, not half taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/com/Stream.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace {

// Release returns the count left after it, so a matched AddRef and Release reads the current count
// without changing it. The tests compare such readings with one another, never with a fixed
// number.
ULONG RefsOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The stream comes back rewound to its start, since Save leaves the position at the end and a Load
// from there would find nothing. The caller owns the one reference and must release it; the TRUE
// given at creation frees the memory along with the stream.
IStream* Saved(IPersistStreamInit* persist) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// A saved bin as another build would write it: version 0 with a chain of one plug-in.
class ChainWithAPlugIn final : public COVKPersistObject {
public:
    // Takes the tag registered under the effects bin's own persist id, so that a bin loading the
    // stream gets as far as the chain's contents instead of stopping at a foreign object.
    ChainWithAPlugIn() : COVKPersistObject(PERSIST_CEffectsBin_CEffectsBinPersist.Tag()) {}
    BOOL IsInlineOnly() override { return FALSE; }
    // Version 0 writes a child, then 1, 0, 1, then a second child: the plug-in count of 1 promises
    // a plug-in, but the record after it is only a bin's node state. The first failure ends the
    // sequence and is returned.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        DWORD zero = 0, one = 1;
        switch (PersistTagVersion(tag)) {
        case 0: {
            HRESULT hr = ar->SerializeChild(node.GetPersistObject());
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&one);   // bypassed
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&zero);  // reserved
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&one);   // one plug-in
            if (SUCCEEDED(hr)) hr = ar->SerializeChild(node.GetPersistObject());
            return hr;
        }
        case 1: {
            HRESULT hr = ar->SerializeDWord(&zero);
            return SUCCEEDED(hr) ? ar->SerializeDWord(&zero) : hr;
        }
        case 2: return ar->SerializeDWord(&zero);
        default: return E_INVALIDARG;
        }
    }
    CEffectsBin bin{nullptr};
    struct {
        CEffectsBin* owner;
        IPersistStreamInit* GetPersistObject() { return dynamic_cast<CAudioProcessor*>(owner->Processor())->GetPersistObject(); }
    } node{&bin};  // its node state stands in for the plug-in's saved node too
};

TEST(EffectsBin, AnEmptyChainPassesEachBufferThroughUnchangedAndHoldsNothingAfterward) {
    CEffectsBin bin(nullptr);
    IAudioProcessor* node = bin.Processor();
    ASSERT_EQ(node->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(node->AddOutputStream(nullptr), S_OK);
    EXPECT_EQ(bin.GetPlugInCount(), 0);
    ASSERT_NE(bin.GetFxChain(), nullptr);
    EXPECT_EQ(bin.GetFxChain()->GetCount(), 0);
    FxEntryInfo info{};
    EXPECT_FALSE(bin.GetFxChain()->GetEntryInfo(0, &info));

    mixtest::Engine engine(4, 4096 * 8);
    IMediaSample* in = nullptr;
    ASSERT_EQ(engine.AllocMediaSample(&in, 1, "test"), S_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(in->GetPointer(&data), S_OK);
    std::vector<float> frames(512);
    // A ramp from -0.5 at frame 0 through 0 at 256 to about 0.498 at 511. No two values are equal,
    // so a shifted, scaled or cleared buffer fails the byte comparison.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(i) / 512.0f - 0.5f;
    std::memcpy(data, frames.data(), frames.size() * sizeof(float));
    ASSERT_EQ(in->SetActualDataLength(LONG(frames.size() * sizeof(float))), S_OK);
    // The baseline for the later counts, read while the test holds its own reference.
    const ULONG before = RefsOf(in);

    IMediaSample* out = nullptr;
    // S_FALSE is a success code, so the exact value is compared; a SUCCEEDED check could not tell
    // an empty bin from a delivered buffer.
    EXPECT_EQ(node->ProcessOutput(0, &out), S_FALSE);  // nothing came in yet
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(node->ProcessInput(0, in), S_OK);
    ASSERT_EQ(node->ProcessOutput(0, &out), S_OK);
    // The very same sample object comes out, not a copy with equal contents.
    ASSERT_EQ(out, in);
    BYTE* got = nullptr;
    ASSERT_EQ(out->GetPointer(&got), S_OK);
    EXPECT_EQ(out->GetActualDataLength(), LONG(frames.size() * sizeof(float)));
    EXPECT_EQ(std::memcmp(got, frames.data(), frames.size() * sizeof(float)), 0);
    // Gives back the reference that came with the output. Only then can the count equal the
    // baseline, and only if the bin kept none of its own.
    out->Release();
    EXPECT_EQ(RefsOf(in), before);
    EXPECT_EQ(node->ProcessOutput(0, &out), S_FALSE);  // handed out once

    // A buffer left waiting is let go by a stop of the bus, a pause and the bin's end.
    for (int way = 0; way < 3; ++way) {
        CEffectsBin other(nullptr);
        ASSERT_EQ(other.Processor()->AddInputStream(nullptr), S_OK);
        ASSERT_EQ(other.Processor()->ProcessInput(0, in), S_OK);
        // The one extra reference is the bin's hold on the waiting input.
        EXPECT_EQ(RefsOf(in), before + 1) << way;
        HRESULT dropped = S_OK;
        if (way == 0) dropped = other.DropBufferedState();
        if (way == 1) dropped = other.Processor()->Pause();
        if (way == 2) dropped = other.Processor()->Stop();
        EXPECT_EQ(dropped, S_OK) << way;
        // Read while the bin still exists, so the call above let the buffer go, not the
        // destructor.
        EXPECT_EQ(RefsOf(in), before) << way;
    }
    EXPECT_EQ(node->ProcessInput(0, nullptr), E_POINTER);
    in->Release();
}

TEST(EffectsBin, ThePassThroughBinIsAsWideAsItsInput) {
    CEffectsBin bin(nullptr);
    IAudioProcessor* node = bin.Processor();
    ASSERT_EQ(node->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(node->AddOutputStream(nullptr), S_OK);
    // Both widths go through the same bin, so the second pass shows the output following a change
    // from 1 to 2 and not just a first setting.
    for (DWORD width : {DWORD(1), DWORD(2)}) {
        ASSERT_EQ(node->SetInputStreamChannels(0, width), S_OK);
        DWORD got = 0;
        ASSERT_EQ(node->GetOutputStreamChannels(0, &got), S_OK);
        EXPECT_EQ(got, width);
    }
    DWORD got = 0;
    // One output stream was added, so index 0 is the only valid one.
    EXPECT_EQ(node->GetOutputStreamChannels(1, &got), E_INVALIDARG);
}

TEST(EffectsBin, ItsSavedFormLoadsBackAndADamagedChainIsRefusedUntouched) {
    CEffectsBin saved(nullptr);
    ASSERT_EQ(saved.Processor()->SetName(u"Bin"), S_OK);
    // Bypass is off in a new bin, so finding it on after the load proves that it came from the
    // stream.
    saved.SetChainBypass(TRUE);
    IStream* stream = Saved(saved.GetPersistObject());
    CEffectsBin loaded(nullptr);
    ASSERT_EQ(loaded.GetPersistObject()->Load(stream), S_OK);
    stream->Release();
    EXPECT_TRUE(loaded.GetChainBypass());
    CString name;
    ASSERT_EQ(loaded.Processor()->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name.GetString()), u"Bin");

    ChainWithAPlugIn other;
    stream = Saved(other.GetPersistStreamInitFace());
    CEffectsBin refusing(nullptr);
    EXPECT_TRUE(FAILED(refusing.GetPersistObject()->Load(stream)));
    stream->Release();
    // The refused stream carries a bypass flag of 1 ahead of the bad plug-in record. Still being
    // off shows that values read before the failure were not applied.
    EXPECT_FALSE(refusing.GetChainBypass());
    EXPECT_EQ(refusing.GetPlugInCount(), 0);
}

TEST(EffectsBin, AnEmptyClassIsNotInsertedAndTheFactoryMakesBins) {
    CEffectsBin bin(nullptr);
    EXPECT_EQ(bin.InsertPlugIn(0, GUID_NULL, 0), E_INVALIDARG);
    EXPECT_EQ(bin.GetPlugInCount(), 0);
    CEffectsBinFactory factory;
    IBusEffectsBin* made = nullptr;
    // Only the missing result pointer is refused; the next call passes null for the first argument
    // too and succeeds.
    EXPECT_EQ(factory.CreateEffectsBin(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(factory.CreateEffectsBin(nullptr, &made), S_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->Processor(), nullptr);
    // The factory hands over a plain owned object, which the caller deletes instead of releasing.
    delete made;
}

}  // namespace
