// The input filter page's row, column and all buttons, and the MIDI input menu's presets, over
// the two virtual inputs the engine opens (device ids 0 and 1): what each leaves in the filter.
#include <memory>
#include <vector>

#include "app/MidiInputFilterPropertySheet.h"
#include "app/ProjectStripLink.h"
#include "app/documents/TrackPropsState.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "model/Strip.h"
#include "platform/user/Menu.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiInputs.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/MidiInputsStripLink.h"

namespace playtest {
namespace {

class MidiInputFilterEdits : public ProgramPlayback {
protected:
    void SetUp() override {
        extraSections = "[MIDI Input Devices]\n0=Virtual MIDI In 1\n1=Virtual MIDI In 2\nMaxInPort=1\n";
        ProgramPlayback::SetUp();
        ASSERT_EQ(GetMidiInDevCount(), 2);
    }
    std::vector<DWORD> Masks() { return {filter.GetChannelMask(0), filter.GetChannelMask(1)}; }
    CMidiInputFilter filter;
    // Outlive the document the fixture's tear-down closes.
    std::unique_ptr<MidiInputsStripLink> narrowed;
    COpenMidiInputs secondOnly;
};

// No window: the page works on the filter alone.
TEST_F(MidiInputFilterEdits, RowColumnAndAllButtonsFlipWhatIsThere) {
    CMidiInputPresetsPropPage page(nullptr, &filter, GetOpenMidiInDeviceIds());
    struct Case {
        const char* what;
        DWORD before0, before1;
        void (*press)(CMidiInputPresetsPropPage&);
        DWORD after0, after1;
    } cases[] = {
        {"row 0 short of one channel fills", 0x7FFF, 0x0001, [](CMidiInputPresetsPropPage& p) { p.OnToggleRow(0); }, 0xFFFF,
         0x0001},
        {"row 0 full empties", 0xFFFF, 0x0001, [](CMidiInputPresetsPropPage& p) { p.OnToggleRow(0); }, 0, 0x0001},
        {"row 2 has no input", 0x0003, 0x0001, [](CMidiInputPresetsPropPage& p) { p.OnToggleRow(2); }, 0x0003, 0x0001},
        {"column 5 missing on one input: on everywhere", 0x0010, 0x0000,
         [](CMidiInputPresetsPropPage& p) { p.OnToggleColumn(4); }, 0x0010, 0x0010},
        {"column 5 on everywhere: off everywhere", 0x0011, 0x0010,
         [](CMidiInputPresetsPropPage& p) { p.OnToggleColumn(4); }, 0x0001, 0x0000},
        {"all, one input short: every channel", 0xFFFF, 0x00FF, [](CMidiInputPresetsPropPage& p) { p.OnToggleAll(); },
         0xFFFF, 0xFFFF},
        {"all, every channel: none", 0xFFFF, 0xFFFF, [](CMidiInputPresetsPropPage& p) { p.OnToggleAll(); }, 0, 0},
        {"channel 3 of input 2 (box 1639 + 16 + 2) on", 0x0000, 0x0001,
         [](CMidiInputPresetsPropPage& p) { p.OnChannelClicked(1639 + 16 + 2); }, 0x0000, 0x0005},
        {"and off again", 0x0000, 0x0005, [](CMidiInputPresetsPropPage& p) { p.OnChannelClicked(1639 + 16 + 2); }, 0x0000,
         0x0001},
    };
    for (const Case& c : cases) {
        filter.SetChannelMask(0, c.before0);
        filter.SetChannelMask(1, c.before1);
        c.press(page);
        EXPECT_EQ(Masks(), (std::vector<DWORD>{c.after0, c.after1})) << c.what;
    }
    // Two inputs fit the rows: nothing scrolls.
    page.OnVScroll(SB_LINEDOWN, 0);
    page.OnVScroll(SB_BOTTOM, 0);
    EXPECT_EQ(page.GetFirstVisible(), 0);
}

// The sheet's rows are the inputs the document's own record has open, not the process's: with
// only the second input open there, the first row is that input, every box passes while it takes
// every channel (the first input's empty mask does not count), and the all button leaves the
// first input alone. A sheet of no document has no rows.
TEST_F(MidiInputFilterEdits, TheSheetsRowsAreTheInputsOfItsDocumentsEngine) {
    // The engine has only the second input open.
    narrowed = std::make_unique<MidiInputsStripLink>(services.stripLink, std::vector<LONG>{1});
    services.stripLink = narrowed.get();
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(2)));
    ASSERT_EQ(GetOpenMidiInDeviceIds(), (std::vector<LONG>{0, 1}));  // the process has both
    {
        CMidiInputFilterPropertySheet sheet(doc.get(), &filter);
        CMidiInputPresetsPropPage* page = sheet.GetPage();
        ASSERT_NE(page, nullptr);
        filter.SetChannelMask(0, 0x0000);
        filter.SetChannelMask(1, 0xFFFF);
        page->OnChannelClicked(1639 + 2);  // row 0, channel 3: on, since everything passes
        EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0xFFFB}));
        page->OnToggleAll();
        EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0xFFFF}));
        page->OnToggleRow(1);  // no second row
        EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0xFFFF}));
    }
    CMidiInputFilterPropertySheet none(nullptr, &filter);
    none.GetPage()->OnToggleAll();
    none.GetPage()->OnToggleRow(0);
    EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0xFFFF}));
}

