/*
 * Exercises the DirectShow graph layer from a bare builder up to a connected capsule. The first
 * test adds three sources by hand and follows their names, lookup, enumeration and removal; the
 * second builds float media types and feeds them back to the checker. The last two go through
 * dxrig::Rig, where Install has to succeed first because the pin, allocator and plug-in checks
 * read the graph it sets up. Out variables are often preloaded with a wrong value, so a call that
 * writes nothing would be noticed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/dxframework/graph/DxBufRenderer.h"
#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/dxframework/graph/DxGraphBuilder.h"
#include "audio/dxframework/graph/DxNullSource.h"
#include "platform/mm/WaveFormat.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

namespace {

// The cast has no runtime check, so pass only filters derived from CBaseFilter.
std::u16string NameOf(IBaseFilter* filter) { return static_cast<CBaseFilter*>(filter)->Name(); }

TEST(DxGraphBuilder, NamesFiltersUniquelyAndRefusesWhatItDoesNotDo) {
    IFilterGraph* graph = nullptr;
    ASSERT_EQ(CDxGraphBuilder::Create(&graph), S_OK);
    HRESULT hr = S_OK;
    auto* a = new CDxNullSource(nullptr, &hr);
    auto* b = new CDxNullSource(nullptr, &hr);
    auto* c = new CDxNullSource(nullptr, &hr);
    // These references belong to the test. They keep the filters alive after the graph drops its
    // own, which the NameOf(b) call after RemoveFilter depends on.
    for (auto* f : {a, b, c}) f->AddRef();
    ASSERT_EQ(graph->AddFilter(a, u"Xform"), S_OK);
    ASSERT_EQ(graph->AddFilter(b, u"Xform"), S_OK);
    ASSERT_EQ(graph->AddFilter(c, nullptr), S_OK);
    EXPECT_EQ(NameOf(a), u"Xform");
    // rfind with position 0 can match only at the start, so this is a prefix test; the counter's
    // actual value is left open.
    EXPECT_EQ(NameOf(b).rfind(u"Xform.", 0), 0u) << "the counter's value is appended";
    EXPECT_EQ(NameOf(c), u"Filter");
    IBaseFilter* found = nullptr;
    EXPECT_EQ(graph->FindFilterByName(u"Filter", &found), S_OK);
    EXPECT_EQ(found, c);
    found->Release();
    EXPECT_EQ(graph->FindFilterByName(u"None", &found), E_FAIL);
    // found still held the pointer to c, so null here proves that a failed lookup overwrites it.
    EXPECT_EQ(found, nullptr);

    IEnumFilters* e = nullptr;
    ASSERT_EQ(graph->EnumFilters(&e), S_OK);
    IBaseFilter* got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Skip(1), S_OK);
    // Three filters less the one skipped leaves two: asking for three delivers two and reports the
    // shortfall as S_FALSE.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
    EXPECT_EQ(e->Skip(5), S_OK) << "clamped at the end";
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
    // Slot 0 held a filter from the previous call, so Next must clear the slots it cannot fill.
    EXPECT_EQ(got[0], nullptr);
    e->Release();

    // No renderer (every filter here has an output pin only): nothing to move.
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    EXPECT_EQ(control->Run(), E_FAIL);
    LONG state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(control->StopWhenReady(), E_NOTIMPL);
    control->Release();

    EXPECT_EQ(graph->RemoveFilter(b), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b), E_FAIL);
    EXPECT_EQ(NameOf(b), u"");
    graph->Release();
    for (auto* f : {a, b, c}) f->Release();
}

TEST(DxFilterGraph, FloatMediaTypesByChannelCount) {
    CDxFilterGraph graph;
    struct Case {
        DWORD channels, bits;
        WORD tag;
        ULONG size;
    } cases[] = {{1, 32, WAVE_FORMAT_IEEE_FLOAT, sizeof(WAVEFORMATEX)},
                 {2, 64, WAVE_FORMAT_IEEE_FLOAT, sizeof(WAVEFORMATEX)},
                 {6, 32, WAVE_FORMAT_EXTENSIBLE, sizeof(WAVEFORMATEXTENSIBLE)}};
    for (const Case& c : cases) {
        AM_MEDIA_TYPE type{};
        // The 0x3F mask goes in for all three cases, but only the six-channel format has a field
        // to carry it.
        ASSERT_EQ(graph.BuildFloatMediaType(&type, c.bits, c.channels, 0x3F), S_OK);
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        EXPECT_EQ(type.cbFormat, c.size);
        EXPECT_EQ(wf->wFormatTag, c.tag);
        EXPECT_EQ(wf->nChannels, c.channels);
        EXPECT_EQ(wf->nSamplesPerSec, 44100u);
        EXPECT_EQ(wf->nBlockAlign, c.bits / 8 * c.channels);
        // For the stereo 64-bit case: 64 / 8 * 2 = 16 bytes a frame, times 44100 gives 705600
        // bytes a second.
        EXPECT_EQ(wf->nAvgBytesPerSec, c.bits / 8 * c.channels * 44100);
        EXPECT_EQ(type.lSampleSize, c.bits / 8 * c.channels);
        EXPECT_EQ(CDxFilterGraph::CheckAudioMediaType(&type), S_OK);
        if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
            const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat);
            // cbSize counts the bytes after the WAVEFORMATEX part: 40 - 18 = 22.
            EXPECT_EQ(wf->cbSize, 22);
            EXPECT_EQ(x->dwChannelMask, 0x3Fu);
            EXPECT_EQ(x->Samples.wValidBitsPerSample, c.bits);
            EXPECT_TRUE(x->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        }
        // The type was accepted just above, so this one flag is what turns the answer into
        // E_INVALIDARG.
        type.bTemporalCompression = TRUE;
        EXPECT_EQ(CDxFilterGraph::CheckAudioMediaType(&type), E_INVALIDARG);
        FreeMediaType(type);
    }
}

TEST(DxFilterGraph, SourcePinsOfferBothWidthsAndAskTheAllocatorForTwoBuffers) {
    dxrig::Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    CDxNullSourcePin* pin = rig.capsule.Graph()->NullSource()->GetSourcePin(0);
    AM_MEDIA_TYPE type{};
    // Index 1 is the 64-bit type and the last valid one; a higher index ends the list, while a
    // negative one is an argument error.
    ASSERT_EQ(pin->GetMediaType(1, &type), S_OK);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wBitsPerSample, 64);
    FreeMediaType(type);
    EXPECT_EQ(pin->GetMediaType(2, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &type), E_INVALIDARG);
    // Two channels, 441 frames, the wider of the engine's width and the connection's.
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(rig.allocator->GetProperties(&actual), S_OK);
    // 2 channels * 4 bytes * 441 frames = 3528 bytes is a lower bound, since a wider connection
    // needs more.
    EXPECT_GE(actual.cbBuffer, 2 * 4 * 441);
    IMemAllocator* allocator = nullptr;
    EXPECT_EQ(rig.capsule.GetAllocator(&allocator), S_OK);
    EXPECT_EQ(allocator, rig.Allocator());
    allocator->Release();
}

TEST(DxFilterGraph, InstallingTheSamePlugInTwiceDoesNothingAndNullRemovesIt) {
    dxrig::Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    ASSERT_EQ(rig.capsule.SetPlugIn(rig.plugIn), S_OK);
    EXPECT_TRUE(rig.capsule.IsConnected()) << "the same filter again changes nothing";
    ASSERT_EQ(rig.capsule.SetPlugIn(nullptr), S_OK);
    EXPECT_FALSE(rig.capsule.IsConnected());
    DWORD count = 5;
    EXPECT_EQ(rig.capsule.GetInputStreamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    IBaseFilter* none = nullptr;
    // The out pointer is valid here; E_POINTER reports that no plug-in is set.
    EXPECT_EQ(rig.capsule.GetPlugIn(&none), E_POINTER);
    EXPECT_EQ(rig.capsule.Graph()->NullSource()->GetPinCount(), 1) << "the source keeps its pins";
}

}  // namespace
