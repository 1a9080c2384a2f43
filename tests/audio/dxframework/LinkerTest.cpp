// The surround linker over the parameter gain: channel groups per layout, channel assignment,
// linking and unlinking parameters with their labels, the routing of parameter calls and of a
// user's moves in one instance's own window, and the faces of the framework's filter.
#include <gtest/gtest.h>

#include "audio/dxframework/linker/SurroundLinker.h"
#include "platform/dshow/MediaParams.h"
#include "platform/win/FloatControl.h"
#include "tests/audio/dxframework/LinkerRig.h"

namespace {

using Groups = std::vector<std::pair<DWORD, DWORD>>;

// Groups are listed in instance order, and 0 marks a side without a speaker.
struct GroupCase {
    DWORD format;
    Groups groups;
};

class LinkerGroups : public ::testing::TestWithParam<GroupCase> {};

// Pairs of speakers from the layout's row: lower bit left, the other right.
TEST_P(LinkerGroups, FollowTheLayoutsRow) {
    // Declared before the linker, so it outlives the linker that was given its address.
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(GetParam().format), S_OK);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    EXPECT_EQ(l.Groups(), GetParam().groups);
}

// The order is the row's and not that of the bits: in format 34 speaker 8 comes last, after 256
// and the pair 512 and 1024. A speaker without a partner gets an instance with an empty right
// side.
INSTANTIATE_TEST_SUITE_P(
    Formats, LinkerGroups,
    ::testing::Values(GroupCase{15, {{1, 2}, {16, 32}, {4, 0}, {8, 0}}}, GroupCase{17, {{1, 2}, {16, 32}, {4, 0}, {8, 0}}},
                      GroupCase{34, {{1, 2}, {16, 32}, {4, 0}, {256, 0}, {512, 1024}, {8, 0}}},
                      GroupCase{0, {{1, 2}, {8, 0}}}, GroupCase{25, {{1, 2}, {16, 32}, {4, 0}, {64, 128}}}));

TEST(Linker, SingleChannelModeMakesOneInstancePerChannelAndBack) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config, kParamGainFilterClass, 1), S_OK);
    // One channel each puts the speakers in rising bit order, so 16 and 32 come last here, though
    // as a pair they come second.
    EXPECT_EQ(l.Groups(), (Groups{{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {32, 0}}));
    BOOL single = FALSE;
    l.props->IsSingleChannel(&single);
    EXPECT_TRUE(single);
    // An instance without a plug-in would read as -1.
    for (DWORD i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(l.InstanceGain(i), 0.5f) << "each instance has a plug-in";
    ASSERT_EQ(l.linker->SetChannelsPerInstance(2), S_OK);
    // The pairs are those the layout gave at first, so the change of mode and back leaves no trace
    // of the single channels.
    EXPECT_EQ(l.Groups(), (Groups{{1, 2}, {16, 32}, {4, 0}, {8, 0}}));
}

TEST(Linker, InitializeOnceAndKeepsItsLinkedClassForItsOwnId) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    // The refused class leaves the linker unlinked, or the Start below would get S_FALSE from its
    // own Initialize.
    EXPECT_EQ(l.linker->Initialize(CLSID_NULL, &config), E_UNEXPECTED);
    ASSERT_EQ(l.Start(&config), S_OK);
    // A second plug-in is turned down with a success code, so a caller who tests only for failure
    // won't notice. The linked class stays the first one.
    EXPECT_EQ(l.linker->Initialize(kGainFilterClass, &config), S_FALSE);
    CLSID linked{};
    l.linker->GetLinkedClsid(&linked);
    EXPECT_EQ(linked, kParamGainFilterClass);
    DWORD count = 0;
    ASSERT_EQ(l.info->GetParamCount(&count), S_OK);
    // Four instances share this record; the count doesn't grow with them.
    EXPECT_EQ(count, 1u) << "one linked record per plug-in parameter";
    // The same layout again changes nothing.
    CSurroundConfig same;
    same.SelectPreset(17);
    // The two configurations are separate objects, so it is their layout that is compared and not
    // their address.
    EXPECT_EQ(l.linker->SetSurroundConfig(&same), S_FALSE);
    EXPECT_EQ(l.Count(), 4u);
}

