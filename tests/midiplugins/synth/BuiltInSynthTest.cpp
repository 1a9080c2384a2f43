// The built-in synth's faces: its preset names against the synthesizer program's own list, its
// SoundFont from the project's bank map, its settings through IPersistStream, and its one
// stereo output as the rack names it.
#include "midiplugins/synth/BuiltInSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "midiplugins/instruments/SoftInstrument.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/SoundFontBanks.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/mm/FluidSynth.h"
#include "platform/win/Text.h"
#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/support/GmReference.h"
#include "tests/support/RunTool.h"
#include "tests/support/RequireTool.h"

namespace {

std::string GmSoundFont() { return talvo::mm::FindGeneralMidiSoundFont(nullptr); }

struct Synth {
    explicit Synth(const CSoundFontBanks* banks = nullptr) : synth(CBuiltInSynth::Create(banks, 44100, &error)) {}
    ~Synth() {
        if (synth) synth->Release();
    }
    std::string error;
    CBuiltInSynth* synth;
};

std::vector<std::string> OurPresets(const CBuiltInSynth& synth, int minimumBank = 0) {
    std::vector<std::string> ours;
    char number[16];
    for (const BuiltInSynthPreset& p : synth.Presets()) {
        if (p.bank < minimumBank) continue;
        std::snprintf(number, sizeof number, "%03d-%03d ", p.bank - minimumBank, p.program);
        ours.push_back(number + p.name);
    }
    return ours;
}

TEST(BuiltInSynth, PresetNamesAreThoseTheSynthesizerProgramLists) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    Synth s;
    ASSERT_NE(nullptr, s.synth) << s.error;
    const std::vector<std::string> theirs = talvotest::ListedPresets(s.synth->SoundFont());
    ASSERT_GT(theirs.size(), 100u);
    EXPECT_EQ(theirs, OurPresets(*s.synth));
}

// The bank map's banks above the first load their files with the banks moved up by the bank's
// number (the presets the program lists, at bank + 200); a file that does not load is named and
// the others still play.
TEST(BuiltInSynth, FurtherBanksOfTheMapAreHeardAtTheirNumbers) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    std::unique_ptr<CSoundFontBanks> banks(CSoundFontBanks::Create());
    const std::string path = GmSoundFont();
    const std::u16string wide(path.begin(), path.end());
    banks->SetBankFile(200, wide.c_str());
    banks->SetBankFile(7, u"/nonexistent/none.sf2");
    Synth s(banks.get());
    ASSERT_NE(nullptr, s.synth) << s.error;
    EXPECT_EQ(path, s.synth->SoundFont());  // the General MIDI font is bank 0
    ASSERT_EQ(1u, s.synth->BankErrors().size());
    EXPECT_NE(std::string::npos, s.synth->BankErrors()[0].find("bank 7")) << s.synth->BankErrors()[0];
    const std::vector<std::string> theirs = talvotest::ListedPresets(path);
    ASSERT_GT(theirs.size(), 100u);
    EXPECT_EQ(theirs, OurPresets(*s.synth, 200));
    EXPECT_EQ(theirs.size() * 2, s.synth->Presets().size());
    // A new gain keeps the banks.
    std::vector<BYTE> state;
    ASSERT_EQ(S_OK, SavePlugInState(s.synth->Unknown(), TRUE, &state));
    const float gain = 0.3f;
    std::memcpy(state.data() + 4, &gain, 4);
    ASSERT_EQ(S_OK, LoadPlugInState(s.synth->Unknown(), state.data(), state.size()));
    EXPECT_EQ(theirs, OurPresets(*s.synth, 200));
    EXPECT_EQ(1u, s.synth->BankErrors().size());
}

