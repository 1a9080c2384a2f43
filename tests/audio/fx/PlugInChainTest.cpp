// Effects bins holding real plug-ins: the plug-in node (creation and its fallbacks, parameters,
// state, floating-point masks), the chain's processing and latency, editing, and the saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/fx/DxPlugInInventory.h"
#include "audio/fx/LoadedPlugInIds.h"
#include "platform/win/FloatControl.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/BusBin.h"

namespace {

// {0BADC0DE-0000-4000-8000-000000000041}: registered nowhere.
constexpr CLSID kUnregistered = {0x0BADC0DE, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, 0x41}};

// Owns the node Create hands out through &h.node, so a fatal assertion that returns early still
// deletes it. Use it only as a local: a copy would delete the same node twice.
struct NodeHolder {
    CDxPlugIn* node = nullptr;
    ~NodeHolder() { delete node; }
};

TEST(DxPlugInNode, CreationAndItsFallbacks) {
    // The table below tells a registered class from an unregistered one, so nothing in it means
    // anything unless the registration worked.
    ASSERT_TRUE(binrig::RegisterGainServer());
    DxPlugInServices services;
    struct Case {
        const char* name;
        CLSID cls;
        DWORD flags;
        HRESULT result;
        bool plugIn, placeholder;
    } cases[] = {
        {"empty for loading", GUID_NULL, 0, S_OK, false, false},
        {"registered", kGainFilterClass, 0, S_OK, true, false},
        {"unregistered", kUnregistered, 0, REGDB_E_CLASSNOTREG, false, false},
        {"unregistered, placeholder", kUnregistered, kDxCreatePlaceholder, S_FALSE, true, true},
        {"do not keep", kGainFilterClass, kDxCreateDoNotKeep, E_ABORT, false, false},
        {"do not keep, placeholder", kGainFilterClass, kDxCreateDoNotKeep | kDxCreatePlaceholder, S_FALSE, true, true},
        {"not in the inventory", kGainFilterClass, kDxCreateInventoryOnly | kDxCreatePlaceholder, S_FALSE, true, true},
    };
    for (const Case& c : cases) {
        NodeHolder h;
        EXPECT_EQ(CDxPlugIn::Create(&h.node, c.cls, GUID_NULL, c.flags, services), c.result) << c.name;
        // Fatal, because the two checks below dereference the node. A failed creation such as
        // REGDB_E_CLASSNOTREG still hands out a node that the caller has to delete.
        ASSERT_NE(h.node, nullptr) << c.name << ": the node reaches the caller whatever happened";
        EXPECT_EQ(bool(h.node->HasPlugIn()), c.plugIn) << c.name;
        EXPECT_EQ(bool(h.node->IsPlaceholder()), c.placeholder) << c.name;
    }
    // A class the inventory lists is made under the inventory's rule, and takes its name.
    CDxPlugInInventory inventory;
    // The table ran with services as default-made, and there kDxCreateInventoryOnly turned this
    // same registered class into a placeholder. With the entry present the same flag gives the
    // real plug-in. The services hold only a pointer, so the inventory has to stay alive while
    // they are used.
    inventory.Add(kGainFilterClass, u"Half Gain");
    services.inventory = &inventory;
    NodeHolder listed;
    EXPECT_EQ(CDxPlugIn::Create(&listed.node, kGainFilterClass, GUID_NULL, kDxCreateInventoryOnly, services), S_OK);
    EXPECT_FALSE(listed.node->IsPlaceholder());
    CString name;
    listed.node->GetName(&name);
    EXPECT_EQ(std::u16string(name.GetString()), u"Half Gain");
    // The class could be created, so the E_POINTER comes from the null out pointer alone.
    EXPECT_EQ(CDxPlugIn::Create(nullptr, kGainFilterClass, GUID_NULL, 0, services), E_POINTER);
}

TEST(DxPlugInNode, FloatingPointExceptionsAreMaskedAroundThePlugIn) {
    ASSERT_TRUE(binrig::RegisterGainServer());
    // A mask of 0 changes nothing, so this call only reads the control word.
    const unsigned saved = _control87(0, 0);
    // In the control word a set bit masks an exception and a clear one lets it trap, so writing
    // zeros under _MCW_EM unmasks them all.
    _control87(0, _MCW_EM);  // every exception unmasked
    ASSERT_EQ(_control87(0, 0) & _MCW_EM, 0u);
    NodeHolder h;
    ASSERT_EQ(CDxPlugIn::Create(&h.node, kParamGainFilterClass, GUID_NULL, 0, DxPlugInServices{}), S_OK);
    // Creating the node is enough: the calling thread comes back with all exceptions masked, not
    // with the unmasked state it went in with.
    EXPECT_EQ(_control87(0, 0) & _MCW_EM, _MCW_EM);
    // The control word belongs to the thread, and later tests run on the same one. Only the
    // exception bits are put back, since only they were changed.
    _control87(saved, _MCW_EM);
}