TEST(Linker, ANewLayoutRebuildsTheInstancesInsideATopologyChange) {
    CSurroundConfig config, wider;
    config.SelectPreset(17);
    wider.SelectPreset(34);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    linkrig::View view;
    // Attached after Start, so the view's counter covers the rebuild alone.
    l.linker->SetUICallback(&view);
    ASSERT_EQ(l.linker->SetSurroundConfig(&wider), S_OK);
    EXPECT_EQ(l.Count(), 6u);
    EXPECT_EQ(l.host.begun, 1u);
    // The end carries the cookie the begin handed out, and 1 shows that Start opened no topology
    // change of its own.
    EXPECT_EQ(l.host.ended, std::vector<DWORD>{1});
    EXPECT_EQ(view.configChanged, 1);
    EXPECT_EQ(view.states.size(), 6u);
    // Without a document to guard, nothing is rebuilt.
    l.host.noDocument = true;
    // The host refuses to begin the change, and its E_FAIL comes back to the caller.
    EXPECT_EQ(l.linker->SetSurroundConfig(&config), E_FAIL);
    // The view was declared after the linker and dies first, so the linker must let go of it here.
    l.linker->SetUICallback(nullptr);
}

TEST(Linker, AssigningAChannelSwapsWithTheSideThatHeldIt) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    DWORD centre = 0;
    ASSERT_EQ(config.GetSpeakerChannel(kSpeakerFrontCentre, &centre), S_OK);
    DWORD frontLeft = 0;
    config.GetSpeakerChannel(kSpeakerFrontLeft, &frontLeft);
    // Instance 0's left takes the centre; instance 2's left gets front left.
    ASSERT_EQ(l.props->AssignChannel(0, 0, centre), S_OK);
    // The swap trades the two speakers: instance 0 goes from 1 and 2 to 4 and 2, and instance 2
    // from 4 and 0 to 1 and 0. No speaker is lost or held twice.
    EXPECT_EQ(l.Groups(), (Groups{{4, 2}, {16, 32}, {1, 0}, {8, 0}}));
    // The side already has this channel, so nothing moves and the answer says so.
    EXPECT_EQ(l.props->AssignChannel(0, 0, centre), S_FALSE);
    // Assigning front left back is the same swap in reverse and restores the first layout.
    ASSERT_EQ(l.props->AssignChannel(0, 0, frontLeft), S_OK);
    EXPECT_EQ(l.Groups(), (Groups{{1, 2}, {16, 32}, {4, 0}, {8, 0}}));
    EXPECT_EQ(l.props->AssignChannel(9, 0, centre), E_INVALIDARG);
}

