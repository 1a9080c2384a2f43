// The synth rack: insertion and re-binding, numbering and port names, the output id space,
// connection with its refusals, output flags, unload and reload with the kept state, and reads
// from a pump thread while the user interface edits the rack.
#include "midiplugins/synth/SynthRack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "midiplugins/events/MidiEventQueue.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "seqengine/MidiOutDev.h"
#include "tests/midiplugins/synth/RackFakes.h"

using namespace racktest;

namespace {

// Class ids for the entries, plus the container that makes an entry MIDI-only. Later tests build
// instance and bin ids from equal values, which works because class, container and instance ids
// are passed in separate roles.
const GUID kPiano = Id(0x70), kStrings = Id(0x71), kMidiKind = Id(0x72);
// A fixed count keeps expected port numbers computable: a synth port's number is this count plus
// the entry's index, so entry 3 is port 5.
LONG TwoHardwareOutputs() { return 2; }

// Fixture for one rack with its fake audio engine and a sink that logs notices. The sink is
// advised for the rack's whole life, so a test clears the log before the step it wants to see
// alone.
struct Rack {
    Rack() : rack(SynthRackServices{&nodes, nullptr, &TwoHardwareOutputs}) { EXPECT_EQ(S_OK, rack.Advise(&sink, TRUE)); }
    // A test may have taken the sink off already. The result is ignored here, so a second removal
    // does no harm to the test.
    ~Rack() { rack.Advise(&sink, FALSE); }

    // A live MIDI-only entry of the class, holding the plug-in.
    HRESULT AddMidi(FakeSynth* synth, const GUID& cls, LPCWSTR name, BYTE id) {
        const GUID instance = Id(id);
        // The null node together with kMidiKind gives the entry a port and a queue but no audio
        // outputs.
        return rack.InsertSynth(&cls, synth->Unknown(), nullptr, name, &instance, &kMidiKind, 0x80000000, TRUE, TRUE);
    }
    HRESULT AddAudio(FakeSynth* synth, const GUID& cls, LPCWSTR name, BYTE id) {
        const GUID instance = Id(id);
        CDxFilterCapsule* node = nullptr;
        // The node is made before the insert and passes to the rack only if the insert succeeds. A
        // failed insert leaves it undestroyed, which the allocator test checks.
        nodes.CreateNode(&node);
        return rack.InsertSynth(&cls, synth->Unknown(), node, name, &instance, &AUDIO_SYNTH_KIND, 0x80000000, TRUE,
                                TRUE);
    }
    int Count() {
        // Starting at -1 keeps a call that wrote nothing from looking like an empty rack.
        int n = -1;
        rack.GetSynthCount(&n);
        return n;
    }

    // Order matters: the rack is built from the address of nodes, and members are destroyed in
    // reverse, so the rack goes before the nodes and the sink it points to.
    FakeNodes nodes;
    LogSink sink;
    CSynthRack rack;
};

// Counts the instruments it makes; the count's address stands in for each.
struct CountingInstruments final : ISoftInstrumentFactory {
    int made = 0;
    int destroyed = 0;
    IInstrument* CreateSoftInstrument(LPCWSTR, IUnknown*, int) override {
        ++made;
        // The pointer is an identity token and must not be dereferenced. It is the same for each
        // instrument of one factory, so it tells which factory was asked, while the count tells
        // how often.
        return reinterpret_cast<IInstrument*>(&made);
    }
    // There is no object to free, so counting is enough to match creations with releases.
    void DestroySoftInstrument(IInstrument*) override { ++destroyed; }
};

// Each rack's synth ports name their sounds through the maker its own services record names,
// a clone's through its target's; a rack given none makes none.
TEST(SynthRack, SynthPortsTakeTheInstrumentMakerOfTheirRack) {
    // Makers and nodes are declared outside the inner block because the racks must be destroyed
    // first: the destroyed counts are read after that block closes.
    CountingInstruments firstMaker, otherMaker;
    FakeNodes firstNodes, otherNodes, bareNodes;
    SynthRackServices firstServices{&firstNodes, nullptr, &TwoHardwareOutputs};
    firstServices.softInstruments = &firstMaker;
    SynthRackServices otherServices{&otherNodes, nullptr, &TwoHardwareOutputs};
    otherServices.softInstruments = &otherMaker;
    Synths s;
    {
        CSynthRack first(firstServices), other(otherServices), bare(SynthRackServices{&bareNodes, nullptr, &TwoHardwareOutputs});
        const GUID instance = Id(1);
        // The rack named other is left empty here, so its first entry can come only from the
        // CloneInto call below.
        for (CSynthRack* rack : {&first, &bare})
            ASSERT_EQ(S_OK, rack->InsertSynth(&kPiano, s.Make()->Unknown(), nullptr, u"Piano", &instance, &kMidiKind,
                                              0x80000000, TRUE, TRUE));
        EXPECT_EQ(firstMaker.made, 1);
        ASSERT_NE(first.GetMidiOutPort(0), nullptr);
        EXPECT_EQ(first.GetMidiOutPort(0)->GetChannelInstrument(0), reinterpret_cast<IInstrument*>(&firstMaker.made));
        ASSERT_NE(bare.GetMidiOutPort(0), nullptr);
        // Without a maker the port still exists and answers null for the channel's instrument.
        EXPECT_EQ(bare.GetMidiOutPort(0)->GetChannelInstrument(0), nullptr);
        ASSERT_EQ(S_OK, first.CloneInto(&other));
        EXPECT_EQ(otherMaker.made, 1);
        ASSERT_NE(other.GetMidiOutPort(0), nullptr);
        EXPECT_EQ(other.GetMidiOutPort(0)->GetChannelInstrument(0), reinterpret_cast<IInstrument*>(&otherMaker.made));
        // The first maker's count staying at one shows that cloning did not go back to the source
        // rack's maker.
        EXPECT_EQ(firstMaker.made, 1);
    }
    // One instrument made and one destroyed per maker: the racks gave theirs back on destruction.
    EXPECT_EQ(firstMaker.destroyed, 1);
    EXPECT_EQ(otherMaker.destroyed, 1);
}

TEST(SynthRack, SameObjectTwiceIsRefusedAndANullPlugInRebindsTheEntryAsAPlaceholder) {
    Rack r;
    Synths s;
    FakeSynth* a = s.Make();
    ASSERT_EQ(S_OK, r.AddMidi(a, kPiano, u"Piano", 1));
    // The fresh instance id makes no difference, since the plug-in object itself is what the rack
    // recognises.
    EXPECT_EQ(S_FALSE, r.AddMidi(a, kPiano, u"Piano", 2));
    EXPECT_EQ(1, r.Count());
    EXPECT_EQ(S_OK, r.rack.IsPortEnabled(0));  // MIDI-only entries are enabled at once

    const GUID id = Id(1);
    // Instance id 1 is already in the rack, so the insert acts on that entry: the count stays at
    // one and the plug-in is replaced by none.
    ASSERT_EQ(S_OK, r.rack.InsertSynth(&kPiano, nullptr, nullptr, u"Other", &id, &kMidiKind, 0, TRUE, TRUE));
    EXPECT_EQ(1, r.Count());
    EXPECT_FALSE(r.rack.GetSynthObject(0));
    EXPECT_EQ(S_FALSE, r.rack.IsSynthConnected(0));
    // The parentheses mark an entry without a live plug-in. The name passed with the re-binding,
    // Other, is dropped.
    EXPECT_EQ(u"( Piano 1 )", r.rack.GetPortName(0));  // a re-bound entry keeps its name
    EXPECT_EQ(nullptr, r.rack.GetMidiOutPort(0)->GetPlugin());
    // The one reference left is the test's own.
    EXPECT_EQ(ULONG{1}, a->refs.load());  // the rack let go of the plug-in
}

TEST(SynthRack, InstancesOfOneClassAreNumberedAndRenumberedAfterARemoval) {
    Rack r;
    Synths s;
    // Numbers count within a class and not across the rack, so the fourth entry becomes Strings 1.
    for (BYTE i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kPiano, u"Piano", i));
    ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kStrings, u"Strings", 4));
    EXPECT_EQ(u"Piano 1", r.rack.GetPortName(0));
    EXPECT_EQ(u"Piano 2", r.rack.GetPortName(1));
    EXPECT_EQ(u"Piano 3", r.rack.GetPortName(2));
    EXPECT_EQ(u"Strings 1", r.rack.GetPortName(3));
    // Two hardware outputs come first, so the entry at index 3 has port number 5.
    EXPECT_EQ(2 + 3, r.rack.GetPortNumberOfObject(s.all[3]->Unknown()));

    const GUID first = Id(1);
    ASSERT_EQ(S_OK, r.rack.RemoveSynthById(&first));
    // Removing an id that is no longer there answers S_FALSE, a success code, so repeating a
    // removal is not an error.
    EXPECT_EQ(S_FALSE, r.rack.RemoveSynthById(&first));
    EXPECT_EQ(u"Piano 1", r.rack.GetPortName(0));
    EXPECT_EQ(u"Piano 2", r.rack.GetPortName(1));
    const GUID third = Id(3);
    // The entry moved from index 2 to index 1 and was renamed from Piano 3 to Piano 2, but its
    // instance id still finds it. Code that must follow an entry across edits should keep the id,
    // not the index.
    EXPECT_EQ(1, r.rack.FindSynthById(&third));
    // An index past the end gives an empty name, not a failure.
    EXPECT_EQ(u"", r.rack.GetPortName(9));
    // The numbers are the removed index and its first and last output ids; a MIDI-only entry has
    // no ids, so both are -1.
    EXPECT_EQ("removed 0 -1 -1", r.sink.lines.back());
}

