// The strip controls bound to a parameter of a project's automation document: two controls of one
// parameter agree in their own ranges, the value a control sends is not echoed to it, values from
// another thread reach a control only on the UI thread and end on the last one, a control gone
// with values in flight hears none of them, and the parameter information is the connection's.
// A connection made after its group joined a gang leaves that gang, and suspends and resumes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "app/views/strips/controls/DeferredNotify.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/user/Message.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

// A strip control without a strip: it counts what it is shown and on which thread.
struct Control : CTVControl {
    explicit Control(double lo = 0.0, double hi = 127.0, std::atomic<int>* counter = nullptr)
        : CTVControl(nullptr, nullptr), shownCount(counter) {
        SetRange(lo, hi);
    }
    void Draw(CDC*) override {}
    void SetValue(double value, BOOL notify) override {
        if (GetCurrentThreadId() != uiThread) offThread = true;
        ++updates;
        if (shownCount) ++*shownCount;
        CTVControl::SetValue(value, notify);
    }
    DWORD uiThread = GetCurrentThreadId();
    bool offThread = false;
    int updates = 0;
    std::atomic<int>* shownCount;
};

template <class Done>
bool Pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    MSG msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
        std::this_thread::yield();
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
    return true;
}

class WidgetParamConnection : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        ASSERT_TRUE(DeferredNotify().IsDeliveryThread());
        project = NewDoc();
        ASSERT_TRUE(project->InitEmptyProject());
        engine->SetEngineSeq(project->GetSeq());
        doc = project->GetSeq()->GetAudioDocumentInterface();
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        if (doc) doc->Release();
        project.reset();
        ProgramProjectTest::TearDown();
    }
    // The volume of track 5 (neutral 101 of 127), or another parameter.
    HRESULT Bind(CTVControl& c, const GUID& type = PARAM_TYPE_VOLUME, LPCWSTR name = u"Volume",
                 const GUID& connection = GUID_WidgetConnection) {
        return c.ConnectIn(doc, name, 101.0 / 127.0, -1.0, &connection, &CONTAINER_TRACK, 5, &type, 0);
    }
    std::unique_ptr<CFenwirthMFCDoc> project;
    IUnknown* doc = nullptr;
};

TEST_F(WidgetParamConnection, TwoControlsOfOneParameterAgreeInTheirOwnRangesAndNoneHearsItsOwnValueBack) {
    Control fader(0.0, 127.0), pan(-1.0, 1.0), flat(5.0, 5.0);
    ASSERT_EQ(Bind(fader), S_OK);
    EXPECT_DOUBLE_EQ(fader.GetValue(), 101.0) << "a new connection shows the neutral value";
    ASSERT_EQ(Bind(pan), S_OK);
    ASSERT_EQ(Bind(flat), S_OK);
    CWidgetParamConnection* first = fader.GetWidgetConnection();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bind(fader), S_OK);
    EXPECT_EQ(fader.GetWidgetConnection(), first) << "a second bind keeps the first connection";

    struct Case {
        double sent;     // in the fader's range
        double fader, pan;
    } cases[] = {{31.75, 31.75, -0.5}, {0.0, 0.0, -1.0}, {127.0, 127.0, 1.0}, {63.5, 63.5, 0.0}};
    for (const Case& k : cases) {
        // The user's change, then the strip passing it on.
        fader.SetValue(k.sent, FALSE);
        fader.updates = 0;
        ASSERT_EQ(fader.NotifyConnection(k.sent), S_OK) << k.sent;
        EXPECT_EQ(fader.updates, 0) << "the group does not echo the sender's value";
        EXPECT_DOUBLE_EQ(fader.GetValue(), k.fader);
        EXPECT_DOUBLE_EQ(pan.GetValue(), k.pan) << k.sent;
        EXPECT_DOUBLE_EQ(flat.GetValue(), 5.0) << "a range of no width shows its one value";
        double read = -9.0;
        ASSERT_EQ(pan.GetWidgetConnection()->GetAutomationValue(&read), S_OK);
        EXPECT_DOUBLE_EQ(read, k.pan);
    }
    // The other way, from the pan; a value off the unit range is refused and changes nothing.
    ASSERT_EQ(pan.NotifyConnection(0.5), S_OK);
    EXPECT_DOUBLE_EQ(fader.GetValue(), 127.0 * 0.75);
    EXPECT_EQ(first->NotifyValue(1.0000001, FALSE), E_INVALIDARG);
    EXPECT_EQ(first->OnNotify(1.0000001), E_INVALIDARG);
    EXPECT_EQ(first->OnNotify(-0.0000001), E_INVALIDARG);
    EXPECT_DOUBLE_EQ(fader.GetValue(), 127.0 * 0.75);
    // A control of no width sends its range's start, and every other control follows exactly.
    ASSERT_EQ(flat.NotifyConnection(5.0), S_OK);
    EXPECT_DOUBLE_EQ(fader.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(pan.GetValue(), -1.0);
    EXPECT_TRUE(std::isfinite(flat.GetValue()));
}