// A preset chosen from the menu gives its masks and its name (the menu's text for the input, and
// the reason no channel item is checked); a choice of channels then clears the name. Each copy
// of a filter carries both.
TEST_F(MidiInputFilterEdits, TheMenusPresetsGiveMasksAndNameAndChannelsClearTheName) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(2)));
    filter.SetChannelMask(0, 0x0003);
    filter.SetChannelMask(1, 0x8000);
    CMidiInputFilterPresetTarget target(&filter);
    CPresetMgr* presets =
        CPresetMgr::Acquire(CMidiInputFilterPropertySheet::kPresetClass, nullptr, &target, CMidiInputFilterPropertySheet::PresetHost());
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->SavePreset(u"Pads", FALSE), S_OK);
    CPresetMgr::Release(presets, nullptr);
    filter.Reset();
    filter.SetChannelMask(0, 0xFFFF);

    HMENU menu = ::CreatePopupMenu();
    BuildMidiInputMenu(menu, &filter, FALSE, doc.get());
    // None, every input, the two inputs, a separator, the presets, the sheet.
    ASSERT_EQ(::GetMenuItemCount(menu), 7);
    EXPECT_EQ(::GetMenuItemID(menu, 6), kMidiInputFilterSheetItem);
    HMENU list = ::GetSubMenu(menu, 5);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(::GetMenuItemCount(list), 1);
    const UINT pads = ::GetMenuItemID(list, 0);
    EXPECT_EQ(pads, 1000u);
    ::DestroyMenu(menu);

    ASSERT_EQ(ApplyMidiInputMenuChoice(pads, &filter, FALSE, doc.get()), S_OK);
    EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0003, 0x8000}));
    EXPECT_EQ(filter.GetText(), CString(u"Pads"));
    EXPECT_EQ(FormatMidiInputName(&filter, doc->GetSeq()), CString(u"Pads"));
    CMidiInputFilter copy;
    copy = filter;
    EXPECT_EQ(copy.GetText(), CString(u"Pads"));
    EXPECT_EQ(copy.GetChannelMask(1), 0x8000);

    menu = ::CreatePopupMenu();
    BuildMidiInputMenu(menu, &filter, FALSE, doc.get());
    HMENU first = ::GetSubMenu(menu, 2);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < ::GetMenuItemCount(first); ++i)
        EXPECT_FALSE(::GetMenuState(first, UINT(i), MF_BYPOSITION) & MF_CHECKED) << "named: item " << i;
    EXPECT_TRUE(::GetMenuState(::GetSubMenu(menu, 5), 0, MF_BYPOSITION) & MF_CHECKED) << "the preset is";
    ::DestroyMenu(menu);

    // Input 1, channel 2: the other input goes, the name too.
    ASSERT_EQ(ApplyMidiInputMenuChoice(40 + 20 + 2, &filter, FALSE, doc.get()), S_OK);
    EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0x0002}));
    EXPECT_TRUE(filter.GetText().IsEmpty());
    // While recording nothing applies.
    EXPECT_EQ(ApplyMidiInputMenuChoice(pads, &filter, TRUE, doc.get()), S_FALSE);
    EXPECT_TRUE(filter.GetText().IsEmpty());
}