TEST(BuiltInSynth, TheBankMapsFirstBankNamesTheSoundFontAndAMissingOneIsAClearError) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    {
        Synth s;
        ASSERT_NE(nullptr, s.synth);
        EXPECT_EQ(GmSoundFont(), s.synth->SoundFont());
    }
    std::unique_ptr<CSoundFontBanks> owned(CSoundFontBanks::Create());
    CSoundFontBanks* banks = owned.get();
    const std::string path = GmSoundFont();
    banks->SetBankFile(0, std::u16string(path.begin(), path.end()).c_str());
    {
        Synth s(banks);
        ASSERT_NE(nullptr, s.synth);
        EXPECT_EQ(path, s.synth->SoundFont());
    }
    banks->SetBankFile(0, u"/nonexistent/none.sf2");
    {
        Synth s(banks);
        EXPECT_EQ(nullptr, s.synth);
        EXPECT_FALSE(s.error.empty());
    }
}

// A rack given its project's bank map hands it to the built-in synths it makes, also when one is
// made again on reload; a map whose bank 0 does not load leaves the synth as it was made.
TEST(BuiltInSynth, TheRackGivesItsSynthsTheProjectsBankMap) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    std::unique_ptr<CSoundFontBanks> banks(CSoundFontBanks::Create());
    const std::string path = GmSoundFont();
    const std::u16string wide(path.begin(), path.end());
    banks->SetBankFile(300, wide.c_str());
    racktest::FakeNodes nodes;
    SynthRackServices services{&nodes, nullptr, nullptr};
    services.soundFontBanks = banks.get();
    CSynthRack rack(services);
    // Registered for the whole test: the reload makes the synth again by its class id.
    auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie));
    factory->Release();
    struct Revoke {
        DWORD cookie;
        ~Revoke() { CoRevokeClassObject(cookie); }
    } revoke{cookie};
    ASSERT_EQ(S_OK, rack.CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    auto presetsAt300 = [&rack] {
        ComPtr<ISoftSynthRender> render;
        if (FAILED(rack.GetSynthObject(0)->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render))))
            return size_t(0);
        const auto& presets = static_cast<CBuiltInSynth*>(render.Get())->Presets();
        return size_t(std::count_if(presets.begin(), presets.end(), [](const BuiltInSynthPreset& p) { return p.bank >= 300; }));
    };
    const size_t heard = presetsAt300();
    EXPECT_GT(heard, 100u);
    ComPtr<IBuiltInSynthBanks> face;
    ASSERT_EQ(S_OK, rack.GetSynthObject(0)->QueryInterface(IID_IBuiltInSynthBanks, reinterpret_cast<void**>(&face)));
    std::unique_ptr<CSoundFontBanks> broken(CSoundFontBanks::Create());
    broken->SetBankFile(0, u"/nonexistent/none.sf2");
    EXPECT_TRUE(FAILED(face->UseBanks(broken.get())));
    EXPECT_EQ(heard, presetsAt300());
    face = nullptr;
    ASSERT_EQ(S_OK, rack.UnloadSynth(0));
    ASSERT_EQ(S_OK, rack.ReloadSynth(0));
    EXPECT_EQ(heard, presetsAt300());
}

TEST(BuiltInSynth, SettingsRoundTripAndADamagedStateChangesNothing) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    Synth s;
    ASSERT_NE(nullptr, s.synth);
    std::vector<BYTE> saved;
    ASSERT_EQ(S_OK, SavePlugInState(s.synth->Unknown(), TRUE, &saved));
    ASSERT_EQ(16 + s.synth->SoundFont().size(), saved.size());

    Synth other;
    ASSERT_EQ(S_OK, LoadPlugInState(other.synth->Unknown(), saved.data(), saved.size()));
    std::vector<BYTE> again;
    ASSERT_EQ(S_OK, SavePlugInState(other.synth->Unknown(), TRUE, &again));
    EXPECT_EQ(saved, again);

    const struct {
        const char* what;
        size_t keep;  // bytes kept from the saved state
        int patchAt;
        BYTE value;
    } damaged[] = {
        {"cut inside the path", 18, -1, 0}, {"cut before the length", 10, -1, 0},
        {"a version of tomorrow", 0, 0, 9},  {"a path length beyond the limit", 0, 14, 0x7F},
        {"a missing SoundFont", 0, 17, 'X'},
    };
    for (const auto& d : damaged) {
        std::vector<BYTE> bytes = saved;
        if (d.keep) bytes.resize(d.keep);
        if (d.patchAt >= 0) bytes[size_t(d.patchAt)] = d.value;
        EXPECT_TRUE(FAILED(LoadPlugInState(other.synth->Unknown(), bytes.data(), bytes.size()))) << d.what;
        EXPECT_EQ(s.synth->SoundFont(), other.synth->SoundFont()) << d.what;
        EXPECT_FALSE(other.synth->Presets().empty()) << d.what;
    }
}

