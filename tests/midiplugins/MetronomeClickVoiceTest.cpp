/*
 * Runs a MetronomeClickVoice against a fake loop player and a fake graph, and compares the calls
 * they write down with expected lists, so both the values and the order of pushes are checked.
 * Connect asks the graph for nodes, a route and a plug-in; the graph then hands out the test's own
 * FakeLoopDeck, which receives the settings, the transport calls and finally the detach. Player
 * and graph keep separate logs, so an expected list fixes the order inside one log but not between
 * the two. Logs are cleared between steps to leave just the calls of the step under test. The last
 * test measures the real default click files with sox.
 */
#include "midiplugins/host/MetronomeClickVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/engine/MfxInterfaces.h"
#include "model/Metronome.h"
#include "platform/win/Text.h"
#include "tests/support/GmReference.h"
#include "tests/support/RunTool.h"

namespace {

// Fits methods without parameters only, since the parameter list is fixed as empty; methods that
// take arguments are written out below.
#define TALVO_RESERVED(n) \
    STDMETHOD(n)() override { return E_NOTIMPL; }

// A loop player that writes down every push, in order.
struct FakeLoopDeck final : ILoopDeck, CMfxSoftSynthWithoutNames {
    // Shared by the loop-player methods and the soft-synth methods, so the order between, say,
    // "stop" and "detach" can be checked too.
    std::vector<std::string> calls;
    // Held without a reference; the tests just compare the address.
    IUnknown* context = nullptr;
    // The 1 stands for the test's own hold. A test that finds 1 again after Disconnect knows that
    // the references handed out in between were given back.
    ULONG refs = 1;
    HRESULT modeResult = S_OK;

