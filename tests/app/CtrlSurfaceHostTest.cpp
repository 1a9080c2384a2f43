// The control-surface host with surfaces of the test's own: the list and its names, the ports, the
// list file (its layout, a failed write, damaged files), and MIDI reaching each surface through
// the window thread (the input thread's calls are counted in the host's real-time tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CtrlSurfaceHost.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/com/Persist.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "surfaces/SurfaceListFile.h"
#include "tests/support/FileFaults.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSurfaces.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace ctrlsurfacetest {

using namespace surfacefakes;

// Runs the host against fake surface classes, fake port counts and a scratch folder, with message
// boxes logged instead of shown. Tests add a list entry, then give it ports, and look at the fake
// surface behind it to see what reached it. MIDI takes two steps: the monitor's dispatch calls put
// it in the host's ring, and it reaches the surfaces only when the posted window is pumped. The
// file tests build or edit list files byte by byte, with the helpers here to read and write them
// whole. List positions shift when an entry is removed, so an index is good only until then.
std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads eight bytes stored low byte first, starting from the highest: 3D followed by seven zero
// bytes gives 61.
uint64_t U64At(const std::vector<BYTE>& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Gives each test two surface classes, one that loads and one that does not, along with the ports,
// the text resources and a temporary folder of its own.
class CtrlSurfaceHost : public ::testing::Test {
protected:
    // A class needs both steps: the class object lets COM make it, and the registry entry lists it
    // as an installed surface. The cookies are kept because revoking needs them.
    void SetUp() override {
        ASSERT_EQ(S_OK, CoRegisterClassObject(kMixer, &g_mixerFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookies[0]));
        ASSERT_EQ(S_OK, CoRegisterClassObject(kBroken, &g_brokenFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookies[1]));
        Register(kMixer, u"Mixer");
        Register(kBroken, u"Fader Box");
        MessageBoxClearLog();
    }
    void TearDown() override {
        CoRevokeClassObject(m_cookies[0]);
        CoRevokeClassObject(m_cookies[1]);
        // Removes the whole key, so no test sees surfaces registered by the one before.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kSurfaceRegistryKey);
    }
    std::u16string Path(const char* name) const { return Utf8ToUtf16(m_dir.file(name)); }

    uitest::ResourceLibrary m_resources;
    FakePorts ports;
    talvotest::TempDir m_dir;
    DWORD m_cookies[2] = {};
};

TEST_F(CtrlSurfaceHost, TheListNamesASecondSurfaceOfAClassAndOneThatDidNotLoad) {
    CCtrlSurface host(&ports);
    const int first = host.AddSurfaceEntry(kMixer, u"Mixer");
    const int second = host.AddSurfaceEntry(kMixer, u"Mixer");
    const int broken = host.AddSurfaceEntry(kBroken, u"Fader Box");
    EXPECT_EQ(S_OK, host.SetSurfacePorts(first, 0, 0));
    EXPECT_EQ(S_OK, host.SetSurfacePorts(second, 1, 1));
    // Ports cannot be given to a surface that does not load, yet its entry stays in the list and
    // is named in brackets below.
    EXPECT_EQ(E_FAIL, host.SetSurfacePorts(broken, 0, 0));
    const struct {
        int index;
        const char16_t* name;
        BOOL loaded;
    } cases[] = {{first, u"Mixer", TRUE}, {second, u"Mixer - 2", TRUE}, {broken, u"(Fader Box)", FALSE}};
    for (const auto& c : cases) {
        std::u16string name;
        EXPECT_EQ(S_OK, host.GetSurfaceName(c.index, &name));
        EXPECT_EQ(std::u16string(c.name), name) << c.index;
        EXPECT_EQ(c.loaded, host.IsSurfaceLoaded(c.index)) << c.index;
    }
    int ordinal = -1;
    CLSID clsid{};
    EXPECT_EQ(S_OK, host.GetSurfaceClsid(second, &clsid, &ordinal));
    // Ordinals count from 0 within a class while names count from 1, so ordinal 1 is the surface
    // called "Mixer - 2".
    EXPECT_EQ(1, ordinal);
    EXPECT_EQ(second, host.FindSurfaceByClsid(kMixer, 1));
    // Only ordinals 0 and 1 exist for this class, and a search that finds nothing gives -1.
    EXPECT_EQ(-1, host.FindSurfaceByClsid(kMixer, 2));
    EXPECT_EQ(second, host.FindSurfaceByPointer(SurfaceAt(host, second)));
    EXPECT_TRUE(SurfaceAt(host, first)->attached);
    std::u16string name;
    // Three entries have indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(E_INVALIDARG, host.GetSurfaceName(3, &name));
    // The surface has already been made, which is answered with S_FALSE and not with an error.
    EXPECT_EQ(S_FALSE, host.CreateSurface(first));
    // Removing the first makes the second the only one of its class: its number goes.
    EXPECT_EQ(S_OK, host.RemoveSurface(first));
    // The former second surface has moved down to index 0.
    EXPECT_EQ(S_OK, host.GetSurfaceName(0, &name));
    EXPECT_EQ(u"Mixer", name);
    EXPECT_EQ(E_INVALIDARG, host.RemoveSurface(5));
}

// A port past the end is taken modulo the device count: input 5 of 3 becomes 2, and output 3 of 2
// becomes 1. The value -1 means no port and stays as it is, and with no devices any port becomes
// -1. The call succeeds in each case.
TEST_F(CtrlSurfaceHost, PortsWrapAtTheDeviceCountsAndAreNoneWithoutDevices) {
    const struct {
        int ins, outs, in, out, wantIn, wantOut;
    } cases[] = {
        {3, 2, 5, 1, 2, 1}, {3, 2, -1, 3, -1, 1}, {0, 2, 1, 1, -1, 1}, {3, 0, 1, 1, 1, -1}, {0, 0, 0, 0, -1, -1},
    };
    for (const auto& c : cases) {
        FakePorts p;
        p.ins = c.ins;
        p.outs = c.outs;
        CCtrlSurface host(&p);
        const int i = host.AddSurfaceEntry(kMixer, u"Mixer");
        EXPECT_EQ(S_OK, host.SetSurfacePorts(i, c.in, c.out));
        // 7 is a result no case expects, so a getter that left its outputs alone would be caught.
        int in = 7, out = 7;
        EXPECT_EQ(S_OK, host.GetSurfacePorts(i, &in, &out));
        EXPECT_EQ(c.wantIn, in) << c.ins << " " << c.in;
        EXPECT_EQ(c.wantOut, out) << c.outs << " " << c.out;
    }
}

// A port change makes the plug-in again; what it was set to comes over to the new one. An entry
// that never loaded has nothing to carry.
TEST_F(CtrlSurfaceHost, NewPortsKeepTheSurfacesState) {
    CCtrlSurface host(&ports);
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 0, 0);
    SurfaceAt(host, 0)->state = "my layout";
    // This mark is not part of the saved state, so its absence afterwards proves that a new
    // instance was made and the old one was not simply given new ports.
    SurfaceAt(host, 0)->shorts.push_back(1);  // only the old instance has this
    EXPECT_EQ(S_OK, host.ChangeSurfacePorts(0, 2, 1));
    ASSERT_TRUE(host.IsSurfaceLoaded(0));
    EXPECT_EQ("my layout", SurfaceAt(host, 0)->state);
    EXPECT_TRUE(SurfaceAt(host, 0)->shorts.empty());
    int in = 0, out = 0;
    host.GetSurfacePorts(0, &in, &out);
    EXPECT_EQ(2, in);
    EXPECT_EQ(1, out);
    const int broken = host.AddSurfaceEntry(kBroken, u"Fader Box");
    // An entry that is not loaded and an index out of range fail with different codes.
    EXPECT_EQ(E_FAIL, host.ChangeSurfacePorts(broken, 1, 1));
    EXPECT_EQ(E_INVALIDARG, host.ChangeSurfacePorts(7, 1, 1));
}

