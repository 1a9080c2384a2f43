// Closing a project asks each rack synth that speaks the device interface whether it can be let
// go: one that answers that it is running (its state query S_OK, 0) stops the close with a
// message naming its port; the project stays as it was. Any other answer, or a synth without
// the interface, lets the close go on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "midiplugins/synth/SynthRack.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/RequireTool.h"

namespace close_refused_by_synth {

// Drives the close command against a real project whose rack holds one fake synth, once for each
// answer the synth can give. A fresh project is opened, the fake is inserted, the message log is
// emptied and the close is run. The log, the fake's own count of questions and the track count
// then tell whether the close was refused. The fake is reference counted and the test keeps the
// first reference, so it can still read the count after the project has gone.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 480, End_track\n"
    "0, 0, End_of_file\n";

constexpr GUID kDeviceClass = {0x5e1f0c11, 0x0b2a, 0x4c55, {0x9a, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr GUID kInstance = {0x5e1f0c12, 0x0b2a, 0x4c55, {0x9a, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr GUID kMidiOnly = {0x5e1f0c13, 0x0b2a, 0x4c55, {0x9a, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// A plug-in that may offer the device interface; its state query answers as told.
class FakeDevice final : public IReWireDevice {
public:
    // The device flag decides whether the interface is offered at all, and running is the raw
    // answer to IsRunning, so a failure code can be played too.
    FakeDevice(bool device, HRESULT running) : m_device(device), m_running(running) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown is answered either way. Without the flag a query for the device interface gets
        // E_NOINTERFACE, although the object does implement it.
        if (riid == IID_IUnknown || (m_device && riid == IID_IReWireDevice)) {
            *out = static_cast<IReWireDevice*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because the object may be deleted before the return.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Open)(const char*) override { return S_OK; }
    STDMETHOD(Start)() override { return S_OK; }
    STDMETHOD(QueryState)(DWORD, DWORD* state) override {
        if (state) *state = 0;
        return S_OK;
    }
    STDMETHOD(Close)(DWORD) override { return S_OK; }
    STDMETHOD(Reserved9)() override { return E_NOTIMPL; }
    // Counts each question, so the test can tell a refusal that asked once from one that asked
    // again.
    STDMETHOD(IsRunning)() override {
        ++asked;
        return m_running;
    }
    STDMETHOD(WaitIdle)(DWORD) override { return S_OK; }
    STDMETHOD(SetRunningAtSave)(BOOL) override { return S_OK; }

    int asked = 0;

private:
    // Starts at 1 for the creator, which the final Release in the test gives back.
    std::atomic<ULONG> m_refs{1};
    bool m_device;
    HRESULT m_running;
};

class CloseRefusedBySynth : public talvotest::MidiDocFixture {
protected:
    CloseRefusedBySynth() : MidiDocFixture(kSong) {}
};

TEST_F(CloseRefusedBySynth, ARunningDeviceStopsTheCloseWithItsPortNamed) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* what;
        bool device;
        HRESULT answer;
        bool refused;
    } cases[] = {
        {"running: S_OK (0) is its false", true, S_OK, true},
        {"free to go", true, S_FALSE, false},
        {"the query fails", true, E_FAIL, false},
        {"no device interface", false, S_OK, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Open());
        CSynthRack* rack = doc->GetSeq()->GetSynthRack();
        ASSERT_NE(rack, nullptr) << c.what;
        auto* synth = new FakeDevice(c.device, c.answer);
        ASSERT_EQ(rack->InsertSynth(&kDeviceClass, synth, nullptr, u"Rewired", &kInstance, &kMidiOnly, 0x80000000,
                                    TRUE, TRUE),
                  S_OK)
            << c.what;
        const std::u16string port = rack->GetPortName(0);
        // Emptied after the insertion, so the log read later holds only what the close itself
        // showed.
        MessageBoxClearLog();
        const LONG tracks = doc->GetSeq()->GetTrackCount(FALSE);
        // The check for a closed project takes a missing sequence as 0 tracks, which proves
        // something only if there were tracks before.
        ASSERT_GT(tracks, 0);
        doc->OnFileCloseProject();
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        if (c.refused) {
            EXPECT_EQ(synth->asked, 1) << c.what;
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_NE(boxes[0].text.find(u"\"" + port + u"\""), std::u16string::npos) << c.what;
            EXPECT_NE(boxes[0].text.find(u"cannot be let go"), std::u16string::npos) << c.what;
            EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), tracks) << c.what << ": the project stays";
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
            EXPECT_NE(doc->GetSeq() ? doc->GetSeq()->GetTrackCount(FALSE) : 0, tracks) << c.what << ": closed";
        }
        // After a refused close the synth is still in the rack and is taken out by its instance
        // id. After a completed close the sequence may be gone, hence the null checks.
        if (doc->GetSeq() && doc->GetSeq()->GetSynthRack()) doc->GetSeq()->GetSynthRack()->RemoveSynthById(&kInstance);
        // Gives back the test's own reference, so synth must not be used below this line.
        synth->Release();
        doc.reset();
    }
}

}  // namespace close_refused_by_synth
