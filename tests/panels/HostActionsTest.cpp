// Widget actions that reach the program rather than MIDI: a menu command, a macro run with the
// widget's variable, keystrokes, a named command and the track properties (mute, solo, arm, the
// mixer's volume and the rest), and those properties read back into the panel's variables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelHost.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

namespace {

std::string Narrow(const WCHAR* text) {
    std::string s;
    for (; text && *text; ++text) s += static_cast<char>(*text);
    return s;
}

// A program that keeps what it was asked, with tracks 0 to 3 of settable properties.
struct FakeHost : IPanelHost {
    std::vector<std::string>* log;
    std::map<int, std::map<int, int>>* props;
    int focus = 0, inputs = 2, playState = 0, macroResult = 0;
    BOOL running = FALSE, recording = FALSE, canCreate = TRUE;
    FakeHost(std::vector<std::string>* l, std::map<int, std::map<int, int>>* p) : log(l), props(p) {}
    void PostCommand(UINT id) override { log->push_back("command " + std::to_string(id)); }
    BOOL RunMacro(const WCHAR* text, const WCHAR* name, int* value) override {
        log->push_back("macro " + Narrow(text) + (name ? " " + Narrow(name) + "=" + std::to_string(*value) : ""));
        if (value) *value = macroResult;
        return TRUE;
    }
    void SendKey(UINT key, BOOL down) override {
        char b[16];
        std::snprintf(b, sizeof b, "%s%02X", down ? "+" : "-", key);
        log->push_back(b);
    }
    int GetFocusContext() override { return focus; }
    void RunNamedCommand(const WCHAR* command, int value) override {
        log->push_back("named " + Narrow(command) + " " + std::to_string(value));
    }
    BOOL IsTransportRunning() override { return running; }
    BOOL IsTransportRecording() override { return recording; }
    BOOL SetTrackProperty(int index, int selector, int value) override {
        if (!props->count(index)) return FALSE;
        (*props)[index][selector] = value;
        log->push_back("set " + std::to_string(index) + ":" + std::to_string(selector) + "=" + std::to_string(value));
        return TRUE;
    }
    BOOL GetTrackProperty(int index, int selector, int* value) override {
        if (!props->count(index)) return FALSE;
        *value = (*props)[index][selector];
        return TRUE;
    }
    BOOL CreateTrack(int index) override {
        if (!canCreate) return FALSE;
        (*props)[index];
        log->push_back("create " + std::to_string(index));
        return TRUE;
    }
    int GetAudioInputCount() override { return inputs; }
    int GetPlayState() override { return playState; }
    void SetPlayState(int state) override {
        playState = state;
        log->push_back("play state " + std::to_string(state));
    }
    void SetModified() override { log->push_back("modified"); }
    void OnTrackChanged(int index) override { log->push_back("changed " + std::to_string(index)); }
    void Beep() override { log->push_back("beep"); }
};

struct HostActions : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    std::vector<std::string> log;
    std::map<int, std::map<int, int>> props{{0, {}}, {1, {}}, {2, {}}, {3, {}}};
    std::map<int, double> volumes;
    FakeHost* host = nullptr;
    void SetUp() override {
        panel.SetTrackSource([this](int index) { return props.count(index) ? TRUE : FALSE; });
        panel.SetTrackMixerSink([this](int index, BOOL pan, double value) { volumes[index * 2 + pan] = value; });
        panel.SetTrackMixerSource([this](int index, BOOL pan, double* value) {
            if (!volumes.count(index * 2 + pan)) return FALSE;
            *value = volumes[index * 2 + pan];
            return TRUE;
        });
        auto h = std::make_unique<FakeHost>(&log, &props);
        host = h.get();
        panel.SetHost(std::move(h));
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
    }
    void TearDown() override { delete root; }
    // A button of the track (1-based) whose variable is its data2 and its source.
    CWidget* Button(DWORD kind, const WCHAR* d1, const WCHAR* d2, int command, int selector, const WCHAR* track = u"2") {
        CWidget* w = CreateWidget(kWidgetButton, &panel, root);
        w->SetPosition(0, 0, 30, 20);
        w->GetControl()->SetRange(0, 127, 0, 0);
        w->MainAction().Setup(kind, u"", d1, d2, command, selector);
        if (d2) w->SetSource(d2);
        w->SetTrackText(track);
        return w;
    }
    void Set(CWidget* w, int v) { w->SetValue(v, TRUE, w, FALSE); }
};