// Fewer ports after a change of the MIDI devices: a surface whose port goes is told of by name and
// left on none; the others then listen to whatever device is on their port now.
TEST_F(CtrlSurfaceHost, SurfacesOnPortsThatGoLoseThemAndTheRestFollowTheirPorts) {
    CMidiInputMonitor monitor;
    CPostedWindow window;
    // Declared after the monitor and the window, so it is destroyed before them and never holds a
    // pointer to either once they are gone.
    CCtrlSurface host(&ports);
    host.SetMonitor(&monitor);
    host.SetMainWindow(window.Get());
    const struct {
        int in, out, wantIn, wantOut;
    } cases[] = {{0, 0, 0, 0}, {2, 0, -1, -1}, {-1, 1, -1, -1}, {1, -1, 1, -1}};
    for (const auto& c : cases) host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), c.in, c.out);
    // Two inputs and one output remain, so inputs 0 and 1 and output 0 are still valid. The second
    // surface loses input 2 and the third loses output 1, and each is left with neither port, even
    // where its other one still exists. A port of -1 was never there to lose, so the fourth
    // surface keeps input 1.
    host.ValidatePorts(2, 1);
    for (int i = 0; i < 4; ++i) {
        int in = 7, out = 7;
        host.GetSurfacePorts(i, &in, &out);
        EXPECT_EQ(cases[i].wantIn, in) << i;
        EXPECT_EQ(cases[i].wantOut, out) << i;
    }
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    // One message for each surface that lost a port. The first and fourth are not mentioned.
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::u16string::npos, boxes[0].text.find(u"Mixer - 2")) << Utf16ToUtf8(boxes[0].text);
    EXPECT_NE(std::u16string::npos, boxes[1].text.find(u"Mixer - 3")) << Utf16ToUtf8(boxes[1].text);
    // Port 1 is another device now: its surface hears that one, not the old.
    ports.base = 200;
    host.ReconnectInputs();
    const LONG time = 0;
    monitor.DispatchShortMsg(0x00000190, &time, 101);
    monitor.DispatchShortMsg(0x00000290, &time, 201);
    window.Pump(host);
    // An exact match: the message from device 101 must not have come through, or there would be
    // two entries.
    EXPECT_EQ(std::vector<DWORD>{0x00000290}, SurfaceAt(host, 3)->shorts);
    // This surface is on port 0, so neither message is meant for it.
    EXPECT_TRUE(SurfaceAt(host, 0)->shorts.empty());
}

