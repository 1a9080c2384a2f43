// Panel actions heard on the virtual MIDI outputs, through the sequencer's immediate sends: the
// bytes each message reached the device with, worked by hand from the action's fields.
#include <gtest/gtest.h>

#include "model/Event.h"
#include "panels/Panel.h"
#include "panels/PanelMidi.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"
#include "platform/win/Debug.h"
#include "tests/seqengine/SeqFixture.h"

namespace {

class PanelMidiOut : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        OpenBothOutputs();
        panel.SetOutput(MakeSequencerOutput(nullptr));
    }
    // Adds a slider whose main action sends to the given port. Ports count from 0 and channels
    // from 1, so port "1" with channel "2" puts status B1 on the second output. The data fields
    // are text: a number such as 74 or the name of a panel variable.
    CWidget* OnPort(const WCHAR* port, DWORD kind, const WCHAR* ch, const WCHAR* d1, const WCHAR* d2) {
        CWidget* w = CreateWidget(kWidgetSlider, &panel, panel.Root());
        w->SetPosition(0, 0, 20, 100);
        w->MainAction().Setup(kind, ch, d1, d2, 0, 0);
        w->SetPortText(port);
        return w;
    }
    CPanel panel;
};

TEST_F(PanelMidiOut, ControllersAndSysexReachTheOutputAsTheirBytes) {
    OnPort(u"1", 0xB0, u"2", u"74", u"cutoff");
    // Setting the variable is enough to make the slider's action send: 74 is 4A and 90 is 5A.
    panel.FindVariable(u"cutoff")->SetValue(90, TRUE, nullptr, FALSE);
    panel.FindVariable(u"cutoff")->SetValue(500, TRUE, nullptr, FALSE);  // clamped to 127
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"B1 4A 5A", "B1 4A 7F"}));

    // A $ marks a hex byte and a name in parentheses is replaced by that variable's value.
    // Checksum_4 starts at byte 4 counted from 0, which is where val lands.
    CWidget* s = OnPort(u"0", 8, nullptr, u"$F0 $41 $10 (addr) (val) Checksum_4 $F7", nullptr);
    panel.FindVariable(u"addr")->SetValue(16, FALSE, nullptr, FALSE);
    s->SetSource(u"val");
    s->SetValue(100, TRUE, s, FALSE);
    // The checksum of byte 4 alone: (128 - 100) & 0x7F = 0x1C.
    EXPECT_EQ(Sent(0), (std::vector<std::string>{"F0 41 10 10 64 1C F7"}));
}

TEST_F(PanelMidiOut, IncomingEventsInThePanelsForm) {
    CWidget* w = OnPort(u"0", 0xB0, u"2", u"74", u"cutoff");
    w->SetSource(u"cutoff");
    CWidget* bend = OnPort(u"0", 0xE0, u"1", u"bend", nullptr);
    // The wire value 0 to 16383 is centred on 8192, so the variable needs a signed range: 8192
    // reads as 0, and 0 as -8192.
    bend->GetControl()->SetRange(-8192, 8191, -100000, 0);
    bend->SetSource(u"bend");
    struct Case {
        CEvent event;
        const WCHAR* variable;
        int value;
    } cases[] = {
        {CEvent(0xB1, 74, 90), u"cutoff", 90},
        {CEvent(0xE0, 8192), u"bend", 0},
        {CEvent(0xE0, 0), u"bend", -8192},
    };
    for (Case& c : cases) {
        PanelEvent e;
        ASSERT_TRUE(EventToPanelEvent(c.event, &e));
        panel.OnMidiEvent(e);
        EXPECT_EQ(panel.FindVariable(c.variable)->GetValue(), c.value);
    }
    // The sliders follow their source variables, and bend keeps the last of its two events.
    EXPECT_EQ(w->GetValue(), 90);
    EXPECT_EQ(bend->GetValue(), -8192);
    // Nothing received went back out.
    EXPECT_TRUE(Sent(0).empty());
}

struct DebugLines : talvo::IDebugOutputListener {
    std::vector<std::string> lines;
    void DebugOutput(const std::string& text) override { lines.push_back(text); }
};

TEST_F(PanelMidiOut, CommandsOutsideTheWaveAudioSubsetAreRefusedAndToldOnce) {
    DebugLines log;
    talvo::SetDebugOutputListener(&log);
    // The action holds two commands, one a line, and %d stands for the slider's value.
    CWidget* w = OnPort(u"0", 3, nullptr, u"open cdaudio type cdaudio alias cd\nplay cd from %d", nullptr);
    w->SetSource(u"pos");
    w->SetValue(5, TRUE, w, FALSE);
    // A second value runs the refused action again, to show that the message is not repeated.
    w->SetValue(6, TRUE, w, FALSE);
    // The listener is a local, so it has to be detached before the test returns.
    talvo::SetDebugOutputListener(nullptr);
    int told = 0;
    for (const std::string& line : log.lines) told += line.find("MCI command was refused") != std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(Sent(0).empty());
}

}  // namespace