// The resource library as the program loads it, for the texts the rack shows.
struct Resources {
    Resources() : module(LoadLibraryW(u"ZIZIZU14.dll")), previous(AfxGetResourceHandle()) {
        // EXPECT is used because a fatal googletest assertion cannot stand in a constructor. If
        // the load failed, the current resource handle is left as it was.
        EXPECT_NE(module, nullptr) << "the resource library is not beside the test program";
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        // The old handle goes back before the library is freed, so the resource handle never names
        // an unloaded module.
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    HMODULE module;
    HINSTANCE previous;
};

TEST(SynthRack, AudioOutputsShareOneIdSpaceThatFollowsRemovals) {
    // Declared before the rack so the texts outlive it. The default name of an unnamed output is
    // looked up there.
    Resources texts;
    Rack r;
    Synths s;
    ASSERT_EQ(S_OK, r.AddAudio(s.Make({u"L", u"R"}), kPiano, u"Piano", 1));
    ASSERT_EQ(S_OK, r.AddMidi(s.Make({u"ignored"}), kPiano, u"Midi", 2));  // MIDI-only: no ids
    ASSERT_EQ(S_OK, r.AddAudio(s.Make({u"A", u"", u"C"}), kStrings, u"Strings", 3));
    int total = 0;
    r.rack.GetTotalOutputCount(&total);
    // Two outputs from the first entry and three from the third. The pin of the MIDI-only entry
    // between them adds nothing.
    EXPECT_EQ(5, total);
    // Ids run downward from -2 in rack order: -2, minus the outputs of earlier entries, minus the
    // ordinal. For entry 2, ordinal 1, two outputs come before it, giving -2 - 2 - 1 = -5.
    struct Case {
        int index, ordinal, id;
    } cases[] = {{0, 0, -2}, {0, 1, -3}, {2, 0, -4}, {2, 1, -5}, {2, 2, -6}};
    for (const Case& c : cases) {
        int id = 0;
        ASSERT_EQ(S_OK, r.rack.GetOutputId(c.index, c.ordinal, &id));
        EXPECT_EQ(c.id, id);
        int index = -1, ordinal = -1, channels = 0;
        // The reverse lookup must lead back to the same entry and ordinal. Results the caller does
        // not want may be passed as null.
        ASSERT_EQ(S_OK, r.rack.GetOutputInfo(id, &index, &ordinal, nullptr, &channels, nullptr));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.ordinal, ordinal);
        EXPECT_EQ(2, channels);
    }
    int id = 0;
    EXPECT_EQ(E_INVALIDARG, r.rack.GetOutputId(1, 0, &id));
    // The valid ids are -6 to -2, so -1 and -7 are the nearest misses on either side. Entry
    // indexes such as 0 are not output ids.
    for (int outside : {-7, -1, 0, 5}) EXPECT_EQ(S_FALSE, r.rack.IsSynthOutputId(outside)) << outside;
    EXPECT_EQ(S_OK, r.rack.IsSynthOutputId(-6));

    std::u16string name;
    ASSERT_EQ(S_OK, r.rack.GetOutputName(-5, &name));
    // Ordinals start at 0 but names count from 1, so ordinal 1 reads Output 2.
    EXPECT_EQ(u"Strings 1 Output 2", name) << "an unnamed pin takes the numbered default name";
    ASSERT_EQ(S_OK, r.rack.GetOutputName(-2, &name));
    EXPECT_EQ(u"Piano 1 L", name);

