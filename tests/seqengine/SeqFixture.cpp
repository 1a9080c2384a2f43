/*
 * Gives the device tests a repeatable machine: a virtual clock, virtual MIDI devices, a settings
 * file in a temporary folder and an engine bound to a fake core. SetUp builds these in that order
 * and TearDown takes the engine down first, while the rest still stands. The helpers write
 * settings, open ports and turn captured output into text for comparison.
 */
#include "tests/seqengine/SeqFixture.h"

#include <cstdio>

#include "seqengine/MidiDataQueue.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

// With no destinations it returns FALSE and touches nothing. Otherwise a fan-out entry wins over a
// single route, and a port in neither map keeps its number. If port 2 fans out to 5 and 6, one
// item becomes two with the same time and message; an empty fan-out list drops the item.
BOOL FakeProjectLink::RouteOutput(CSeq*, IUnknown* router, LONG ownPort, CMidiDataQueue* output, CMidiDataQueue* into) {
    if (!hasDestinations) return FALSE;
    lastRouter = router;
    lastOwnPort = ownPort;
    for (int i = 0; i < output->Count(); ++i) {
        const MfxData2* item = output->Item(i);
        if (auto fan = fanOut.find(item->port); fan != fanOut.end()) {
            for (int port : fan->second) into->AddMessage(item->time, item->message, static_cast<BYTE>(port));
            continue;
        }
        auto it = routeTo.find(item->port);
        into->AddMessage(item->time, item->message, static_cast<BYTE>(it == routeTo.end() ? item->port : it->second));
    }
    return TRUE;
}

void SeqDeviceTest::SetUp() {
    TalvoClockUseVirtual(true);
    TalvoClockSet(100000);
    ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    const std::string path = dir.file("REDOZO.INI");
    ini.assign(path.begin(), path.end());
    SetSeqSettingsPath(ini.c_str());
    BindEngine(&core);
}

// Also runs after a test has stopped the engine itself, so the stop must bear repeating. The list
// pointers are cleared because the stop frees the lists. Multimedia work must be idle before the
// real clock returns.
void SeqDeviceTest::TearDown() {
    StopSequencerEngine(&start);
    inputs = nullptr;
    outputs = nullptr;
    SetSeqSettingsPath(nullptr);
    EXPECT_TRUE(TalvoMmWaitIdle());
    TalvoClockUseVirtual(false);
}

// A failed assertion returns from this helper only, leaving both list pointers as they were while
// the caller carries on.
void SeqDeviceTest::BindEngine(ISeqCore* with) {
    start.core = with;
    SeqEngineServices record;
    record.start = &start;
    record.projectLink = &link;
    record.portProject = &portOwner;
    record.openInputs = &openInputs;
    record.sysxInput = &sysxInput;
    record.inputMonitor = &inputMonitor;
    BindSequencerEngine(record);
    ASSERT_TRUE(MakeSeqEngineDeviceLists());
    inputs = GetMidiInDevList();
    outputs = GetMidiOutDevList();
}

void SeqDeviceTest::StopFixtureEngine() {
    StopSequencerEngine(&start);
    inputs = nullptr;
    outputs = nullptr;
    // A test that starts the engine itself then sees only the calls of its own start.
    core.calls.clear();
}

void SeqDeviceTest::UseDevices(const TalvoMidiSetup& setup) { ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR); }

void SeqDeviceTest::Enumerate(int driverMode) {
    EnumerateMidiOutDevices(driverMode);
    EnumerateMidiInDevices();
}

void SeqDeviceTest::WriteKey(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, ini.c_str()));
}

void SeqDeviceTest::OpenBothOutputs() {
    WriteKey(u"Options", u"SendLocalOff", u"0");
    WriteKey(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 1");
    WriteKey(u"MIDI Output Devices", u"1", u"Virtual MIDI Out 2");
    // The highest port index, not a count: 1 covers keys 0 and 1.
    WriteKey(u"MIDI Output Devices", u"MaxOutPort", u"1");
    Enumerate();
    ASSERT_TRUE(OpenMidiOutDevices());
    ASSERT_EQ(GetMidiOutDevCount(), 2);
}

std::u16string SeqDeviceTest::ReadKey(LPCWSTR section, LPCWSTR key) {
    WCHAR buffer[256] = {};
    GetPrivateProfileStringW(section, key, u"<none>", buffer, 256, ini.c_str());
    return buffer;
}

std::vector<std::string> SeqDeviceTest::Sent(UINT id) {
    std::vector<std::string> out;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(id)) {
        std::string s;
        for (BYTE b : m.bytes) {
            // Room for a space, two digits and the terminator. Bytes 0x90 0x3C 0x40 become "90 3C
            // 40", with no leading space.
            char hex[4];
            snprintf(hex, sizeof(hex), s.empty() ? "%02X" : " %02X", b);
            s += hex;
        }
        out.push_back(s);
    }
    return out;
}
