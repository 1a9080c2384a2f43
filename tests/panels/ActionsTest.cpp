// Widget actions as a panel author sets them up: the events they send when values change, worked
// by hand from the fields, and the incoming events that set the panel's variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

namespace {

// Builds slider widgets whose actions are set up from texts, on a panel whose output is captured
// in a list, and checks which events come out and what they hold. A change runs from a widget or a
// named variable through the action's expressions to the output callback, which appends a Sent;
// tests that measure a later step clear the list first. Incoming events go the other way, from
// OnMidiEvent into the variable an action's text names. Texts count tracks and channels from 1,
// while events, targets and callbacks count from 0. The last tests add a song position and a track
// mixer, which decide whether a volume or pan change also writes the strip and whether it is sent.
struct Sent {
    int mode, target;
    PanelEvent event;
};

std::string Hex(const std::vector<BYTE>& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    // High half first, so byte 0x1C gives "1c" and leading zeros stay: 5 gives "05".
    for (BYTE b : bytes) s += kDigits[b >> 4], s += kDigits[b & 15];
    return s;
}

// The widgets hang under root and are created with a pointer to panel, so TearDown deletes root
// while the panel member still exists.
struct Actions : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    std::vector<Sent> sent;
    void SetUp() override {
        panel.SetTrackSource([](int index) { return index < 4 ? TRUE : FALSE; });
        // Only index 2, written "3" in a track text, has a channel of its own; -1 stands for none.
        panel.SetTrackChannelSource([](int index) { return index == 2 ? 5 : -1; });
        panel.SetOutput([this](int mode, int target, const PanelEvent& e) { sent.push_back({mode, target, e}); });
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
    }
    void TearDown() override { delete root; }
    // The three texts fill the action's parameters 0 to 2: channel, first data and second data. A
    // null text leaves its parameter out. The default track "1" is index 0, which is why the first
    // test expects target 0.
    CWidget* Widget(DWORD kind, const WCHAR* ch, const WCHAR* d1, const WCHAR* d2, const WCHAR* track = u"1") {
        CWidget* w = CreateWidget(kWidgetSlider, &panel, root);
        w->SetPosition(0, 0, 20, 100);
        w->MainAction().Setup(kind, ch, d1, d2, 0, 0);
        w->SetTrackText(track);
        return w;
    }
    CVariable* Var(const WCHAR* name) { return panel.FindVariable(name); }
};

TEST_F(Actions, AControllerGoesOutOnItsChannelClamped) {
    Widget(CAction::kController, u"2", u"74", u"cutoff");
    ASSERT_NE(Var(u"cutoff"), nullptr);
    // The variable exists because the action's text names it. The TRUE runs the update at once, so
    // the event is already in the list when the call returns; 200 is held at 127, and -3 below at
    // 0.
    Var(u"cutoff")->SetValue(200, TRUE, nullptr, FALSE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, 0);
    EXPECT_EQ(sent[0].target, 0);
    EXPECT_EQ(sent[0].event.kind, 0xB0);
    EXPECT_EQ(sent[0].event.channel, 1);
    EXPECT_EQ(sent[0].event.data1, 74);
    EXPECT_EQ(sent[0].event.data2, 127);
    Var(u"cutoff")->SetValue(-3, TRUE, nullptr, FALSE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].event.data2, 0);

    // Switched off, the panel sends nothing.
    panel.SetEnabled(FALSE);
    Var(u"cutoff")->SetValue(50, TRUE, nullptr, FALSE);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Actions, EveryChannelKindBuildsItsFields) {
    // Expected fields for v = 100. A patch's first field stops at 14 bits: 100 * 200 = 20000 gives
    // 16383. The wheel's text is signed and 8192 is added: 100 - 8192 gives 100 again, while -9000
    // would give -808 and is held at 0. The wide kind stops at 8192. A missing second text gives
    // 0.
    struct Case {
        DWORD kind;
        const WCHAR *ch, *d1, *d2;
        int data1, data2;
    } const cases[] = {
        {CAction::kNote, u"1", u"60", u"v", 60, 100},
        {CAction::kKeyAftertouch, u"1", u"61", u"v", 61, 100},
        {CAction::kPatch, u"1", u"v * 200", u"v", 16383, 100},
        {CAction::kRpn, u"1", u"v * 100", u"v * 100", 10000, 10000},
        {CAction::kChannelAftertouch, u"1", u"v", nullptr, 100, 0},
        {CAction::kWheel, u"1", u"v - 8192", nullptr, 100, 0},
        {CAction::kWheel, u"1", u"-9000", nullptr, 0, 0},
        {CAction::kWide, u"1", u"v * 100", nullptr, 8192, 0},
    };
    for (const Case& c : cases) {
        CWidget* w = Widget(c.kind, c.ch, c.d1, c.d2);
        w->SetSource(u"v");
        sent.clear();
        // The widget's own change triggers the send, so the case with the constant -9000 also
        // gives one event although its text does not use v.
        w->SetValue(100, TRUE, w, FALSE);
        ASSERT_EQ(sent.size(), 1u) << std::hex << c.kind;
        EXPECT_EQ(sent[0].event.kind, static_cast<int>(c.kind));
        EXPECT_EQ(sent[0].event.data1, c.data1) << std::hex << c.kind;
        EXPECT_EQ(sent[0].event.data2, c.data2) << std::hex << c.kind;
        // A widget left alive would still follow v and add a second event to the next case.
        delete w;
    }
}