    // The wiring the audio engine was asked for: outputs off, stereo input, the named allocator.
    EXPECT_EQ(4, r.nodes.disabledStreams.load());
    EXPECT_EQ(2, r.nodes.inputChannels);
    EXPECT_EQ(u"Synth.Piano", r.nodes.allocatorNames.front());
    // One hook for each of the two audio entries; the MIDI-only entry has no node to hook.
    EXPECT_EQ(2, r.nodes.hooks.load());

    ASSERT_EQ(S_OK, r.rack.RemoveAt(0));
    // The notice carries the ids as they were before the removal, because the remaining outputs
    // are renumbered at once.
    EXPECT_EQ("removed 0 -2 -3", r.sink.lines.back());
    // Strings is now at index 1 and its first id has risen from -4 to -2, as no outputs stand
    // before it any more. A stored output id therefore goes stale when an earlier entry is
    // removed.
    ASSERT_EQ(S_OK, r.rack.GetOutputId(1, 0, &id));
    EXPECT_EQ(-2, id);
    r.rack.GetTotalOutputCount(&total);
    EXPECT_EQ(3, total);
    EXPECT_EQ(1, r.nodes.destroyed.load());
    EXPECT_EQ(1, r.nodes.unhooks.load());
}

TEST(SynthRack, AnAllocatorTheEngineCannotMakeFailsTheInsertAndLeavesTheNodeToTheCaller) {
    Rack r;
    Synths s;
    r.nodes.failAllocator = true;
    EXPECT_EQ(E_OUTOFMEMORY, r.AddAudio(s.Make({u"L"}), kPiano, u"Piano", 1));
    EXPECT_EQ(0, r.Count());
    // The error reaches the engine services as well as the caller.
    EXPECT_EQ(E_OUTOFMEMORY, r.nodes.lastError);
    EXPECT_EQ(0, r.nodes.destroyed.load());
    // Sinks hear nothing of an insert that failed, so they need not undo anything.
    EXPECT_TRUE(r.sink.lines.empty());
}

TEST(SynthRack, ASynthWhoseGraphIsNotWholeIsNotRun) {
    Rack r;
    Synths s;
    // The graph is checked before any wiring, so a failure here must leave no allocator, entry or
    // notice behind.
    r.nodes.graphResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, r.AddAudio(s.Make({u"L"}), kPiano, u"Piano", 1));
    EXPECT_EQ(0, r.Count());
    EXPECT_EQ(E_ACCESSDENIED, r.nodes.lastError);
    EXPECT_TRUE(r.nodes.allocatorNames.empty()) << "nothing was wired to the node";
    EXPECT_TRUE(r.sink.lines.empty());
    // A node that already has a whole graph is taken.
    r.nodes.graphResult = S_FALSE;
    // S_FALSE is a success code, so only a failing result blocks the insert. Instance id 1 can be
    // used again because the refused attempt left no entry.
    EXPECT_EQ(S_OK, r.AddAudio(s.Make({u"L"}), kPiano, u"Piano", 1));
    EXPECT_EQ(1, r.Count());
}

TEST(SynthRack, FrozenEntriesAndPlaceholdersCannotBeConnectedButAlwaysDisconnected) {
    Rack r;
    Synths s;
    ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kPiano, u"Piano", 1));
    // States 0, 1 and 2 are accepted in these tests, and 3 is out of range. State 1 blocks
    // connecting, while state 2, set below, does not.
    EXPECT_EQ(E_INVALIDARG, r.rack.SetFreezeState(0, 3));
    ASSERT_EQ(S_OK, r.rack.SetFreezeState(0, 1));
    r.sink.lines.clear();
    // A refused connect and a completed disconnect both answer S_FALSE, so the return value cannot
    // tell them apart. The sink's log and IsSynthConnected do.
    EXPECT_EQ(S_FALSE, r.rack.SetSynthConnected(0, TRUE));
    EXPECT_TRUE(r.sink.lines.empty());
    EXPECT_EQ(S_FALSE, r.rack.SetSynthConnected(0, FALSE));  // disconnected: S_FALSE by the Part's rule
    EXPECT_EQ(S_FALSE, r.rack.IsSynthConnected(0));
    EXPECT_EQ(S_FALSE, r.rack.IsPortEnabled(0));
    EXPECT_EQ(std::vector<std::string>{"disconnected"}, r.sink.lines);
    ASSERT_EQ(S_OK, r.rack.SetFreezeState(0, 2));
    EXPECT_EQ(S_OK, r.rack.SetSynthConnected(0, TRUE));
    // Connecting also switches the port back on, which the disconnect had switched off.
    EXPECT_EQ(TRUE, r.rack.GetMidiOutPort(0)->IsEnabled());
}

TEST(SynthRack, SinksRefuseDisconnectionAndOutputChanges) {
    Rack r;
    Synths s;
    FakeSynth* synth = s.Make({u"L", u"R"});
    ASSERT_EQ(S_OK, r.AddAudio(synth, kPiano, u"Piano", 1));
    // Advising a sink twice is harmless and answers S_FALSE, while removing one that was never
    // advised is an error.
    EXPECT_EQ(S_FALSE, r.rack.Advise(&r.sink, TRUE));
    LogSink other;
    EXPECT_EQ(E_FAIL, r.rack.Advise(&other, FALSE));

    r.sink.refuse = E_ACCESSDENIED;
    // The sink already refuses at this point, yet connecting succeeds: its answer does not block a
    // connect.
    ASSERT_EQ(S_OK, r.rack.SetSynthConnected(0, TRUE));
    // The sink's own error code comes back to the caller, and the entry stays connected.
    EXPECT_EQ(E_ACCESSDENIED, r.rack.DisconnectSynthByObject(synth->Unknown()));
    EXPECT_EQ(S_OK, r.rack.IsSynthConnected(0));
    EXPECT_EQ(E_INVALIDARG, r.rack.DisconnectSynthByObject(s.Make()->Unknown()));

    // The plug-in grows from two outputs to three while it is in the rack; the rack learns of it
    // through OnSynthOutputsChanged.
    synth->outputs.push_back(u"Aux");
    r.sink.refuse = S_OK;
    r.sink.lines.clear();
    ASSERT_EQ(S_OK, r.rack.OnSynthOutputsChanged(synth->Unknown()));
    // Sinks are asked first, with the old range -2 to -3 and the new one -2 to -4, and the entry
    // is connected again after the change.
    EXPECT_EQ((std::vector<std::string>{"query outputs -2 -3 -2 -4", "connected"}), r.sink.lines);
    int total = 0;
    r.rack.GetTotalOutputCount(&total);
    EXPECT_EQ(3, total);
}