TEST(DxPlugInNode, ParametersAreBoundedAndRefuseWhatIsNotANumber) {
    ASSERT_TRUE(binrig::RegisterGainServer());
    NodeHolder h;
    ASSERT_EQ(CDxPlugIn::Create(&h.node, kParamGainFilterClass, GUID_NULL, 0, DxPlugInServices{}), S_OK);
    CDxPlugIn& node = *h.node;
    DWORD count = 0;
    ASSERT_EQ(node.GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    DWORD length = 0;
    // A null buffer asks for the length only, which comes back through the same argument that
    // otherwise carries the buffer's size.
    ASSERT_EQ(node.GetParamName(0, nullptr, &length), S_OK);
    EXPECT_EQ(length, 5u);
    WCHAR name[3] = {};
    // Three places hold two characters and the terminator, so the name is cut to "Ga". A cut name
    // is still S_OK, not an error.
    length = 3;
    ASSERT_EQ(node.GetParamName(0, name, &length), S_OK);
    EXPECT_EQ(std::u16string(name), u"Ga");
    WCHAR text[64] = {};
    length = 64;
    ASSERT_EQ(node.GetParamText(0, 0.25f, text, &length), S_OK);
    // 0.25 is exact in binary and lies halfway between 0.2 and 0.3, so the expected text depends
    // on the tie going to the even digit.
    EXPECT_EQ(std::u16string(text), u"0.2");  // "%.1f" of 0.25, no unit
    // With a count of 1 only index 0 is valid. 1 is the first one past the end, and 0xFFFFFFFF
    // would slip through a check that adds one to the index, because the sum wraps to 0.
    for (DWORD bad : {DWORD(1), DWORD(7), DWORD(0xFFFFFFFF)}) {
        // The length is read as the buffer's size and written as a result, so it is set again
        // before the calls of each round.
        length = 64;
        EXPECT_EQ(node.GetParamText(bad, 0.5f, text, &length), E_INVALIDARG) << bad;
        EXPECT_EQ(node.GetParamName(bad, text, &length), E_INVALIDARG) << bad;
        float v = 0;
        EXPECT_EQ(node.GetParamValue(bad, &v), E_INVALIDARG) << bad;
    }
    ASSERT_EQ(node.SetParamValue(0, 0.75f), S_OK);
    float value = 0;
    ASSERT_EQ(node.GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.75f);
    // NaN compares false with both ends of a range, so a plain "below or above" check would let it
    // in. The value read back next must still be the 0.75 set before.
    EXPECT_EQ(node.SetParamValue(0, std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
    ASSERT_EQ(node.GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.75f);
    // A plug-in without parameter faces has none.
    NodeHolder plain;
    ASSERT_EQ(CDxPlugIn::Create(&plain.node, kGainFilterClass, GUID_NULL, 0, DxPlugInServices{}), S_OK);
    ASSERT_EQ(plain.node->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // E_FAIL, not the E_INVALIDARG a bad index gets above: here the plug-in has no parameters to
    // ask about, whatever the index.
    EXPECT_EQ(plain.node->GetParamText(0, 0.5f, text, &length), E_FAIL);
}

TEST(DxPlugInNode, ThePendingStateIsGivenOnceAndANodeWithoutAPlugInSaysSo) {
    ASSERT_TRUE(binrig::RegisterGainServer());
    NodeHolder h;
    ASSERT_EQ(CDxPlugIn::Create(&h.node, GUID_NULL, GUID_NULL, 0, DxPlugInServices{}), S_OK);
    // The state is eight bytes: the four letters as a tag, then the value as a raw 4-byte float,
    // copied in below.
    std::vector<BYTE> state = {'G', 'A', 'I', 'N', 0, 0, 0, 0};
    const float quarter = 0.25f;
    std::memcpy(state.data() + 4, &quarter, 4);
    h.node->SetPendingState(state);
    EXPECT_EQ(h.node->ApplyPendingState(), E_FAIL);  // no plug-in yet: the state is kept
    EXPECT_TRUE(h.node->HasPendingState());
    // The class comes with the loaded node; here it is set the way loading does.
    NodeHolder made;
    ASSERT_EQ(CDxPlugIn::Create(&made.node, kParamGainFilterClass, GUID_NULL, 0, DxPlugInServices{}), S_OK);
    made.node->SetPendingState(state);
    ASSERT_EQ(made.node->ApplyPendingState(), S_OK);
    EXPECT_FALSE(made.node->HasPendingState());
    float value = 0;
    ASSERT_EQ(made.node->GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.25f);
    // Moves the value away from 0.25, so that a second delivery of the same state would show as a
    // fall back to 0.25.
    ASSERT_EQ(made.node->SetParamValue(0, 1.0f), S_OK);
    ASSERT_EQ(made.node->ApplyPendingState(), S_OK);  // nothing left to give
    ASSERT_EQ(made.node->GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 1.0f);
    // A state the plug-in refuses is kept for the next save, and the plug-in keeps its value.
    const std::vector<BYTE> foreign = {'N', 'O', 'P', 'E', 1, 2, 3, 4, 5};
    made.node->SetPendingState(foreign);
    // S_FALSE tells a refused state from one that was taken or was not there (S_OK) and from a
    // node with no plug-in (E_FAIL).
    EXPECT_EQ(made.node->ApplyPendingState(), S_FALSE);
    EXPECT_TRUE(made.node->HasPendingState());
    ASSERT_EQ(made.node->GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 1.0f);
    const std::vector<BYTE> saved = binrig::Save(made.node->GetPersistObject());
    // Guards the next line, where stepping back by the foreign state's nine bytes must not pass
    // the start of the saved bytes.
    ASSERT_GE(saved.size(), foreign.size());
    // Only the tail is compared: the node writes data of its own first, and the state it could not
    // deliver comes last, byte for byte.
    EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), saved.end() - long(foreign.size())));
}

// A buffer of frames through the chain, for several chains: each stage's gain and mono mixing as
// worked by hand.
TEST(PlugInChain, BuffersGoThroughEveryPlugInAtItsOwnWidth) {
    struct Case {
        const char* name;
        WORD bits;
        std::vector<CLSID> chain;
        // In the mono case the plug-in gives the left input, 0.2, and the gain halves it to 0.1 on
        // both sides. An average of the channels, 0.4, would have come out as 0.2. In the 64-bit
        // case two halvings turn 0.2 into 0.05 and 0.6 into 0.15.
        double left, right;  // what input (0.2, 0.6) becomes
    } cases[] = {
        {"one gain", 32, {kGainFilterClass}, 0.1, 0.3},
        {"gain, gain 2", 32, {kGainFilterClass, kGainTwoFilterClass}, 0.2, 0.6},
        {"64-bit-only plug-in at 32", 32, {kGain64FilterClass}, 0.1, 0.3},
        {"64-bit-only plug-in at 64", 64, {kGain64FilterClass, kGainFilterClass}, 0.05, 0.15},
        {"mono output, back to stereo", 32, {kMonoOutFilterClass, kGainFilterClass}, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        // Passed to the services by address, so it is declared before the bin and outlives it.
        const CMixWidth width(c.bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        // An index of -1 appends, so the plug-ins run in the order the table lists them.
        for (const CLSID& cls : c.chain) ASSERT_EQ(rig.bin.InsertPlugIn(-1, cls, 0), S_OK) << c.name;
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        // Samples are interleaved: 512 frames of left and right make 1024 values, and frame n
        // starts at 2n.
        std::vector<double> in(512 * 2);
        for (size_t i = 0; i < in.size(); i += 2) {
            in[i] = 0.2;
            in[i + 1] = 0.6;
        }
        // Several buffers in a row, so that something left over from one would show in the next.
        for (int block = 0; block < 3; ++block) {
            std::vector<double> out;
            ASSERT_EQ(rig.Process(in, &out), S_OK) << c.name;
            ASSERT_EQ(out.size(), in.size()) << c.name;
            for (size_t i = 0; i < out.size(); i += 2) {
                // Not an exact comparison, because 0.2 and 0.6 have no exact form in 32-bit float.
                ASSERT_NEAR(out[i], c.left, 1e-6) << c.name << " frame " << i / 2;
                ASSERT_NEAR(out[i + 1], c.right, 1e-6) << c.name << " frame " << i / 2;
            }
        }
        // Starts at a wrong value, so a call that succeeds without writing the latency cannot pass
        // for 0.
        DWORD latency = 99;
        ASSERT_EQ(rig.bin.GetChainLatency(&latency), S_OK);
        EXPECT_EQ(latency, 0u) << c.name;
    }
}

// Moving a plug-in that changes the chain's width while another thread plays the bin: the nodes
// behind it are connected again only while no pass runs through them. Every buffer comes out
// whole, through the chain (both channels the left input, in any order of the three) or, while a
// move reconnects, through none (dry); the sanitizers see no pass meet a reconnection.
TEST(PlugInChain, MovesWhileAnotherThreadPlaysTheBinLoseNoBuffer) {
    binrig::Bin rig;
    // The half gain and the gain of 2 cancel out, so a buffer through the whole chain holds 0.2 on
    // both channels in whatever order the three stand. The second value of a buffer therefore
    // tells the cases apart: 0.6 is dry, 0.2 went through the chain.
    for (const CLSID& cls : {kMonoOutFilterClass, kGainFilterClass, kGainTwoFilterClass})
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, cls, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::vector<double> in(256 * 2);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = 0.2;
        in[i + 1] = 0.6;
    }
    std::atomic<bool> stop{false};
    // A pass adds to exactly one of dry, wrong and chained, and then to blocks, so blocks is the
    // sum of the other three once the thread has ended.
    std::atomic<int> blocks{0}, dry{0}, wrong{0}, chained{0};
    std::thread play([&] {
        std::vector<double> out;
        // Plays at least ten buffers, even if the moves are over before this thread gets going.
        while (!stop.load() || blocks.load() < 10) {
            if (rig.Process(in, &out) != S_OK || out.size() != in.size()) {
                wrong.fetch_add(1);
            } else if (std::fabs(out[1] - 0.6) < 1e-6) {
                dry.fetch_add(1);
            } else {
                bool whole = true;
                // Looks at every value, since a move that took effect in the middle of a buffer
                // would leave its start right and its end wrong. One bad value counts the buffer
                // once.
                for (size_t i = 0; i < out.size(); ++i)
                    if (std::fabs(out[i] - 0.2) > 1e-6) {
                        wrong.fetch_add(1);
                        whole = false;
                        break;
                    }
                if (whole) chained.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    // Moves come in bursts; after each the mover waits for one buffer through the chain, so the
    // chain is heard between moves however the two threads are scheduled.
    constexpr int kMoves = 300;
    // Failures are kept in flags and end the loop, instead of returning from the test: leaving
    // before join() would destroy a joinable std::thread, which calls std::terminate.
    bool moved = true, heard = true;
    for (int i = 0; i < kMoves && moved && heard; ++i) {
        // Even moves go from 0 to 2 and odd ones from 2 to 0, so the order keeps changing. The
        // null second argument keeps the plug-in in this bin.
        moved = rig.bin.MovePlugIn(i % 2 ? 2 : 0, nullptr, i % 2 ? 0 : 2);
        // The wait comes after every tenth move, at i = 9, 19 and so on up to 299, which makes 30
        // waits in 300 moves.
        if (i % 10 != 9) continue;
        const int seen = chained.load();
        // The limit turns a chain that is never heard again into a failed check instead of a test
        // that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (chained.load() == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        heard = chained.load() != seen;
        EXPECT_TRUE(heard) << "no buffer through the chain after move " << i;
    }
    stop = true;
    // Joined before the checks, so the counters are final, and before this thread calls
    // rig.Process itself: only one thread plays the bin at a time.
    play.join();
    EXPECT_TRUE(moved) << "a move failed";
    EXPECT_EQ(wrong.load(), 0) << "of " << blocks.load() << " buffers";
    // Guards against an empty success: if every buffer had come out dry, wrong would be 0 although
    // no plug-in had played.
    EXPECT_LT(dry.load(), blocks.load()) << "the chain played between the moves";
    std::vector<double> out;
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_NEAR(out[1], 0.2, 1e-6) << "the chain plays again after the moves";
}

// A plug-in that takes one channel only: a bus's bin connects it in mono behind a stereo node,
// the nodes after it taking its width; a track's bin keeps its width and refuses it, its chain
// playing on as it was.
TEST(PlugInChain, AMonoOnlyPlugInPlaysInMonoOnABusAndIsRefusedOnATrack) {
    // Gives 0 for a missing node or a failed call, so the checks below fail on the number instead
    // of crashing on a null node.
    auto in = [](CDxPlugIn* node) {
        DWORD w = 0;
        return node && SUCCEEDED(node->GetInputStreamChannels(0, &w)) ? w : 0;
    };
    bustest::BusBin bus;
    ASSERT_EQ(bus.bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(bus.bin->InsertPlugIn(-1, kMonoOnlyFilterClass, 0), S_OK);
    ASSERT_EQ(bus.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    EXPECT_EQ(in(bus.bin->GetPlugInNode(0)), 2u);
    EXPECT_EQ(in(bus.bin->GetPlugInNode(1)), 1u);
    // This class plays stereo elsewhere. It is at one channel here only because the node before it
    // now puts out one, so the bus chain runs 2, 1, 1.
    EXPECT_EQ(in(bus.bin->GetPlugInNode(2)), 1u);

    binrig::Bin track;
    ASSERT_EQ(track.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    EXPECT_TRUE(FAILED(track.bin.InsertPlugIn(-1, kMonoOnlyFilterClass, 0)));
    // The refused insert must not leave a node behind, since an empty entry would shift later
    // indices and be played.
    ASSERT_EQ(track.bin.GetCount(), 1);
    EXPECT_EQ(in(track.bin.GetPlugInNode(0)), 2u);
    ASSERT_EQ(track.bin.Processor()->Run(), S_OK);
    std::vector<double> out;
    ASSERT_EQ(track.Process({0.2, 0.6, 0.2, 0.6}, &out), S_OK);
    ASSERT_EQ(out.size(), 4u);
    // Checks the second frame: values 2 and 3 are its left and right, 0.2 and 0.6 halved.
    EXPECT_NEAR(out[2], 0.1, 1e-7);
    EXPECT_NEAR(out[3], 0.3, 1e-7);
}

// The chain keeps one buffer out per buffer in: a plug-in that holds frames back holds silence
// from its priming, so the output is the input 1000 frames later.
TEST(PlugInChain, AHeldBackPlugInDelaysTheChainByItsLatency) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    // Stands between a half gain and a gain of 2, which cancel, so the output can be compared with
    // the input itself, only later.
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kHoldBackFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    DWORD latency = 0;
    ASSERT_EQ(rig.bin.GetChainLatency(&latency), S_OK);
    EXPECT_EQ(latency, kHoldBackFrames);
    DWORD measured = 0;
    ASSERT_EQ(rig.bin.MeasurePluginLatency(rig.bin.GetPlugInNode(1), &measured), S_OK);
    EXPECT_EQ(measured, kHoldBackFrames);
    // measured still holds the other node's latency, so the 0 has to be written by this call.
    // Latency is asked per node here, and for the whole chain above.
    ASSERT_EQ(rig.bin.MeasurePluginLatency(rig.bin.GetPlugInNode(0), &measured), S_OK);
    EXPECT_EQ(measured, 0u);
    std::vector<double> stream;
    const std::vector<double> in = binrig::Ramp(441 * 2);
    // Six blocks of 441 frames are 2646 frames, so the delay spans more than two whole blocks and
    // over 1600 frames of sound follow it.
    for (int block = 0; block < 6; ++block) {
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        ASSERT_EQ(out.size(), in.size());
        stream.insert(stream.end(), out.begin(), out.end());
    }
    for (size_t f = 0; f < stream.size() / 2; ++f) {
        // The same block is fed each time, so the source frame wraps at 441: output frame 1500 is
        // input frame 500 of the stream, which is frame 59 of the block, at in[118]. The cast
        // rounds the input as 32-bit samples do. Halving and doubling change only the exponent, so
        // exact equality can be asked for.
        const double want = f < kHoldBackFrames ? 0.0 : float(in[((f - kHoldBackFrames) % 441) * 2]);
        ASSERT_EQ(stream[f * 2], want) << "frame " << f;
    }
}

TEST(PlugInChain, EditingKeepsIndicesAndBypassPassesThrough) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    // Index 0 inserts before the first plug-in and pushes the others one place back.
    ASSERT_EQ(rig.bin.InsertPlugIn(0, kPassThroughFilterClass, 0), S_OK);
    auto classes = [&] {
        std::vector<CLSID> got;
        for (LONG i = 0; i < rig.bin.GetCount(); ++i) got.push_back(rig.bin.GetPlugInNode(i)->ClassId());
        return got;
    };
    EXPECT_EQ(classes(), (std::vector<CLSID>{kPassThroughFilterClass, kGainFilterClass, kGainTwoFilterClass}));
    // The last one goes to the front and the two others keep their order behind it. Later steps
    // count on this: the gain of 2 is now at 0 and the half gain at 2.
    ASSERT_TRUE(rig.bin.MovePlugIn(2, nullptr, 0));
    EXPECT_EQ(classes(), (std::vector<CLSID>{kGainTwoFilterClass, kPassThroughFilterClass, kGainFilterClass}));
    EXPECT_FALSE(rig.bin.MovePlugIn(5, nullptr, 0));
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const std::vector<double> in(64, 0.25);
    std::vector<double> out;
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    ASSERT_EQ(rig.bin.SetPlugInBypass(0, TRUE), S_OK);  // the gain of 2
    EXPECT_TRUE(rig.bin.GetPlugInBypass(0));
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    // With the gain of 2 passed over, only the half gain acts: 0.25 becomes 0.125.
    EXPECT_DOUBLE_EQ(out[0], 0.125);
    rig.bin.SetChainBypass(TRUE);
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    // The plug-in at 0 is still bypassed, so a chain that was still running would give 0.125. The
    // 0.25 can only be the untouched input.
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    rig.bin.SetChainBypass(FALSE);
    EXPECT_EQ(rig.bin.SetPlugInBypass(9, TRUE), E_INVALIDARG);
    // An index outside the chain reads as bypassed, while setting it is refused. A caller cannot
    // take TRUE as proof that the entry exists.
    EXPECT_TRUE(rig.bin.GetPlugInBypass(9));

    // Into another bin: it leaves this one and works there.
    binrig::Bin other;
    ASSERT_TRUE(rig.bin.MovePlugIn(2, &other.bin, 0));
    EXPECT_EQ(rig.bin.GetCount(), 2);
    ASSERT_EQ(other.bin.GetCount(), 1);
    EXPECT_EQ(other.bin.GetPlugInNode(0)->ClassId(), kGainFilterClass);
    // The other bin has a processor of its own, which has to be started; the one the plug-in came
    // from running is not enough.
    ASSERT_EQ(other.bin.Processor()->Run(), S_OK);
    ASSERT_EQ(other.Process(in, &out), S_OK);
    EXPECT_DOUBLE_EQ(out[0], 0.125);

    EXPECT_TRUE(rig.bin.RemovePlugIn(0));
    EXPECT_FALSE(rig.bin.RemovePlugIn(3));
    EXPECT_EQ(rig.bin.GetCount(), 1);
    FxEntryInfo info{};
    ASSERT_TRUE(rig.bin.GetFxChain()->GetEntryInfo(0, &info));
    EXPECT_EQ(info.classId, kPassThroughFilterClass);
    IUnknown* plugIn = nullptr;
    ASSERT_TRUE(rig.bin.GetFxChain()->GetPlugIn(0, &plugIn));
    // The pointer comes with a reference that belongs to the caller.
    plugIn->Release();
    ASSERT_EQ(rig.bin.RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(rig.bin.GetCount(), 0);
}

// A plug-in taken out of a playing chain leaves a stand-in that keeps the latency; a stop drops it.
TEST(PlugInChain, ALatentPlugInTakenOutWhilePlayingLeavesItsDelayUntilTheStop) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kHoldBackFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::vector<double> stream, out;
    const std::vector<double> in = binrig::Ramp(441 * 2);
    for (int block = 0; block < 8; ++block) {
        // By now the plug-in has taken in 3 x 441 = 1323 frames and still holds the last 1000.
        // Those have to come out too: the loop below allows neither a gap nor a jump at output
        // frame 1323.
        if (block == 3) {
            ASSERT_TRUE(rig.bin.RemovePlugIn(0));
        }
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    for (size_t f = 0; f < stream.size() / 2; ++f) {
        const double want = f < kHoldBackFrames ? 0.0 : float(in[((f - kHoldBackFrames) % 441) * 2]);
        ASSERT_EQ(stream[f * 2], want) << "frame " << f;
    }
    EXPECT_EQ(rig.bin.GetCount(), 1);
    EXPECT_EQ(rig.bin.GetPlugInNode(0), nullptr);
    EXPECT_EQ(rig.bin.GetPlugInCount(), 0);
    ASSERT_EQ(rig.bin.Processor()->Stop(), S_OK);
    EXPECT_EQ(rig.bin.GetCount(), 0);
}

// ---- The saved form

struct Reporter final : IFxLoadReporter {
    // Declines a plug-in whose label contains "Decline" and accepts the rest, so a test steers the
    // answer through the name it saves.
    BOOL ConfirmPlugInLoad(const std::u16string& label) override {
        asked.push_back(label);
        return label.find(u"Decline") == std::u16string::npos;
    }
    void ReportPlugInProblem(LONG, LONG, UINT messageId, const std::u16string& name, const std::u16string&,
                             REFCLSID classId) override {
        // The three lists grow together, so the same index in each belongs to the same report.
        messages.push_back(messageId);
        names.push_back(name);
        classes.push_back(classId);
    }
    std::vector<std::u16string> asked, names;
    std::vector<UINT> messages;
    std::vector<CLSID> classes;
};

// Replaces every copy of one class id in saved bytes.
std::vector<BYTE> WithClass(std::vector<BYTE> bytes, REFCLSID from, REFCLSID to) {
    // Goes byte by byte, since an id may start at any offset in the saved form. Adding to i,
    // instead of subtracting from size(), keeps input shorter than one id from wrapping around.
    // The new id is as long as the old one, so the sizes and offsets around it stay right.
    for (size_t i = 0; i + sizeof(CLSID) <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &from, sizeof(CLSID)) == 0) std::memcpy(bytes.data() + i, &to, sizeof(CLSID));
    return bytes;
}

std::vector<BYTE> SavedChain() {
    binrig::Bin rig;
    rig.bin.Processor()->SetName(u"Track 1");
    // These are EXPECT checks because a fatal assertion can only return from a void function. A
    // failure here still fails the calling test.
    EXPECT_EQ(rig.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    EXPECT_EQ(rig.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
    EXPECT_EQ(rig.bin.InsertPlugIn(-1, kHoldBackFilterClass, 0), S_OK);
    EXPECT_EQ(rig.bin.GetPlugInNode(1)->SetParamValue(0, 0.25f), S_OK);
    EXPECT_EQ(rig.bin.SetPlugInBypass(2, TRUE), S_OK);
    // The bin dies on return and gives up its instance ids, so the caller's first load can take
    // the same ids back. The tests that compare saved bytes rely on that.
    return binrig::Save(rig.bin.GetPersistObject());
}

TEST(PlugInChainPersist, SaveLoadSaveGivesTheSameBytesAndThePlugInsTheirState) {
    const std::vector<BYTE> first = SavedChain();
    ASSERT_FALSE(first.empty());
    binrig::Bin loaded;
    ASSERT_EQ(binrig::Load(loaded.bin.GetPersistObject(), first), S_OK);
    ASSERT_EQ(loaded.bin.GetCount(), 3);
    EXPECT_EQ(loaded.bin.GetPlugInNode(0)->ClassId(), kGainFilterClass);
    EXPECT_EQ(loaded.bin.GetPlugInNode(1)->ClassId(), kParamGainFilterClass);
    EXPECT_EQ(loaded.bin.GetPlugInNode(2)->ClassId(), kHoldBackFilterClass);
    EXPECT_TRUE(loaded.bin.GetPlugInBypass(2));
    EXPECT_FALSE(loaded.bin.GetPlugInBypass(0));
    float value = 0;
    ASSERT_EQ(loaded.bin.GetPlugInNode(1)->GetParamValue(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.25f);
    const std::vector<BYTE> second = binrig::Save(loaded.bin.GetPersistObject());
    EXPECT_EQ(second, first);
    // Loaded again, the same instance ids are taken: the second load gets fresh ones.
    CEffectsBin::ClearInstanceIdSet();
    binrig::Bin a, b;
    ASSERT_EQ(binrig::Load(a.bin.GetPersistObject(), first), S_OK);
    ASSERT_EQ(binrig::Load(b.bin.GetPersistObject(), first), S_OK);
    for (LONG i = 0; i < 3; ++i)
        EXPECT_NE(a.bin.GetPlugInNode(i)->InstanceId(), b.bin.GetPlugInNode(i)->InstanceId()) << i;
}

// Instance ids are unique among the loaded plug-ins alive: a chain loaded beside its twin gets
// fresh ids, one loaded again after its twin went gets its own back (and saves the same bytes);
// an id stays taken while its node lives on in another bin.
TEST(PlugInChainPersist, AChainLoadedAgainAfterItsTwinWentKeepsItsIds) {
    auto ids = [](binrig::Bin& b) {
        std::vector<GUID> out;
        for (LONG i = 0; i < b.bin.GetCount(); ++i) out.push_back(b.bin.GetPlugInNode(i)->InstanceId());
        return out;
    };
    std::vector<BYTE> saved;
    std::vector<GUID> own;
    {
        binrig::Bin rig;
        for (const CLSID& c : {kGainFilterClass, kParamGainFilterClass, kGainTwoFilterClass})
            ASSERT_EQ(rig.bin.InsertPlugIn(-1, c, 0), S_OK);
        // The ids are noted before the block ends. Once the bin is gone they are free for the
        // first load below.
        own = ids(rig);
        saved = binrig::Save(rig.bin.GetPersistObject());
    }
    ASSERT_EQ(own.size(), 3u);
    {
        binrig::Bin first, twin;
        ASSERT_EQ(binrig::Load(first.bin.GetPersistObject(), saved), S_OK);
        EXPECT_EQ(ids(first), own);
        ASSERT_EQ(binrig::Load(twin.bin.GetPersistObject(), saved), S_OK);
        const std::vector<GUID> fresh = ids(twin);
        ASSERT_EQ(fresh.size(), 3u);
        // Compares every pair, not just equal positions: a fresh id must not match any id the
        // first chain holds.
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j) EXPECT_NE(fresh[i], own[j]) << i << " " << j;
        // A render's copy keeps the ids the live chain holds; gone, it leaves them the live
        // chain's, so the next load beside it is given fresh ones again.
        {
            // Has to exist before the load and covers only this block. While it lives, a load
            // keeps the saved ids although the first chain has them.
            CKeepLoadedPlugInIds keep;
            binrig::Bin copy;
            ASSERT_EQ(binrig::Load(copy.bin.GetPersistObject(), saved), S_OK);
            EXPECT_EQ(ids(copy), own);
            EXPECT_EQ(binrig::Save(copy.bin.GetPersistObject()), saved);
        }
        // Loaded after the copy has gone but while the first chain lives. Had the copy released
        // the ids on its way out, this load would have got them.
        binrig::Bin after;
        ASSERT_EQ(binrig::Load(after.bin.GetPersistObject(), saved), S_OK);
        for (size_t i = 0; i < 3; ++i) EXPECT_NE(ids(after)[i], own[i]) << i;
    }
    // Declared outside the block, so the plug-in moved into it outlives the bin it was loaded in.
    binrig::Bin other;
    {
        binrig::Bin again;
        ASSERT_EQ(binrig::Load(again.bin.GetPersistObject(), saved), S_OK);
        EXPECT_EQ(ids(again), own) << "both earlier loads are gone";
        EXPECT_EQ(binrig::Save(again.bin.GetPersistObject()), saved);
        // Only this node moves. The two left behind die with their bin and free their ids, so the
        // last load gets back the second and third but not the first.
        ASSERT_TRUE(again.bin.MovePlugIn(0, &other.bin, 0));
        ASSERT_EQ(other.bin.GetPlugInNode(0)->InstanceId(), own[0]);
    }
    binrig::Bin last;
    ASSERT_EQ(binrig::Load(last.bin.GetPersistObject(), saved), S_OK);
    const std::vector<GUID> now = ids(last);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_NE(now[0], own[0]) << "the moved plug-in still holds its id";
    EXPECT_EQ(now[1], own[1]);
    EXPECT_EQ(now[2], own[2]);
}

TEST(PlugInChainPersist, AnUnregisteredPlugInLoadsAsAPlaceholderAndSavesUnchanged) {
    const std::vector<BYTE> saved = WithClass(SavedChain(), kParamGainFilterClass, kUnregistered);
    Reporter reporter;
    FxHostServices services = binrig::Bin::Services();
    // A raw pointer to a local, so the reporter is declared before the bin and outlives it.
    services.reporter = &reporter;
    binrig::Bin loaded(services);
    // A load keeps the saved ids only if none of them is taken. Without them the comparison of
    // saved bytes below could not hold.
    CEffectsBin::ClearInstanceIdSet();
    ASSERT_EQ(binrig::Load(loaded.bin.GetPersistObject(), saved), S_OK);
    ASSERT_EQ(loaded.bin.GetCount(), 3);
    CDxPlugIn* missing = loaded.bin.GetPlugInNode(1);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsPlaceholder());
    EXPECT_EQ(missing->ClassId(), kUnregistered);
    ASSERT_EQ(reporter.messages, std::vector<UINT>{kTrackBinMissingPlugIn});
    EXPECT_EQ(reporter.classes[0], kUnregistered);
    // The host is asked about all three, the missing one included, but only that one is reported
    // as a problem.
    EXPECT_EQ(reporter.asked.size(), 3u);
    // Byte equality means that the placeholder also carries the class id and the state of the
    // plug-in it stands for.
    EXPECT_EQ(binrig::Save(loaded.bin.GetPersistObject()), saved);
    // The placeholder passes its input on.
    ASSERT_EQ(loaded.bin.Processor()->Run(), S_OK);
    // SavedChain() stored the held-back plug-in bypassed; it is switched on so that it takes part.
    loaded.bin.SetPlugInBypass(2, FALSE);
    std::vector<double> out;
    const std::vector<double> in(2048 * 2, 0.5);
    ASSERT_EQ(loaded.Process(in, &out), S_OK);
    // Frame 2000 of the 2048 lies past the 1000 frames of silence from the held-back plug-in, so
    // it is sound: 0.5 halved by the gain and passed on unchanged.
    EXPECT_DOUBLE_EQ(out[2 * 2000], 0.25);  // the gain, then the placeholder, then the held-back frames
}

TEST(PlugInChainPersist, ADeclinedPlugInIsLeftOutAndTheRestLoads) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    // The name travels in the saved form and turns up in the label the reporter is asked about on
    // loading.
    rig.bin.GetPlugInNode(0)->SetName(u"Decline me");
    const std::vector<BYTE> saved = binrig::Save(rig.bin.GetPersistObject());
    Reporter reporter;
    FxHostServices services = binrig::Bin::Services();
    services.reporter = &reporter;
    binrig::Bin loaded(services);
    ASSERT_EQ(binrig::Load(loaded.bin.GetPersistObject(), saved), S_OK);
    ASSERT_EQ(loaded.bin.GetCount(), 1);
    EXPECT_EQ(loaded.bin.GetPlugInNode(0)->ClassId(), kGainTwoFilterClass);
    // A plug-in that was turned down is not a problem, so nothing is reported.
    EXPECT_TRUE(reporter.messages.empty());
}

// Every cut of a saved chain, and counts and sizes no file could hold, are refused whole: the bin
// keeps the chain it had.
TEST(PlugInChainPersist, DamagedChainsAreRefusedWhole) {
    const std::vector<BYTE> saved = SavedChain();
    binrig::Bin target;
    ASSERT_EQ(target.bin.InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    const std::vector<BYTE> before = binrig::Save(target.bin.GetPersistObject());
    // The step is 1 up to a cut of 64 and then grows, to 11 at 640 for example: the dense header
    // is tried at each length, while a longer file does not make the test slow. The full length is
    // never reached, as it would load.
    for (size_t cut = 0; cut < saved.size(); cut += 1 + cut / 64) {
        const std::vector<BYTE> part(saved.begin(), saved.begin() + long(cut));
        EXPECT_TRUE(FAILED(binrig::Load(target.bin.GetPersistObject(), part))) << "cut at " << cut;
        ASSERT_EQ(target.bin.GetCount(), 1) << "cut at " << cut;
    }
    // The plug-in count follows the reserved word; the first state size follows the first name.
    auto patched = [&](const std::vector<BYTE>& bytes, size_t at, DWORD value) {
        // Works on a copy, so each case has exactly one damaged word.
        std::vector<BYTE> copy = bytes;
        std::memcpy(copy.data() + at, &value, 4);
        return copy;
    };
    size_t countAt = 0, stateAt = 0;
    const DWORD three = 3;
    for (size_t i = 0; i + 12 <= saved.size(); ++i) {
        DWORD words[3];
        std::memcpy(words, saved.data() + i, 12);
        // Finds the count by its surroundings: two zero words, then a 3. The offset of the 3
        // itself is kept, so a match at i = 40 gives 48. The first match wins, and 0 means not
        // found, which the assertion below checks.
        if (!countAt && words[0] == 0 && words[1] == 0 && words[2] == three && i > 16) countAt = i + 8;
    }
    ASSERT_NE(countAt, 0u);
    const DWORD stateSize = 8;  // the parameter gain's state
    // Searches only behind the count for a size word of 8 followed directly by the state's tag.
    // The offset kept is that of the size, not of the state.
    for (size_t i = countAt; i + 12 <= saved.size(); ++i)
        if (std::memcmp(saved.data() + i, &stateSize, 4) == 0 && std::memcmp(saved.data() + i + 4, "GAIN", 4) == 0) stateAt = i;
    ASSERT_NE(stateAt, 0u);
    for (DWORD huge : {DWORD(129), DWORD(100000), DWORD(0xFFFFFFFF)})
        EXPECT_TRUE(FAILED(binrig::Load(target.bin.GetPersistObject(), patched(saved, countAt, huge)))) << huge;
    // 9 is just one more than the true size: there are bytes enough to read, but the state would
    // swallow the first byte of what follows and shift all the rest.
    for (DWORD huge : {DWORD(1u << 30), DWORD(0xFFFFFFFF), DWORD(9)})
        EXPECT_TRUE(FAILED(binrig::Load(target.bin.GetPersistObject(), patched(saved, stateAt, huge)))) << huge;
    // The count of 1 would also hold for another chain; equal bytes show that the plug-in, its id
    // and its settings all came through the refused loads.
    EXPECT_EQ(binrig::Save(target.bin.GetPersistObject()), before);
}

}  // namespace

namespace {

// One thread plays buffers through the chain while another inserts, moves, bypasses and removes
// pass-through plug-ins around a gain: every buffer comes out whole and at the gain's level.
TEST(PlugInChainThreads, EditsWhileAnotherThreadPlaysKeepEveryBufferWhole) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::atomic<bool> done{false};
    std::atomic<long> buffers{0}, wrong{0};
    std::thread player([&] {
        const std::vector<double> in(256 * 2, 0.5);
        std::vector<double> out;
        while (!done.load()) {
            const HRESULT hr = rig.Process(in, &out);
            if (hr != S_OK || out.size() != in.size()) {
                // Only the first three bad buffers are described, so a lasting fault does not
                // flood the log. All of them are counted.
                if (wrong++ < 3) ADD_FAILURE() << "result " << std::hex << hr << std::dec << ", " << out.size() << " values";
                continue;
            }
            for (double v : out)
                if (v != 0.25) {
                    if (wrong++ < 3) ADD_FAILURE() << "value " << v;
                    break;
                }
            ++buffers;
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Even rounds append and odd ones insert at the front, so plug-ins arrive on both sides of
        // the gain.
        ASSERT_EQ(rig.bin.InsertPlugIn(round % 2 ? 0 : -1, kPassThroughFilterClass, 0), S_OK);
        for (LONG i = 0; i < rig.bin.GetCount(); ++i)
            if (rig.bin.GetPlugInNode(i)->ClassId() == kPassThroughFilterClass) {
                // Acts on the first pass-through found: bypassed in rounds 0, 3, 6 and so on,
                // switched on in the others. The gain is never bypassed, which would change the
                // level.
                rig.bin.SetPlugInBypass(i, round % 3 == 0);
                break;
            }
        rig.bin.MovePlugIn(0, nullptr, -1);
        // Rounds 0 to 2 bring the chain to four. From then on each round adds a fifth and takes
        // one pass-through out again, so edits go on without the chain growing. The gain is never
        // the one removed.
        if (rig.bin.GetCount() > 4) {
            for (LONG i = 0; i < rig.bin.GetCount(); ++i)
                if (rig.bin.GetPlugInNode(i)->ClassId() == kPassThroughFilterClass) {
                    ASSERT_TRUE(rig.bin.RemovePlugIn(i));
                    break;
                }
        }
    }
    // Waits for 50 more buffers after the last edit, so the chain as the edits left it is played
    // too.
    const long target = buffers.load() + 50;
    while (buffers.load() < target) std::this_thread::yield();
    done = true;
    player.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(buffers.load(), 50);
}

}  // namespace