TEST_F(CtrlSurfaceHost, TheListFileHoldsEachRecordsEndAndLoadsEachSurfacesOwnState) {
    const std::u16string path = Path("surfaces.dat");
    {
        // The scope ends the first host before the file is read back, so what the second host
        // shows can only come from the file.
        CCtrlSurface host(&ports);
        host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 1, 0);
        host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 2, 1);
        host.SetSurfacePorts(host.AddSurfaceEntry(kBroken, u"Fader Box"), 0, 1);
        SurfaceAt(host, 0)->state = "first";
        SurfaceAt(host, 1)->state = "second!";
        ASSERT_EQ(S_OK, host.SaveSurfaces(path));
    }
    const std::vector<BYTE> b = FileBytes(m_dir.file("surfaces.dat"));
    // Worked by hand: 4 + (52 + 5) + (52 + 7) + 52 bytes, the unloaded one with no state.
    ASSERT_EQ(172u, b.size());
    EXPECT_EQ(3, b[0]);
    // Each record has a 52-byte header whose last 8 bytes, at offset 44, hold the file position
    // where the record ends. The first starts at 4, right after the count, and has 5 bytes of
    // state: 4 + 52 + 5 = 61.
    EXPECT_EQ(61u, U64At(b, 4 + 44));
    EXPECT_EQ(1, b[61 + 16]);  // the second record's ordinal
    // The second record starts where the first ended and has 7 bytes of state: 61 + 52 + 7 = 120.
    EXPECT_EQ(120u, U64At(b, 61 + 44));
    EXPECT_EQ(172u, U64At(b, 120 + 44));
    // The state follows its header directly, at 4 + 52 = 56, and runs up to the end position 61.
    EXPECT_EQ(std::string("first"), std::string(b.begin() + 56, b.begin() + 61));
    // The temporary file beside the list must not be left behind after a successful save.
    EXPECT_FALSE(std::ifstream(m_dir.file("surfaces.dat.tmp")).good());

    CCtrlSurface reopened(&ports);
    ASSERT_EQ(S_OK, reopened.LoadSurfaces(path));
    ASSERT_EQ(3, reopened.GetSurfaceCount());
    EXPECT_EQ("first", SurfaceAt(reopened, 0)->state);
    EXPECT_EQ("second!", SurfaceAt(reopened, 1)->state);
    // A surface that is installed but does not load keeps its place in the list, unlike one that
    // is not installed, and no message is shown for it.
    EXPECT_FALSE(reopened.IsSurfaceLoaded(2));
    int in = 0, out = 0;
    reopened.GetSurfacePorts(1, &in, &out);
    EXPECT_EQ(2, in);
    EXPECT_EQ(1, out);
    std::u16string name;
    reopened.GetSurfaceName(1, &name);
    EXPECT_EQ(u"Mixer - 2", name);
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(CtrlSurfaceHost, AFailedWriteKeepsTheOldList) {
    const std::u16string path = Path("surfaces.dat");
    CCtrlSurface host(&ports);
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 0, 0);
    SurfaceAt(host, 0)->state = "kept";
    ASSERT_EQ(S_OK, host.SaveSurfaces(path));
    const std::vector<BYTE> before = FileBytes(m_dir.file("surfaces.dat"));
    // The list in memory now differs from the saved one, so a save that did get through would
    // change the file and be noticed.
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 1, 1);
    // The writes fail at the very start, after the 4-byte count, and after the first complete
    // record, which ends at 4 + 52 + 4 = 60 with its state "kept".
    for (ULONGLONG allowed : {0ull, 4ull, 60ull}) {
        talvotest::SetWriteFaultForNewFiles(allowed);
        EXPECT_EQ(E_FAIL, host.SaveSurfaces(path)) << allowed;
        talvotest::ClearFaultForNewFiles();
        EXPECT_EQ(before, FileBytes(m_dir.file("surfaces.dat"))) << allowed;
        // A failed save has to clean up its half-written temporary file as well.
        EXPECT_FALSE(std::ifstream(m_dir.file("surfaces.dat.tmp")).good()) << allowed;
    }
}

