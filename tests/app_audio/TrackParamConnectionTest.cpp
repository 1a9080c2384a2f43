// The connections that give a track's volume, pan and mute their groups in the registered
// automation server's document: how they are labelled, that they do nothing when their group
// notifies them, that they leave the document when they go, and that the program's tracks keep
// their groups and offsets through a native save.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/win/NativePath.h"
#include "surfaces/TrackAutomationLink.h"
#include "surfaces/TrackParamConnection.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

// One automatable parameter of a track: the type's GUID, kept by pointer because the creating call
// takes it that way, and the neutral value its connection is made with.
struct TrackParam {
    const GUID* type;
    double neutral;
};
// The order volume, pan, mute matters: the first test finds the entry for its i-th connection as i
// % 3 and takes index 3 as a volume connection. Volume's 101/127 is about 0.795, not the middle of
// the range as pan's 0.5 is.
constexpr TrackParam kParams[] = {{&PARAM_TYPE_VOLUME, 101.0 / 127.0}, {&PARAM_TYPE_PAN, 0.5}, {&PARAM_TYPE_MUTE, 0.0}};

// Over the automation document of a new project of the program's own parts.
class TrackParamConnections : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns only from that function, so this wrapper
        // is what stops the setup here before it uses an engine that may not be there.
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        project = NewDoc();
        ASSERT_TRUE(project->InitEmptyProject());
        engine->SetEngineSeq(project->GetSeq());
        doc = engine->GetAudioDocumentInterface(project->GetSeq()->GetAudioDocument());
        ASSERT_NE(doc, nullptr);
        // QueryInterface hands over a reference, which the fixture owns until TearDown.
        ASSERT_EQ(doc->QueryInterface(fwauto::IID_IParamConnections, reinterpret_cast<void**>(&connections)), S_OK);
    }
    void TearDown() override {
        // The pointer is null when SetUp stopped early, since TearDown runs even then. The
        // collection is let go before its project, and the project before the base takes down what
        // it runs on.
        if (connections) connections->Release();
        project.reset();
        ProgramProjectTest::TearDown();
    }
    // The size of the document's connection collection. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    unsigned Count() {
        unsigned n = 0;
        EXPECT_EQ(connections->GetCount(&n), S_OK);
        return n;
    }
    std::unique_ptr<CFenwirthMFCDoc> project;
    IUnknown* doc = nullptr;  // the project's
    IParamConnections* connections = nullptr;
};