TEST_F(WidgetParamConnection, TenThousandValuesFromAnotherThreadEndOnTheLastEachOnTheUiThread) {
    Control sender(0.0, 9999.0), shown(0.0, 9999.0);
    ASSERT_EQ(Bind(sender), S_OK);
    ASSERT_EQ(Bind(shown), S_OK);
    shown.updates = 0;
    std::atomic<bool> finished{false};
    std::atomic<int> failures{0};
    std::thread engine([&] {
        for (int i = 0; i <= 9999; ++i)
            if (sender.NotifyConnection(double(i)) != S_OK) ++failures;
        finished = true;
    });
    ASSERT_TRUE(Pump([&] { return finished.load() && DeferredNotify().GetPendingCount() == 0; }));
    engine.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_DOUBLE_EQ(shown.GetValue(), 9999.0);
    EXPECT_GE(shown.updates, 1);
    EXPECT_FALSE(shown.offThread) << "every update on the UI thread";
    EXPECT_FALSE(sender.offThread);
    EXPECT_EQ(DeferredNotify().GetPendingCount(), 0);
}

TEST_F(WidgetParamConnection, AControlGoneWithValuesInFlightHearsNoneOfThemAndTheOthersGoOn) {
    std::atomic<int> goneShown{0};
    Control sender(0.0, 1.0), stays(0.0, 1.0);
    ASSERT_EQ(Bind(sender), S_OK);
    ASSERT_EQ(Bind(stays), S_OK);
    auto gone = std::make_unique<Control>(0.0, 1.0, &goneShown);
    ASSERT_EQ(Bind(*gone), S_OK);
    goneShown = 0;
    std::thread engine([&] {
        for (int i = 0; i <= 100; ++i) sender.NotifyConnection(i / 100.0);
    });
    engine.join();
    EXPECT_GT(DeferredNotify().GetPendingCount(), 0) << "the values wait for the UI thread";
    gone.reset();
    ASSERT_TRUE(Pump([&] { return DeferredNotify().GetPendingCount() == 0; }));
    EXPECT_EQ(goneShown.load(), 0);
    EXPECT_DOUBLE_EQ(stays.GetValue(), 1.0);
    // After it left the group the rest still agree.
    ASSERT_EQ(sender.NotifyConnection(0.25), S_OK);
    EXPECT_DOUBLE_EQ(stays.GetValue(), 0.25);
}

TEST_F(WidgetParamConnection, TheParameterInformationIsTheConnectionsNameUnitAndKind) {
    const std::u16string longName = u"A name of forty characters, to be cut...";
    ASSERT_EQ(longName.size(), 40u);
    struct Case {
        const GUID* type;
        LPCWSTR name;
        BOOL twoState;
        const char16_t* unit;
        std::u16string label;
        _MP_Type kind;
    } cases[] = {
        {&PARAM_TYPE_VOLUME, longName.c_str(), FALSE, u"dB", longName.substr(0, 31), MPT_FLOAT},
        {&PARAM_TYPE_PAN, u"Pan", FALSE, u"%", u"Pan", MPT_FLOAT},
        {&PARAM_TYPE_MUTE, u"Mute", TRUE, u"%", u"Mute", MPT_BOOL},
    };
    for (const Case& k : cases) {
        Control c;
        c.SetTwoState(k.twoState);
        ASSERT_EQ(Bind(c, *k.type, k.name), S_OK);
        _MP_PARAMINFO info{};
        ASSERT_EQ(c.GetWidgetConnection()->GetParamInfo(&info), S_OK);
        EXPECT_EQ(std::u16string(info.szLabel), k.label);
        EXPECT_EQ(std::u16string(info.szUnitText), k.unit);
        EXPECT_EQ(info.mpType, k.kind);
        EXPECT_FLOAT_EQ(info.mpdNeutralValue, float(101.0 / 127.0));
        EXPECT_FLOAT_EQ(info.mpdMaxValue, 1.0f);
    }
    EXPECT_EQ(CreateWidgetParamConnection(u"x", 0.5, &GUID_WidgetConnection, &CONTAINER_TRACK, 5, &GUID_NULL,
                                          &GUID_StripParamCategory, &GUID_NULL, &PARAM_TYPE_PAN, 0, nullptr, doc,
                                          nullptr),
              E_INVALIDARG);
    Control unbound;
    EXPECT_EQ(unbound.NotifyConnection(1.0), E_NOINTERFACE);
    EXPECT_EQ(unbound.ConnectIn(nullptr, u"x", 0.5, -1.0, &GUID_WidgetConnection, &CONTAINER_TRACK, 5,
                                &PARAM_TYPE_PAN, 0),
              E_ACCESSDENIED);
}