// The undamaged list is 110 bytes: the count, a record from 4 to 58 with 2 bytes of state, and a
// record from 58 to 110 with none. Each case damages one thing in it and names the error the
// reader must give. The host then has to turn every such error into the same outcome: an empty
// list and a single message.
TEST_F(CtrlSurfaceHost, ADamagedListLoadsNothingAndSaysSoOnce) {
    std::vector<SurfaceListRecord> two(2);
    two[0].clsid = kMixer;
    two[0].state = {'a', 'b'};
    two[1].clsid = kMixer;
    const std::vector<BYTE> good = WriteSurfaceList(two);
    // Overwrites the end position of the record that starts at the given offset. An end of 20 for
    // the first record lies inside its own header, which runs to 56, and an end of 4 for the
    // second lies before its start.
    const auto withEnd = [&](size_t record, uint64_t end) {
        std::vector<BYTE> b = good;
        for (int i = 0; i < 8; ++i) b[record + 44 + static_cast<size_t>(i)] = static_cast<BYTE>(end >> (8 * i));
        return b;
    };
    // Three records need at least 4 + 3 * 52 = 160 bytes, more than the 110 there are, so a count
    // of 3 can be refused before any record is read.
    const auto withCount = [&](DWORD count) {
        std::vector<BYTE> b = good;
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<BYTE>(count >> (8 * i));
        return b;
    };
    // A long first state leaves room by the count for a second header that is not all there.
    const auto CutLong = [&] {
        std::vector<SurfaceListRecord> r = two;
        r[0].state.assign(60, 'z');
        std::vector<BYTE> b = WriteSurfaceList(r);
        // The result is 156 bytes. Two headers need only 108, so the count passes, but the second
        // record starts at 116 and has 40 of its 52 header bytes.
        b.resize(4 + 52 + 60 + 40);
        return b;
    };
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        SurfaceListError error;
    } cases[] = {
        {"too short", {1, 0}, SurfaceListError::TooShort},
        {"count past the bytes", withCount(3), SurfaceListError::CountTooLarge},
        {"huge count", withCount(0xFFFFFFFF), SurfaceListError::CountTooLarge},
        {"end before its state", withEnd(4, 20), SurfaceListError::BadEndOffset},
        {"end backwards", withEnd(58, 4), SurfaceListError::BadEndOffset},
        {"end past the file", withEnd(4, good.size() + 1), SurfaceListError::BadEndOffset},
        {"huge end", withEnd(4, ~0ull), SurfaceListError::BadEndOffset},
        {"cut in the second header", CutLong(), SurfaceListError::CutShort},
    };
    for (const auto& c : cases) {
        // Starts with one record in it, so the check for empty shows that a failed read clears
        // what the caller had.
        std::vector<SurfaceListRecord> records(1);
        EXPECT_EQ(c.error, ReadSurfaceList(c.bytes.data(), c.bytes.size(), &records)) << c.what;
        EXPECT_TRUE(records.empty()) << c.what;
        PutFile(m_dir.file("damaged.dat"), c.bytes);
        MessageBoxClearLog();
        CCtrlSurface host(&ports);
        EXPECT_EQ(E_FAIL, host.LoadSurfaces(Path("damaged.dat"))) << c.what;
        EXPECT_EQ(0, host.GetSurfaceCount()) << c.what;
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(1u, boxes.size()) << c.what;
        EXPECT_NE(std::u16string::npos, boxes[0].text.find(u"damaged")) << c.what;
    }
    std::vector<SurfaceListRecord> back;
    // The same bytes without damage are accepted, so the refusals above come from the edits and
    // not from the list they started from.
    EXPECT_EQ(SurfaceListError::None, ReadSurfaceList(good.data(), good.size(), &back));
    EXPECT_EQ(2u, back.size());
}