TEST_F(HostActions, AMenuCommandIsPostedAndCommandZeroPostsNothing) {
    CWidget* w = Button(CAction::kMenuCommand, nullptr, nullptr, 4242, 0);
    Set(w, 127);
    EXPECT_EQ(log, std::vector<std::string>{"command 4242"});
    CWidget* none = Button(CAction::kMenuCommand, nullptr, nullptr, 0, 0);
    log.clear();
    Set(none, 127);
    EXPECT_TRUE(log.empty());
    // A panel switched off posts nothing.
    panel.SetEnabled(FALSE);
    Set(w, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(HostActions, AMacroRunsWithTheVariableAndItsChangedValueComesBack) {
    CWidget* w = Button(CAction::kMacro, u"(= level (+ level 1))", nullptr, 0, 0);
    w->SetSource(u"level");
    CVariable* level = panel.FindVariable(u"level");
    ASSERT_NE(level, nullptr);
    // A meter showing the same variable follows what the macro gave back.
    CWidget* meter = CreateWidget(kWidgetMeter, &panel, root);
    meter->GetControl()->SetRange(0, 127, 0, 0);
    meter->SetSource(u"level");
    host->macroResult = 99;
    Set(w, 5);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "macro (= level (+ level 1)) level=5");
    EXPECT_EQ(level->GetValue(), 99);
    EXPECT_EQ(meter->GetValue(), 99);
    // Without a variable the text runs alone.
    CWidget* plain = CreateWidget(kWidgetButton, &panel, root);
    plain->GetControl()->SetRange(0, 127, 0, 0);
    plain->MainAction().Setup(CAction::kMacro, u"", u"(beep)", nullptr, 0, 0);
    log.clear();
    plain->SetValue(127, TRUE, plain, FALSE);
    EXPECT_EQ(log, std::vector<std::string>{"macro (beep)"});
}

TEST_F(HostActions, KeystrokeTokensSendTheirKeysInTheFocusContext) {
    const struct {
        const char16_t* text;
        int context;
        std::vector<std::string> sent;
    } cases[] = {
        {u"{+Shift}{Tab}{-Shift}", 0, {"+10", "+09", "-09", "-10"}},
        {u"{fastup}", 3, {"+DD", "-DD"}},
        {u"{fastup}", 0, {"named NextMeas 0"}},
        {u"{SlowDown}", 2, {"+26", "-26"}},
        {u"{SlowUp}", 7, {"named NextTick 0"}},  // outside 0..3 counts as 0
        {u"{Prev}", 0, {"+10", "+09", "-09", "-10"}},
        {u"{Prev}", 1, {"+26", "-26"}},
        {u"{Next}{Cancel}", 1, {"+28", "-28", "+12", "-12"}},
        {u"{Next}{Cancel}", 0, {"+09", "-09", "+1B", "-1B"}},
        {u"{ALT}{Enter}{Esc}", 0, {"+12", "-12", "+0D", "-0D", "+1B", "-1B"}},
        {u"a1{", 0, {"+41", "-41", "+31", "-31"}},
        // No whole token: the brace is passed over, the letters type themselves.
        {u"{Upx}", 0, {"+55", "-55", "+50", "-50", "+58", "-58"}},
    };
    for (const auto& c : cases) {
        log.clear();
        host->focus = c.context;
        SendPanelKeystrokes(host, c.text);
        EXPECT_EQ(log, c.sent) << Narrow(c.text) << " in context " << c.context;
    }
    // Through a widget's action.
    CWidget* w = Button(CAction::kKeystrokes, u"{Up}", nullptr, 0, 0);
    log.clear();
    host->focus = 0;
    Set(w, 127);
    EXPECT_EQ(log, (std::vector<std::string>{"+26", "-26"}));
}

TEST_F(HostActions, ANamedCommandCarriesTheSourcesValue) {
    CWidget* w = Button(CAction::kHostOperation, u"Zoom", nullptr, 0, 0);
    w->SetSource(u"z");
    Set(w, 17);
    EXPECT_EQ(log, std::vector<std::string>{"named Zoom 17"});
}

// Each selector with the value it writes, as the program sees it.
TEST_F(HostActions, TrackPropertiesWriteTheBoundTrack) {
    const struct {
        int selector, value;
        std::vector<std::string> log;
    } cases[] = {
        {0, 127, {"set 1:0=127", "changed 1"}},
        {1, 1, {"set 1:1=1", "changed 1"}},
        {2, 1, {"set 1:2=1", "changed 1"}},
        {4, 3, {"set 1:4=3", "changed 1"}},
        {5, 9, {"set 1:5=9", "changed 1"}},
        {8, -20, {"set 1:8=-20", "changed 1"}},
        {9, 12, {"set 1:9=12", "changed 1"}},
        {10, -5, {"set 1:10=-5", "changed 1"}},
        {6, 127, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
        CWidget* w = Button(CAction::kTrackProperty, nullptr, name.c_str(), 0, c.selector);
        w->GetControl()->SetRange(-128, 127, 0, 0);
        log.clear();
        Set(w, c.value);
        EXPECT_EQ(log, c.log) << "selector " << c.selector;
    }
    // Volume 127 is the strip at 1.0.
    EXPECT_DOUBLE_EQ(volumes[1 * 2 + 0], 1.0);
}

TEST_F(HostActions, ATrackPropertyNeedsATrackBindingAVariableAndTheTrack) {
    CWidget* gone = Button(CAction::kTrackProperty, nullptr, u"m9", 0, 0, u"9");
    Set(gone, 127);
    CWidget* noData = Button(CAction::kTrackProperty, nullptr, nullptr, 0, 0);
    Set(noData, 127);
    CWidget* byPort = Button(CAction::kTrackProperty, nullptr, u"mp", 0, 0);
    byPort->SetPortText(u"1");
    Set(byPort, 127);
    EXPECT_TRUE(log.empty());
}

// A panel being loaded or built starts its widgets at values of its own: the tracks keep theirs.
TEST_F(HostActions, ALoadOrABuildWritesNoTrackProperty) {
    CWidget* w = Button(CAction::kTrackProperty, nullptr, u"mute", 0, 0);
    panel.BeginContentBuild();
    Set(w, 127);
    panel.EndContentBuild();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(props[1][0], 0);
    Set(w, 0);
    Set(w, 127);
    EXPECT_EQ(props[1][0], 127);
}

TEST_F(HostActions, SoloOnAnArmedTrackDisarmsItAndLeavesSoloOff) {
    props[1][3] = 1;
    props[1][2] = 0;
    CWidget* w = Button(CAction::kTrackProperty, nullptr, u"solo", 0, 2);
    Set(w, 1);
    EXPECT_EQ(props[1][3], 0);
    EXPECT_EQ(props[1][2], 0);
    // Not armed: solo goes on.
    Set(w, 0);
    Set(w, 1);
    EXPECT_EQ(props[1][2], 1);
}

TEST_F(HostActions, ArmingTakesTheInputCountAndTheTransport) {
    const struct {
        int inputs, value, armed;
    } cases[] = {{2, -1, 0}, {1, -1, 1}, {0, 5, 0}, {0, -1, 0}, {2, 3, 1}, {4, 0, 1}};
    for (const auto& c : cases) {
        CWidget* w = Button(CAction::kTrackProperty, nullptr, u"arm", 0, 3);
        w->GetControl()->SetRange(-1, 127, 0, 0);
        host->inputs = c.inputs;
        props[1][3] = 1 - c.armed;
        EXPECT_TRUE(w->MainAction().ArmTrack(1, c.value));
        EXPECT_EQ(props[1][3], c.armed) << c.inputs << " inputs, value " << c.value;
        delete w;
    }
    // The stopped project goes to state 3 when a track is armed, and the document is modified.
    log.clear();
    host->inputs = 2;
    host->playState = 0;
    CWidget* w = Button(CAction::kTrackProperty, nullptr, u"arm2", 0, 3);
    EXPECT_TRUE(w->MainAction().ArmTrack(1, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"set 1:3=1", "play state 3", "modified", "changed 1"}));
    // Refused with a beep while the transport plays or records.
    for (int which = 0; which < 2; ++which) {
        host->running = which == 0;
        host->recording = which == 1;
        log.clear();
        EXPECT_FALSE(w->MainAction().ArmTrack(1, -1));
        EXPECT_EQ(log, std::vector<std::string>{"beep"});
    }
    host->running = host->recording = FALSE;
    // A track beyond the last is made first; one that cannot be made is not armed.
    log.clear();
    EXPECT_TRUE(w->MainAction().ArmTrack(6, 1));
    EXPECT_EQ(log.front(), "create 6");
    EXPECT_EQ(props[6][3], 1);
    host->canCreate = FALSE;
    EXPECT_FALSE(w->MainAction().ArmTrack(7, 1));
    EXPECT_EQ(props.count(7), 0u);
}

TEST_F(HostActions, AChangedTrackIsReadBackIntoTheVariables) {
    CWidget* mute = Button(CAction::kTrackProperty, nullptr, u"mute", 0, 0);
    CWidget* arm = Button(CAction::kTrackProperty, nullptr, u"armed", 0, 3);
    arm->GetControl()->SetRange(-1, 127, 0, 0);
    CWidget* volume = Button(CAction::kTrackProperty, nullptr, u"vol", 0, 6);
    CWidget* other = Button(CAction::kTrackProperty, nullptr, u"mute3", 0, 0, u"3");
    ASSERT_TRUE(mute->MainAction().IsTrackPropertyFor(1));
    ASSERT_TRUE(mute->MainAction().IsTrackPropertyFor(-1));
    ASSERT_FALSE(other->MainAction().IsTrackPropertyFor(1));
    props[1][0] = 1;
    props[1][3] = 0;
    props[2][0] = 1;
    volumes[1 * 2] = 1.0;
    log.clear();
    panel.PullTrackProperties(1);
    EXPECT_EQ(mute->GetValue(), 1);
    EXPECT_EQ(panel.FindVariable(u"mute")->GetValue(), 1);
    EXPECT_EQ(arm->GetValue(), -1);
    EXPECT_EQ(volume->GetValue(), 127);
    EXPECT_EQ(other->GetValue(), 0) << "another track's widget read back";
    // Reading back writes nothing to the program.
    EXPECT_TRUE(log.empty()) << log.front();
    // -1: every track-property widget.
    panel.PullTrackProperties(-1);
    EXPECT_EQ(other->GetValue(), 1);
    EXPECT_TRUE(log.empty());
}

}  // namespace