TEST(SynthRack, OutputFlagsAddressOneBitOrAllAndRefuseBitsOutsideTheWord) {
    Rack r;
    Synths s;
    ASSERT_EQ(S_OK, r.AddAudio(s.Make({u"L"}), kPiano, u"Piano", 1));
    // The rows share one flag word and depend on their order. Setting bit -1 means all 64 bits;
    // testing -1 asks whether any bit is set, which is why it still answers S_OK after bit 5 alone
    // is cleared. Once bit 63 is set, the refused rows must leave it as the only one, so probes of
    // bits 0 and 1 answer S_FALSE.
    struct Case {
        int bit;
        BOOL on;
        HRESULT set;
        int probe;
        HRESULT test;
    } cases[] = {
        {-1, TRUE, S_OK, 5, S_OK},       {-1, TRUE, S_OK, 63, S_OK},  {5, FALSE, S_OK, 5, S_FALSE},
        {5, FALSE, S_OK, -1, S_OK},      {-1, FALSE, S_OK, -1, S_FALSE}, {63, TRUE, S_OK, 63, S_OK},
        {-2, TRUE, E_INVALIDARG, 0, S_FALSE}, {64, TRUE, E_INVALIDARG, 0, S_FALSE}, {-40, TRUE, E_INVALIDARG, 1, S_FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set, r.rack.SetOutputFlag(0, c.bit, c.on)) << c.bit;
        EXPECT_EQ(c.test, r.rack.TestOutputFlag(0, c.probe)) << c.bit << " then " << c.probe;
    }
    // A probe below -1 is an error, not merely a clear bit.
    EXPECT_EQ(E_INVALIDARG, r.rack.TestOutputFlag(0, -2));
    EXPECT_EQ(E_INVALIDARG, r.rack.SetOutputFlag(1, 0, TRUE));
}

TEST(SynthRack, UnloadKeepsTheStateAndReloadRestoresItIntoANewPlugIn) {
    // The factory must be in place before CreateSynth and stay until after ReloadSynth, as both
    // make their plug-in by class id.
    SynthFactory factory(kPiano);
    Rack r;
    ASSERT_EQ(S_OK, r.rack.CreateSynth(&kPiano, u"Piano", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ASSERT_FALSE(factory.made.empty());
    // Changed on the live plug-in after creation, so the text can reach the reloaded one only by
    // being saved during the unload.
    factory.made.back()->state = "tuned";
    EXPECT_EQ(S_OK, r.rack.UnloadSynth(0));
    EXPECT_EQ(TRUE, r.rack.IsSynthUnloaded(0));
    EXPECT_FALSE(r.rack.GetSynthObject(0));
    EXPECT_EQ(u"( Piano 1 )", r.rack.GetPortName(0));
    // Unloading gives up the audio node along with the plug-in, while the entry stays as a
    // placeholder.
    EXPECT_EQ(1, r.nodes.destroyed.load());

    ASSERT_EQ(S_OK, r.rack.ReloadSynth(0));
    EXPECT_EQ(FALSE, r.rack.IsSynthUnloaded(0));
    ASSERT_TRUE(r.rack.GetSynthObject(0));
    // The newest plug-in the factory made is now the reloaded one.
    EXPECT_EQ("tuned", factory.made.back()->state);
    // The kept copy is dropped once the plug-in has taken it.
    EXPECT_FALSE(r.rack.GetAttributes(0)->hasKeptState);
    int outputs = 0;
    r.rack.GetSynthOutputCount(0, &outputs);
    EXPECT_EQ(2, outputs);
}

TEST(SynthRack, AStateThatCannotBeSavedOrLoadedIsKeptAndTheFailureReported) {
    SynthFactory factory(kPiano);
    Rack r;
    ASSERT_EQ(S_OK, r.rack.CreateSynth(&kPiano, u"Piano", nullptr, &AUDIO_SYNTH_KIND, 0, TRUE));
    factory.made.back()->failSave = true;
    // Saving comes before letting go, so a failed save stops the unload and no settings are lost.
    EXPECT_EQ(E_FAIL, r.rack.UnloadSynth(0));
    EXPECT_TRUE(r.rack.GetSynthObject(0)) << "the plug-in stays live";
    EXPECT_EQ(FALSE, r.rack.IsSynthUnloaded(0));

    // The plug-in is still the one made first, so its switch can be turned back for a second try.
    factory.made.back()->failSave = false;
    factory.made.back()->state = "kept";
    ASSERT_EQ(S_OK, r.rack.UnloadSynth(0));
    // The hook shapes plug-ins made from now on, so the one that ReloadSynth creates will refuse
    // its state.
    factory.shape = [](FakeSynth& s) { s.failLoad = true; };
    EXPECT_EQ(E_FAIL, r.rack.ReloadSynth(0));
    // The reload reports failure but still leaves a live plug-in in the entry, and the kept state
    // remains beside it.
    EXPECT_TRUE(r.rack.GetSynthObject(0));
    ASSERT_TRUE(r.rack.GetAttributes(0)->hasKeptState);
    const std::vector<BYTE> kept = r.rack.GetAttributes(0)->keptState;
    // The comparison starts at the second byte because the first is not part of the text.
    EXPECT_EQ("kept", std::string(kept.begin() + 1, kept.end()));
}

TEST(SynthRack, MidiOnlyEntriesAndPlaceholdersAreNotUnloaded) {
    Rack r;
    Synths s;
    ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kPiano, u"Piano", 1));
    // There is no failure, but nothing is unloaded: the plug-in is still there afterwards.
    EXPECT_EQ(S_FALSE, r.rack.UnloadSynth(0));
    EXPECT_TRUE(r.rack.GetSynthObject(0));
    const GUID id = Id(2);
    ASSERT_EQ(S_OK, r.rack.InsertSynth(&kPiano, nullptr, nullptr, u"Gone", &id, &AUDIO_SYNTH_KIND, 0, TRUE, TRUE));
    EXPECT_EQ(S_FALSE, r.rack.UnloadSynth(1));
    // An entry inserted without a plug-in already counts as unloaded, though UnloadSynth did
    // nothing to it.
    EXPECT_EQ(TRUE, r.rack.IsSynthUnloaded(1));
    EXPECT_EQ(E_INVALIDARG, r.rack.UnloadSynth(2));
}