TEST_F(Actions, SysexWithAChecksum) {
    CWidget* w = Widget(CAction::kSysx, nullptr, u"$F0 $41 $10 (addr) (val) Checksum_4 $F7", nullptr);
    // With FALSE the change only waits; it is carried along by the next call that updates, so
    // address and value go out in a single message.
    Var(u"addr")->SetValue(16, FALSE, nullptr, FALSE);
    w->SetSource(u"val");
    w->SetValue(100, TRUE, w, FALSE);
    ASSERT_EQ(sent.size(), 1u);
    // The sum of byte 4 alone (0x64 = 100); (128 - 100) & 0x7F = 28.
    EXPECT_EQ(Hex(sent[0].event.sysx), "f0411010641cf7");

    // A start index of twenty digits saturates and is held at the placeholder: an empty sum.
    CWidget* far = Widget(CAction::kSysx, nullptr, u"$F0 (val) Checksum_99999999999999999999 $F7", nullptr);
    sent.clear();
    Var(u"val")->SetValue(5, TRUE, nullptr, FALSE);
    // The first widget also follows val and sends its own message first, so far's message is the
    // second. Its empty sum gives (128 - 0) & 0x7F = 0, the 00 before f7.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Hex(sent[1].event.sysx), "f00500f7");
    delete far;

    // Two messages go out in two passes.
    CWidget* two = Widget(CAction::kSysx, nullptr, u"$F0 $01 $F7 $F0 $02 $F7", nullptr);
    sent.clear();
    two->SetValue(1, TRUE, two, FALSE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Hex(sent[0].event.sysx), "f001f7");
    EXPECT_EQ(Hex(sent[1].event.sysx), "f002f7");
}

TEST_F(Actions, PatternsOfSysexTexts) {
    // The entries are the message's elements, and the fixed ones are those with a constant byte. A
    // formula counts as one element only inside parentheses; written bare, it leaves the whole
    // text without a pattern.
    struct Case {
        const WCHAR* text;
        int entries;
        int fixed;
    } const cases[] = {
        {u"$F0 $43 $10 (val + 1) $F7", 5, 4},
        {u"$F0 val + 1 $F7", 0, 0},
        {u"$1F0", 1, 1},
        {u"F0", 1, 0},  // a name, not a number
        {u"", 0, 0},
        {u"$F0 ; $F7", 2, 2},  // an element's leading number is its byte; the rest is not read
    };
    for (const Case& c : cases) {
        CWidget* w = Widget(CAction::kSysx, nullptr, c.text, nullptr);
        const CAction& a = w->MainAction();
        EXPECT_EQ(a.GetPatternCount(), c.entries);
        int fixed = 0;
        // A mask of 0xFF marks a constant byte; the comparison adds 1 for each.
        for (int i = 0; i < a.GetPatternCount(); ++i) fixed += a.GetPatternMask(i) == 0xFF;
        EXPECT_EQ(fixed, c.fixed);
        // Only "$1F0" gets here: of 0x1F0 the low byte 0xF0 is kept.
        if (c.entries == 1 && c.fixed == 1) {
            EXPECT_EQ(a.GetPatternValue(0), 0xF0);
        }
        delete w;
    }
    int start = -1;
    // The name matches in either case, and the number after the underscore is handed back as the
    // start index. Without digits straight after it, the name is refused.
    EXPECT_TRUE(CAction::IsChecksumName(u"CHECKSUM_4", &start));
    EXPECT_EQ(start, 4);
    EXPECT_FALSE(CAction::IsChecksumName(u"Checksum_"));
    EXPECT_FALSE(CAction::IsChecksumName(u"Checksum_x1"));
    // Nothing the patterns made outlives them.
    EXPECT_TRUE(panel.Variables().empty());
}