TEST(BuiltInSynth, TheRackNamesItsOneStereoOutput) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    racktest::FakeNodes nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    std::u16string name;
    ASSERT_EQ(S_OK, rack.GetOutputName(-2, &name));
    EXPECT_EQ(u"GM 1 Stereo Out", name);
    EXPECT_EQ(S_FALSE, rack.IsSynthOutputId(-3));
    EXPECT_TRUE(rack.GetSoftSynth(0));
}

}  // namespace

namespace {

struct Messages final : IMfxDataQueue {
    std::vector<MfxData> items;
    STDMETHOD(QueryInterface)(REFIID, void** o) override { return *o = nullptr, E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Add)(const MfxData* item) override { return items.push_back(*item), S_OK; }
    STDMETHOD(GetCount)(int* count) override { return *count = static_cast<int>(items.size()), S_OK; }
    STDMETHOD(GetAt)(int i, MfxData* item) override { return *item = items.at(i), S_OK; }
};

// Voices still sounding after about two seconds of 4096-frame blocks.
int VoicesAfterTwoSeconds(CBuiltInSynth* synth) {
    std::vector<float> left(4096), right(4096);
    for (int block = 0; block < 22; ++block) synth->Render(nullptr, 0, 0, left.data(), right.data(), 4096);
    return synth->ActiveVoices();
}

}  // namespace

// A held organ chord on two channels: the pump's stop notice lets every channel's notes go, where
// without it the organ keeps sounding.
TEST(BuiltInSynth, PlayStopLetsEveryChannelsNotesGo) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont (timgm6mb-soundfont)");
    Synth held, stopped;
    ASSERT_TRUE(held.synth && stopped.synth) << held.error;
    Messages chord;
    // Church organ (program 20) on channels 1 and 2, then notes 60, 64 and 67.
    for (DWORD m : {0x13C0u, 0x13C1u, 0x643C90u, 0x644091u, 0x644391u}) chord.items.push_back({0, m});
    for (CBuiltInSynth* s : {held.synth, stopped.synth}) {
        ASSERT_EQ(s->ReceiveEvents(&chord, -1), S_OK);
        std::vector<float> left(512), right(512);
        s->Render(nullptr, 0, 0, left.data(), right.data(), 512);
        EXPECT_GE(s->ActiveVoices(), 3);
    }
    ASSERT_EQ(stopped.synth->OnPlayStop(0), S_OK);
    EXPECT_EQ(VoicesAfterTwoSeconds(stopped.synth), 0);
    EXPECT_GE(VoicesAfterTwoSeconds(held.synth), 3);
}