// The playback pump reads the rack on every pass while the user interface inserts and removes
// entries; each read must see whole entries (run under ThreadSanitizer too).
TEST(SynthRack, PumpReadsNeverSeeAnEntryHalfRemoved) {
    Rack r;
    // The sink is taken off before the pump starts, so the edits below write no log.
    r.rack.Advise(&r.sink, FALSE);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread pump([&] {
        while (!stop.load()) {
            int count = 0;
            r.rack.GetSynthCount(&count);
            // The loop goes one index past the count on purpose. The count can also be out of date
            // by the next call, so each of these reads must cope with an index that no longer
            // exists.
            for (int i = 0; i < count + 1; ++i) {
                // The ComPtr holds its own reference, so the queue stays valid for GetEventCount
                // even if the entry is removed in between.
                ComPtr<CMidiEventQueue> queue = r.rack.GetEventQueue(i);
                if (queue) {
                    int n = 0;
                    queue->GetEventCount(&n);
                }
                r.rack.GetMidiOutPort(i);
                r.rack.IsReWireDevice(i);
                r.rack.IsSynthConnected(i);
                r.rack.TestOutputFlag(i, -1);
            }
            uint64_t first = 0;
            r.rack.GetFirstQueueTime(&first);
            ++reads;
        }
    });
    Synths s;
    for (int round = 0; round < 300; ++round) {
        FakeSynth* synth = s.Make({u"L", u"R"});
        // The byte wraps after 255, so round 256 uses Id(0) again. That cannot clash, because the
        // rack holds at most four entries and they come from the latest rounds.
        const GUID id = Id(static_cast<BYTE>(round));
        ASSERT_EQ(S_OK, r.rack.InsertSynth(&kPiano, synth->Unknown(), nullptr, u"P", &id, &kMidiKind, 0, TRUE, TRUE));
        // This writes the flag word of the entry whose flags the pump may be testing at the same
        // moment.
        r.rack.SetOutputFlag(0, round % 64, TRUE);
        // Every third round trims the rack to its newest entry by removing from the front, which
        // shifts the indexes the pump is walking through.
        if (round % 3 == 2) {
            while (r.Count() > 1) ASSERT_EQ(S_OK, r.rack.RemoveAt(0));
        }
    }
    // The edits may finish before the pump has run much, so the test waits for ten full passes.
    // The deadline ends the wait on a stalled machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reads.load() < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    // The pump uses the rack and the counters by reference, so it has to end before they go out of
    // scope.
    pump.join();
    EXPECT_EQ(S_OK, r.rack.RemoveAll());
    EXPECT_EQ(0, r.Count());
}

// A synth that counts the short messages its port hands it.
class CountingSynth final : public FakeSynth, public CMfxSoftSynthWithoutNames {
public:
    explicit CountingSynth(std::atomic<long>* received) : m_received(received) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // Only the soft synth interface is answered here; other requests go on to FakeSynth.
        if (riid != IID_IMfxSoftSynth) return FakeSynth::QueryInterface(riid, out);
        *out = static_cast<IMfxSoftSynth*>(this);
        // QueryInterface hands out an owned reference, so the count must rise with the pointer.
        FakeSynth::AddRef();
        return S_OK;
    }
    // Two bases declare AddRef and Release. Sending both to FakeSynth keeps a single count, which
    // is the one the tests read as refs.
    STDMETHOD_(ULONG, AddRef)() override { return FakeSynth::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return FakeSynth::Release(); }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ReceiveEvents)(IMfxDataQueue*, LONG) override {
        // Atomic because the send may come from another thread than the one that reads the total.
        m_received->fetch_add(1);
        return S_OK;
    }

private:
    // Borrowed: the counter must outlive any port that can still send to this synth.
    std::atomic<long>* m_received;
};

// A port held for a send outlives the edit that removes its entry: the send still reaches the
// synth, and the port (with its reference on the plug-in) goes at the first edit after the
// hold is given back.
TEST(SynthRack, APortHeldForASendOutlivesItsEntrysRemovalAndGoesOnceGivenBack) {
    Rack r;
    std::atomic<long> received{0};
    // The object starts with one reference, the test's own, given back by the Release at the end.
    // A count above one means that the rack or a port still holds it.
    auto* synth = new CountingSynth(&received);
    ASSERT_EQ(S_OK, r.AddMidi(synth, kPiano, u"Piano", 1));
    const ULONG alone = 1;
    {
        CMidiOutUse port = r.rack.UsePort(0);
        ASSERT_TRUE(port);
        // An index without an entry gives an empty hold, so callers test it before sending.
        EXPECT_FALSE(r.rack.UsePort(1));
        ASSERT_EQ(S_OK, r.rack.RemoveAt(0));
        // After the removal the rack hands out no new hold, although the earlier one goes on
        // working.
        EXPECT_FALSE(r.rack.UsePort(0));
        EXPECT_GT(synth->refs.load(), alone);  // the held port still holds the plug-in
        EXPECT_TRUE(port->SendShortMsg(0x00403C90));
        EXPECT_EQ(1, received.load());
    }
    EXPECT_GT(synth->refs.load(), alone);  // no edit since the hold went
    Synths s;
    // An unrelated insert is enough: any leftover port without a hold is dropped as part of this
    // edit.
    ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kStrings, u"Strings", 2));
    EXPECT_EQ(alone, synth->refs.load());
    synth->Release();
}