TEST_F(Actions, CommandTextsTakeOneIntegerAndNothingElse) {
    CWidget* w = Widget(CAction::kMci, nullptr, u"play song from %d\r\n\r\nstop %s at %n %05d%%\nseek %x", nullptr);
    w->SetSource(u"pos");
    w->SetValue(42, TRUE, w, FALSE);
    // Each line of the text is a command of its own and the blank one is dropped, which leaves
    // three.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].event.kind, 3);
    EXPECT_EQ(sent[0].event.text, "play song from 42");
    // Only integer formats are filled in, each with the same value: 42 becomes 00042 here and 2a
    // for %x. %s and %n, which in printf expect pointers, stay as written, and so does the doubled
    // percent sign.
    EXPECT_EQ(sent[1].event.text, "stop %s at %n 00042%%");
    EXPECT_EQ(sent[2].event.text, "seek 2a");
    delete w;

    // 300 letters and a number are more than a command may hold; the text is cut to at most 255
    // characters.
    CWidget* longer = Widget(CAction::kMci, nullptr, (std::u16string(300, u'a') + u"%d").c_str(), nullptr);
    sent.clear();
    longer->SetValue(7, TRUE, longer, FALSE);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_LE(sent[0].event.text.size(), 255u);
}

TEST_F(Actions, IncomingEventsSetTheVariables) {
    CWidget* w = Widget(CAction::kController, u"2", u"74", u"cutoff");
    w->SetSource(u"cutoff");
    CWidget* wheel = Widget(CAction::kWheel, u"1", u"bend", nullptr);
    wheel->GetControl()->SetRange(-8192, 8191, -100000, 0);
    wheel->SetSource(u"bend");
    // Moves bend away from 0, so that the 0 expected after the wheel event below proves that the
    // event set it.
    Var(u"bend")->SetValue(-5, TRUE, nullptr, FALSE);
    sent.clear();

    PanelEvent cc;
    cc.kind = 0xB0;
    cc.channel = 1;
    cc.data1 = 74;
    cc.data2 = 90;
    panel.OnMidiEvent(cc);
    EXPECT_EQ(Var(u"cutoff")->GetValue(), 90);
    EXPECT_EQ(w->GetValue(), 90);
    // Received values are not sent back out.
    EXPECT_TRUE(sent.empty());

    // Another controller number, then another channel with the number put back, so each mismatch
    // is tested alone. The value 10 differs from 90 and would show a wrong match.
    cc.data1 = 75;
    cc.data2 = 10;
    panel.OnMidiEvent(cc);
    EXPECT_EQ(Var(u"cutoff")->GetValue(), 90);
    cc.data1 = 74;
    cc.channel = 3;
    panel.OnMidiEvent(cc);
    EXPECT_EQ(Var(u"cutoff")->GetValue(), 90);

    PanelEvent pw;
    pw.kind = 0xE0;
    pw.channel = 0;
    // The wheel's middle: 8192 less the offset of 8192 sets bend to 0. The way out adds it back,
    // so -8192 is sent as 0.
    pw.data1 = 8192;
    panel.OnMidiEvent(pw);
    EXPECT_EQ(Var(u"bend")->GetValue(), 0);
    EXPECT_EQ(wheel->GetValue(), 0);
    Var(u"bend")->SetValue(-8192, TRUE, nullptr, FALSE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event.data1, 0);
}

TEST_F(Actions, WithoutAChannelTheTracksChannelAndChannelOneMatch) {
    CWidget* w = Widget(CAction::kController, nullptr, u"7", u"vol", u"3");  // track 3: channel 5
    // Channel 5 is the track's own and 0 is channel one; 3 is neither.
    struct Case {
        int channel;
        bool matches;
    } const cases[] = {{5, true}, {0, true}, {3, false}};
    for (const Case& c : cases) {
        PanelEvent e;
        e.kind = 0xB0;
        e.channel = c.channel;
        e.data1 = 7;
        e.data2 = 64;
        EXPECT_EQ(w->MainAction().MatchesEvent(e, -1) != FALSE, c.matches) << c.channel;
    }
    w->SetValue(33, TRUE, w, FALSE);
    ASSERT_EQ(sent.size(), 1u);
    // Both come from track text "3": index 2 is the target, and the channel source gives 5 for
    // that index.
    EXPECT_EQ(sent[0].target, 2);
    EXPECT_EQ(sent[0].event.channel, 5);
}

TEST_F(Actions, AFailedSetupKeepsWhatCameBefore) {
    CWidget* w = Widget(CAction::kNote, u"1", u"60", u"vel");
    CAction& a = w->MainAction();
    // Kept only to compare addresses: the same node after the failed setup shows that parameter 2
    // was not compiled again.
    CDependent* vel = a.GetParam(2);
    ASSERT_NE(vel, nullptr);
    const int entries = a.GetPatternCount();
    a.Setup(CAction::kNote, u"1", u"(", u"vel", 0, 0);
    EXPECT_TRUE(GetExprError(nullptr, nullptr));
    // The broken text loses its node but is still stored as text, while the parameter after it and
    // the pattern stay as they were.
    EXPECT_EQ(a.GetParam(1), nullptr);
    EXPECT_EQ(a.GetText(1), u"(");
    EXPECT_EQ(a.GetParam(2), vel);
    EXPECT_EQ(a.GetPatternCount(), entries);
    // An unlisted kind keeps only the kind.
    a.Setup(5, u"1", u"2", u"3", 0, 0);
    EXPECT_EQ(a.GetActionKind(), 5u);
    delete w;
    // Even after two setups that did not complete, deleting the widget releases the variable vel.
    EXPECT_TRUE(panel.Variables().empty());
}