    void Log(const std::string& s) { calls.push_back(s); }
    // The object has two interface bases at different addresses, so the cast must pick the right
    // one before it becomes a void pointer. IUnknown is answered through ILoopDeck, the same face
    // the graph hands out, which keeps one identity for the object. An unknown id nulls the result
    // and adds no reference.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_ILoopDeck) *object = static_cast<ILoopDeck*>(this);
        else if (riid == IID_IMfxSoftSynth) *object = static_cast<IMfxSoftSynth*>(this);
        else return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Reaching 0 deletes nothing: the decks are local variables or members of the tests' objects.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    TALVO_RESERVED(ClearPrivateClips)
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, void*, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipCopy)(const char*, LONG, CBeatcell**, CBeatcell*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipCopyFromPool)(const char*, LONG, CBeatcell**, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(CreateClipReference)(const char*, LONG, CBeatcell**, CBeatcell*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(AddToPlayList)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(RemoveFromPlayList)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(get_ClipPool)(CBeatcellPool**) override { return E_NOTIMPL; }
    STDMETHOD(put_ClipPool)(CBeatcellPool*) override { return E_NOTIMPL; }
    // The getters write nothing through their pointers and leave no log entry, so a voice that
    // tried to read its settings back from the player would get an error instead of a value.
    STDMETHOD(get_ClickLength)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_AccentNote)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_AccentVelocity)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_BeatNote)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_BeatVelocity)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_MetronomeSounding)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_MetronomeGain)(float*) override { return E_NOTIMPL; }
    STDMETHOD(get_MetronomeEnabled)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_AccentUsesTone)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_BeatUsesTone)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_Kind1On)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Kind1On)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_Kind2On)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Kind2On)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_MetronomeOn)(BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(AddPrivateClip)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(RemovePrivateClip)(DWORD) override { return E_NOTIMPL; }
    // Besides the name and path, this checks that the third argument points to a zero. If it is
    // null or holds another value, " (no zero)" is added and the comparison with the expected list
    // fails.
    STDMETHOD(LoadAccentSample)(const char* which, const char* path, LONG* zero) override {
        Log(std::string(which) + "=" + path + (zero && *zero == 0 ? "" : " (no zero)"));
        return S_OK;
    }
    // Both loaders log in the same form, so the two files are told apart by the name passed in,
    // "First" or "Other", not by the method called.
    STDMETHOD(LoadBeatSample)(const char* which, const char* path, LONG* zero) override {
        return LoadAccentSample(which, path, zero);
    }
    // Log returns nothing, so the comma expression logs first and then yields S_OK as the method's
    // result. The other setters work the same way.
    STDMETHOD(put_ClickLength)(LONG v) override { return Log("length " + std::to_string(v)), S_OK; }
    STDMETHOD(put_AccentNote)(LONG v) override { return Log("s1 " + std::to_string(v)), S_OK; }
    STDMETHOD(put_AccentVelocity)(LONG v) override { return Log("s2 " + std::to_string(v)), S_OK; }
    STDMETHOD(put_BeatNote)(LONG v) override { return Log("s3 " + std::to_string(v)), S_OK; }
    STDMETHOD(put_BeatVelocity)(LONG v) override { return Log("s4 " + std::to_string(v)), S_OK; }
    // std::to_string prints six decimals, so 0.5 is logged as "gain 0.500000".
    STDMETHOD(put_MetronomeGain)(float v) override { return Log("gain " + std::to_string(v)), S_OK; }
    // Logged before the result is returned, so the push is on record whatever modeResult says.
    STDMETHOD(put_MetronomeEnabled)(BOOL v) override { return Log("mode " + std::to_string(v)), modeResult; }
    STDMETHOD(put_AccentUsesTone)(BOOL v) override { return Log("o1 " + std::to_string(v)), S_OK; }
    STDMETHOD(put_BeatUsesTone)(BOOL v) override { return Log("o2 " + std::to_string(v)), S_OK; }
    STDMETHOD(put_MetronomeOn)(BOOL on) override { return Log(on ? "play" : "stop"), S_OK; }
    // Soft-synth face.
    STDMETHOD(AttachContext)(IUnknown* c) override { return context = c, Log("attach"), S_OK; }
    STDMETHOD(DetachContext)() override { return context = nullptr, Log("detach"), S_OK; }
    STDMETHOD(OnPlayStart)(LONG t) override { return Log("start " + std::to_string(t)), S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStop)(LONG t) override { return Log("end " + std::to_string(t)), S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(ReceiveEvents)(IMfxDataQueue*, LONG) override { return E_NOTIMPL; }
};

// A graph that hands out ids from 10 and keeps one route per source node.
struct FakeGraph final : IClickVoiceGraph {
    // GetOutputBus, DisconnectOutput, GetHostedPlugIn and NodeExists leave no entry here, so the
    // expected lists don't mention them.
    std::vector<std::string> calls;
    // Source and synth nodes draw from the same counter: a first Connect gets 10 for the source
    // and 11 for the synth.
    LONG nextId = 10, defaultBus = 3;
    LONG routedTo = -1;  // the bus the source plays into, -1: none
    // Filled by CreatePlugIn and emptied by RemoveNodes; the pointer itself owns no reference.
    FakeLoopDeck* hosted = nullptr;  // already in the node
    // Must be set before a plug-in can be created. While it is null, CreatePlugIn ends with
    // S_FALSE and a null plug-in.
    FakeLoopDeck* creatable = nullptr;
    HRESULT createResult = S_OK;

    HRESULT AllocateNodeId(LONG* id) override { return calls.push_back("alloc"), *id = nextId++, S_OK; }
    HRESULT CreateSynthNode(LONG source, LONG* id) override {
        calls.push_back("synth node for " + std::to_string(source));
        *id = nextId++;
        return S_OK;
    }
    HRESULT GetDefaultOutputBus(LONG* bus) override { return calls.push_back("default bus"), *bus = defaultBus, S_OK; }
    // Without a route the result is S_FALSE and the bus is -1. S_FALSE still passes SUCCEEDED, so
    // a caller has to look at the exact code or at the bus.
    HRESULT GetOutputBus(LONG, LONG* bus) override {
        *bus = routedTo;
        return routedTo == -1 ? S_FALSE : S_OK;
    }
    HRESULT ConnectOutput(LONG, LONG bus) override {
        calls.push_back("connect " + std::to_string(bus));
        routedTo = bus;
        return S_OK;
    }
    HRESULT DisconnectOutput(LONG) override { return routedTo = -1, S_OK; }
    HRESULT PrepareSynthNode(LONG) override { return calls.push_back("prepare"), S_OK; }
    // The caller receives a reference of its own and has to release it. For an empty node the
    // plug-in is null, the result S_FALSE, and the class id is left untouched.
    HRESULT GetHostedPlugIn(LONG, IUnknown** plugIn, CLSID* classId) override {
        *plugIn = hosted ? static_cast<ILoopDeck*>(hosted) : nullptr;
        if (!hosted) return S_FALSE;
        hosted->AddRef();
        *classId = CLSID_LoopDeck;
        return S_OK;
    }
    // Logs the attempt even if it then fails. A class other than the loop player's adds " (other
    // class)", which breaks the match with "create LoopDeck".
    HRESULT CreatePlugIn(LONG, const CLSID& classId, const char* name, IUnknown** plugIn) override {
        calls.push_back(std::string("create ") + name + (classId == CLSID_LoopDeck ? "" : " (other class)"));
        *plugIn = nullptr;
        // A failure leaves hosted alone, so the node stays empty and a later attempt can still
        // succeed.
        if (FAILED(createResult)) return createResult;
        hosted = creatable;
        // Going through the lookup adds the caller's one reference in a single place, and later
        // lookups find the same player. The class id isn't wanted here and lands in dummy.
        return GetHostedPlugIn(0, plugIn, &dummy);
    }
    BOOL NodeExists(LONG) override { return TRUE; }
    HRESULT StopNode(LONG) override { return calls.push_back("stop node"), S_OK; }
    // Forgets the player without releasing it, as the graph held no reference. The ids are logged
    // source first.
    HRESULT RemoveNodes(LONG s, LONG y) override {
        calls.push_back("remove " + std::to_string(s) + " " + std::to_string(y));
        routedTo = -1;
        hosted = nullptr;
        return S_OK;
    }
    HRESULT SilenceNode(LONG, BOOL silent) override { return calls.push_back(silent ? "silence" : "sound"), S_OK; }
    CLSID dummy{};
};

// The counts are constants because the object lives inside a test and nothing depends on its
// lifetime being counted. Tests use its address alone.
struct Context : IUnknown {
    STDMETHOD(QueryInterface)(REFIID, void** o) override { return *o = nullptr, E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

// Member order matters: voice comes last and is therefore destroyed first, while the player, graph
// and context it may still point to exist.
struct Connected {
    FakeLoopDeck deck;
    FakeGraph graph;
    Context context;
    MetronomeClickVoice voice{u"/clicks"};
    Connected() {
        // Has to come before Connect, or the graph would have no player to hand out. The check
        // that follows is an EXPECT because gtest's ASSERT macros return from the function, which
        // a constructor doesn't allow.
        graph.creatable = &deck;
        EXPECT_EQ(voice.Connect(&graph, &context), S_OK);
        // Just the player's log is cleared; the graph's stays, so a test can still read the steps
        // Connect took.
        deck.calls.clear();
    }
};

TEST(MetronomeClickVoice, SettersHoldValuesToTheirRangesAndPushThem) {
    Connected c;
    MetronomeClickVoice& v = c.voice;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Lambdas without captures convert to plain function pointers, so setters taking LONG and
    // double fit in one table with double as the common type.
    struct Case {
        void (*set)(MetronomeClickVoice&, double);
        double value;
        double (*get)(const MetronomeClickVoice&);
        double stored;
        const char* pushed;
    } cases[] = {
        {[](MetronomeClickVoice& x, double d) { x.SetLength(LONG(d)); }, 0, [](const MetronomeClickVoice& x) { return double(x.GetLength()); }, 1, "length 1"},
        {[](MetronomeClickVoice& x, double d) { x.SetLength(LONG(d)); }, 1000, [](const MetronomeClickVoice& x) { return double(x.GetLength()); }, 959, "length 959"},
        {[](MetronomeClickVoice& x, double d) { x.SetLength(LONG(d)); }, 480, [](const MetronomeClickVoice& x) { return double(x.GetLength()); }, 480, "length 480"},
        {[](MetronomeClickVoice& x, double d) { x.SetSetting1(LONG(d)); }, 200, [](const MetronomeClickVoice& x) { return double(x.GetSetting1()); }, 127, "s1 127"},
        {[](MetronomeClickVoice& x, double d) { x.SetSetting3(LONG(d)); }, -4, [](const MetronomeClickVoice& x) { return double(x.GetSetting3()); }, 0, "s3 0"},
        {[](MetronomeClickVoice& x, double d) { x.SetSetting2(d); }, 126.9, [](const MetronomeClickVoice& x) { return x.GetSetting2(); }, 126.9, "s2 126"},
        {[](MetronomeClickVoice& x, double d) { x.SetSetting4(d); }, 500, [](const MetronomeClickVoice& x) { return x.GetSetting4(); }, 127, "s4 127"},
        {[](MetronomeClickVoice& x, double d) { x.SetGain(d); }, -1.0, [](const MetronomeClickVoice& x) { return x.GetGain(); }, 0.0, "gain 0.000000"},
        {[](MetronomeClickVoice& x, double d) { x.SetGain(d); }, 3.5, [](const MetronomeClickVoice& x) { return x.GetGain(); }, 2.0, "gain 2.000000"},
        {[](MetronomeClickVoice& x, double d) { x.SetGain(d); }, nan, [](const MetronomeClickVoice& x) { return x.GetGain(); }, 0.0, "gain 0.000000"},
        {[](MetronomeClickVoice& x, double d) { x.SetOption1(LONG(d)); }, -77, [](const MetronomeClickVoice& x) { return double(x.GetOption1()); }, -77, "o1 -77"},
    };
    // The 126.9 row shows stored and pushed values parting: the voice keeps the fraction, while
    // the player's LONG parameter gets 126. The -77 row shows that an option isn't held to a
    // range, unlike the length, where 1000 becomes 959.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pushed);
        c.deck.calls.clear();
        k.set(v, k.value);
        // Exact comparison also covers the NaN row: a stored NaN would equal nothing, not even
        // itself, so the check passes only if 0 was kept.
        EXPECT_EQ(k.get(v), k.stored);
        // Exactly one push per setter call. It has to be an ASSERT, as an empty log would make the
        // index below run out of range.
        ASSERT_EQ(c.deck.calls.size(), 1u);
        EXPECT_EQ(c.deck.calls[0], k.pushed);
    }
}

TEST(MetronomeClickVoice, SettingsMadeWithoutAPlayerAreKeptAndPushedWhenOneComes) {
    FakeLoopDeck deck;
    FakeGraph graph;
    Context context;
    MetronomeClickVoice v{u"/clicks"};
    // 5000 is cut to 959 at once, not when it is pushed: the getter below already gives 959 with
    // no player around.
    v.SetLength(5000);
    v.SetSetting1(70);
    v.SetGain(0.5);
    v.SetFirstBeatFile(u"/nowhere/hi.wav");
    EXPECT_EQ(v.GetLength(), 959);
    EXPECT_EQ(v.GetSetting1(), 70);
    // Without a player there is nothing to push to, and Init reports that as an error; after
    // Connect the same call succeeds.
    EXPECT_EQ(v.Init(), E_INVALIDARG);

    graph.creatable = &deck;
    ASSERT_EQ(v.Connect(&graph, &context), S_OK);
    // Drops what Connect logged, so the list below holds Init's calls alone.
    deck.calls.clear();
    // The player is switched on and stopped first, then gets its values and files, and plays last.
    // s2, s3 and s4 were not set here, so 101, 92 and 99 are the voice's own starting values.
    ASSERT_EQ(v.Init(), S_OK);
    // A file that does not exist falls back to the default folder's.
    const std::vector<std::string> expected = {"mode 1", "stop", "gain 0.500000", "o1 0", "o2 0", "s1 70", "s2 101", "s3 92",
                                               "s4 99", "length 959", "First=/clicks/Ping Hi.wav",
                                               "Other=/clicks/Ping Low.wav", "play"};
    EXPECT_EQ(deck.calls, expected);
}

TEST(MetronomeClickVoice, ConnectBuildsNodesRoutesAndAttachesThePlayer) {
    Connected c;
    const std::vector<std::string> expected = {"alloc", "synth node for 10", "default bus", "connect 3", "prepare",
                                               "create LoopDeck"};
    EXPECT_EQ(c.graph.calls, expected);
    EXPECT_TRUE(c.voice.IsConnected());
    EXPECT_EQ(c.voice.GetSourceNodeId(), 10);
    EXPECT_EQ(c.voice.GetSynthNodeId(), 11);
    EXPECT_EQ(c.voice.GetOutputId(), 3);
    EXPECT_EQ(c.deck.context, &c.context);

    // Both ids set: nothing more is done.
    c.graph.calls.clear();
    // A repeated Connect is harmless to the nodes: it returns S_OK without a logged graph call.
    EXPECT_EQ(c.voice.Connect(&c.graph, &c.context), S_OK);
    EXPECT_TRUE(c.graph.calls.empty());

    // The transport: the node sounds and the player plays, then both stop.
    EXPECT_EQ(c.voice.SetActive(&c.graph, TRUE), S_OK);
    EXPECT_EQ(c.voice.SetActive(&c.graph, FALSE), S_OK);
    EXPECT_EQ(c.graph.calls, (std::vector<std::string>{"sound", "silence"}));
    EXPECT_EQ(c.voice.NotifyPlayStart(960), S_OK);
    EXPECT_EQ(c.voice.NotifyPlayStop(1920), S_OK);
    // One log across both pairs of calls: "play" and "stop" come from SetActive, "start 960" and
    // "end 1920" from the notifications, with the times passed on unchanged.
    EXPECT_EQ(c.deck.calls, (std::vector<std::string>{"play", "stop", "start 960", "end 1920"}));

    c.deck.calls.clear();
    c.graph.calls.clear();
    EXPECT_EQ(c.voice.Disconnect(&c.graph), S_OK);
    // The player must be stopped while it still has its context, and detached after that.
    EXPECT_EQ(c.deck.calls, (std::vector<std::string>{"stop", "detach"}));
    EXPECT_EQ(c.graph.calls, (std::vector<std::string>{"stop node", "remove 10 11"}));
    EXPECT_FALSE(c.voice.IsConnected());
    EXPECT_EQ(c.voice.GetLoopPlayer(), nullptr);
    EXPECT_EQ(c.voice.GetSourceNodeId(), -1);
    EXPECT_EQ(c.voice.GetOutputId(), 3);  // kept
    // Back to the test's own hold: the voice and the graph lookups have returned their references.
    EXPECT_EQ(c.deck.refs, 1u);
    // Not connected: nothing to do.
    c.graph.calls.clear();
    EXPECT_EQ(c.voice.Disconnect(&c.graph), S_OK);
    EXPECT_TRUE(c.graph.calls.empty());
}

TEST(MetronomeClickVoice, NoLoopPlayerLeavesTheVoiceUnconnectedAndALaterConnectGoesOn) {
    FakeLoopDeck deck;
    FakeGraph graph;
    Context context;
    MetronomeClickVoice v{u"/clicks"};
    EXPECT_EQ(v.Connect(nullptr, &context), E_POINTER);
    graph.createResult = REGDB_E_CLASSNOTREG;
    // The graph's error code comes through unchanged. The node ids were given before the plug-in
    // failed and are kept, which is why the source id below is 10 although the voice isn't
    // connected.
    EXPECT_EQ(v.Connect(&graph, &context), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(v.IsConnected());
    EXPECT_EQ(v.GetSourceNodeId(), 10);
    // No player is answered with S_FALSE, not with an error, so starting the transport without a
    // click voice doesn't count as a failure.
    EXPECT_EQ(v.AttachSynth(&context), S_FALSE);
    EXPECT_EQ(v.NotifyPlayStart(0), S_FALSE);

    // Once the player can be made, the nodes already given are used.
    graph.calls.clear();
    graph.createResult = S_OK;
    graph.creatable = &deck;
    graph.routedTo = 7;  // someone moved the route: the default output is taken again
    ASSERT_EQ(v.Connect(&graph, &context), S_OK);
    // Neither "alloc" nor "synth node" appears, because both ids survive from the failed attempt.
    EXPECT_EQ(graph.calls, (std::vector<std::string>{"default bus", "prepare", "create LoopDeck"}));
    EXPECT_TRUE(v.IsConnected());
    // With a player present, a null context is an error, unlike the S_FALSE given above when there
    // was no player.
    EXPECT_EQ(v.AttachSynth(nullptr), E_FAIL);
}

TEST(MetronomeClickVoice, StoredValuesComeBackAndReconnectingReusesTheNodeIds) {
    Connected c;
    c.voice.SetLength(240);
    c.voice.SetSetting4(12.5);
    c.voice.SetOption2(9);
    c.voice.SetOtherBeatFile(u"/my/low.wav");
    AudioClickSettings saved;
    c.voice.SaveTo(&saved);
    // The field names don't tell their use here: baseKey carries the click length, engineObject1
    // the source node id and engineObject2 the output bus.
    EXPECT_EQ(saved.baseKey, 240);
    EXPECT_EQ(saved.engineObject1, 10);
    EXPECT_EQ(saved.engineObject2, 3);

    FakeLoopDeck deck;
    FakeGraph graph;
    graph.creatable = &deck;
    // Declared after the player and graph it will use, so it is destroyed before them.
    MetronomeClickVoice loaded{u"/clicks"};
    loaded.LoadFrom(saved);
    EXPECT_EQ(loaded.GetLength(), 240);
    EXPECT_EQ(loaded.GetSetting4(), 12.5);
    EXPECT_EQ(loaded.GetOption2(), 9);
    EXPECT_EQ(loaded.GetOtherBeatFile(), u"/my/low.wav");
    ASSERT_EQ(loaded.Connect(&graph, &c.context), S_OK);
    // Source id 10 and bus 3 come from the saved settings, so "alloc" and "default bus" are
    // missing. The synth node is made anew for that source.
    EXPECT_EQ(graph.calls, (std::vector<std::string>{"synth node for 10", "connect 3", "prepare", "create LoopDeck"}));
}

// The build writes the default clicks beside the program: a 25- and a 50-sample period sine
// falling linearly from half scale over 2200 samples, whose RMS is 0.5 / sqrt(6) (-13.80 dB).
TEST(MetronomeClickVoice, DefaultClickFilesAreMadeByTheBuild) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string folder = Utf16ToUtf8(reinterpret_cast<const char16_t*>(CMetronome::GetClickSampleFolder().GetString()));
    FakeLoopDeck deck;
    FakeGraph graph;
    graph.creatable = &deck;
    Context context;
    MetronomeClickVoice v{Utf8ToUtf16(folder)};
    ASSERT_EQ(v.Connect(&graph, &context), S_OK);
    // No beat files were set, so the getters read below must give the default files' full paths.
    ASSERT_EQ(v.Init(), S_OK);
    // The expected frequency is the sample rate over the period: 44100 / 25 = 1764 Hz and 44100 /
    // 50 = 882 Hz.
    for (const auto& [file, name, hz] : {std::tuple{v.GetFirstBeatFile(), "Ping Hi.wav", 1764.0},
                                         std::tuple{v.GetOtherBeatFile(), "Ping Low.wav", 882.0}}) {
        const std::string path = folder + "/" + name;
        SCOPED_TRACE(path);
        EXPECT_EQ(Utf16ToUtf8(file), path);
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + path + "'"), "2200");
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -r '" + path + "'"), "44100");
        // A sine's mean square is 1/2 and that of a linear fall to zero is 1/3, so half scale
        // gives 0.25 / 6, whose root is about 0.204.
        EXPECT_NEAR(talvotest::SoxRmsDb(path), 20 * std::log10(0.5 / std::sqrt(6.0)), 0.05);
        // sox prints its stat report to stderr, so without the redirection the captured text would
        // lack it.
        const std::string stat = talvotest::ToolOutput("sox '" + path + "' -n stat 2>&1");
        const size_t at = stat.find("Rough   frequency:");
        // Must stop the test on a miss: npos + 18 wraps round to 17, and the number would be read
        // from unrelated text. 18 is the length of the label, and std::stod skips the blanks after
        // it.
        ASSERT_NE(at, std::string::npos);
        // sox's figure is a rough estimate, hence the 2% margin, about 35 Hz for the high click
        // and 18 Hz for the low one.
        EXPECT_NEAR(std::stod(stat.substr(at + 18)), hz, hz * 0.02);
    }
}

}  // namespace