// A sender on another thread takes the first entry's port and sends while the user interface
// replaces, renames and removes entries as fast as it can: every send reaches a live synth.
TEST(SynthRack, SendsThroughAHeldPortWhileEditsReplaceAndRemoveItAllReachTheirSynth) {
    Rack r;
    r.rack.Advise(&r.sink, FALSE);
    // The counter holds counts passes of the sender's loop, whether or not a pass got a port.
    std::atomic<long> received{0}, sent{0}, holds{0};
    std::vector<CountingSynth*> synths;
    auto add = [&](BYTE id) {
        // The raw pointers are kept so that each synth's count can be checked and its first
        // reference released at the end.
        synths.push_back(new CountingSynth(&received));
        return r.AddMidi(synths.back(), kPiano, u"P", id);
    };
    // An entry is in place before the sender starts, so its first pass has a port to take.
    ASSERT_EQ(S_OK, add(0));
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load()) {
            // The hold lasts for the body of the if and covers all four sends, so an edit in
            // between cannot take the port away.
            if (CMidiOutUse port = r.rack.UsePort(0)) {
                for (int i = 0; i < 4; ++i) {
                    port->SendShortMsg(0x00403C90);
                    ++sent;
                }
            }
            // Counted even when no port was found; otherwise the edits waiting on this counter
            // could hang while the rack has no entry.
            ++holds;
        }
    });
    for (int round = 1; round <= 200; ++round) {
        // Each edit waits for the sender to have taken a port since the last one.
        auto sendsMeanwhile = [&] {
            // Two steps are needed. With from at 7, the step to 8 may end a pass that took its
            // port before the edit; the step to 9 ends a pass that began after it.
            for (const long from = holds.load(); holds.load() < from + 2;) std::this_thread::yield();
        };
        // The new entry goes in behind the old one, and removing index 0 then moves it to the
        // front, so the sender's entry is replaced in each round.
        ASSERT_EQ(S_OK, add(static_cast<BYTE>(round)));
        sendsMeanwhile();
        ASSERT_EQ(S_OK, r.rack.RemoveAt(0));
        sendsMeanwhile();
        // The sum wraps within a byte, as round 200 gives 300 - 256 = 44. It still differs from
        // the ids of the current and the next round.
        const GUID renamed = Id(static_cast<BYTE>(round + 100));
        const GUID* current = r.rack.GetSynthId(0);
        ASSERT_TRUE(current);
        ASSERT_EQ(S_OK, r.rack.RenameSynth(*current, renamed));
        sendsMeanwhile();
    }
    stop = true;
    sender.join();
    EXPECT_GT(sent.load(), 0);
    // Compared only after the join, when neither counter can change. A send that did not reach its
    // synth would leave received behind sent.
    EXPECT_EQ(sent.load(), received.load());
    EXPECT_EQ(S_OK, r.rack.RemoveAll());
    for (CountingSynth* synth : synths) {
        EXPECT_EQ(ULONG{1}, synth->refs.load());  // no port left behind
        synth->Release();
    }
}

}  // namespace

namespace {

// A ReWire device that logs the protocol the rack drives it through.
class FakeDevice final : public FakeSynth, public IReWireDevice, public IReWireDeviceControl {
public:
    // The two device interfaces are answered here and the rest by FakeSynth. All of them share its
    // one reference count, as in CountingSynth.
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IReWireDevice) *out = static_cast<IReWireDevice*>(this);
        else if (riid == IID_IReWireDeviceControl) *out = static_cast<IReWireDeviceControl*>(this);
        else return FakeSynth::QueryInterface(riid, out);
        FakeSynth::AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return FakeSynth::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return FakeSynth::Release(); }
    // The reserved methods refuse without logging, so they do not show up in the call lists that
    // the tests compare.
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    // The result can be set by a test, which must do so before the insert, because the rack opens
    // the device during it.
    STDMETHOD(Open)(const char* name) override { return Log("open " + std::string(name), openResult); }
    STDMETHOD(Start)() override { return Log("start"); }
    STDMETHOD(QueryState)(DWORD, DWORD* state) override {
        *state = 1;
        return Log("state");
    }
    STDMETHOD(Close)(DWORD ms) override { return Log("close " + std::to_string(ms)); }
    STDMETHOD(Reserved9)() override { return E_NOTIMPL; }
    // Log answers S_OK by default, and in the removal test the rack then goes on to WaitIdle.
    STDMETHOD(IsRunning)() override { return Log("running?"); }
    STDMETHOD(WaitIdle)(DWORD ms) override { return Log("wait " + std::to_string(ms)); }
    STDMETHOD(SetRunningAtSave)(BOOL on) override { return Log("running at save " + std::to_string(on)); }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved7)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved8)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved10)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved11)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved12)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved13)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
    STDMETHOD(SetSuspended)(BOOL on) override { return Log("suspend " + std::to_string(on)); }

    std::vector<std::string> calls;
    HRESULT openResult = S_OK;

private:
    // The call is recorded before its result is returned, so a failing Open is logged too.
    HRESULT Log(const std::string& call, HRESULT hr = S_OK) {
        calls.push_back(call);
        return hr;
    }
};

TEST(SynthRack, AReWireDeviceIsOpenedSuspendedAndClosedThroughItsProtocol) {
    Rack r;
    auto* device = new FakeDevice;
    ASSERT_EQ(S_OK, r.AddAudio(device, kPiano, u"Rebirth", 1));
    EXPECT_EQ(S_OK, r.rack.IsReWireDevice(0));
    EXPECT_EQ(TRUE, r.rack.HasSynthWithInterface());
    EXPECT_EQ(u"Rebirth", r.rack.GetPortName(0)) << "a device is named without a number";
    // The order is part of the contract: the device is opened under its display name, then
    // started, then taken out of suspension.
    EXPECT_EQ((std::vector<std::string>{"open Rebirth", "start", "suspend 0"}), device->calls);
    // A device is not unloaded the way a plug-in is; the rack declines with S_FALSE.
    EXPECT_EQ(S_FALSE, r.rack.UnloadSynth(0));

    device->calls.clear();
    EXPECT_EQ(S_FALSE, r.rack.SetSynthConnected(0, FALSE));
    // Disconnecting only suspends the device. It stays open, so closing is left to the removal.
    EXPECT_EQ(std::vector<std::string>{"suspend 1"}, device->calls);
    device->calls.clear();
    ASSERT_EQ(S_OK, r.rack.RemoveAt(0));
    // The rack asks for the state, then waits for the device to become idle before it closes it.
    // Closing first would make the wait pointless.
    EXPECT_EQ((std::vector<std::string>{"state", "running?", "wait 5000", "close 10000"}), device->calls);
    device->Release();

    auto* refusing = new FakeDevice;
    refusing->openResult = E_FAIL;
    // S_FALSE is a success code, unlike the error an allocator failure gives, so a caller testing
    // only for failure would miss that the device did not open.
    EXPECT_EQ(S_FALSE, r.AddAudio(refusing, kPiano, u"Broken", 2));
    EXPECT_FALSE(r.rack.GetSynthObject(0)) << "an entry that could not open keeps no plug-in";
    EXPECT_EQ(S_FALSE, r.rack.IsSynthConnected(0));
    refusing->Release();
}