// A settings load that changes only the gain or the effects switches goes to the synthesizer that
// plays: a held organ note sounds on through it (a new synthesizer would start silent), and once
// the gain's ramp is past it is, sample for sample, the note of a synth that had the new gain from
// its start.
TEST(BuiltInSynth, AGainOrEffectsChangeKeepsTheHeldNotesSoundingAtTheNewSettings) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont (timgm6mb-soundfont)");
    const struct {
        const char* what;
        float gain;
        DWORD flags;  // 1 reverb, 2 chorus
    } changes[] = {{"a louder gain", 0.5f, 0}, {"a softer gain", 0.05f, 0}, {"reverb on", 0.2f, 1},
                   {"chorus on", 0.2f, 2}, {"both effects and a gain", 0.7f, 3}};
    constexpr size_t kFrames = 512;
    auto render = [&](CBuiltInSynth* synth, int blocks) {
        std::vector<float> left(kFrames * blocks), right(kFrames * blocks);
        for (int b = 0; b < blocks; ++b)
            synth->Render(nullptr, 0, 0, left.data() + b * kFrames, right.data() + b * kFrames, kFrames);
        return left;
    };
    Messages note;
    for (DWORD m : {0x13C0u, 0x643C90u}) note.items.push_back({0, m});  // church organ, middle C
    for (const auto& c : changes) {
        Synth changed, reference;
        ASSERT_TRUE(changed.synth && reference.synth) << changed.error;
        std::vector<BYTE> state;
        ASSERT_EQ(S_OK, SavePlugInState(changed.synth->Unknown(), TRUE, &state));
        std::memcpy(state.data() + 4, &c.gain, 4);
        std::memcpy(state.data() + 8, &c.flags, 4);
        ASSERT_EQ(S_OK, LoadPlugInState(reference.synth->Unknown(), state.data(), state.size())) << c.what;
        for (CBuiltInSynth* s : {changed.synth, reference.synth}) ASSERT_EQ(S_OK, s->ReceiveEvents(&note, -1));
        render(changed.synth, 4);
        render(reference.synth, 4);
        const int voices = changed.synth->ActiveVoices();
        ASSERT_GE(voices, 1) << c.what;
        ASSERT_EQ(S_OK, LoadPlugInState(changed.synth->Unknown(), state.data(), state.size())) << c.what;
        EXPECT_EQ(voices, changed.synth->ActiveVoices()) << c.what;
        std::vector<BYTE> saved;
        ASSERT_EQ(S_OK, SavePlugInState(changed.synth->Unknown(), TRUE, &saved));
        EXPECT_EQ(state, saved) << c.what;
        render(changed.synth, 1);  // the gain's ramp
        render(reference.synth, 1);
        const std::vector<float> ours = render(changed.synth, 4), theirs = render(reference.synth, 4);
        float peak = 0, worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            peak = std::max(peak, std::fabs(ours[i]));
            worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
        }
        EXPECT_GT(peak, 0.001f) << c.what;  // still heard
        if (c.flags == 0) {
            EXPECT_LE(worst, 1e-5f * std::max(1.0f, peak)) << c.what << ": peak " << peak;
        }
    }
}