// The missing class stands both before and after the installed one. The state of the first record
// has to be stepped over in full, or the Mixer would be given the wrong bytes. Each missing
// surface gets its own message, and the load as a whole still succeeds.
TEST_F(CtrlSurfaceHost, AnUninstalledSurfaceIsSkippedAndTheNextKeepsItsOwnState) {
    std::vector<SurfaceListRecord> records(3);
    records[0].clsid = kGone;
    records[0].state = {'x', 'x', 'x'};
    records[1].clsid = kMixer;
    records[1].state = {'m', 'i', 'n', 'e'};
    records[2].clsid = kGone;
    PutFile(m_dir.file("list.dat"), WriteSurfaceList(records));
    CCtrlSurface host(&ports);
    EXPECT_EQ(S_OK, host.LoadSurfaces(Path("list.dat")));
    ASSERT_EQ(1, host.GetSurfaceCount());
    EXPECT_EQ("mine", SurfaceAt(host, 0)->state);
    EXPECT_EQ(2u, MessageBoxLog().size());
}

TEST_F(CtrlSurfaceHost, MidiOfAPortReachesEverySurfaceOnItIntactAndNothingElse) {
    CMidiInputMonitor monitor;
    CPostedWindow window;
    CCtrlSurface host(&ports);
    host.SetMonitor(&monitor);
    host.SetMainWindow(window.Get());
    // The first two surfaces share input 1, which is device 101, and the third is alone on input
    // 2, which is device 102.
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 1, 0);
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 1, 1);
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 2, 1);
    EXPECT_TRUE(host.IsObserving());
    CMidiInDev port1(101, nullptr), port2(102, nullptr);
    const LONG time = 0;
    const std::vector<BYTE> whole = Sysex(CCtrlSurface::kRingBytes, 0x11), over = Sysex(CCtrlSurface::kRingBytes + 1, 0x22),
                            small = Sysex(40, 0x33);

    monitor.DispatchShortMsg(0x000000F8, &time, 101);
    window.Pump(host);
    monitor.DispatchShortMsg(0x00403C90, &time, 101);
    monitor.DispatchShortMsg(0x00407FB0, &time, 102);
    // No surface listens to device 103, so this message must not turn up in any of the logs
    // checked below.
    monitor.DispatchShortMsg(0x00000090, &time, 103);
    monitor.DispatchLongMsg(small.data(), static_cast<DWORD>(small.size()), &port2);
    window.Pump(host);
    for (int i : {0, 1}) {
        // Both surfaces on the port get every message, in the order sent, including the one pumped
        // on its own earlier.
        const std::vector<DWORD> want = {0x000000F8, 0x00403C90};
        EXPECT_EQ(want, SurfaceAt(host, i)->shorts) << i;
        EXPECT_TRUE(SurfaceAt(host, i)->longs.empty()) << i;
    }
    EXPECT_EQ(std::vector<DWORD>{0x00407FB0}, SurfaceAt(host, 2)->shorts);
    ASSERT_EQ(1u, SurfaceAt(host, 2)->longs.size());
    EXPECT_EQ(small, SurfaceAt(host, 2)->longs[0]);

    // The ring's whole size goes through, one byte more is dropped.
    monitor.DispatchLongMsg(whole.data(), static_cast<DWORD>(whole.size()), &port2);
    window.Pump(host);
    monitor.DispatchLongMsg(over.data(), static_cast<DWORD>(over.size()), &port2);
    window.Pump(host);
    ASSERT_EQ(2u, SurfaceAt(host, 2)->longs.size());
    EXPECT_EQ(whole, SurfaceAt(host, 2)->longs[1]);
    // The message that was too long is counted as dropped and nothing of it is delivered, so the
    // surface still has just two long messages.
    EXPECT_EQ(1, host.GetDropped());

    // While the window thread is busy the ring fills: the newest is dropped, what waits is kept.
    const std::vector<BYTE> a = Sysex(7000, 0x44), b = Sysex(7000, 0x55), c = Sysex(7000, 0x66);
    // Nothing is pumped between the three, so they compete for the same space: two of 7000 bytes
    // fit and the third does not, which raises the drop count to 2.
    for (const std::vector<BYTE>* m : {&a, &b, &c}) monitor.DispatchLongMsg(m->data(), static_cast<DWORD>(m->size()), &port2);
    window.Pump(host);
    ASSERT_EQ(4u, SurfaceAt(host, 2)->longs.size());
    EXPECT_EQ(a, SurfaceAt(host, 2)->longs[2]);
    EXPECT_EQ(b, SurfaceAt(host, 2)->longs[3]);
    EXPECT_EQ(2, host.GetDropped());
    // Once delivered the space is free again, across the ring's end.
    monitor.DispatchLongMsg(c.data(), static_cast<DWORD>(c.size()), &port2);
    window.Pump(host);
    ASSERT_EQ(5u, SurfaceAt(host, 2)->longs.size());
    EXPECT_EQ(c, SurfaceAt(host, 2)->longs[4]);

    // A message still queued for a surface that went is dropped; the others' still arrive.
    monitor.DispatchLongMsg(small.data(), static_cast<DWORD>(small.size()), &port1);
    monitor.DispatchLongMsg(a.data(), static_cast<DWORD>(a.size()), &port2);
    // The removal has to fall after the host has handed both messages on and before the window is
    // pumped, for only then is a message under way to a surface that no longer exists.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return host.HandedOn(); }));
    ASSERT_EQ(S_OK, host.RemoveSurface(0));
    window.Pump(host);
    // Indexes have moved down by one: this is the second surface on port 1, receiving its first
    // long message, and index 1 is now the surface on port 2.
    EXPECT_EQ(1u, SurfaceAt(host, 0)->longs.size());
    ASSERT_EQ(6u, SurfaceAt(host, 1)->longs.size());
    EXPECT_EQ(a, SurfaceAt(host, 1)->longs[5]);

    // The last surface gone, nothing is observed any more.
    host.RemoveAllSurfaces();
    EXPECT_FALSE(host.IsObserving());
    EXPECT_FALSE(host.IsTimerRunning());
}