TEST(SynthRack, ThePumpFindsTheFirstDispatchedTimeOfTheActiveQueuesAndMovesQueuedEvents) {
    Rack r;
    Synths s;
    for (BYTE i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, r.AddMidi(s.Make(), kPiano, u"P", i));
    uint64_t first = 0;
    // A null result pointer is refused with an error before anything is looked up.
    EXPECT_EQ(E_INVALIDARG, r.rack.GetFirstQueueTime(nullptr));

    struct Nothing final : IMfxEventReceiver {
        STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    } receiver;
    // Times carry 16 fractional bits, hence the shifts. The queue's time is the end of the
    // dispatched range, so this one reports 300 and the next one 150.
    r.rack.GetEventQueue(0)->DispatchRange(&receiver, LONGLONG{200} << 16, LONGLONG{300} << 16, FALSE);
    r.rack.GetEventQueue(1)->DispatchRange(&receiver, LONGLONG{100} << 16, LONGLONG{150} << 16, FALSE);
    ASSERT_EQ(S_OK, r.rack.GetFirstQueueTime(&first));
    // The earlier time, 150 in the second queue, does not win; the search stops at the first
    // active entry.
    EXPECT_EQ(uint64_t{300} << 16, first) << "the first active queue in rack order";
    r.rack.SetSynthConnected(0, FALSE);
    ASSERT_EQ(S_OK, r.rack.GetFirstQueueTime(&first));
    EXPECT_EQ(uint64_t{150} << 16, first) << "a disconnected entry is not asked";
    r.rack.SetSynthConnected(1, FALSE);
    // This entry is still connected and is taken out through its port alone.
    r.rack.SetPortEnabled(2, FALSE);
    ASSERT_EQ(S_OK, r.rack.GetFirstQueueTime(&first));
    // All bits set is the largest possible time, so a caller comparing times will treat it as
    // later than any other.
    EXPECT_EQ(~uint64_t{0}, first) << "no active queue";

    MfxEvent e;
    e.time = 1000;
    e.kind = kMfxController;
    // Entry 0 was disconnected above, yet the offset and the reset below still reach its queue.
    ComPtr<CMidiEventQueue> queue = r.rack.GetEventQueue(0);
    ASSERT_EQ(S_OK, queue->InsertEvent(&e));
    r.rack.OffsetQueuedEvents(-40);
    MfxEvent moved;
    ASSERT_EQ(S_OK, queue->GetEventAt(0, &moved));
    // 1000 - 40 = 960: the offset is added to the event's own time, in the same units.
    EXPECT_EQ(960, moved.time);
    r.rack.ResetEventQueues();
    int n = -1;
    queue->GetEventCount(&n);
    EXPECT_EQ(0, n);
}

}  // namespace