TEST_F(TrackParamConnections, TwoTracksMakeSixLabelledConnectionsWhoseGroupsTheirContainersTellApart) {
    CTrackAutomationLink link;
    // Counts are compared with this starting number, so the test does not depend on a new project
    // having no connections of its own.
    const unsigned before = Count();
    std::vector<IParamConnection*> made;
    // No tracks are created here: 3 and 7 serve only as container numbers. The nested loops put
    // track 3's connections at indexes 0 to 2 and track 7's at 3 to 5.
    for (LONG track : {3, 7})
        for (const TrackParam& p : kParams) {
            IParamConnection* c = nullptr;
            ASSERT_EQ(link.CreateTrackParamConnection(u"_ctrack_connection_", p.neutral, track, p.type, u"", kAnyParamNumber,
                                                      doc, &c),
                      S_OK);
            ASSERT_NE(c, nullptr);
            made.push_back(c);
        }
    EXPECT_EQ(Count(), before + 6);

    std::set<std::string> ids;
    std::set<IParamConnectionGroup*> groups;
    // Each index is turned back into what it was made from: i = 4 gives kParams[1], pan, and track
    // 7.
    for (size_t i = 0; i < made.size(); ++i) {
        IParamConnection* c = made[i];
        const TrackParam& p = kParams[i % 3];
        const LONG track = i < 3 ? 3 : 7;
        GUID id{};
        ASSERT_EQ(c->GetID(&id), S_OK);
        // GUID has no ordering for std::set, so its raw bytes are the key. The explicit length
        // keeps zero bytes from ending the string early.
        ids.insert(std::string(reinterpret_cast<const char*>(&id), sizeof id));
        LPWSTR name = nullptr;
        ASSERT_EQ(c->GetName(&name), S_OK);
        EXPECT_EQ(std::u16string(name), u"_ctrack_connection_");
        // The caller owns the returned name and must free it with the COM task allocator.
        CoTaskMemFree(name);
        // Starting from -1, which no entry of kParams has, shows up a call that reports success
        // without writing its result.
        double neutral = -1;
        EXPECT_EQ(c->GetNeutralValue(&neutral), S_OK);
        EXPECT_DOUBLE_EQ(neutral, p.neutral) << i;
        GUID type{}, container{}, containerGuid{}, category{}, clsid{};
        LONG number = -1;
        DWORD parameter = 0;
        EXPECT_EQ(c->GetConnectionType(&type), S_OK);
        EXPECT_EQ(type, CONN_TYPE_TRACK_AUDIO);
        EXPECT_EQ(c->GetContainerAttributes(&container, &number, &containerGuid), S_OK);
        EXPECT_EQ(container, CONTAINER_TRACK);
        EXPECT_EQ(number, track);
        EXPECT_EQ(containerGuid, GUID_NULL);
        EXPECT_EQ(c->GetCategoryAttributes(&category, &clsid), S_OK);
        EXPECT_EQ(category, CATEGORY_TRACK);
        EXPECT_EQ(clsid, GUID_NULL);
        // This reuses the variable that held the connection type above; from here it is the
        // parameter's type.
        EXPECT_EQ(c->GetParameterAttributes(&type, &parameter), S_OK);
        EXPECT_EQ(type, *p.type);
        EXPECT_EQ(parameter, kAnyParamNumber);

        // Creating a connection does not put it in a group as far as this test goes: it binds each
        // one explicitly before asking for its group.
        ASSERT_EQ(c->BindToConnectionGroup(), S_OK) << i;
        IParamConnectionGroup* group = nullptr;
        ASSERT_EQ(c->GetConnectionGroup(&group), S_OK);
        // Only the address is kept, for counting distinct groups. The reference is given back at
        // once, and the pointer in the set is never followed.
        groups.insert(group);
        group->Release();
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(groups.size(), 6u);

    // A second volume connection of track 7 joins track 7's volume group, not track 3's.
    IParamConnection* again = nullptr;
    // The name and neutral value differ from those of the first volume connection, so the shared
    // group below must come from the track, type and parameter number.
    ASSERT_EQ(CreateTrackParamConnection(u"x", 0.5, 7, &PARAM_TYPE_VOLUME, kAnyParamNumber, doc, &again), S_OK);
    ASSERT_EQ(again->BindToConnectionGroup(), S_OK);
    IParamConnectionGroup *joined = nullptr, *seven = nullptr;
    ASSERT_EQ(again->GetConnectionGroup(&joined), S_OK);
    // Index 3 is the first connection made for track 7, its volume.
    ASSERT_EQ(made[3]->GetConnectionGroup(&seven), S_OK);
    EXPECT_EQ(joined, seven);
    joined->Release();
    seven->Release();
    // Added to the list so that the loop below detaches and releases it with the other six.
    made.push_back(again);

    // Each leaves its group, as a track lets its connections go; released, each leaves the
    // document's collection too.
    for (IParamConnection* c : made) {
        // The reference taken here keeps the group alive through Unadvise, even when the
        // connection leaving is its last one.
        IParamConnectionGroup* group = nullptr;
        ASSERT_EQ(c->GetConnectionGroup(&group), S_OK);
        EXPECT_EQ(group->Unadvise(c), S_OK);
        group->Release();
        c->Release();
    }
    EXPECT_EQ(Count(), before);
}

// Every notification a group can send succeeds and leaves the connection as it was.
TEST_F(TrackParamConnections, NotificationsSucceedAndChangeNothing) {
    IParamConnection* c = nullptr;
    ASSERT_EQ(CreateTrackParamConnection(u"_ctrack_connection_", 0.5, 1, &PARAM_TYPE_PAN, kAnyParamNumber, doc, &c),
              S_OK);
    // Set before the first snapshot, so any effect the offset has on the current value is already
    // part of the state compared.
    ASSERT_EQ(c->SetInitialOffset(0.25), S_OK);
    // Reads the two values that a notification could disturb. They are compared exactly, because
    // an untouched value needs no tolerance.
    auto snapshot = [&] {
        double neutral = -1, current = -1;
        c->GetNeutralValue(&neutral);
        c->GetCurrentValue(&current);
        return std::make_pair(neutral, current);
    };
    const auto before = snapshot();
    _MP_ENVELOPE_SEGMENT segment{};
    EXPECT_EQ(c->OnAdvise(c), S_OK);
    // 0.9 is far from the neutral 0.5, so a connection that took the notified value over would
    // show it in its current value.
    EXPECT_EQ(c->OnNotify(0.9), S_OK);
    EXPECT_EQ(c->OnModeChange(1), S_OK);
    EXPECT_EQ(c->OnReset(), S_OK);
    EXPECT_EQ(c->OnAddEnvelope(1, &segment, 0, 10), S_OK);
    EXPECT_EQ(c->OnFlushEnvelope(0, 10), S_OK);
    EXPECT_EQ(c->OnEnableGroup(FALSE), S_OK);
    EXPECT_EQ(c->OnEnableRecord(TRUE), S_OK);
    EXPECT_EQ(c->OnInitRecord(), S_OK);
    EXPECT_EQ(c->OnPunchIn(0, PUNCH_TYPE{}), S_OK);
    EXPECT_EQ(c->OnPunchOut(10, PUNCH_TYPE{}), S_OK);
    EXPECT_EQ(c->OnEndRecord(), S_OK);
    EXPECT_EQ(c->OnGangAdvise(nullptr, nullptr), S_OK);
    EXPECT_EQ(c->OnGangUnadvise(nullptr, nullptr), S_OK);
    EXPECT_EQ(c->OnUnadvise(c), S_OK);
    EXPECT_EQ(snapshot(), before);
    c->Release();
}

TEST_F(TrackParamConnections, BadArgumentsMakeNothing) {
    const unsigned before = Count();
    EXPECT_EQ(CreateTrackParamConnection(u"n", 0.0, 1, &PARAM_TYPE_MUTE, kAnyParamNumber, doc, nullptr), E_INVALIDARG);
    // A non-null junk pointer, never followed: finding it null after the failed call proves that
    // the function clears its output itself.
    IParamConnection* c = reinterpret_cast<IParamConnection*>(this);
    EXPECT_EQ(CreateTrackParamConnection(u"n", 0.0, 1, &PARAM_TYPE_MUTE, kAnyParamNumber, nullptr, &c), E_FAIL);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Count(), before);
    // A name past 256 characters is cut there.
    const std::u16string longName(300, u'a');
    ASSERT_EQ(CreateTrackParamConnection(longName.c_str(), 0.0, 1, &PARAM_TYPE_MUTE, kAnyParamNumber, doc, &c), S_OK);
    LPWSTR name = nullptr;
    ASSERT_EQ(c->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), longName.substr(0, 256));
    CoTaskMemFree(name);
    EXPECT_EQ(Count(), before + 1);
    // This connection was never bound to a group, so the release alone takes it out of the
    // collection.
    c->Release();
    EXPECT_EQ(Count(), before);
}