TEST(Linker, UnlinkingMakesAPerInstanceParameterLabelledWithItsChannels) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    // Arguments are the instance and the plug-in's parameter. The new record goes after the linked
    // one, which makes its index 1.
    ASSERT_EQ(l.props->UnlinkParam(1, 0), S_OK);
    EXPECT_EQ(l.host.added, std::vector<DWORD>{1});
    DWORD count = 0;
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 2u);
    MP_PARAMINFO info{};
    ASSERT_EQ(l.info->GetParamInfo(1, &info), S_OK);
    CString left, right;
    l.props->GetInstanceChannelName(1, 0, &left, TRUE);
    l.props->GetInstanceChannelName(1, 1, &right, TRUE);
    // The label joins the names of both sides with a slash and adds the parameter's own name, so a
    // host can tell the owners apart.
    EXPECT_EQ(std::u16string(info.szLabel), std::u16string((left + u"/" + right + u": Gain").GetString()));
    DWORD state = 9;
    l.props->GetInstanceLinkState(1, &state);
    EXPECT_EQ(state, 2u);
    DWORD owner = 0;
    CString label;
    ASSERT_EQ(l.props->GetUnlinkedParamInfo(1, &owner, &label), S_OK);
    EXPECT_EQ(owner, 1u);
    // Index 0 is the linked record, which belongs to no single instance.
    EXPECT_EQ(l.props->GetUnlinkedParamInfo(0, &owner, &label), E_INVALIDARG);

    // Routing: the linked record reaches the linking instances, the per-instance one its owner.
    ASSERT_EQ(l.params->SetParam(0, 0.25f), S_FALSE);
    ASSERT_EQ(l.params->SetParam(1, 0.75f), S_OK);
    EXPECT_FLOAT_EQ(l.InstanceGain(0), 0.25f);
    EXPECT_FLOAT_EQ(l.InstanceGain(1), 0.75f);
    EXPECT_FLOAT_EQ(l.InstanceGain(2), 0.25f);
    MP_DATA value = 0;
    ASSERT_EQ(l.params->GetParam(1, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.75f);
    // Two records give indices 0 and 1. An index past them is E_UNEXPECTED here, unlike the
    // E_INVALIDARG of the linking calls.
    EXPECT_EQ(l.params->SetParam(2, 0.1f), E_UNEXPECTED);

    // Relinking removes the record and links the flag again.
    ASSERT_EQ(l.props->RelinkParam(1), S_OK);
    // The host is told the index the record had, 1, which no longer exists once the call returns.
    EXPECT_EQ(l.host.removing, std::vector<DWORD>{1});
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 1u);
    l.props->GetInstanceLinkState(1, &state);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(l.props->RelinkParam(0), E_INVALIDARG);
}

TEST(Linker, AFailingHostUndoesTheUnlinkAndLockedLinksStay) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    l.host.failAdd = true;
    // The host's failure is passed on and the unlink is taken back: one record again, and the
    // instance linked as before.
    EXPECT_EQ(l.props->UnlinkParam(0, 0), E_FAIL);
    DWORD count = 0, state = 9;
    l.info->GetParamCount(&count);
    l.props->GetInstanceLinkState(0, &state);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(state, 0u);
    l.host.failAdd = false;
    l.linker->LockLinks();
    // Locked links are no failure for a single parameter but are one for a whole instance, so
    // callers must treat the two answers differently.
    EXPECT_EQ(l.props->UnlinkParam(0, 0), S_FALSE);
    EXPECT_EQ(l.props->UnlinkInstance(0), E_FAIL);
}

TEST(Linker, AnInstanceLeftWithoutChannelsLosesItsParametersAndReportsState1) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    linkrig::View view;
    l.linker->SetUICallback(&view);
    // Gives the LFE instance a record of its own, whose removal is checked below.
    ASSERT_EQ(l.props->UnlinkInstance(3), S_OK);
    DWORD lfe = 0;
    config.GetSpeakerChannel(kSpeakerLfe, &lfe);
    // The centre instance's empty right side takes the LFE channel: instance 3 is left empty.
    ASSERT_EQ(l.props->AssignChannel(2, 1, lfe), S_OK);
    EXPECT_EQ(l.Groups()[2], std::make_pair(DWORD(4), DWORD(8)));
    EXPECT_EQ(l.Groups()[3], std::make_pair(DWORD(0), DWORD(0)));
    DWORD count = 0;
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 1u) << "the empty instance's per-instance parameter went";
    // Asks the linker to send its names and states, so the view holds the present ones when it is
    // read.
    l.props->RefreshUI(FALSE);
    ASSERT_EQ(view.states.size(), 4u);
    EXPECT_EQ(view.states[3], 1u);
    // An empty side is shown as a dash, and the names keep an entry for the empty instance.
    EXPECT_EQ(view.names[3], u" - / -");
    l.linker->SetUICallback(nullptr);
}