namespace {

// A soft synth an effects bin hosts joins the rack under the bin's container: it gets a MIDI
// port and an event queue, its node stays the bin's (no output ids, never wired, hooked or
// destroyed by the rack), the bin finds it by its filter, enables and disables it with its
// bypass, and removes it by its instance id. A saved rack's placeholder of it is re-bound when
// the bin registers the synth again after a load.
TEST(SynthRack, ASynthAnEffectsBinHostsIsRegisteredUnderTheBinsContainer) {
    Rack r;
    Synths s;
    FakeSynth* hosted = s.Make({u"Out 1", u"Out 2"});
    const GUID bin = Id(0x60), instance = Id(0x61);
    // An invented address, compared but never followed. If the rack used the bin's node as one of
    // its own, it would be working on memory that is not there.
    auto* binNode = reinterpret_cast<CDxFilterCapsule*>(uintptr_t{0xB1});
    // An ordinary audio entry goes in first, so the hosted synth gets index 1 and its two outputs
    // can be told from the rack's own single one.
    ASSERT_EQ(S_OK, r.AddAudio(s.Make({u"L"}), kStrings, u"Strings", 1));
    const int hooksBefore = r.nodes.hooks.load();

    // Registration needs a live plug-in; placeholders come in through InsertSynth instead.
    EXPECT_EQ(E_POINTER, r.rack.AddSynth(kPiano, nullptr, binNode, u"Piano", instance, bin, 3, 1, TRUE));
    EXPECT_EQ(E_INVALIDARG, r.rack.AddSynth(kPiano, hosted->Unknown(), binNode, u"Piano", instance, AUDIO_SYNTH_KIND,
                                            3, 1, TRUE))
        << "the rack's own container is not a bin's";
    ASSERT_EQ(S_OK, r.rack.AddSynth(kPiano, hosted->Unknown(), binNode, u"Piano", instance, bin, 3, 1, TRUE));
    // The same object is refused again, as with InsertSynth, and the count stays at two.
    EXPECT_EQ(S_FALSE, r.rack.AddSynth(kPiano, hosted->Unknown(), binNode, u"Piano", instance, bin, 3, 1, TRUE));
    ASSERT_EQ(2, r.Count());
    GUID container{};
    DWORD number = 0;
    ASSERT_EQ(S_OK, r.rack.GetSynthKind(1, &container, &number));
    EXPECT_EQ(bin, container);
    EXPECT_EQ(3u, number);
    EXPECT_EQ(u"Piano 1", r.rack.GetPortName(1));
    EXPECT_EQ(3, r.rack.GetPortNumberOfObject(hosted->Unknown())) << "after two hardware outputs and one synth";
    EXPECT_TRUE(r.rack.GetEventQueue(1));
    EXPECT_EQ(S_OK, r.rack.IsPortEnabled(1));
    CDxFilterCapsule* node = nullptr;
    ASSERT_EQ(S_OK, r.rack.GetAudioNode(1, &node));
    EXPECT_EQ(binNode, node);
    EXPECT_EQ(1, r.rack.GetSynthOutputCount()) << "the bin's outputs are its chain's, not rack inputs";
    EXPECT_EQ(S_FALSE, r.rack.IsAudioSynth(1));
    EXPECT_EQ(hooksBefore, r.nodes.hooks.load());

    LONG entry = -1;
    EXPECT_EQ(E_POINTER, r.rack.FindSynthByFilter(nullptr, &entry));
    EXPECT_EQ(E_POINTER, r.rack.FindSynthByFilter(hosted->Unknown(), nullptr));
    EXPECT_EQ(E_INVALIDARG, r.rack.FindSynthByFilter(s.Make()->Unknown(), &entry));
    ASSERT_EQ(S_OK, r.rack.FindSynthByFilter(hosted->Unknown(), &entry));
    EXPECT_EQ(1, entry);

    // Bypassed, the synth takes no part in playback and its port is off; back on, both return.
    r.sink.lines.clear();
    ASSERT_EQ(S_OK, r.rack.EnableSynth(entry, FALSE));
    EXPECT_EQ(S_FALSE, r.rack.IsSynthConnected(1));
    EXPECT_EQ(S_FALSE, r.rack.IsPortEnabled(1));
    ASSERT_EQ(S_OK, r.rack.EnableSynth(entry, TRUE));
    EXPECT_EQ(S_OK, r.rack.IsSynthConnected(1));
    EXPECT_EQ(S_OK, r.rack.IsPortEnabled(1));
    // Each switch gives the sinks exactly one notice.
    EXPECT_EQ((std::vector<std::string>{"disconnected", "connected"}), r.sink.lines);
    EXPECT_EQ(E_INVALIDARG, r.rack.EnableSynth(5, TRUE));
    ASSERT_EQ(S_OK, r.rack.SetFreezeState(1, 1));
    EXPECT_EQ(S_FALSE, r.rack.EnableSynth(entry, TRUE)) << "a frozen synth cannot be connected";
    // The freeze is lifted again so that it does not affect the re-binding below.
    ASSERT_EQ(S_OK, r.rack.SetFreezeState(1, 0));

    // What the rack saves of it comes back as a placeholder, which the bin's registration after
    // the load re-binds (no second entry).
    ASSERT_EQ(S_OK, r.rack.InsertSynth(&kPiano, nullptr, nullptr, u"Piano", &instance, &bin, 3, TRUE, TRUE));
    EXPECT_FALSE(r.rack.GetSynthObject(1));
    // The instance id leads to the existing entry. This time the result is S_OK, because the entry
    // no longer holds the plug-in.
    ASSERT_EQ(S_OK, r.rack.AddSynth(kPiano, hosted->Unknown(), binNode, u"Piano", instance, bin, 3, 1, TRUE));
    EXPECT_EQ(2, r.Count());
    EXPECT_EQ(hosted->Unknown(), r.rack.GetSynthObject(1).Get());

    // Totals are taken just before the removal, so the checks below measure this step and not
    // earlier ones.
    const int destroyed = r.nodes.destroyed.load(), unhooks = r.nodes.unhooks.load();
    r.sink.lines.clear();
    EXPECT_EQ(S_FALSE, r.rack.RemoveSynth(Id(0x62)));
    ASSERT_EQ(S_OK, r.rack.RemoveSynth(instance));
    EXPECT_EQ(1, r.Count());
    // The index is 1, and both ids are -1 because the hosted synth never had output ids in the
    // rack.
    EXPECT_EQ((std::vector<std::string>{"removed 1 -1 -1"}), r.sink.lines);
    EXPECT_EQ(destroyed, r.nodes.destroyed.load()) << "the bin's node is the bin's";
    EXPECT_EQ(unhooks, r.nodes.unhooks.load());
    EXPECT_EQ(ULONG{1}, hosted->refs.load()) << "the rack let go of the plug-in";
}

// A loaded bin's synth given a fresh id (its project is open twice): the rack's entry saved under
// the old id goes by the new one in its place, with its port number and settings, the old id
// leads to the new through the remap table, and the bin's registration under the new id re-binds
// that entry. Renames the rack cannot make are refused and change nothing.
TEST(SynthRack, AnEntryRenamedForAFreshIdKeepsItsPlaceAndIsReboundUnderTheNewId) {
    Rack r;
    Synths s;
    FakeSynth* hosted = s.Make({u"Out"});
    const GUID bin = Id(0x70), saved = Id(0x71), fresh = Id(0x72), other = Id(0x73);
    auto* binNode = reinterpret_cast<CDxFilterCapsule*>(uintptr_t{0xB2});
    // The placeholder goes in first, so index 0 is the place that the rename has to keep.
    ASSERT_EQ(S_OK, r.rack.InsertSynth(&kPiano, nullptr, nullptr, u"Piano", &saved, &bin, 3, TRUE, TRUE));
    ASSERT_EQ(S_OK, r.AddAudio(s.Make({u"L"}), kStrings, u"Strings", 1));
    // A port switched off differs from the state a new entry starts with, so it shows whether the
    // settings survived the rename.
    ASSERT_EQ(S_OK, r.rack.SetPortEnabled(0, FALSE));
    ISynthRack* face = &r.rack;
    struct Refused {
        GUID from, to;
        HRESULT hr;
    };
    // In order: an id renamed to itself, to the null id, to an id another entry uses, and a source
    // id the rack does not hold. The first three are errors; the last answers S_FALSE because
    // there is nothing to rename.
    for (const Refused& c : {Refused{saved, saved, E_INVALIDARG}, Refused{saved, GUID{}, E_INVALIDARG},
                             Refused{saved, *r.rack.GetSynthId(1), E_INVALIDARG}, Refused{other, fresh, S_FALSE}}) {
        EXPECT_EQ(c.hr, face->RenameSynth(c.from, c.to));
        // Checked after each row, so one refusal that changed the entry would not be hidden by the
        // next.
        EXPECT_EQ(0, r.rack.FindSynthById(&saved));
        EXPECT_LT(r.rack.FindSynthById(&fresh), 0);
    }
    ASSERT_EQ(S_OK, face->RenameSynth(saved, fresh));
    EXPECT_EQ(0, r.rack.FindSynthById(&fresh)) << "in its place";
    EXPECT_LT(r.rack.FindSynthById(&saved), 0);
    EXPECT_EQ(2, r.Count());
    EXPECT_EQ(S_FALSE, r.rack.IsPortEnabled(0)) << "its settings kept";
    ASSERT_NE(nullptr, r.rack.GetMidiOutPort(0));
    GUID found{};
    ASSERT_EQ(S_OK, r.rack.PeekRemappedId(saved, &found));
    EXPECT_EQ(fresh, found);
    ASSERT_EQ(S_OK, r.rack.PeekRemappedId(saved, &found)) << "a look leaves the pair for every track";
    // The table leads from old to new only; the new id has no pair of its own.
    EXPECT_EQ(S_FALSE, r.rack.PeekRemappedId(fresh, &found));

    ASSERT_EQ(S_OK, face->AddSynth(kPiano, hosted->Unknown(), binNode, u"Piano", fresh, bin, 3, 1, TRUE));
    EXPECT_EQ(2, r.Count()) << "re-bound, not added";
    EXPECT_EQ(hosted->Unknown(), r.rack.GetSynthObject(0).Get());
    // The entry is still at index 0, so its port number is 2 + 0 = 2.
    EXPECT_EQ(2, r.rack.GetPortNumberOfObject(hosted->Unknown())) << "its port number after two hardware outputs";
    // Taking, unlike peeking, removes the pair, so the second call finds nothing.
    ASSERT_EQ(S_OK, r.rack.TakeRemappedId(saved, &found));
    EXPECT_EQ(fresh, found);
    EXPECT_EQ(S_FALSE, r.rack.TakeRemappedId(saved, &found));
    ASSERT_EQ(S_OK, r.rack.RemoveSynth(fresh));
}

}  // namespace