CString MenuText(HMENU menu, UINT position) {
    WCHAR text[128] = {};
    ::GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return CString(text);
}

// A project's input menu, the text it shows for the track's input and its property state read
// the inputs of the engine in the project's record, not the process's list: here the record's
// engine has only the second input open while the process has both.
TEST_F(MidiInputFilterEdits, TheProjectsInputReadersTakeTheInputsOfTheEngineInItsRecord) {
    secondOnly.Append(GetMidiInDev(1));
    services.openInputs = &secondOnly;
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(2)));
    ASSERT_EQ(GetOpenMidiInDeviceIds(), (std::vector<LONG>{0, 1}));

    // None, the one input, a separator, the presets, the sheet: no "every input" with one input.
    HMENU menu = ::CreatePopupMenu();
    BuildMidiInputMenu(menu, &filter, FALSE, doc.get());
    EXPECT_EQ(::GetMenuItemCount(menu), 5);
    EXPECT_EQ(MenuText(menu, 1), CString(u"Virtual MIDI In 2"));
    ::DestroyMenu(menu);

    // The first input's channel 2 is the record's first input: device id 1.
    ASSERT_EQ(ApplyMidiInputMenuChoice(40 + 2, &filter, FALSE, doc.get()), S_OK);
    EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0x0002}));
    EXPECT_EQ(FormatMidiInputName(&filter, doc->GetSeq()).Find(u"Virtual MIDI In 2"), 0);
    // A choice past the record's inputs changes nothing.
    EXPECT_EQ(ApplyMidiInputMenuChoice(40 + 20 + 2, &filter, FALSE, doc.get()), S_FALSE);
    EXPECT_EQ(Masks(), (std::vector<DWORD>{0x0000, 0x0002}));
    // A project with no engine in its record has no inputs to name or choose.
    EXPECT_EQ(FormatMidiInputName(&filter, nullptr), FormatMidiInputName(nullptr, nullptr));

    // The project's effects are offered the same one input, as port 1.
    CMidiFxContext* context = GetMidiFxContextOf(doc->GetSeq()->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    IMPClientServices2* client = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_IMPClientServices2, reinterpret_cast<void**>(&client)), S_OK);
    MpPortList ports{};
    ASSERT_EQ(client->GetPorts(FALSE, &ports), S_OK);
    ASSERT_EQ(ports.count, 1u);
    EXPECT_EQ(ports.ports[0].port, 1u);
    EXPECT_EQ(std::u16string(ports.ports[0].name), u"Virtual MIDI In 2");
    for (DWORD i = 0; i < ports.count; ++i) CoTaskMemFree(ports.ports[i].name);
    CoTaskMemFree(ports.ports);
    client->Release();

    CTrack* track = nullptr;
    ASSERT_EQ(doc->GetSeq()->GetTrack(0, &track), S_OK);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->GetStrip().GetInputFilter(), nullptr) << "a track opened from the song has its input filter";
    EXPECT_EQ(CaptureTrackProps(doc.get(), track).inputIds, (std::vector<LONG>{1}));
}

// The program's strip link answers the inputs it was made with; with none, no inputs.
TEST_F(MidiInputFilterEdits, TheStripLinkAnswersTheInputsItWasMadeWith) {
    secondOnly.Append(GetMidiInDev(1));
    std::vector<LONG> ids{7};
    CProjectStripLink(nullptr, &secondOnly).GetMidiInDeviceIds(&ids);
    EXPECT_EQ(ids, (std::vector<LONG>{1}));
    CProjectStripLink(nullptr, nullptr).GetMidiInDeviceIds(&ids);
    EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace playtest