// Settings loads swap the synthesizer while another thread renders through it (run under
// ThreadSanitizer): the render never touches a synthesizer being replaced, and a note sent after
// the loads is heard from the last one.
TEST(BuiltInSynth, SettingsLoadsWhileAnotherThreadRendersSwapTheSynthesizerSafely) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont (timgm6mb-soundfont)");
    Synth s;
    ASSERT_NE(nullptr, s.synth) << s.error;
    std::vector<BYTE> state;
    ASSERT_EQ(S_OK, SavePlugInState(s.synth->Unknown(), TRUE, &state));
    std::vector<BYTE> louder = state, softer = state;
    const float loud = 0.8f, soft = 0.3f;
    std::memcpy(louder.data() + 4, &loud, 4);
    std::memcpy(softer.data() + 4, &soft, 4);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<float> peak{0.0f};
    std::thread render([&] {
        std::vector<float> left(256), right(256);
        while (!stop.load()) {
            s.synth->Render(nullptr, 0, 0, left.data(), right.data(), 256);
            float p = peak.load();
            for (float v : left) p = std::max(p, std::fabs(v));
            peak.store(p);
            blocks.fetch_add(1);
            // About as fast as a device would take the blocks, so a note lasts long enough to be seen.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    Messages note;
    note.items.push_back({0, 0x7F3C90u});
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, s.synth->ReceiveEvents(&note, -1));
        const std::vector<BYTE>& next = i % 2 ? softer : louder;
        ASSERT_EQ(S_OK, LoadPlugInState(s.synth->Unknown(), next.data(), next.size()));
    }
    peak = 0.0f;
    ASSERT_EQ(S_OK, s.synth->ReceiveEvents(&note, -1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peak.load() < 0.01f && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    render.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GE(peak.load(), 0.01f);
    std::vector<BYTE> now;
    ASSERT_EQ(S_OK, SavePlugInState(s.synth->Unknown(), TRUE, &now));
    EXPECT_EQ(softer, now);
}

// A host reads the preset names while the graph's thread makes the synthesizer again at another
// rate: each read sees one whole list (the thread sanitizer checks the two never race).
TEST(BuiltInSynth, PresetNamesAreReadWhileARateChangeReplacesTheList) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    Synth s;
    ASSERT_NE(nullptr, s.synth) << s.error;
    const size_t count = s.synth->Presets().size();
    ASSERT_GT(count, 100u);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread host([&] {
        while (!stop.load() || reads.load() == 0) {
            IUnknown* list = nullptr;
            ASSERT_EQ(S_OK, s.synth->GetPatchNames(-1, &list));
            list->Release();
            LONG* banks = nullptr;
            DWORD bankCount = 0;
            ASSERT_EQ(S_OK, s.synth->GetBankList(&banks, &bankCount));
            EXPECT_GT(bankCount, 0u);
            CoTaskMemFree(banks);
            EXPECT_EQ(count, s.synth->Presets().size());
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 6; ++i) ASSERT_EQ(S_OK, s.synth->FollowRate(i % 2 ? 44100.0 : 48000.0));
    stop = true;
    host.join();
    EXPECT_GT(reads.load(), 0);
}

// Through the soft-synth face a host reads the same names the synthesizer program lists, bank by
// bank, with the drum kits' bank marked.
TEST(BuiltInSynth, TheHostReadsTheProgramsPresetNamesThroughTheSoftSynthFace) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    Synth s;
    ASSERT_NE(nullptr, s.synth) << s.error;
    IMfxSoftSynth* face = nullptr;
    ASSERT_EQ(s.synth->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&face)), S_OK);
    const std::vector<std::string> theirs = talvotest::ListedPresets(s.synth->SoundFont());
    ASSERT_GT(theirs.size(), 100u);
    std::set<LONG> listedBanks;
    for (const std::string& line : theirs) listedBanks.insert(std::stoi(line.substr(0, 3)));

    LONG* banks = nullptr;
    DWORD count = 0;
    ASSERT_EQ(face->GetBankList(&banks, &count), S_OK);
    EXPECT_EQ(std::set<LONG>(banks, banks + count), listedBanks);
    CoTaskMemFree(banks);

    std::vector<std::string> ours;
    for (LONG bank : listedBanks) {
        IUnknown* list = nullptr;
        ASSERT_EQ(face->GetPatchNames(bank, &list), S_OK);
        IMfxNameList* names = nullptr;
        ASSERT_EQ(list->QueryInterface(IID_IMfxNameList, reinterpret_cast<void**>(&names)), S_OK);
        list->Release();
        for (LONG program = 0; program < 128; ++program) {
            char name[256] = {};
            ASSERT_EQ(names->GetName(program, name, sizeof name), S_OK);
            if (!*name) continue;
            char number[16];
            std::snprintf(number, sizeof number, "%03d-%03d ", int(bank), int(program));
            ours.push_back(number + std::string(name));
        }
        names->Release();
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(face->QueryBankPatch(128, 0), S_OK) << "the drum kits";
    EXPECT_EQ(face->QueryBankPatch(0, 0), S_FALSE);
    EXPECT_EQ(face->QueryBankPatch(16384, 0), E_INVALIDARG);
    IUnknown* none = reinterpret_cast<IUnknown*>(face);
    EXPECT_EQ(face->GetNoteNames(0, 0, &none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
    face->Release();
}

// Records that reach the queue after their ticks were rendered (the pump was late): a note with
// some of its length still to sound plays at the start of the next block, one already over and
// a late controller are counted, the note dropped and the controller applied; none is left at
// the queue's front, where it would stay for ever.
TEST(BuiltInSynth, LateRecordsPlayAtTheNextBlockOrAreDroppedAndCountedNeverLeftQueued) {
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont (timgm6mb-soundfont)");
    Synth s;
    ASSERT_TRUE(s.synth) << s.error;
    CMidiEventQueue* queue = new CMidiEventQueue(nullptr, 16);
    auto note = [](LONG tick, int key, DWORD length) {
        MfxEvent e;
        e.time = tick;
        e.kind = kMfxNote;
        e.SetByte(0, key);
        e.SetByte(1, 100);
        e.SetDword(3, length);
        return e;
    };
    std::vector<float> left(441), right(441);
    // Ticks 0-100 rendered, with nothing queued.
    ASSERT_EQ(s.synth->Render(queue, 0, 100, left.data(), right.data(), 441), S_OK);
    EXPECT_EQ(s.synth->ActiveVoices(), 0);
    // Then: a note from tick 50 to 150, one from 10 to 60 and a controller at 90; the window is
    // now 100-200.
    MfxEvent stillSounding = note(50, 60, 100), over = note(10, 64, 50);
    MfxEvent controller;
    controller.time = 90;
    controller.kind = kMfxController;
    controller.SetByte(0, 7);
    controller.SetByte(1, 100);
    for (const MfxEvent* e : {&stillSounding, &over, &controller}) ASSERT_EQ(queue->InsertEvent(e), S_OK);
    ASSERT_EQ(s.synth->Render(queue, 100, 200, left.data(), right.data(), 441), S_OK);
    EXPECT_EQ(queue->GetCount(), 0);
    EXPECT_EQ(s.synth->LateRecords(), 2u);
    EXPECT_EQ(s.synth->DroppedLateNotes(), 1u);
    double energy = 0;
    for (float v : left) energy += double(v) * v;
    EXPECT_GT(energy, 0.0);  // the late note sounds in this block
    queue->Release();
}

// What the host's editors show: the synth's port instrument lists the presets the synthesizer
// program lists, bank by bank, and finds a preset by its name whatever its case.
TEST(BuiltInSynth, ItsPortInstrumentNamesThePresetsTheSynthesizerProgramLists) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    TALVO_REQUIRE_TOOL(!GmSoundFont().empty(), "no General MIDI SoundFont is installed");
    Synth s;
    ASSERT_NE(nullptr, s.synth) << s.error;
    const std::vector<std::string> theirs = talvotest::ListedPresets(s.synth->SoundFont());
    ASSERT_GT(theirs.size(), 100u);

    CSoftInstrumentFactory factory;
    IUnknown* unknown = static_cast<IMfxSoftSynth*>(s.synth);
    CMidiOutSoftware port(u"Built-in Synth 1", unknown, GUID{}, &factory);
    // No instruments of its own: one instrument serves every channel, named by the port.
    IInstrument* instrument = port.GetChannelInstrument(0);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument, port.GetChannelInstrument(9));
    EXPECT_EQ(std::u16string(instrument->GetName()), u"Built-in Synth 1");

    LONG* banks = nullptr;
    LONG count = 0;
    ASSERT_TRUE(instrument->GetBanks(&banks, &count));
    std::vector<std::string> ours;
    for (LONG i = 0; i < count; ++i) {
        CNameList* names = instrument->GetPatchNames(SHORT(banks[i]));
        ASSERT_NE(names, nullptr);
        LONG position = -1, program = 0;
        CString name;
        while (names->GetNextName(&position, &program, &name)) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d-%03d ", int(banks[i]), int(program));
            ours.push_back(number + Utf16ToAnsi(name.GetString()));
        }
        names->Release();
    }
    CoTaskMemFree(banks);
    EXPECT_EQ(ours, theirs);

    // The first listed preset, found by its name in capitals.
    const int bank = std::stoi(theirs[0].substr(0, 3)), program = std::stoi(theirs[0].substr(4, 3));
    std::string upper = theirs[0].substr(8);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    CNameList* names = instrument->GetPatchNames(SHORT(bank));
    LONG found = -1;
    EXPECT_TRUE(names->FindValue(AnsiToUtf16(upper).c_str(), &found));
    EXPECT_EQ(found, program);
    EXPECT_EQ(std::u16string(names->GetName(-1).GetString()), u"---");
    names->Release();
    EXPECT_TRUE(instrument->IsDrumPatch(128, 0));
    EXPECT_FALSE(instrument->IsDrumPatch(0, 0));
    // It names no notes of its own: the kit's list names nothing and reads in decimal.
    CNameList* kit = instrument->GetNoteNames(128, 0);
    EXPECT_FALSE(kit->HasAnyName(FALSE));
    EXPECT_EQ(std::u16string(kit->GetName(36).GetString()), u"36");
    kit->Release();
}
