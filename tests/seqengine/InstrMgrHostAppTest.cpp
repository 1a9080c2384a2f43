/*
 * Checks that the host app names outputs by port and passes status, warning and change calls to
 * its shell; a fake shell writes them to one log, so their order is compared too.
 */
#include "seqengine/InstrMgrHostApp.h"

#include "tests/seqengine/SeqFixture.h"

namespace {

class FakeShell : public IInstrMgrShell {
public:
    // A null text logs as "idle", which keeps it apart from an empty one.
    void ShowStatus(LPCWSTR text) override { log.push_back(text ? u"status " + std::u16string(text) : u"idle"); }
    void Warn(LPCWSTR text) override { log.push_back(u"warn " + std::u16string(text)); }
    void NotifyDocuments(LONG hint, LONG value) override {
        // Builds the digits by hand: hint 25 gives '2' and '5'. It holds for hints 0 to 99 and
        // values 0 to 9.
        log.push_back(u"notify " + std::u16string(1, char16_t(u'0' + hint / 10)) + char16_t(u'0' + hint % 10) +
                      u" " + char16_t(u'0' + value));
    }
    std::vector<std::u16string> log;
};

// SetStatusText takes a va_list, so this wrapper makes one from plain arguments.
void Status(IInstrMgrHostApp& host, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    host.SetStatusText(format, args);
    va_end(args);
}

}  // namespace

class InstrHost : public SeqDeviceTest {};

TEST_F(InstrHost, OutputsByPortAndTheShellCalls) {
    WriteKey(u"Options", u"SendLocalOff", u"0");
    WriteKey(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 2");
    Enumerate();
    ASSERT_TRUE(OpenMidiOutDevices());
    FakeShell shell;
    CInstrMgrHostApp host(&shell);
    EXPECT_EQ(host.GetOutputCount(), 1);
    EXPECT_EQ(host.GetOutputName(0), u"Virtual MIDI Out 2");
    EXPECT_EQ(host.GetOutputName(1), u"Virtual MIDI Out 2");  // the port modulo the count
    Status(host, u"Loaded %d of %s", 3, u"MASTER.INS");
    Status(host, nullptr);
    host.ShowWarning(u"Bad line");
    host.DefinitionsChanged();
    EXPECT_EQ(shell.log, (std::vector<std::u16string>{u"status Loaded 3 of MASTER.INS", u"idle", u"warn Bad line",
                                                      u"notify 25 0"}));
    // With no shell given, the calls have nobody to reach and must simply return.
    CInstrMgrHostApp alone;
    alone.ShowWarning(u"nobody listens");
    Status(alone, u"%d", 1);
}