class TrackGroupsReopen : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        // Assigned before the base SetUp, so that whatever is built from the services there
        // already finds the link.
        services.trackAutomation = &link;
        ProgramProjectTest::SetUp();
    }
    // The services hold only a pointer to this, so it is a fixture member and outlives the
    // documents, which are locals of the test bodies.
    CTrackAutomationLink link;
};

struct GroupValues {
    double value = -1, offset = -1;
    bool operator==(const GroupValues&) const = default;
};

// A null group gives the -1 defaults.
GroupValues ValuesOf(IParamConnectionGroup* g) {
    GroupValues v;
    if (g) g->GetValue(&v.value), g->GetOffsetValue(&v.offset);
    return v;
}

TEST_F(TrackGroupsReopen, EachTrackKeepsItsVolumePanAndMuteGroupsAndOffsets) {
    const std::string path = dir.file("groups.tvp");
    LONG ids[2] = {-1, -1};
    GroupValues wanted[2][3];
    {
        // The block destroys the saved document before the file is opened, so the values found
        // later come from the file and not from a live group.
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        for (int t = 0; t < 2; ++t) {
            ids[t] = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(ids[t], 0);
            CTrack* track = doc->GetTrack(ids[t]);
            ASSERT_NE(track, nullptr);
            IParamConnectionGroup* groups[3] = {track->GetAudioVolumeGroup(), track->GetAudioPanGroup(),
                                                track->GetMuteGroup()};
            for (int k = 0; k < 3; ++k) {
                ASSERT_NE(groups[k], nullptr) << t << " " << k;
                // Volume and pan get 0.2 and 0.3 on the first track, 0.5 and 0.6 on the second, so
                // groups swapped between tracks or parameters are noticed. Both mutes get 1.0.
                const double offset = k == 2 ? 1.0 : 0.2 + 0.3 * t + 0.1 * k;
                ASSERT_EQ(groups[k]->NotifyEx(nullptr, 0.0, offset), S_OK) << t << " " << k;
                // The expected values are read back from the group rather than computed, so the
                // test does not depend on how a group combines value and offset.
                wanted[t][k] = ValuesOf(groups[k]);
            }
        }
        // Makes sure the two tracks really differ; otherwise a mix-up between them would pass.
        ASSERT_NE(wanted[0][0], wanted[1][0]);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    }
    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    engine->SetEngineSeq(opened->GetSeq());
    for (int t = 0; t < 2; ++t) {
        CTrack* track = opened->GetTrack(ids[t]);
        ASSERT_NE(track, nullptr);
        IParamConnectionGroup* groups[3] = {track->GetAudioVolumeGroup(), track->GetAudioPanGroup(),
                                            track->GetMuteGroup()};
        for (int k = 0; k < 3; ++k) {
            ASSERT_NE(groups[k], nullptr) << t << " " << k;
            EXPECT_EQ(ValuesOf(groups[k]), wanted[t][k]) << t << " " << k;
        }
    }
}