// Periods are held between 50 and 5000, both ends included: 49 becomes 50 and 9000 becomes 5000.
TEST_F(CtrlSurfaceHost, TheRefreshPeriodIsHeldToItsRangeAndRefreshesReachLoadedSurfaces) {
    const struct {
        int given, held;
    } periods[] = {{0, 50}, {49, 50}, {75, 75}, {5000, 5000}, {9000, 5000}};
    CCtrlSurface host(&ports);
    for (const auto& p : periods) {
        host.SetRefreshPeriod(p.given);
        EXPECT_EQ(p.held, host.RefreshPeriod()) << p.given;
    }
    // The shortest period allowed, so the wait for the timer below is brief.
    host.SetRefreshPeriod(50);
    CPostedWindow window;
    host.SetMainWindow(window.Get());
    host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 0, 0);
    host.SetSurfacePorts(host.AddSurfaceEntry(kBroken, u"Fader Box"), 0, 0);
    EXPECT_TRUE(host.IsTimerRunning());
    // The entry that is not loaded is passed over and does not make the call fail.
    EXPECT_EQ(S_OK, host.RefreshAll(0, 4));
    const std::vector<std::pair<DWORD, DWORD>> asked = {{0, 4}};
    EXPECT_EQ(asked, SurfaceAt(host, 0)->refreshes);
    // With a change flagged, the timer asks for refreshes with the flags it gathered.
    host.AddRefreshFlags(2);
    // The direct call gave the first refresh, so three or more means the timer has asked at least
    // twice. Pumping inside the condition lets the window's messages be handled while the test
    // waits.
    ASSERT_TRUE(talvotest::WaitUntil([&] {
        window.Pump(host);
        host.Flush();
        return SurfaceAt(host, 0)->refreshes.size() >= 3;
    }));
    // The second refresh is the first one from the timer and carries the gathered flag 2, while
    // the direct call before it carried 0 and 4.
    EXPECT_EQ((std::pair<DWORD, DWORD>{2, 0}), SurfaceAt(host, 0)->refreshes[1]);
}

}  // namespace ctrlsurfacetest