TEST(Linker, AMoveInOneInstancesWindowReachesTheOthersAndTheHost) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    // The host's own callback on the filter's media-parameter object.
    struct Relay final : IMediaParamsUICallback {
        STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
        // Fixed counts will do, as the relay lives on the stack and nothing is ever deleted
        // through them.
        STDMETHOD_(ULONG, AddRef)() override { return 2; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
        STDMETHOD(BeginCapture)(DWORD* i, DWORD) override {
            begun.push_back(*i);
            return S_OK;
        }
        STDMETHOD(ValuesChanged)(DWORD* i, DWORD, MP_DATA* v) override {
            // Only the first index and value of a call are kept, enough for a plug-in with one
            // parameter.
            values.emplace_back(*i, *v);
            return S_OK;
        }
        STDMETHOD(EndCapture)(DWORD*, DWORD) override { return S_OK; }
        std::vector<DWORD> begun;
        std::vector<std::pair<DWORD, MP_DATA>> values;
    } relay;
    IMediaParamsSetUICallback* set = nullptr;
    ASSERT_EQ(l.unknown->QueryInterface(IID_IMediaParamsSetUICallback, reinterpret_cast<void**>(&set)), S_OK);
    set->SetUICallback(&relay);

    ITestGainProbe* probe = l.Probe(2);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->HasCallback());
    probe->MoveControl(0.9f);
    EXPECT_FLOAT_EQ(l.InstanceGain(0), 0.9f);
    EXPECT_FLOAT_EQ(l.InstanceGain(3), 0.9f);
    // Three other instances take the new value, yet the host hears of the move once.
    ASSERT_EQ(relay.values.size(), 1u);
    EXPECT_EQ(relay.values[0].first, 0u) << "under the linked index";

    // Unlinked: only the host hears, under the per-instance index.
    l.props->UnlinkParam(2, 0);
    probe->MoveControl(0.3f);
    EXPECT_FLOAT_EQ(l.InstanceGain(0), 0.9f);
    ASSERT_EQ(relay.values.size(), 2u);
    // The record made by the unlink has index 1, and instance 0 stays at 0.9 because the move no
    // longer spreads.
    EXPECT_EQ(relay.values[1].first, 1u);
    // Back to one record, so the unlink on touch below gets index 1 again.
    l.props->RelinkParam(1);

    // Unlink on touch: touching the linked parameter in instance 1 makes it its own first.
    ASSERT_EQ(l.linker->EnableUnlinkOnTouch(), S_OK);
    ITestGainProbe* other = l.Probe(1);
    other->MoveControl(0.2f);
    DWORD count = 0;
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 2u);
    // The record is made before the capture is passed on: the host sees the touch begin under 1,
    // the instance's own index, and never under the linked 0.
    EXPECT_EQ(relay.begun.back(), 1u);
    EXPECT_FLOAT_EQ(l.InstanceGain(0), 0.9f);
    other->Release();
    probe->Release();
    // The relay must be detached before it goes out of scope, since it dies before the linker
    // does.
    set->SetUICallback(nullptr);
    set->Release();
}