TEST_F(WidgetParamConnection, AnUnboundTypeStaysOutOfTheGroupAndSuspendingAGangTwiceSuspendsOnce) {
    Control fader, loose;
    ASSERT_EQ(Bind(fader), S_OK);
    ASSERT_EQ(Bind(loose, PARAM_TYPE_VOLUME, u"Volume", GUID_UnboundConnection), S_OK);
    ASSERT_EQ(fader.NotifyConnection(0.0), S_OK);
    EXPECT_DOUBLE_EQ(loose.GetValue(), 101.0) << "never bound, it keeps the neutral value";
    CWidgetParamConnection* c = fader.GetWidgetConnection();
    EXPECT_EQ(c->IsGanged(), S_FALSE);
    EXPECT_EQ(c->SuspendGang(), S_FALSE) << "nothing to suspend";
    EXPECT_EQ(c->ResumeGang(), S_FALSE);
    EXPECT_EQ(c->JoinGang(nullptr), E_INVALIDARG);
    EXPECT_FALSE(c->IsSwitchType());
}

// The track's volume and pan in one gang; a third control of the volume is bound only then, so
// its connection never joined the gang itself. Leaving from it takes the group out all the same:
// a pan move no longer takes the volume along; resumed, it does again.
TEST_F(WidgetParamConnection, AConnectionMadeAfterItsGroupJoinedAGangSuspendsResumesAndLeavesThatGang) {
    Control early, pan(0.0, 1.0);
    ASSERT_EQ(Bind(early), S_OK);
    ASSERT_EQ(Bind(pan, PARAM_TYPE_PAN, u"Pan"), S_OK);
    ASSERT_EQ(S_OK, project->DeleteAllGangs(doc));
    GUID id = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(doc, &id, 0x0000FF, u"Drums"));
    ComPtr<fwauto::IParamGangs> gangs;
    ASSERT_EQ(S_OK, doc->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs)));
    ASSERT_EQ(S_OK, early.GetWidgetConnection()->JoinGangById(gangs.Get(), &id));
    ASSERT_EQ(S_OK, pan.GetWidgetConnection()->JoinGangById(gangs.Get(), &id));
    Control late;
    ASSERT_EQ(Bind(late), S_OK);
    CWidgetParamConnection* c = late.GetWidgetConnection();
    ASSERT_EQ(c->IsGanged(), S_OK) << "the group's gang is the late connection's too";

    // Whether a pan move of 0.1 takes the volume along (both controls of it show the same).
    auto panMovesVolume = [&](double to) {
        const double before = early.GetValue();
        EXPECT_EQ(pan.NotifyConnection(to), S_OK);
        EXPECT_TRUE(Pump([&] { return late.GetValue() == early.GetValue(); }));
        return early.GetValue() != before;
    };
    ASSERT_TRUE(panMovesVolume(0.6)) << "the gang moves its members together";
    ASSERT_EQ(c->SuspendGang(), S_OK);
    EXPECT_EQ(early.GetWidgetConnection()->IsGanged(), S_FALSE) << "the group left, not the connection alone";
    EXPECT_EQ(pan.GetWidgetConnection()->IsGanged(), S_OK);
    EXPECT_FALSE(panMovesVolume(0.7)) << "suspended, the volume stays";
    EXPECT_EQ(c->SuspendGang(), S_FALSE) << "suspended once";
    ASSERT_EQ(c->ResumeGang(), S_OK);
    EXPECT_EQ(early.GetWidgetConnection()->IsGanged(), S_OK);
    EXPECT_TRUE(panMovesVolume(0.6)) << "resumed, the gang takes the volume along again";
    ASSERT_EQ(c->LeaveGang(), S_OK);
    EXPECT_EQ(early.GetWidgetConnection()->IsGanged(), S_FALSE);
    EXPECT_EQ(c->ResumeGang(), S_FALSE) << "a gang left is not remembered";
    EXPECT_FALSE(panMovesVolume(0.7)) << "left, the volume stays";
}

}  // namespace