TEST_F(Actions, CopiesCompileTheirOwnNodes) {
    CWidget* w = Widget(CAction::kController, u"1", u"7", u"vol * 2");
    CWidget* copy = w->Clone(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MainAction().GetText(2), u"vol * 2");
    EXPECT_NE(copy->MainAction().GetParam(2), w->MainAction().GetParam(2));
    // With the copy gone, one event of 20 * 2 = 40 shows that the original's nodes did not go with
    // it.
    delete copy;
    sent.clear();
    Var(u"vol")->SetValue(20, TRUE, nullptr, FALSE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event.data2, 40);
}

}  // namespace

namespace {

struct Mixer {
    int track;
    BOOL pan;
    double value;
};

TEST_F(Actions, AtTheStartVolumeAndPanControllersSetTheirTracksStrip) {
    std::vector<Mixer> set;
    panel.SetTrackMixerSink([&](int track, BOOL pan, double value) { set.push_back({track, pan, value}); });
    // Captured by reference, so assigning to now moves the song position for the next change.
    DWORD now = 0;
    panel.SetNowTicksSource([&] { return now; });
    CWidget* volume = Widget(CAction::kController, u"1", u"7", nullptr, u"2");
    CWidget* pan = Widget(CAction::kController, u"1", u"10", nullptr, u"2");
    CWidget* other = Widget(CAction::kController, u"1", u"74", nullptr, u"2");
    volume->SetValue(127, TRUE, volume, FALSE);
    pan->SetValue(64, TRUE, pan, FALSE);
    other->SetValue(100, TRUE, other, FALSE);
    // Controller 74 writes nothing to the strip. Volume and pan arrive as fractions of 127, so 127
    // becomes 1.0, on index 1 for track text "2".
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].track, 1);
    EXPECT_FALSE(set[0].pan);
    EXPECT_DOUBLE_EQ(set[0].value, 1.0);
    EXPECT_TRUE(set[1].pan);
    EXPECT_DOUBLE_EQ(set[1].value, 64 / 127.0);
    // Later in the song the controller only goes out as MIDI.
    now = 960;
    volume->SetValue(10, TRUE, volume, FALSE);
    EXPECT_EQ(set.size(), 2u);
}

// At the very start a volume or pan widget writes its track's mixer; where the mixer sends that
// to the track's port itself, the widget does not send it a second time. Elsewhere in the song,
// for other controllers, and where the mixer sends nothing, the widget sends.
TEST_F(Actions, AtTheStartAMixerThatSendsItselfIsNotSentTwice) {
    DWORD now = 0;
    BOOL mixerSends = TRUE;
    panel.SetNowTicksSource([&] { return now; });
    panel.SetTrackMixerSink([](int, BOOL, double) {});
    panel.SetTrackMixerSendsSource([&](int, BOOL) { return mixerSends; });
    CWidget* volume = Widget(CAction::kController, u"", u"7", u"Volume1", u"2");
    volume->SetSource(u"Volume1");
    CWidget* pan = Widget(CAction::kController, u"", u"10", u"Pan1", u"2");
    pan->SetSource(u"Pan1");
    CWidget* chorus = Widget(CAction::kController, u"", u"93", u"Chorus1", u"2");
    chorus->SetSource(u"Chorus1");
    struct Case {
        CWidget* widget;
        DWORD now;
        BOOL mixerSends;
        size_t sent;
    } const cases[] = {
        {volume, 0, TRUE, 0}, {pan, 0, TRUE, 0}, {chorus, 0, TRUE, 1},
        {volume, 960, TRUE, 1}, {pan, 960, TRUE, 1}, {volume, 0, FALSE, 1},
    };
    // Raised before each use, because setting a value that is already there updates nothing and a
    // case expecting one event would get none.
    int value = 10;
    for (const Case& c : cases) {
        now = c.now;
        mixerSends = c.mixerSends;
        sent.clear();
        c.widget->SetValue(++value, TRUE, nullptr, FALSE);
        EXPECT_EQ(sent.size(), c.sent) << "controller " << c.widget->MainAction().GetParam(1)->GetValue() << " at " << c.now;
        // Where no event is expected this loop has nothing to check; the count above covers that
        // case.
        for (const Sent& s : sent) EXPECT_EQ(s.event.data2, value);
    }
}

}  // namespace
