// The application object in this process: options and their defaults, the start-up's answers
// to its neighbours, the user data folder, value texts and the command probe.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

#include <cstdlib>
#include <fstream>

#include "app/AppRegKey.h"
#include "app/CanDoCmdUI.h"
#include "app/FenwirthApp.h"
#include "app/ValueText.h"
#include "app/views/strips/TVStateManager.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropInt.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/support/NullEngineObjects.h"
#include "tests/support/RequireTool.h"
#include "ui/framework/SpinCtrl.h"

namespace {

// A neighbour set whose answers the test picks.
class ScriptedNeighbours : public IAppNeighbours {
public:
    // Only the step chosen in failing answers E_FAIL. The others answer E_NOTIMPL, which the start
    // takes as a service that is absent and passes over.
    HRESULT Step(AppStep step) override { return step == failing ? E_FAIL : E_NOTIMPL; }
    // Keeps the core number it was given, so a test can tell from lastCore that the engine was
    // really asked, and answers with the scripted result.
    int StartSequencerEngine(int core, BOOL) override {
        lastCore = core;
        return engineResult;
    }
    HRESULT GetAlwaysCopyAudio(BOOL* v) override {
        *v = FALSE;
        return E_NOTIMPL;
    }
    HRESULT SetTimeCriticalLatency(DWORD) override { return E_NOTIMPL; }
    BOOL HasQuickStart() override { return FALSE; }
    HRESULT ChooseNewProject(const WCHAR*, NewProjectChoice*) override { return E_NOTIMPL; }
    CBaseAppViewFactory* GetViewFactory(int) override { return nullptr; }
    AppStep failing = AppStep::Count;
    int engineResult = kSeqEngineAbsent;
    int lastCore = -1;
};

// Gives each test the resource library, an empty message box log and a project folder in the
// settings. Tests that need another state change it before they make the application object, which
// reads the settings while it loads its options or starts.
class AppObject : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        // A fatal failure in SetUp skips the test's body but still runs TearDown, which is why
        // TearDown checks library before freeing it.
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        MessageBoxClearLog();
        // What the installer would have written.
        CMakerRegKey maker(nullptr, TRUE);
        // TALVO_HOME has to be set, since a std::string cannot be made from a null pointer. Its
        // bytes are widened one by one, which is right for plain ASCII paths.
        const std::string home = std::getenv("TALVO_HOME");
        maker.WriteString(u"ProjectDir", std::u16string(home.begin(), home.end()).c_str());
    }
    void TearDown() override {
        MessageBoxClearLog();
        if (library) FreeLibrary(library);
    }
    std::string Home() const { return std::getenv("TALVO_HOME"); }
    HMODULE library = nullptr;
};