TEST(LinkerFilter, ShowsNoPinsAnswersOnlyTheFirstSoftSynthFaceAndListsPages) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(l.unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    // The enumerator itself is handed out without error; it just has no pin to give.
    EXPECT_NE(pins->Next(1, &pin, nullptr), S_OK);
    pins->Release();
    CLSID cls{};
    // The filter face names the linker's class, while the stream face asked further down gives a
    // zero id, so the two answers are not interchangeable.
    filter->GetClassID(&cls);
    EXPECT_EQ(cls, CLSID_SurroundLinker);
    filter->Release();
    IUnknown* face = nullptr;
    EXPECT_EQ(l.unknown->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&face)), S_OK);
    if (face) face->Release();
    EXPECT_EQ(l.unknown->QueryInterface(IID_IMfxSoftSynth2, reinterpret_cast<void**>(&face)), E_NOINTERFACE);
    IPersistStream* persist = nullptr;
    ASSERT_EQ(l.unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    persist->GetClassID(&cls);
    EXPECT_EQ(cls, CLSID_NULL) << "the saved form's class id is the framework's zero one";
    persist->Release();
    // The test effect's one page, once for each instance, then the linker's own.
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_EQ(l.unknown->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    specify->Release();
    // Preset 17 makes four instances, so five pages are expected.
    ASSERT_EQ(pages.cElems, l.Count() + 1);
    for (ULONG i = 0; i + 1 < pages.cElems; ++i) EXPECT_EQ(pages.pElems[i], kGainPageClass) << i;
    EXPECT_EQ(pages.pElems[pages.cElems - 1], CLSID_SurroundLinkerPropPage);
    // The page list is allocated for the caller, who has to free it.
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(l.linker->ApplyFactoryPreset(0), E_FAIL) << "the effect has no factory presets";
}

TEST(LinkerFilter, SoftSynthCallsReachInstancesThatAreSoftSynths) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker synths;
    ASSERT_EQ(synths.Start(&config, kSoftSynthFilterClass), S_OK);
    IMfxSoftSynth* face = nullptr;
    ASSERT_EQ(synths.unknown->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->OnPlayStart(0), S_OK);
    EXPECT_EQ(face->ProcessEvents(0, 10, 0, nullptr), S_FALSE);
    face->Release();
    linkrig::Linker effects;
    ASSERT_EQ(effects.Start(&config, kGainFilterClass), S_OK);
    // The linker offers this face whatever it has linked, so getting it says nothing about the
    // plug-in; the S_FALSE from the call below does.
    ASSERT_EQ(effects.unknown->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->OnPlayStart(0), S_FALSE) << "no instance answers";
    face->Release();
    // A plug-in without parameter faces leaves the linker with none.
    DWORD count = 9;
    effects.info->GetParamCount(&count);
    // The seed of 9 shows that the count was really written as zero.
    EXPECT_EQ(count, 0u);
    BOOL has = TRUE;
    effects.props->HasParameters(&has);
    EXPECT_FALSE(has);
}

TEST(LinkerFilter, TheNameSlotsNameNothingAndNeverReachTheInstances) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker synths;
    ASSERT_EQ(synths.Start(&config, kSoftSynthFilterClass), S_OK);
    IMfxSoftSynth* face = nullptr;
    ASSERT_EQ(synths.unknown->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&face)), S_OK);
    // The instances answer E_NOTIMPL for every name call: S_FALSE is the filter's own answer.
    IUnknown* list = reinterpret_cast<IUnknown*>(&config);
    LONG* banks = nullptr;
    DWORD count = 7;
    EXPECT_EQ(face->GetBankList(&banks, &count), S_FALSE);
    EXPECT_EQ(face->QueryBankPatch(0, 0), S_FALSE);
    EXPECT_EQ(face->ValidateBankPatch(0, 0), S_FALSE);
    EXPECT_EQ(face->GetPatchNames(0, &list), S_FALSE);
    EXPECT_EQ(face->GetNoteNames(0, 0, &list), S_FALSE);
    EXPECT_EQ(face->GetControllerNames(&list), S_FALSE);
    EXPECT_EQ(face->GetRpnNames(&list), S_FALSE);
    EXPECT_EQ(face->GetNrpnNames(&list), S_FALSE);
    EXPECT_EQ(banks, nullptr);
    // Still the value it was given, so the refused call left both of its results alone.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(list, reinterpret_cast<IUnknown*>(&config)) << "nothing is handed out";
    face->Release();
}

TEST(LinkerFilter, FloatingPointExceptionsStayMaskedAcrossPlugInCreation) {
    // Clears the mask bit for division by zero, so one during plug-in creation would trap unless
    // the linker masks it.
    _control87(0, _EM_ZERODIVIDE);
    CSurroundConfig config;
    config.SelectPreset(17);
    {
        // The inner scope makes the check below run after the linker has been destroyed as well as
        // created.
        linkrig::Linker l;
        ASSERT_EQ(l.Start(&config), S_OK);
    }
    // A zero mask only reads the control word. All mask bits are set, including the one cleared
    // above, so the linker leaves exceptions masked and does not bring back the state it found.
    EXPECT_EQ(_control87(0, 0) & _MCW_EM, _MCW_EM);
}

}  // namespace