// The automated mute lives in the track's mute group and in its strip's bits, which follow the
// group only when the mute state is read (each playback pass reads it). Whatever moved the group
// after the last read, the save writes the group's state and the reopened project holds it in
// both places: an old bit never sets the group again on open.
TEST_F(TrackGroupsReopen, TheSaveWritesTheAutomatedMuteTheGroupHoldsNow) {
    // Called for its side effect of bringing the strip's bits in line with the group; the bits
    // returned are dropped.
    const auto readAsPlaybackDoes = [](CTrack* t) {
        BYTE bits = 0;
        t->GetStrip().GetMuteStateBits(&bits);
    };
    // The first argument names the bits to set and the second the bits to clear, so switching off
    // passes the same mask in second place.
    const auto throughStrip = [](CTrack* t, bool on) {
        CStrip& strip = t->GetStrip();
        return on ? strip.SetMuteState(CStrip::kMuteAutomation, 0) : strip.SetMuteState(0, CStrip::kMuteAutomation);
    };
    struct Case {
        const char* name;
        std::function<void(CTrack*)> steps;
        double group;  // the mute group's value when saved
    };
    const Case cases[] = {
        // A connection (a control surface's, an envelope's) tells the group alone.
        {"set through the strip, cleared by a connection", [&](CTrack* t) {
             // Leaves the strip's bit on while the group goes to 0.0; a save that trusted the bit
             // would bring the mute back.
             ASSERT_EQ(throughStrip(t, true), S_OK);
             ASSERT_EQ(t->GetMuteGroup()->Notify(nullptr, 0.0, FALSE), S_OK);
         }, 0.0},
        {"cleared through the strip, set by a connection", [&](CTrack* t) {
             ASSERT_EQ(throughStrip(t, false), S_OK);
             ASSERT_EQ(t->GetMuteGroup()->Notify(nullptr, 1.0, FALSE), S_OK);
         }, 1.0},
        {"set through the strip", [&](CTrack* t) { ASSERT_EQ(throughStrip(t, true), S_OK); }, 1.0},
        // The mute button's explicit mute stays apart from the automated one, read or not.
        {"muted, played and unmuted", [&](CTrack* t) {
             // Reading the state during an explicit mute must not carry that mute into the group,
             // which is expected to stay at 0.0.
             t->SetMute(TRUE);
             readAsPlaybackDoes(t);
             t->SetMute(FALSE);
         }, 0.0},
        {"muted and played", [&](CTrack* t) {
             t->SetMute(TRUE);
             readAsPlaybackDoes(t);
         }, 0.0},
        {"set through the strip, played, cleared by a connection", [&](CTrack* t) {
             ASSERT_EQ(throughStrip(t, true), S_OK);
             readAsPlaybackDoes(t);
             ASSERT_EQ(t->GetMuteGroup()->Notify(nullptr, 0.0, FALSE), S_OK);
         }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("mute.tvp");
        LONG id = -1;
        {
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            engine->SetEngineSeq(doc->GetSeq());
            id = clipstest::NewAudioTrack(*engine, doc->GetSeq());
            CTrack* track = doc->GetTrack(id);
            ASSERT_TRUE(track && track->GetMuteGroup());
            // An ASSERT in the steps returns only from the lambda, so this check is needed to end
            // the test.
            ASSERT_NO_FATAL_FAILURE(c.steps(track));
            double value = -1.0;
            ASSERT_EQ(track->GetMuteGroup()->GetValue(&value), S_OK);
            // Confirms that the steps reached the state the case describes before the save is
            // judged by it.
            ASSERT_EQ(value, c.group);
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        }
        std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
        ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
        engine->SetEngineSeq(opened->GetSeq());
        CTrack* track = opened->GetTrack(id);
        ASSERT_TRUE(track && track->GetMuteGroup());
        double value = -1.0;
        ASSERT_EQ(track->GetMuteGroup()->GetValue(&value), S_OK);
        EXPECT_EQ(value, c.group);
        // Looks at the strip's bits without the mute state read that would first align them with
        // the group, so the open itself must have set them. The comparison with 0.5 turns the
        // group's 0.0 or 1.0 into off or on.
        EXPECT_EQ((track->GetStrip().GetMuteBits() & CStrip::kMuteAutomation) != 0, c.group > 0.5);
    }
}

}  // namespace
