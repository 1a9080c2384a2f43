// File > Export OMF Interchange as a user runs it: the program opens an OMF file of two sound
// tracks (the import's dialog taken as it comes), the export dialog is answered with a name and
// "In files beside it", and what is written is read back through the program's OMF toolkit: the
// same tracks, clips at the same times, every sample of the audio the clips play. The choices
// land in "ImportExport". A full disk where the file goes shows a message and leaves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"
#include "tests/projectfiles/OmfFixtureWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;

// Two tracks at the project's rate: "Bass" plays Take1 (a 220 Hz tone) from 0 for 22050 frames,
// "Lead" after 11025 frames of nothing plays Take2 (660 Hz) from its frame 500 for 20000.
struct SourceOmf {
    omffix::Media bass, lead;
};

SourceOmf WriteSource(const std::string& path) {
    SourceOmf s;
    auto [bassMob, bass] = omffix::Master(1, "Take1", 44100, 1, 44100);
    auto [leadMob, lead] = omffix::Master(2, "Take2", 44100, 1, 44100);
    bass.pcm = omffix::Sine16(44100, 1, 44100, 220);
    lead.pcm = omffix::Sine16(44100, 1, 44100, 660);
    omffix::Mob edit;
    edit.composition = true;
    edit.uid = omffix::MakeUid(900);
    edit.name = "Edit";
    omffix::Track a;
    a.label = 1;
    a.num = 44100;
    a.name = "Bass";
    a.segment = omffix::Sequence({omffix::Clip(bassMob.uid, 22050)});
    omffix::Track b;
    b.label = 2;
    b.num = 44100;
    b.name = "Lead";
    b.segment = omffix::Sequence({omffix::Filler(11025), omffix::Clip(leadMob.uid, 20000, 500)});
    edit.tracks = {a, b};
    EXPECT_TRUE(omffix::Save(path, omffix::Write({edit, bassMob, leadMob}, {bass, lead})));
    s.bass = bass;
    s.lead = lead;
    return s;
}

std::string RegistryText(const std::string& home) {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(home))
        if (e.path().extension() == ".registry") {
            std::ifstream in(e.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return all;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(OmfExportProgram, AnOpenedOmfExportedBesideItsAudioReadsBackTheSameAndAFullDiskLeavesNothing) {
    talvotest::TempDir home;
    const std::string source = home.file("Film.omf");
    const SourceOmf written = WriteSource(source);
    const std::string full = home.file("full");
    std::filesystem::create_directories(full);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {source});
    ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
    ui.SetEnvironment("TALVO_FAIL_WRITES_UNDER", full);
    ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
    // The import's dialog comes before the main window.
    ASSERT_TRUE(ui.Start("Import OMF File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.KeyNoWait("Return") && ui.WaitMain("Talvo") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Bass") && ui.WaitWindow("Lead")) << ui.WindowList();

    // Onto the full disk first: a message, and nothing left there.
    const std::string refused = full + "/Refused.omf";
    ASSERT_TRUE(ui.OpenMenu("fc") && ui.WaitTopWindow("Export OMF")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(refused) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be written")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be written") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(std::filesystem::is_empty(full));

    const std::string out = home.file("Out.omf");
    ASSERT_TRUE(ui.OpenMenu("fc") && ui.WaitTopWindow("Export OMF")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(out) && ui.Key("alt+b") && ui.Key("alt+n") &&
                ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitNoTopWindow("Export OMF") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the exported file", [&] { return Exists(out); })) << ui.Error();
    EXPECT_TRUE(Exists(home.file("Out Audio 1.omf")));
    EXPECT_TRUE(Exists(home.file("Out Audio 2.omf")));
    const std::string registry = RegistryText(home.path());
    EXPECT_NE(registry.find("\"Packaged Audio\" dword 0x00000000"), std::string::npos) << registry;
    EXPECT_NE(registry.find("\"Split Tracks\" dword 0x00000001"), std::string::npos);
    EXPECT_NE(registry.find("\"OMF Version\" dword 0x00000002"), std::string::npos);

    COmfFixtureToolkit kit;
    ASSERT_EQ(kit.BeginSession(), kOmfOk);
    std::unique_ptr<IOmfFile> file;
    ASSERT_EQ(kit.OpenFile(Utf8ToUtf16(out).c_str(), nullptr, &file), kOmfOk);
    OmfArrangement a;
    ASSERT_EQ(COMF::ReadArrangement(*file, 44100, &a), kOmfOk);
    EXPECT_TRUE(a.missing.empty());
    ASSERT_EQ(a.trackNames.size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(a.trackNames[0].GetString()), "Bass");
    EXPECT_EQ(Utf16ToUtf8(a.trackNames[1].GetString()), "Lead");
    ASSERT_EQ(a.placements.size(), 2u);
    const struct {
        LONG track;
        LONGLONG position, length;
        const omffix::Media* media;
        size_t firstFrame;
    } want[] = {{0, 0, 22050, &written.bass, 0}, {1, 11025, 20000, &written.lead, 500}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const OmfPlacement& p = a.placements[i];
        EXPECT_EQ(p.track, want[i].track);
        EXPECT_EQ(p.position, want[i].position);
        ASSERT_EQ(p.length, want[i].length);
        ASSERT_LT(p.media, a.media.size());
        IOmfMedia& media = *a.media[p.media].media;
        ASSERT_EQ(media.GetInfo().bits, 16);
        ASSERT_EQ(media.GetInfo().channels, 1);
        std::vector<BYTE> got(size_t(p.length) * 2);
        ASSERT_EQ(media.ReadFrames(LONG(p.mediaStart), LONG(p.length), got.data()), kOmfOk);
        const auto& pcm = want[i].media->pcm;
        const std::vector<BYTE> expected(pcm.begin() + std::ptrdiff_t(want[i].firstFrame * 2),
                                         pcm.begin() + std::ptrdiff_t((want[i].firstFrame + size_t(p.length)) * 2));
        EXPECT_TRUE(got == expected);
    }
    file.reset();
    kit.EndSession();
    EXPECT_TRUE(ui.Quit()) << ui.Error();
}

}  // namespace