// No option is written first, so each row shows the value the code falls back to. For the rows
// marked inverted the field holds the opposite of the named setting: a setting that is on by
// default reads as 0.
TEST_F(AppObject, OptionDefaultsOnAFreshSettingsFolder) {
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    app.SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    // The selection fade comes from LoadFirstOptions and the option block is read after
    // LoadOptions, so the table needs both calls.
    app.LoadFirstOptions();
    app.LoadOptions();
    const AppOptionBlock& o = app.Options();
    // The values are widened to long so that one table can hold signed and unsigned fields; the
    // name tells which row failed.
    struct Row {
        const char* name;
        long value, expected;
    } rows[] = {
        {"VUMeterPeriod", o.vuMeterPeriod, 40},
        {"EQPlotPeriod", o.eqPlotPeriod, 200},
        {"CachePatches (inverted)", o.dontCachePatches, 0},
        {"NewTimeUpdateDeltaMs", o.newTimeUpdateDeltaMs, 40},
        {"DisplayLeftOnTopForMIDIPanEnvelopes", o.midiPanEnvelopeLeftOnTop, 1},
        {"AutoSaveMinutes", o.autoSaveMinutes, 0},
        {"AskSysxAutoSend", o.askSysxAutoSend, 1},
        {"StickyNow", o.stickyNow, 1},
        {"AllowPerProjectAudio", o.allowPerProjectAudio, 1},
        {"AlwaysLaunchTemplate", o.alwaysLaunchTemplate, 0},
        {"AlwaysCopyAudio", o.alwaysCopyAudio, 1},
        {"DisplayRecordPreview", o.displayRecordPreview, 1},
        {"AuditionDuration", o.auditionDuration, 3},
        {"WavePreviewInputBuffers", static_cast<long>(o.wavePreviewInputBuffers), 4},
        {"WavePreviewBufferPages", static_cast<long>(o.wavePreviewBufferPages), 8},
        {"WavePreviewSampleFrequency", static_cast<long>(o.wavePreviewSampleFrequency), 1},
        {"WavePreviewOverlay", o.wavePreviewOverlay, 1},
        {"RMSAtt", o.rmsAtt, 300},
        {"RMSRel", o.rmsRel, 300},
        {"PeakAtt", o.peakAtt, 0},
        {"PeakRel", o.peakRel, 1000},
        {"PeakHoldTime", o.peakHoldTime, 750},
        {"PeakHoldDecayRate", o.peakHoldDecayRate, 50},
        {"TVLargeIcons", o.tvLargeIcons, 1},
        {"TVShowIconsInHeader", o.tvShowIconsInHeader, 1},
        {"TVShowIconsInStrip", o.tvShowIconsInStrip, 1},
        {"MultiCol Menus", o.multiColMenus, 1},
        {"UpdateNowOnTimer", o.updateNowOnTimer, 1},
        {"AlwaysEchoCurrTrk", o.alwaysEchoCurrTrk, 1},
        {"GradientBackgrounds", o.gradientBackgrounds, 1},
        {"DisplayTimeMBT (inverted)", o.displayTimeNotMBT, 0},
        {"BaseOctave", o.baseOctave, 0},
        {"RPN_MSB_LSB", o.rpnMsbLsb, 0},
        {"MinStripHeight", o.minStripHeight, 18},
        {"DefaultStripHeight", o.defaultStripHeight, 18},
        {"SelectionFadeInMs", app.SelectionFade().fadeInMs, 10},
        {"SelectionFadeInCurve", app.SelectionFade().fadeInCurve, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
}

// Values come from two stores, the INI file and the registry keys. Both are filled before the
// application object loads, because the options are copied into its block at that moment and the
// checks read the block.
TEST_F(AppObject, StoredValuesReplaceDefaultsAndZeroPreviewSizesBecomeOne) {
    // An outside tool edits the INI file, so the test covers reading a file that the program did
    // not write itself. Without the tool the test cannot prepare its input.
    TALVO_REQUIRE_TOOL(access("/usr/bin/crudini", X_OK) == 0, "crudini is not installed");
    const std::string ini = Home() + "/FENWIRTH.INI";
    for (const char* key : {"WavePreviewInputBuffers", "WavePreviewBufferPages"})
        ASSERT_EQ(std::system(("/usr/bin/crudini --set '" + ini + "' WINFENW " + key + " 0").c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/crudini --set '" + ini + "' WINFENW NewTimeUpdateDeltaMs 25").c_str()), 0);
    ASSERT_EQ(std::system(("/usr/bin/crudini --set '" + ini + "' WINFENW MinStripHeight 24").c_str()), 0);
    {
        // The block ends the life of both keys before the application reads the same values.
        CAppRegKey key(nullptr, TRUE);
        key.WriteDWord(u"AllowPerProjectAudio", 0);
        key.WriteDWord(u"AlwaysLaunchTemplate", 1);  // ignored without per-project audio
        key.WriteDWord(u"PeakRel", 777);
        CAppRegKey trackView(u"Track View", TRUE);
        trackView.WriteDWord(u"DefaultStripHeight", 20);  // below the least: the least
    }
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    app.SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    // Only LoadOptions is called here: everything checked below, the strip heights included, is
    // loaded by it.
    app.LoadOptions();
    EXPECT_EQ(app.Options().wavePreviewInputBuffers, 1u);
    EXPECT_EQ(app.Options().wavePreviewBufferPages, 1u);
    EXPECT_EQ(app.Options().newTimeUpdateDeltaMs, 25);
    EXPECT_EQ(app.Options().allowPerProjectAudio, FALSE);
    EXPECT_EQ(app.Options().alwaysLaunchTemplate, FALSE);
    EXPECT_EQ(app.Options().peakRel, 777);
    // The track view's rows take the application's heights.
    EXPECT_EQ(CTVStateManager::GetMinStripHeight(), 24);
    // The stored default of 20 lies below the least height of 24 set in the INI file, so 24 is
    // used for both.
    EXPECT_EQ(CTVStateManager::GetDefaultStripHeight(), 24);
}

// The selection fade's stored values come back at the next start; lengths past their range are
// held to 0..5000 ms and a curve that is none of the three kinds reads as the linear one.
TEST_F(AppObject, SelectionFadeSettingsComeBackHeldToTheirRanges) {
    // The inputs are DWORD because the registry stores them so. A curve of -2 is written as a
    // large unsigned number and has to come back as -2, while a length of -3 must come back as 0
    // and not as a huge length cut to 5000.
    struct Case {
        DWORD in, out, curveIn, curveOut;
        int wantIn, wantOut, wantCurveIn, wantCurveOut;
    };
    // The second row holds 9000 to 5000 and leaves 5000, the upper end, alone; its curves 5 and 0
    // are no known kinds and both read as 1. The third row does the same at the lower end.
    const Case cases[] = {
        {100, 0, 2, static_cast<DWORD>(-2), 100, 0, 2, -2},
        {9000, 5000, 5, 0, 5000, 5000, 1, 1},
        {static_cast<DWORD>(-3), 4999, static_cast<DWORD>(-2), 1, 0, 4999, -2, 1},
    };
    // Each round overwrites all five values and makes a new application object, so nothing loaded
    // for one row can satisfy the next.
    for (const Case& c : cases) {
        {
            CAppRegKey key(nullptr, TRUE);
            key.WriteDWord(u"SelectionFadeInMs", c.in);
            key.WriteDWord(u"SelectionFadeOutMs", c.out);
            key.WriteDWord(u"SelectionFadeInCurve", c.curveIn);
            key.WriteDWord(u"SelectionFadeOutCurve", c.curveOut);
            key.WriteDWord(u"SelectionFadeShiftToShow", 1);
        }
        CStartupTrace trace;
        CFenwirthApp app(nullptr, &trace);
        app.SetIniFile(u"FENWIRTH.INI", u"WINFENW");
        app.LoadFirstOptions();
        const SelectionFadeSettings& f = app.SelectionFade();
        EXPECT_EQ(f.fadeInMs, c.wantIn) << c.in;
        EXPECT_EQ(f.fadeOutMs, c.wantOut) << c.out;
        EXPECT_EQ(f.fadeInCurve, c.wantCurveIn) << c.curveIn;
        EXPECT_EQ(f.fadeOutCurve, c.wantCurveOut) << c.curveOut;
        EXPECT_EQ(f.shiftToShow, TRUE);
    }
}

// The setters are checked through the registry and not through the option block, because what
// matters here is which values reach the store.
TEST_F(AppObject, SettersWriteAndOnChangeSettersWriteOnlyChanges) {
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    app.SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    app.LoadOptions();
    // Four different numbers show that no argument lands under another's name: the first is looked
    // up as RMSAtt and the last as PeakRel.
    app.SetMeterBallistics(1, 2, 3, 4);
    app.SetIconOption(IconOption::TVLargeIcons, TRUE);  // already on: nothing written
    app.SetIconOption(IconOption::MixerShowIcons, TRUE);
    app.SetDefaultStripHeight(7);  // raised to the least
    // The raised height must be both stored and in use. Storing the 7 would leave the next start
    // with a height below the least one.
    EXPECT_EQ(CAppRegKey(u"Track View", FALSE).ReadDWord(u"DefaultStripHeight", 0), 18u);
    EXPECT_EQ(CTVStateManager::GetDefaultStripHeight(), 18);
    CAppRegKey key(nullptr, FALSE);
    EXPECT_EQ(key.ReadDWord(u"RMSAtt", 0), 1u);
    EXPECT_EQ(key.ReadDWord(u"PeakRel", 0), 4u);
    // The read's fallback of 99 can come back only if nothing is stored, which proves that setting
    // an unchanged option wrote nothing. The next line shows the opposite case with the same
    // fallback.
    EXPECT_EQ(key.ReadDWord(u"TVLargeIcons", 99), 99u);
    EXPECT_EQ(key.ReadDWord(u"MixerShowIcons", 99), 1u);
}

TEST_F(AppObject, UserDataFolderIsMadeAndAFailureIsReported) {
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    // A null buffer is answered with an error code and not written through.
    EXPECT_EQ(app.GetUserDataFolder(nullptr), E_POINTER);
    WCHAR path[MAX_PATH] = {};
    // The call must also create the folder, so the path it returns is looked up in the file system
    // and has to be a directory.
    ASSERT_EQ(app.GetUserDataFolder(path), S_OK);
    struct stat st;
    EXPECT_EQ(::stat(Utf16ToUtf8(path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A settings "folder" that is a file: nothing can be made below it.
    const std::string file = Home() + "/plain-file";
    { std::ofstream(file) << "x"; }
    // The old value is copied first, since Home() reads the variable afresh on every call and
    // would return the file's path after the change.
    const std::string old = Home();
    setenv("TALVO_HOME", file.c_str(), 1);
    WCHAR other[MAX_PATH] = {};
    EXPECT_TRUE(FAILED(app.GetUserDataFolder(other)));
    // The variable is put back before the ASSERT below. A fatal check leaves the function at once
    // and would otherwise leave the following tests with a home that is a plain file.
    setenv("TALVO_HOME", old.c_str(), 1);
    const auto boxes = MessageBoxLog();
    // back() on an empty log is undefined, so this check has to be a fatal one.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(u"could not be created"), std::u16string::npos);
}

// The engine start's answers: which end the start-up, with which message, and which go on.
TEST_F(AppObject, SequencerEngineResultsEndOrContinueTheStart) {
    // A problem message does not by itself end the start: result 5 shows one and goes on. A result
    // outside the known codes, here 77, is treated like 6 and ends it.
    struct Case {
        int result;
        BOOL goesOn;
        const char16_t* text;  // start of the message, or null for none
    } cases[] = {
        {kSeqEngineAbsent, TRUE, nullptr},
        {0, TRUE, nullptr},
        {1, FALSE, u"The sequencer engine is already running"},
        {2, FALSE, u"The audio engine could not open the audio devices"},
        {3, FALSE, u"The audio engine could not open the audio driver"},
        {4, FALSE, u"The audio engine could not start"},
        {5, TRUE, u"The audio engine started with a problem"},
        {6, FALSE, u"The sequencer engine could not start"},
        {77, FALSE, u"The sequencer engine could not start"},
    };
    for (const Case& c : cases) {
        ScriptedNeighbours neighbours;
        neighbours.engineResult = c.result;
        CStartupTrace trace;
        CFenwirthApp app(&neighbours, &trace);
        // Clearing the log after the application is made limits the count below to the boxes that
        // StartCore shows.
        MessageBoxClearLog();
        EXPECT_EQ(app.StartCore(), c.goesOn) << c.result;
        // lastCore begins at -1 in each new neighbour set, so this also proves that the engine
        // start was reached, even for the results that end the start.
        EXPECT_EQ(neighbours.lastCore, 2000);
        const auto boxes = MessageBoxLog();
        if (c.text) {
            ASSERT_EQ(boxes.size(), 1u) << c.result;
            // rfind with position 0 can match only at the very beginning, so this compares the
            // start of the text and lets the rest of the message vary.
            EXPECT_EQ(boxes[0].text.rfind(c.text, 0), 0u) << c.result;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.result;
        }
    }
}

// A present service whose step fails ends the application's initialisation where its failure
// must; an absent one, or a failing step the start can do without, lets it go on. The program
// ends as it does after a failed start.
TEST_F(AppObject, AFailingServiceEndsTheStartOnlyWhereItMust) {
    // Exactly one step fails in each row. The first row is the control: with no failing step the
    // start has to succeed, so a FALSE in a later row is due to its own step.
    const struct {
        AppStep failing;
        BOOL goesOn;
    } cases[] = {
        {AppStep::Count, TRUE},  // nothing fails: every step is absent
        {AppStep::PreInitializeAudioFx, FALSE},
        {AppStep::PreInitializeMidiFx, FALSE},
        {AppStep::PreInitializeSoftSynths, FALSE},
        {AppStep::RegisterViewFactories, FALSE},
        {AppStep::AllocRecordPreviewBuffers, FALSE},
        {AppStep::SetMixWordBits, TRUE},
        {AppStep::SetHostTransportAndMixer, TRUE},
        {AppStep::AddNotationFont, TRUE},
        {AppStep::LoadDrumMapPresets, TRUE},
        {AppStep::LoadExcludedPlugIns, TRUE},
    };
    for (const auto& c : cases) {
        ScriptedNeighbours neighbours;
        neighbours.failing = c.failing;
        CStartupTrace trace;
        CFenwirthApp app(&neighbours, &trace);
        // The step's name is added to the message because all rows share this one check.
        EXPECT_EQ(app.InitApplication(), c.goesOn) << AppStepName(c.failing);
        app.ExitInstance();
    }
}

// The application's start gives the property edits the framework's services: a spin-capable
// edit gets the framework's spin window, two average characters of the GUI font wide, and the
// skinned controls find their bitmaps in the cache. After the end no edit reaches them.
TEST_F(AppObject, StartGivesThePropertyEditsTheirSpinButtonsAndSkins) {
    ScriptedNeighbours neighbours;
    CStartupTrace trace;
    CFenwirthApp app(&neighbours, &trace);
    ASSERT_TRUE(app.InitApplication());
    // The expected width is measured with the same stock font the spin window is sized by. A fixed
    // number of pixels would depend on the fonts of the machine.
    TEXTMETRICW tm = {};
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_TRUE(GetTextMetricsW(screen, &tm));
    // The former font goes back into the device context before its release, as GDI expects of a
    // borrowed context.
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    // The id also sets the position: id 1 lies at y 40 and id 2 at y 70, so the two edits, 22
    // high, do not overlap. For a child window the menu argument carries the id.
    auto editIn = [&](int id) {
        return CreateWindowExW(0, u"EDIT", u"5", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10 + 30 * id, 80, 22,
                               host.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    // Declared outside the inner block because both edit controls, before and after the
    // application's end, are given its address.
    CPropInt value(5, 1, 16);
    {
        CPropEditCtrl control(&value, TRUE);
        ASSERT_TRUE(control.SubclassWindow(editIn(1)));
        ASSERT_TRUE(control.CreateSpin(TRUE));
        // The cast checks the kind of window: a spin of some other class would also be non-null
        // but would give a null pointer here.
        auto* spin = dynamic_cast<CSpinCtrl*>(control.GetSpin());
        ASSERT_NE(spin, nullptr);
        CRect s;
        spin->GetWindowRect(&s);
        EXPECT_EQ(s.Width(), 2 * tm.tmAveCharWidth);
        // The edit window lives on until the host is destroyed, while control ends with this
        // block. Unhooking it first keeps the window's messages from reaching an object that is
        // gone.
        control.UnsubclassWindow();
    }
    // The bitmap is loaded before it is looked up, because FindSkinBitmap only searches the cache.
    // The release further down pairs with this load.
    ASSERT_TRUE(LoadSkinBitmap(16021));
    BITMAP bm = {};
    // A fatal check, since the next line calls through the pointer.
    ASSERT_NE(FindSkinBitmap(16021), nullptr);
    ASSERT_TRUE(FindSkinBitmap(16021)->GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 256);
    ReleaseSkinBitmap(16021);
    app.ExitInstance();
    CPropEditCtrl after(&value, TRUE);
    ASSERT_TRUE(after.SubclassWindow(editIn(2)));
    // The edit itself can still be subclassed after ExitInstance; what fails is making the spin,
    // which needs the services that the end took away. Loading a skin bitmap fails for the same
    // reason.
    EXPECT_FALSE(after.CreateSpin(TRUE));
    EXPECT_FALSE(LoadSkinBitmap(16021));
    after.UnsubclassWindow();
    // Destroying the host also destroys its child edits, which are no longer tied to a control
    // object by now.
    host.DestroyWindow();
}

TEST_F(AppObject, FirstRunWithoutAProjectFolderEndsTheStartButIsMarkedOnce) {
    {
        // Replaces the project folder that SetUp wrote with an empty one, so this first run finds
        // none.
        CMakerRegKey maker(nullptr, TRUE);
        maker.WriteString(u"ProjectDir", u"");
    }
    ScriptedNeighbours neighbours;
    CStartupTrace trace;
    CFenwirthApp app(&neighbours, &trace);
    EXPECT_FALSE(app.StartCore());
    CAppRegKey user(nullptr, FALSE);
    // The mark is set although the start failed. It records that the first run took place, not
    // that it succeeded.
    EXPECT_EQ(user.ReadDWord(u"Migrated Existing Preferences", 0), 1u);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"No project folder"), std::u16string::npos);
    // The next start is no first run: the folders are not asked for again.
    CStartupTrace again;
    CFenwirthApp next(&neighbours, &again);
    // The project folder is still empty, so this start can succeed only because the mark keeps it
    // from being handled as a first run.
    EXPECT_TRUE(next.StartCore());
}

// A store that cannot be written: the first-run mark stays unset, the user is told, and the next
// start that can write is the first run again.
TEST_F(AppObject, AFirstRunWhoseMarkCannotBeWrittenSaysSoAndStaysUnmarked) {
    // Writes the mark as 0 while the store still takes writes. The check after the start can then
    // tell a stored 0 from a missing value, which would read as its fallback of 7.
    ASSERT_EQ(CAppRegKey(nullptr, TRUE).WriteDWord(u"Migrated Existing Preferences", 0), ERROR_SUCCESS);
    ScriptedNeighbours neighbours;
    {
        CStartupTrace trace;
        CFenwirthApp app(&neighbours, &trace);
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, and that is the case under test.
        // It has to be ignored before the limit drops.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        none.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &none);
        // No check stands between the two limit changes: the limit holds for the whole process,
        // and a fatal check would leave it in force for the tests that follow.
        app.StartCore();
        // The limit is lifted before the signal handler comes back, so no write can meet the limit
        // with the default handling in place.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(CAppRegKey(nullptr, FALSE).ReadDWord(u"Migrated Existing Preferences", 7), 0u);
    bool told = false;
    // The start may show other boxes too, so the loop looks for the message in all of them and not
    // at a fixed place.
    for (const auto& box : MessageBoxLog())
        told = told || box.text.find(u"cannot save your settings") != std::u16string::npos;
    EXPECT_TRUE(told);
    MessageBoxClearLog();
    CStartupTrace again;
    CFenwirthApp next(&neighbours, &again);
    // The same stored 0 now meets a store that can be written, so this start does the first run's
    // work and leaves the mark at 1.
    next.StartCore();
    EXPECT_EQ(CAppRegKey(nullptr, FALSE).ReadDWord(u"Migrated Existing Preferences", 0), 1u);
    for (const auto& box : MessageBoxLog()) EXPECT_EQ(box.text.find(u"cannot save your settings"), std::u16string::npos);
}

// A gain g reads as 20 * log10(g): 0.5 gives -6.02, shown as -6.0, and 2.0 gives 6.02, shown
// without a plus sign. Zero has no logarithm and gets its own text; a result that rounds to zero
// loses its decimal.
TEST_F(AppObject, GainTexts) {
    CString s;
    GainToDbText(&s, 0.0f);
    EXPECT_EQ(s, CString(u"-INF"));
    GainToDbText(&s, 0.5f);
    EXPECT_EQ(s, CString(u"-6.0 dB"));
    GainToDbText(&s, 1.0f);
    EXPECT_EQ(s, CString(u"0 dB"));
    GainToDbText(&s, 1.0005f);  // 0.004 dB: shown as 0
    EXPECT_EQ(s, CString(u"0 dB"));
    GainToDbText(&s, 2.0f);
    EXPECT_EQ(s, CString(u"6.0 dB"));
    MidiValueText(0.5, &s);
    EXPECT_EQ(s, CString(u"64"));
}

// Parameter texts by kind: fader positions through the fader law (75/127 is half the gain of
// 101/127, the top twice it), pans by side, switches at 0.5, and plug-in parameters over their
// record's range.
TEST_F(AppObject, ParameterValueTexts) {
    const GUID volume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    const GUID sendPan = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    const GUID mute = {0xD9549631, 0x7A75, 0x4C7A, {0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F}};
    const GUID width = {0x3397148B, 0x64E8, 0x4F21, {0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E}};
    const GUID angle = {0x0FCDC3B1, 0x07F6, 0x4820, {0xBA, 0x83, 0xAF, 0xF8, 0x3E, 0xDC, 0xFC, 0x88}};
    const GUID plugIn = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A plug-in value in [0, 1] is spread over the record's range: 0.5 over 20 to 20020 is 20 +
    // 0.5 * 20000 = 10020.
    fwauto::_MP_PARAMINFO hz{};
    hz.mpType = fwauto::MPT_FLOAT;
    hz.mpdMinValue = 20.0f;
    hz.mpdMaxValue = 20020.0f;
    // The count of 3 includes the terminator. The copies made from this record below inherit its
    // type, range and unit and change only what their case needs.
    std::char_traits<char16_t>::copy(hz.szUnitText, u"Hz", 3);
    fwauto::_MP_PARAMINFO degrees = hz;
    degrees.mpdMinValue = 0.0f;
    degrees.mpdMaxValue = 360.0f;
    // The unit ends in a blank that the expected text "90.0 deg" does not have: a blank at the end
    // of a unit is dropped.
    std::char_traits<char16_t>::copy(degrees.szUnitText, u"deg ", 5);
    fwauto::_MP_PARAMINFO unitless = hz;
    // With an empty unit the blank between number and unit remains, hence the expected "10020.0 "
    // with a space at its end.
    unitless.szUnitText[0] = 0;
    fwauto::_MP_PARAMINFO onOff = hz;
    onOff.mpType = fwauto::MPT_BOOL;
    // A unit text that fills its field without a terminator is read to the field's end only.
    fwauto::_MP_PARAMINFO full = hz;
    for (WCHAR& c : full.szUnitText) c = u'u';
    // The type and the record decide together. Volume, pan, mute and width need no record, while
    // angle and plugIn give an empty text without one. An on/off record is enough by itself, even
    // with a null type. A pan of 0.25 is halfway from the centre to the left end, so it reads 50
    // L.
    struct Case {
        double value;
        const GUID* type;
        const fwauto::_MP_PARAMINFO* info;
        const char16_t* text;
    } cases[] = {
        {0.0, &volume, nullptr, u"-INF"},
        {101.0 / 127.0, &volume, nullptr, u"0 dB"},
        {75.0 / 127.0, &volume, nullptr, u"-6.0 dB"},
        {1.0, &volume, nullptr, u"6.0 dB"},
        {0.5, &sendPan, nullptr, u"C"},
        {0.25, &sendPan, nullptr, u"50 L"},
        {0.0, &sendPan, nullptr, u"100 L"},
        {0.75, &sendPan, nullptr, u"50 R"},
        {0.5, &mute, nullptr, u"On"},
        {0.49, &mute, nullptr, u"Off"},
        {0.5, &width, nullptr, u"50%"},
        {0.25, &angle, &degrees, u"90.0 deg"},
        {0.25, &angle, nullptr, u""},
        {0.5, &plugIn, &hz, u"10020.0 Hz"},
        {0.5, &plugIn, &unitless, u"10020.0 "},
        {0.5, nullptr, &onOff, u"On"},
        {0.2, &plugIn, &onOff, u"Off"},
        {1.0, &plugIn, nullptr, u""},
    };
    for (const Case& c : cases) {
        // The old text has to be replaced in every row. Where the expected text is empty, a
        // function that returned without touching the string would leave "stale" behind.
        CString s = u"stale";
        ParamValueText(c.value, c.info, c.type, &s);
        EXPECT_EQ(std::u16string(s.GetString()), std::u16string(c.text)) << c.value;
    }
    CString s;
    // The value 0.0 gives the range's lower end, 20.0, followed by the 32 characters the field
    // holds. Reading beyond the field would make the text longer.
    ParamValueText(0.0, &full, &plugIn, &s);
    EXPECT_EQ(std::u16string(s.GetString()), u"20.0 " + std::u16string(32, u'u'));
}

TEST_F(AppObject, ListEntriesAndCopiesStayInsideTheirBuffers) {
    // The written zero ends "three" and the literal adds one more, so the list closes with an
    // empty entry. Its length counts characters, not bytes: 20 with both zeros.
    const WCHAR list[] = u"zero\0one\0two\0three\0";
    const size_t n = sizeof list / sizeof list[0];
    CString out, first;
    // The choices begin at the third entry. 0.4 rounds to 0 and picks "two", 0.6 rounds to 1 and
    // picks "three", and the value 2 would need a fifth entry. The last argument receives the
    // second entry and may be null.
    EXPECT_TRUE(ListEntryText(0.4, list, n, &out, &first));
    EXPECT_EQ(out, CString(u"two"));
    EXPECT_EQ(first, CString(u"one"));
    EXPECT_TRUE(ListEntryText(0.6, list, n, &out, nullptr));
    EXPECT_EQ(out, CString(u"three"));
    EXPECT_FALSE(ListEntryText(2.0, list, n, &out, nullptr));  // past the list
    EXPECT_TRUE(out.IsEmpty());
    // A negative value and one that is not a number have no entry and must be refused before they
    // are used as an index.
    EXPECT_FALSE(ListEntryText(-5.0, list, n, &out, nullptr));
    EXPECT_FALSE(ListEntryText(std::nan(""), list, n, &out, nullptr));
    // An unterminated last entry is not read.
    const WCHAR cut[] = {u'a', 0, u'b', 0, u'c', u'd'};
    // The value 0 asks for the third entry, "cd", which reaches the end of the six characters
    // without a terminator, so the call fails instead of reading on.
    EXPECT_FALSE(ListEntryText(0.0, cut, 6, &out, nullptr));

    WCHAR buf[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(SafeCopyString(buf, u"abcdef", 0), 0);
    EXPECT_EQ(buf[0], u'x');  // n = 0 writes nothing
    // The size counts the terminator: a buffer of 4 takes three characters and the closing zero,
    // and the result is the number of characters copied.
    EXPECT_EQ(SafeCopyString(buf, u"abcdef", 4), 3);
    EXPECT_EQ(std::u16string(buf), u"abc");
    // A shorter text is closed right after its last character, so the "bc" of the earlier copy no
    // longer shows.
    EXPECT_EQ(SafeCopyString(buf, u"a", 4), 1);
    EXPECT_EQ(std::u16string(buf), u"a");
}

// "DefaultToolBars" counts only in exactly that spelling, and is still handed on as a parameter.
TEST(CommandLine, DefaultToolBarsIsCaseSensitive) {
    CCommandLineInfoExt exact;
    // FALSE says that the word came without a switch sign and TRUE that it is the last one. A
    // plain word is also taken as the file name, which the third check confirms.
    exact.ParseParam(u"DefaultToolBars", FALSE, TRUE);
    EXPECT_TRUE(exact.m_defaultToolBars);
    EXPECT_EQ(exact.m_strFileName, CString(u"DefaultToolBars"));
    CCommandLineInfoExt lower;
    lower.ParseParam(u"defaulttoolbars", FALSE, TRUE);
    EXPECT_FALSE(lower.m_defaultToolBars);
}

// A command target with one command whose answer the test can switch and one whose update handler
// stays silent. An id that is missing from its map gives the third case, a command nobody handles.
class ProbeTarget : public CCmdTarget {
public:
    BOOL enable = TRUE;
    // Passes on the current value of enable, so the same target can answer yes and then no.
    void OnUpdateOne(CCmdUI* ui) { ui->Enable(enable); }
    // Leaves the object untouched. The probe has to read that as no, although a handler was found.
    void OnUpdateSilent(CCmdUI*) {}
    void OnOne() {}
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ProbeTarget, CCmdTarget)
    ON_COMMAND(40001, &ProbeTarget::OnOne)
    ON_UPDATE_COMMAND_UI(40001, &ProbeTarget::OnUpdateOne)
    ON_UPDATE_COMMAND_UI(40002, &ProbeTarget::OnUpdateSilent)
END_MESSAGE_MAP()

TEST_F(AppObject, CommandProbeCountsOnlyWhatAHandlerEnabled) {
    ProbeTarget target;
    // One probe serves all the calls, so the yes from the first must not carry over into the later
    // answers.
    CCanDoCmdUI probe;
    EXPECT_TRUE(probe.CanDo(40001, &target));
    target.enable = FALSE;
    EXPECT_FALSE(probe.CanDo(40001, &target));
    EXPECT_FALSE(probe.CanDo(40002, &target));  // its handler never enables
    EXPECT_FALSE(probe.CanDo(40003, &target));  // nobody handles it
    EXPECT_FALSE(probe.CanDo(40001, nullptr));  // no main window to ask
}

// Engine objects whose transport runs when the test says so; they make nothing.
struct BusyEngine final : NullEngineObjects {
    BOOL busy = FALSE;
    // The only answer this test depends on. It is read when a command is probed, so changing busy
    // between probes is enough.
    BOOL IsSequencerBusy() override { return busy; }
    // From here on the creating calls return null, so the deleting ones have nothing to free and
    // stay empty.
    CSeq* GetEngineSeq() override { return nullptr; }
    void SetEngineSeq(CSeq*) override {}
    CAudDocument* CreateAudioDocument(CSeq*, LONG, LONG) override { return nullptr; }
    void DeleteAudioDocument(CAudDocument*) override {}
    LONG GetAudioDocumentWord(CAudDocument*) override { return -1; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return nullptr; }
    ITopologyManager* GetTopologyManager(CAudDocument*) override { return nullptr; }
    void SetDocumentSafeMode(CAudDocument*, CSeq*) override {}
    void SetDocumentTimeServer(CAudDocument*, ITimeServer*) override {}
    void SetDocumentPitchMarkers(CAudDocument*, IUnknown*) override {}
    void SetDocumentSynthRack(CAudDocument*, CSynthRack*) override {}
    void CopyDocumentSettings(CAudDocument*, CAudDocument*) override {}
    void SetDocumentLoopEnabled(CAudDocument*, BOOL) override {}
    CFolderTrackColl* CreateFolders(CSeq*) override { return nullptr; }
    void DeleteFolders(CFolderTrackColl*) override {}
    HRESULT RefreshFolders(CFolderTrackColl*) override { return E_NOTIMPL; }
    CPresetManagerHost* CreatePresetHost(CSeq*) override { return nullptr; }
    void DeletePresetHost(CPresetManagerHost*) override {}
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override { return nullptr; }
    IUnknown* CreatePitchMarkers() override { return nullptr; }
    CSynthRack* CreateSynthRack(CSeq*) override { return nullptr; }
    void DeleteSynthRack(CSynthRack*) override {}
    void EmptySynthRack(CSynthRack*) override {}
    void AdviseSynthRack(CSynthRack*, CSeq*, BOOL) override {}
    IProjectFxContext* CreateMidiFxContext(CSeq*) override { return nullptr; }
    ISynthHostContext* CreateSynthContext(CSeq*) override { return nullptr; }
    void DeleteSynthContext(ISynthHostContext*) override {}
    void DeleteSysxBank(CSysxBank*) override {}
    void DeleteMidiFxInsert(CMidiFxInsert*) override {}
};

TEST_F(AppObject, FileCommandsWaitForTheTransportOnlyInSingleDocumentMode) {
    // The engine is declared before the application and so destroyed after it; services holds only
    // a pointer to it.
    BusyEngine engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace, nullptr, services);
    // Just one of the four combinations disables the commands: single document mode together with
    // a running transport. The other three show that neither condition is enough alone.
    const struct {
        BOOL single, playing;
        bool enabled;
    } cases[] = {{FALSE, FALSE, true}, {FALSE, TRUE, true}, {TRUE, FALSE, true}, {TRUE, TRUE, false}};
    for (const auto& c : cases) {
        // The mode is static and shared by the whole process, so each row sets it anew.
        CFenwirthDocTemplate::SetSingleDocMode(c.single);
        engine.busy = c.playing;
        for (UINT id : {57600u, 57601u, 32947u}) {
            // A new probe for each id, with the application object itself as the command target.
            CCanDoCmdUI probe;
            EXPECT_EQ(probe.CanDo(id, &app) != FALSE, c.enabled) << id << " single " << c.single << " playing " << c.playing;
        }
    }
    // Puts the mode back to FALSE so that later tests in the process do not inherit the last row's
    // value.
    CFenwirthDocTemplate::SetSingleDocMode(FALSE);
}

}  // namespace

#include "platform/win/NativePath.h"
#include "tests/support/TempDir.h"

namespace {

// Which file a new project from a template opens, by the name the new-project dialog gave: the
// name as a project in the template folder, else as a template there; no name or the default
// template's name ("Normal", any case) the folder's default template, else the program's own.
TEST_F(AppObject, NewProjectTemplatePathByName) {
    // The program folder stays empty: only its path is compared, so its Normal.tvt does not have
    // to exist. The second folder lacks a default template and so leads to that path.
    talvotest::TempDir withDefault, without, program;
    for (const char* name : {"Song.tvp", "Band.tvt", "Default.tvt"}) std::ofstream(withDefault.file(name)) << "x";
    std::ofstream(without.file("Song.tvp")) << "x";
    // An extension in the name is replaced, not trusted: "Song.mid" leads to Song.tvp, and
    // "Band.tvp" to Band.tvt because no such project exists. A name found in neither form still
    // gives a path, Missing.tvt, and leaves the failure to whoever opens it.
    struct Case {
        const talvotest::TempDir* folder;
        const char16_t* name;
        std::string want;  // as folder + name, or the program's folder
    } cases[] = {
        {&withDefault, u"Song", withDefault.file("Song.tvp")},
        {&withDefault, u"Band", withDefault.file("Band.tvt")},
        {&withDefault, u"Missing", withDefault.file("Missing.tvt")},
        {&withDefault, u"Song.mid", withDefault.file("Song.tvp")},
        {&withDefault, u"Band.tvp", withDefault.file("Band.tvt")},
        {&withDefault, u"", withDefault.file("Default.tvt")},
        {&withDefault, u"nORMAL", withDefault.file("Default.tvt")},
        {&without, u"", program.file("Normal.tvt")},
        {&without, u"Song", without.file("Song.tvp")},
    };
    for (const Case& c : cases) {
        const CString folder = TalvoWidePath(c.folder->path()).c_str();
        const CString got = NewProjectTemplatePath(CString(c.name), folder, TalvoWidePath(program.path()).c_str());
        // The result is turned back into a native path before the comparison, since the expected
        // values come from TempDir in that form.
        EXPECT_EQ(TalvoNativePath(got.GetString()), c.want) << std::string(Utf16ToUtf8(c.name));
    }
}

}  // namespace
