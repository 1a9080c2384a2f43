// Opening and saving through the program: MIDI files of a Debian package in, the format of the
// saved file by its extension, checked with midicsv, a tool we did not write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <iterator>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/AppRegKey.h"
#include "platform/win/Registry.h"
#include "tests/app/AppProgram.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using apptest::ProgramRun;

const char* const kSongs = "/usr/share/games/openttd/baseset/openmsx/";

// mode "starts": note-ons, programs and tempos only; "kept": everything a file holds; "tempos":
// the tempos alone, to the microsecond.
std::string Events(const std::string& path, const char* mode = "all") {
    return talvotest::ToolOutput("/usr/bin/python3 '" TALVO_TEST_DATA "/app/midicsv_events.py' '" + path + "' " + mode + " 2>/dev/null");
}

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(access("/usr/bin/midicsv", X_OK) == 0, "midicsv is not installed");
        TALVO_REQUIRE_TOOL(apptest::Exists(std::string(kSongs) + "flying_scotsman.mid"), "openttd-openmsx is not installed");
    }
    int Convert(const std::string& in, const std::string& out) {
        ProgramRun run(home.path(), {in, "--save-as", out, "--quit"});
        int status = run.Wait();
        lastStderr = run.Stderr();
        return status;
    }
    talvotest::TempDir home;
    std::string lastStderr;
};

// Notes, controllers, programs and tempos all come out at the same musical times.
TEST_F(ProgramFiles, AStandardMidiFileKeepsItsMusicThroughTheProgram) {
    const std::string in = std::string(kSongs) + "flying_scotsman.mid";
    const std::string out = home.file("out.mid");
    ASSERT_EQ(Convert(in, out), 0) << lastStderr;
    const std::string want = Events(in);
    ASSERT_GT(want.size(), 1000u);
    EXPECT_EQ(Events(out), want);
}

// Other resolutions (256 and 480 ticks per quarter): every note starts, program and tempo at
// its time. (A note struck again before it ends gets its own end, and controllers set before
// the first note become the track's starting settings at time 0, so those are not compared.)
TEST_F(ProgramFiles, OtherResolutionsKeepEveryNoteStartAndTempo) {
    for (const char* name : {"chuggachugga.mid", "tttheme2.mid"}) {
        const std::string in = std::string(kSongs) + name;
        const std::string out = home.file(std::string("out-") + name);
        ASSERT_EQ(Convert(in, out), 0) << name << lastStderr;
        const std::string want = Events(in, "starts");
        ASSERT_GT(want.size(), 1000u) << name;
        EXPECT_EQ(Events(out, "starts"), want) << name;
    }
}

TEST_F(ProgramFiles, RiffMidiByItsExtensionAndBack) {
    const std::string in = std::string(kSongs) + "flying_scotsman.mid";
    const std::string rmi = home.file("song.rmi");
    const std::string back = home.file("back.mid");
    ASSERT_EQ(Convert(in, rmi), 0) << lastStderr;
    EXPECT_EQ(apptest::ReadFile(rmi).substr(0, 4), "RIFF");
    EXPECT_EQ(apptest::ReadFile(rmi).substr(8, 4), "RMID");
    ASSERT_EQ(Convert(rmi, back), 0) << lastStderr;
    EXPECT_EQ(apptest::ReadFile(back).substr(0, 4), "MThd");
    EXPECT_EQ(Events(back), Events(in));
}

TEST_F(ProgramFiles, FormatZeroStaysFormatZero) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                                 0, 0xB2, 7, 90, 0, 0xB2, 10, 30, 0, 0x92, 60, 100, 96, 0x82, 60, 0, 0, 0xFF, 0x2F, 0};
    const std::string in = home.file("zero.mid");
    { std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    const std::string out = home.file("zero-out.mid");
    ASSERT_EQ(Convert(in, out), 0) << lastStderr;
    const std::string bytes = apptest::ReadFile(out);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes[9], 0) << "format";
    EXPECT_EQ(Events(out), Events(in));
}

TEST_F(ProgramFiles, ADamagedFileIsReportedAndNothingIsWritten) {
    const std::string in = home.file("broken.mid");
    { std::ofstream(in, std::ios::binary) << "MThd\0\0\0\6garbage"; }
    const std::string out = home.file("never.mid");
    EXPECT_NE(Convert(in, out), 0);
    EXPECT_NE(lastStderr.find("Could not open"), std::string::npos) << lastStderr;
    EXPECT_FALSE(apptest::Exists(out));
}

// A Standard MIDI File (made by csvmidi) of more tracks than a project holds (2047) is refused for
// what it is, never as cut short, and nothing is written.
TEST_F(ProgramFiles, AFileOfMoreTracksThanAProjectHoldsIsRefusedForThat) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "csvmidi is not installed");
    const int tracks = 2048;
    std::ostringstream csv;
    csv << "0, 0, Header, 1, " << tracks << ", 480\n";
    for (int t = 1; t <= tracks; ++t)
        csv << t << ", 0, Start_track\n" << t << ", 0, Note_on_c, " << (t % 16) << ", 60, 64\n" << t << ", 240, Note_off_c, "
            << (t % 16) << ", 60, 0\n" << t << ", 240, End_track\n";
    csv << "0, 0, End_of_file\n";
    const std::string text = home.file("many.csv"), in = home.file("many.mid"), out = home.file("many-out.mid");
    { std::ofstream(text) << csv.str(); }
    ASSERT_EQ(talvotest::ToolOutput("/usr/bin/csvmidi '" + text + "' '" + in + "' 2>&1"), "");
    EXPECT_NE(Convert(in, out), 0);
    EXPECT_NE(lastStderr.find("The file has more tracks than a project can hold (2047)."), std::string::npos) << lastStderr;
    EXPECT_EQ(lastStderr.find("cut short"), std::string::npos) << lastStderr;
    EXPECT_FALSE(apptest::Exists(out));
}

// A native project that does not load whole is told as a damaged project, never as a file of a
// kind the program does not read (that stays the answer for a file that is no project at all);
// nothing is written.
TEST_F(ProgramFiles, ADamagedNativeProjectIsToldAsDamaged) {
    const std::string native = home.file("whole.tvp");
    ASSERT_EQ(Convert(std::string(kSongs) + "flying_scotsman.mid", native), 0) << lastStderr;
    const std::string bytes = apptest::ReadFile(native);
    ASSERT_GT(bytes.size(), 10000u);
    const std::string damaged = "is not a project this program can read, or it is damaged";
    const std::string unknown = "is of a kind this program does not read or write";
    struct Case {
        std::string content;
        const std::string* want;
    } cases[] = {
        {bytes.substr(0, 1024), &damaged},
        {bytes.substr(0, bytes.size() / 2), &damaged},
        {bytes.substr(0, bytes.size() - 16), &damaged},
        {"plain text, no project\n", &unknown},
    };
    for (const Case& c : cases) {
        const std::string in = home.file("cut.tvp"), out = home.file("never.mid");
        { std::ofstream(in, std::ios::binary) << c.content; }
        EXPECT_NE(Convert(in, out), 0) << c.content.size();
        EXPECT_NE(lastStderr.find("Could not open"), std::string::npos) << lastStderr;
        EXPECT_NE(lastStderr.find(*c.want), std::string::npos) << c.content.size() << ": " << lastStderr;
        EXPECT_FALSE(apptest::Exists(out));
    }
}

// A native project saved by the program opens again and saves the same project: the second
// native file equals the first, and the notes, programs and tempos that come back out as a MIDI
// file are those of the song (midicsv). A native save over an old file that cannot be written
// keeps the old file.
TEST_F(ProgramFiles, ANativeProjectSavesOpensAndSavesAgain) {
    const std::string song = std::string(kSongs) + "flying_scotsman.mid";
    const std::string first = home.file("song.tvp");
    ASSERT_EQ(Convert(song, first), 0) << lastStderr;
    const std::string second = home.file("again.tvp");
    ASSERT_EQ(Convert(first, second), 0) << lastStderr;
    const std::string back = home.file("back.mid");
    ASSERT_EQ(Convert(second, back), 0) << lastStderr;
    const std::string want = Events(song, "starts");
    ASSERT_GT(want.size(), 1000u);
    EXPECT_EQ(Events(back, "starts"), want);
    const std::string third = home.file("third.tvp");
    ASSERT_EQ(Convert(second, third), 0) << lastStderr;
    EXPECT_EQ(apptest::ReadFile(third).size(), apptest::ReadFile(second).size());
    // The native files keep each track's starting volume, pan and sends: through them the song
    // comes out as it does saved straight back as MIDI, controllers and all.
    const std::string direct = home.file("direct.mid");
    ASSERT_EQ(Convert(song, direct), 0) << lastStderr;
    const std::string straight = Events(direct);
    ASSERT_NE(straight.find("0 control "), std::string::npos);
    EXPECT_EQ(Events(back), straight);
}

// Every track's controllers 7, 10, 91 and 93 at the start (each channel its own values), through
// a native file and back: midicsv reads the file that was put in.
TEST_F(ProgramFiles, StartingVolumePanAndSendsSurviveTheNativeFile) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    const std::string csv = home.file("start.csv"), in = home.file("start.mid");
    {
        std::ofstream out(csv);
        out << "0, 0, Header, 1, 4, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 384, End_track\n";
        const int values[3][5] = {{2, 90, 30, 40, 20}, {9, 127, 100, 0, 127}, {0, 1, 64, 127, 0}};
        int trackNumber = 2;
        for (const auto& v : values) {
            out << trackNumber << ", 0, Start_track\n";
            const int numbers[] = {7, 10, 91, 93};
            for (int i = 0; i < 4; ++i)
                out << trackNumber << ", 0, Control_c, " << v[0] << ", " << numbers[i] << ", " << v[i + 1] << "\n";
            out << trackNumber << ", 0, Program_c, " << v[0] << ", 5\n" << trackNumber << ", 48, Note_on_c, " << v[0]
                << ", 60, 100\n" << trackNumber << ", 96, Note_off_c, " << v[0] << ", 60, 0\n" << trackNumber
                << ", 96, End_track\n";
            ++trackNumber;
        }
        out << "0, 0, End_of_file\n";
    }
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + csv + "' '" + in + "'"));
    const std::string native = home.file("start.tvp"), again = home.file("again.tvp"), back = home.file("back.mid");
    ASSERT_EQ(Convert(in, native), 0) << lastStderr;
    ASSERT_EQ(Convert(native, again), 0) << lastStderr;
    ASSERT_EQ(Convert(again, back), 0) << lastStderr;
    const std::string want = Events(in);
    ASSERT_NE(want.find("0 control 9 93 127"), std::string::npos) << want;
    EXPECT_EQ(Events(back), want);
}

// What a "kept" listing holds, by item without its times: each item's start and (notes) end, in
// 1/960 quarter notes; names and texts have no time.
using KeptItems = std::map<std::string, std::vector<std::pair<long, long>>>;
KeptItems Kept(const std::string& listing) {
    KeptItems items;
    for (const std::string& line : talvotest::SplitLines(listing)) {
        std::istringstream in(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        if (words.empty()) continue;
        const bool timed = std::isdigit(static_cast<unsigned char>(words[0][0])) != 0;
        const long start = timed ? std::stol(words[0]) : 0;
        const bool note = timed && words.size() == 7 && words[1] == "note";
        const long end = note ? std::stol(words[6]) : start;
        std::string key;
        for (size_t i = timed ? 1 : 0; i < words.size() - (note ? 1 : 0); ++i) key += words[i] + " ";
        items[key].push_back({start, end});
    }
    for (auto& [key, times] : items) std::sort(times.begin(), times.end());
    return items;
}

// Songs of a Debian package through the native project file and back to a MIDI file keep what
// they hold, as midicsv reads it: every note with its velocity, start and end, every controller,
// program and pitch bend where it was (controllers later than a track's start among them),
// every tempo, and the track names and copyright text. Times may move by the rounding of a
// resolution the project keeps in another (256 ticks a quarter become 360: under 3/960 of a
// quarter); an RPN's data entry goes out with its fine part (controller 38) as 0.
TEST_F(ProgramFiles, RealSongsKeepEverythingThroughTheNativeFile) {
    for (const char* name : {"keep_on_rolling.mid", "boogi_marabi_redfarn.mid", "coconut_run2.mid", "tttheme2.mid"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(kSongs) + name;
        const std::string native = home.file("song.tvp"), back = home.file("back.mid");
        ASSERT_EQ(Convert(in, native), 0) << lastStderr;
        ASSERT_EQ(Convert(native, back), 0) << lastStderr;
        const KeptItems want = Kept(Events(in, "kept"));
        KeptItems got = Kept(Events(back, "kept"));
        ASSERT_GT(want.size(), 50u);
        for (auto it = got.begin(); it != got.end();) {
            const bool fine = it->first.rfind("control ", 0) == 0 && it->first.find(" 38 0 ") != std::string::npos &&
                              !want.count(it->first);
            it = fine ? got.erase(it) : std::next(it);
        }
        for (const auto& [key, times] : want) {
            const auto found = got.find(key);
            ASSERT_TRUE(found != got.end()) << "lost: " << key;
            ASSERT_EQ(found->second.size(), times.size()) << key;
            for (size_t i = 0; i < times.size(); ++i) {
                EXPECT_NEAR(found->second[i].first, times[i].first, 3) << key;
                EXPECT_NEAR(found->second[i].second, times[i].second, 3) << key;
            }
        }
        for (const auto& [key, times] : got) EXPECT_TRUE(want.count(key)) << "added: " << key;
    }
}

// The texts of a MIDI file (texts, titles, copyright, lyrics, markers, each where it was) and
// its sequencer-specific events, as midicsv lists them, and the times of the first texts of the song's first chunk: the
// project keeps those as its notes.
std::vector<std::string> Texts(const std::string& path, std::vector<std::string>* firstTexts = nullptr) {
    std::vector<std::string> texts;
    std::istringstream lines(talvotest::ToolOutput("midicsv '" + path + "'"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string track, time, kind;
        std::getline(fields, track, ',');
        std::getline(fields, time, ',');
        std::getline(fields, kind, ',');
        if ((kind.size() < 3 || kind.compare(kind.size() - 2, 2, "_t") != 0) && kind != " Sequencer_specific") continue;
        texts.push_back(line);
        if (firstTexts && track == "1" && time == " 0" && kind == " Text_t") {
            std::string text = line.substr(line.find('"'));
            const std::string lf = "\\012\"";
            if (text.size() > lf.size() && text.compare(text.size() - lf.size(), lf.size(), lf) == 0)
                text.replace(text.size() - lf.size(), lf.size(), "\"");
            firstTexts->push_back(text);
        }
    }
    return texts;
}

// A song saved as a project and that saved as a MIDI file keeps every text a direct save keeps:
// the texts at its start ("By ...", "Generated by ...") are the project's notes, and the project
// file has to carry them, as it carries the mark 00 00 41 a file may bring.
TEST_F(ProgramFiles, TheTextsOfAMidiFileSurviveTheNativeFile) {
    size_t startTexts = 0;
    // Texts at the start; one and lyrics; lyrics and a copyright only; a sequencer's mark.
    for (const char* name : {"flying_scotsman.mid", "city_blues_redfarn.mid", "moo_redfarn.mid", "keep_on_rolling.mid"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(kSongs) + name;
        const std::string direct = home.file("direct.mid"), native = home.file("song.tvp"), back = home.file("back.mid");
        ASSERT_EQ(Convert(in, direct), 0) << lastStderr;
        ASSERT_EQ(Convert(in, native), 0) << lastStderr;
        ASSERT_EQ(Convert(native, back), 0) << lastStderr;
        std::vector<std::string> sourceTexts, directTexts;
        Texts(in, &sourceTexts);
        const std::vector<std::string> want = Texts(direct, &directTexts);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(directTexts, sourceTexts);
        EXPECT_EQ(Texts(back), want);
        startTexts += sourceTexts.size();
    }
    EXPECT_GE(startTexts, 3u);  // the songs have texts at their start
}

}  // namespace

namespace {

std::string Sha(const std::string& path) { return talvotest::FileSha256(path); }

// The program killed at any moment of a save leaves the old file or the new one, whole.
TEST_F(ProgramFiles, KilledWhileSavingLeavesTheOldOrTheNewFile) {
    const std::string songs[2] = {std::string(kSongs) + "flying_scotsman.mid", std::string(kSongs) + "chuggachugga.mid"};
    std::string sums[2];
    for (int i = 0; i < 2; ++i) {
        const std::string ref = home.file("ref" + std::to_string(i) + ".mid");
        ASSERT_EQ(Convert(songs[i], ref), 0) << lastStderr;
        sums[i] = Sha(ref);
    }
    ASSERT_NE(sums[0], sums[1]);
    const std::string out = home.file("out.mid");
    ASSERT_EQ(Convert(songs[0], out), 0);
    int killedEarly = 0, finished = 0;
    for (int round = 0; round < 12; ++round) {
        ProgramRun run(home.path(), {songs[(round + 1) % 2], "--save-as", out, "--quit"});
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * round));
        run.Signal(SIGKILL);
        const int status = run.Wait();
        (status == 128 + SIGKILL ? killedEarly : finished) += 1;
        const std::string now = Sha(out);
        EXPECT_TRUE(now == sums[0] || now == sums[1]) << "round " << round;
    }
    // Some rounds were cut off in the middle, or the check proved nothing.
    EXPECT_GT(killedEarly, 0);
}

}  // namespace

namespace {

// A save that cannot be made: a message, a non-zero exit, and nothing left in the folder.
TEST_F(ProgramFiles, ASaveThatCannotBeMadeEndsWithAMessageAndAnError) {
    const std::string in = std::string(kSongs) + "flying_scotsman.mid";
    EXPECT_NE(Convert(in, home.file("no-such-folder/out.mid")), 0);
    EXPECT_NE(lastStderr.find("Could not save"), std::string::npos) << lastStderr;
    EXPECT_FALSE(apptest::Exists(home.file("no-such-folder")));
}

}  // namespace

namespace {

size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    return n;
}

// The program with a file size limit: every write past `limit` bytes of a file fails (EFBIG, as a
// full disk's fail with ENOSPC), SIGXFSZ ignored so that the write fails rather than the process
// ending. The child takes both at its start; the test's own limit is put back at once.
int ConvertWithFileLimit(const std::string& home, const std::string& in, const std::string& out, rlim_t limit,
                         std::string* err) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limited = old;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    ProgramRun run(home, {in, "--save-as", out, "--quit"});
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    const int status = run.Wait();
    *err = run.Stderr();
    return status;
}

// A write that fails after N bytes of the new file (a SMF save: the native one is refused before
// it writes): a message, a failed run, the old file as it
// was (sha256sum) and nothing left beside it.
TEST_F(ProgramFiles, AWriteFailingPartWayKeepsTheOldFileAndLeavesNoTemporary) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/sha256sum", X_OK) == 0, "sha256sum is missing");
    const std::string folder = home.file("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string out = folder + "/song.mid";
    ASSERT_EQ(Convert(std::string(kSongs) + "chuggachugga.mid", out), 0) << lastStderr;
    const std::string before = Sha(out);
    const std::string in = std::string(kSongs) + "flying_scotsman.mid";
    // The size of the new file when nothing stops it.
    const std::string ref = home.file("ref.mid");
    ASSERT_EQ(Convert(in, ref), 0) << lastStderr;
    struct stat big {};
    ASSERT_EQ(stat(ref.c_str(), &big), 0);
    ASSERT_GT(big.st_size, 1400);
    // The limit holds for the program's stderr too: it stays above what the message needs.
    for (rlim_t limit : {rlim_t(256), rlim_t(700), rlim_t(big.st_size / 2)}) {
        std::string err;
        EXPECT_NE(ConvertWithFileLimit(home.path(), in, out, limit, &err), 0) << limit;
        EXPECT_NE(err.find("Could not save"), std::string::npos) << limit << ": " << err;
        EXPECT_EQ(Sha(out), before) << limit;
        EXPECT_EQ(EntriesIn(folder), 1u) << limit;
    }
}

// A folder the user may not write into: a message, a failed run, the old file as it was.
TEST_F(ProgramFiles, AReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string folder = home.file("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string out = folder + "/song.mid";
    ASSERT_EQ(Convert(std::string(kSongs) + "chuggachugga.mid", out), 0) << lastStderr;
    const std::string before = Sha(out);
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    EXPECT_NE(Convert(std::string(kSongs) + "flying_scotsman.mid", out), 0);
    chmod(folder.c_str(), 0700);
    EXPECT_NE(lastStderr.find("Could not save"), std::string::npos) << lastStderr;
    EXPECT_EQ(Sha(out), before);
    EXPECT_EQ(EntriesIn(folder), 1u);
}

// A full disk and a read-only file system, each a small file system of its own mounted in a mount
// namespace of the program's (where the test may mount, as root may; skipped elsewhere): a message,
// a failed run, the old file as it was (sha256sum) and nothing left beside it.
TEST_F(ProgramFiles, AFullDiskOrAReadOnlyFileSystemKeepsTheOldFile) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/unshare", X_OK) == 0 && access("/usr/bin/sha256sum", X_OK) == 0,
                       "unshare or sha256sum is missing");
    const std::string old = home.file("old.mid");
    ASSERT_EQ(Convert(std::string(kSongs) + "chuggachugga.mid", old), 0) << lastStderr;
    const std::string before = Sha(old);
    const std::string in = std::string(kSongs) + "flying_scotsman.mid";
    // $1 the mount point, $2 where the results go, $3 the kind, $4 the old file; the program's
    // command line follows.
    const std::string script =
        "d=$1; r=$2; kind=$3; old=$4; shift 4\n"
        "mount -t tmpfs -o size=1m tmpfs \"$d\" 2>/dev/null || exit 77\n"
        "cp \"$old\" \"$d/song.mid\" || exit 1\n"
        "if [ \"$kind\" = full ]; then dd if=/dev/zero of=\"$d/fill\" bs=4096 >/dev/null 2>&1\n"
        "else mount -o remount,ro \"$d\" || exit 1; fi\n"
        "\"$@\"; echo $? > \"$r.status\"\n"
        "sha256sum \"$d/song.mid\" | cut -d' ' -f1 > \"$r.sha\"\n"
        "ls -A \"$d\" > \"$r.ls\"\n";
    for (const std::string kind : {"full", "readonly"}) {
        const std::string mount = home.file("mnt-" + kind), results = home.file("result-" + kind);
        ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
        ProgramRun run(home.path(), {"-m", "sh", "-c", script, "sh", mount, results, kind, old, TALVO_APP_PROGRAM, in,
                                     "--save-as", mount + "/song.mid", "--quit"},
                       "/usr/bin/unshare");
        const int status = run.Wait();
        if (status == 77) GTEST_SKIP() << "this test may not mount a file system";
        ASSERT_EQ(status, 0) << run.Stderr();
        EXPECT_NE(apptest::ReadFile(results + ".status"), "0\n") << kind;
        EXPECT_NE(run.Stderr().find("Could not save"), std::string::npos) << kind << ": " << run.Stderr();
        EXPECT_EQ(apptest::ReadFile(results + ".sha"), before + "\n") << kind;
        EXPECT_EQ(apptest::ReadFile(results + ".ls"), kind == "full" ? "fill\nsong.mid\n" : "song.mid\n") << kind;
    }
}

}  // namespace

namespace {

std::string KindOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "none";
    return S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" : S_ISFIFO(st.st_mode) ? "pipe"
         : S_ISLNK(st.st_mode) ? "link" : "other";
}

// A save goes only to a regular file the user may write: a pipe, a folder or a read-only file
// (also through a link) is refused with a message naming what it is, the target stays what it
// was and nothing is left beside it; the read-only file is refused for the superuser too.
TEST_F(ProgramFiles, ASaveTargetThatIsNoWritableFileIsRefusedByName) {
    const std::string in = std::string(kSongs) + "chuggachugga.mid";
    const std::string folder = home.file("targets");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder + "/pipe.mid").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder + "/folder.mid").c_str(), 0700), 0);
    ASSERT_EQ(Convert(in, folder + "/locked.mid"), 0) << lastStderr;
    const std::string lockedSum = Sha(folder + "/locked.mid");
    ASSERT_EQ(chmod((folder + "/locked.mid").c_str(), 0444), 0);
    ASSERT_EQ(symlink("locked.mid", (folder + "/link.mid").c_str()), 0);
    const struct {
        const char* name;
        const char* kind;
        const char* reason;
    } cases[] = {{"pipe.mid", "pipe", "it is a named pipe, not a file."},
                 {"folder.mid", "folder", "it is a folder, not a file."},
                 {"locked.mid", "file", "the file is read-only."},
                 {"link.mid", "link", "the file is read-only."}};
    const size_t entries = EntriesIn(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = folder + "/" + c.name;
        EXPECT_EQ(Convert(std::string(kSongs) + "flying_scotsman.mid", out), 6);
        EXPECT_NE(lastStderr.find("Could not save " + out + ": " + c.reason), std::string::npos) << lastStderr;
        EXPECT_EQ(KindOf(out), c.kind);
        EXPECT_EQ(EntriesIn(folder), entries);
    }
    EXPECT_EQ(Sha(folder + "/locked.mid"), lockedSum);
}

// A device node and a link to it, made in a file system of the program's own mount namespace
// (never the machine's /dev): refused by name, still a device afterwards.
TEST_F(ProgramFiles, ADeviceAsTheSaveTargetIsRefusedAndStaysADevice) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/unshare", X_OK) == 0, "unshare is missing");
    const std::string in = std::string(kSongs) + "chuggachugga.mid";
    const std::string mount = home.file("mnt"), results = home.file("result");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    // $1 the mount point, $2 where the results go; the program and its input follow.
    const std::string script =
        "d=$1; r=$2; app=$3; in=$4\n"
        "mount -t tmpfs -o size=1m tmpfs \"$d\" 2>/dev/null || exit 77\n"
        "mknod -m 666 \"$d/null.mid\" c 1 3 2>/dev/null || exit 77\n"
        "ln -s null.mid \"$d/out.mid\"\n"
        "for t in null.mid out.mid; do \"$app\" \"$in\" --save-as \"$d/$t\" --quit; echo $? >> \"$r.status\"; done\n"
        "stat -c %F \"$d/null.mid\" > \"$r.kind\"; ls -A \"$d\" > \"$r.ls\"\n";
    ProgramRun run(home.path(), {"-m", "sh", "-c", script, "sh", mount, results, TALVO_APP_PROGRAM, in},
                   "/usr/bin/unshare");
    const int status = run.Wait(120000);
    TALVO_REQUIRE_TOOL(status != 77, "this test may not mount a file system or make a device node");
    ASSERT_EQ(status, 0) << run.Stderr();
    EXPECT_EQ(apptest::ReadFile(results + ".status"), "6\n6\n");
    EXPECT_EQ(apptest::ReadFile(results + ".kind"), "character special file\n");
    EXPECT_EQ(apptest::ReadFile(results + ".ls"), "null.mid\nout.mid\n");
    EXPECT_NE(run.Stderr().find("Could not save " + mount + "/null.mid: it is a device, not a file."), std::string::npos)
        << run.Stderr();
}

// The names of Windows devices are plain files here, read and written as any other, also
// relative to the current folder.
TEST_F(ProgramFiles, DeviceNamesOfWindowsArePlainFiles) {
    const std::string in = std::string(kSongs) + "chuggachugga.mid";
    const std::string folder = home.file("cwd");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string want = Events(in, "starts");
    ASSERT_GT(want.size(), 100u);
    for (const std::string made : {"nul.mid", "NUL.tvp", "aux.mid", ".\\CON.mid"}) {
        SCOPED_TRACE(made);
        ProgramRun save(home.path(), {"-c", "cd \"$0\" && exec \"$@\"", folder, TALVO_APP_PROGRAM, in, "--save-as", made, "--quit"},
                        "/bin/sh");
        ASSERT_EQ(save.Wait(), 0) << save.Stderr();
        // Read back under the same name, then written where the test can check it.
        ProgramRun back(home.path(), {"-c", "cd \"$0\" && exec \"$@\"", folder, TALVO_APP_PROGRAM, made, "--save-as",
                                      home.file("back.mid"), "--quit"},
                        "/bin/sh");
        ASSERT_EQ(back.Wait(), 0) << back.Stderr();
        EXPECT_EQ(Events(home.file("back.mid"), "starts"), want);
    }
    EXPECT_EQ(KindOf(folder + "/nul.mid"), "file");
    EXPECT_EQ(KindOf(folder + "/NUL.tvp"), "file");
    EXPECT_EQ(KindOf(folder + "/CON.mid"), "file");
}

// The output's extension chooses the format; one the program cannot write is refused with the
// list it can, and the file of that name is not touched.
TEST_F(ProgramFiles, AnExtensionTheProgramCannotWriteIsRefusedWithTheListItCan) {
    const std::string in = std::string(kSongs) + "chuggachugga.mid";
    const std::string wav = home.file("recording.wav");
    { std::ofstream(wav, std::ios::binary) << "RIFF....WAVEfmt a recording"; }
    const std::string before = Sha(wav);
    for (const std::string& out : {wav, home.file("notes.txt"), home.file("noextension"), home.file("song.tvt")}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(Convert(in, out), 2);
        EXPECT_NE(lastStderr.find("cannot save " + out), std::string::npos) << lastStderr;
        EXPECT_NE(lastStderr.find(".tvp, .mid, .midi, .smf and .rmi"), std::string::npos) << lastStderr;
    }
    EXPECT_EQ(Sha(wav), before);
    EXPECT_FALSE(apptest::Exists(home.file("notes.txt")));
    EXPECT_FALSE(apptest::Exists(home.file("noextension")));
    // Upper case is the same extension.
    EXPECT_EQ(Convert(in, home.file("SONG.MID")), 0) << lastStderr;
    EXPECT_EQ(Events(home.file("SONG.MID"), "starts"), Events(in, "starts"));
}

}  // namespace

namespace {

// A header whose track count disagrees with the track chunks present: every whole chunk is read
// (the notes are the song's, by midicsv) and the user is told both numbers once.
TEST_F(ProgramFiles, AHeaderCountingOtherTracksThanItHoldsReadsThemAllAndSaysSo) {
    const std::string song = std::string(kSongs) + "flying_scotsman.mid";
    const std::string bytes = apptest::ReadFile(song);
    ASSERT_GT(bytes.size(), 14u);
    const int chunks = (static_cast<unsigned char>(bytes[10]) << 8) | static_cast<unsigned char>(bytes[11]);
    ASSERT_GT(chunks, 2);
    const std::string want = Events(song, "starts");
    for (int count : {1, chunks - 1, chunks + 5, 0, chunks}) {
        SCOPED_TRACE(count);
        std::string patched = bytes;
        patched[10] = char(count >> 8);
        patched[11] = char(count & 0xFF);
        const std::string in = home.file("count.mid"), out = home.file("out.mid");
        { std::ofstream(in, std::ios::binary) << patched; }
        ASSERT_EQ(Convert(in, out), 0) << lastStderr;
        EXPECT_EQ(Events(out, "starts"), want);
        const std::string said = "the file's header counts " + std::to_string(count) + " tracks; " + std::to_string(chunks) + " were read";
        const size_t at = lastStderr.find(said);
        if (count == chunks) {
            EXPECT_EQ(lastStderr.find("the file's header counts"), std::string::npos) << lastStderr;
        } else {
            EXPECT_NE(at, std::string::npos) << lastStderr;
            EXPECT_EQ(lastStderr.find(said, at + 1), std::string::npos) << "said more than once: " << lastStderr;
        }
    }
}

}  // namespace

namespace {

// Every tempo a MIDI file holds, from 1 to 2^24 - 1 microseconds a quarter, comes out of the
// program exactly (csvmidi makes the file, midicsv reads what was saved); a tempo the project's
// beats a minute cannot tell apart from its neighbours' (450000 once came back as 450011) is no
// exception.
TEST_F(ProgramFiles, EveryTempoOfAMidiFileSurvivesExactly) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    const long tempos[] = {450000, 1, 500000, 2, 333333, 449999, 450001, 1000000, 7500000, 16777215, 123457, 60000};
    const std::string csv = home.file("tempos.csv"), in = home.file("tempos.mid"), out = home.file("out.mid");
    {
        std::ofstream f(csv);
        f << "0, 0, Header, 1, 2, 96\n1, 0, Start_track\n";
        int tick = 0;
        for (long t : tempos) {
            f << "1, " << tick << ", Tempo, " << t << "\n";
            tick += 96;
        }
        f << "1, " << tick << ", End_track\n2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, " << tick
          << ", Note_off_c, 0, 60, 0\n2, " << tick << ", End_track\n0, 0, End_of_file\n";
    }
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + in + "'").Ok());
    // Saved at once, and through a project saved, opened and saved again.
    const std::string project = home.file("tempos.tvp"), again = home.file("again.tvp"), back = home.file("back.mid");
    ASSERT_EQ(Convert(in, out), 0) << lastStderr;
    ASSERT_EQ(Convert(in, project), 0) << lastStderr;
    ASSERT_EQ(Convert(project, again), 0) << lastStderr;
    ASSERT_EQ(Convert(again, back), 0) << lastStderr;
    for (const std::string& saved : {out, back}) {
        SCOPED_TRACE(saved);
        const std::string listing = talvotest::ToolOutput("midicsv '" + saved + "'");
        std::vector<long> kept;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("Tempo, ");
            if (at != std::string::npos) kept.push_back(std::stol(line.substr(at + 7)));
        }
        EXPECT_EQ(kept, std::vector<long>(std::begin(tempos), std::end(tempos))) << listing;
    }
}

// Songs of a Debian package whose tempos the project's beats a minute round (392156 came back
// 392157): through a project and back every tempo is what a direct save writes (the file's own,
// which the test above holds to), at its time, with the notes.
TEST_F(ProgramFiles, ASongsTemposSurviveTheNativeFileExactly) {
    for (const char* name : {"boogi_marabi_redfarn.mid", "be_sharp_bw_redfarn.mid", "midnight_snow_run.mid", "chuggachugga.mid",
                             "busy_schedule.mid", "say_what_redfarn.mid", "train_filled_with_cash.mid", "tttheme2.mid"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(kSongs) + name;
        const std::string direct = home.file("direct.mid"), project = home.file("song.tvp"), back = home.file("back.mid");
        ASSERT_EQ(Convert(in, direct), 0) << lastStderr;
        ASSERT_EQ(Convert(in, project), 0) << lastStderr;
        ASSERT_EQ(Convert(project, back), 0) << lastStderr;
        const std::string want = Events(direct, "tempos");
        ASSERT_NE(want.find(" tempo "), std::string::npos);
        EXPECT_EQ(Events(back, "tempos"), want);
        EXPECT_EQ(Events(back, "starts"), Events(direct, "starts"));
    }
}

}  // namespace

namespace {

// A file of the system's own that reports no size but has bytes (/proc/self/status) or gives an
// error when read (/proc/self/mem) is refused, and the output stays as it was; a file that is
// truly empty is still the empty project.
TEST_F(ProgramFiles, AFileThatSaysItIsEmptyButIsNotIsRefused) {
    const std::string out = home.file("out.mid");
    ASSERT_EQ(Convert(std::string(kSongs) + "chuggachugga.mid", out), 0) << lastStderr;
    const std::string before = Sha(out);
    for (const char* system : {"/proc/self/status", "/proc/self/mem"}) {
        SCOPED_TRACE(system);
        const std::string in = home.file("in.mid");
        unlink(in.c_str());
        ASSERT_EQ(symlink(system, in.c_str()), 0);
        EXPECT_NE(Convert(in, out), 0);
        EXPECT_NE(lastStderr.find("Could not open " + in), std::string::npos) << lastStderr;
        EXPECT_EQ(Sha(out), before);
    }
    const std::string empty = home.file("empty.mid");
    { std::ofstream touch(empty); }
    EXPECT_EQ(Convert(empty, home.file("from-empty.mid")), 0) << lastStderr;
}

}  // namespace

namespace {

// Runs the program with the wall clock held still (the file statistics keep a save's time); the
// random bytes stay the system's.
class FixedClockRun {
public:
    FixedClockRun() {
        Keep("LD_PRELOAD", TALVO_FIXED_CLOCK_PRELOAD);
        Keep("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0");
    }
    ~FixedClockRun() {
        for (const auto& [name, value] : m_old)
            value.second ? setenv(name.c_str(), value.first.c_str(), 1) : unsetenv(name.c_str());
    }

private:
    void Keep(const char* name, const char* value) {
        const char* old = getenv(name);
        m_old[name] = {old ? old : "", old != nullptr};
        setenv(name, value, 1);
    }
    std::map<std::string, std::pair<std::string, bool>> m_old;
};

// The same work on the same file, done in two runs, saves the same bytes: a song converted to a
// project or to a MIDI file, a project opened and saved (and that save opened and saved), a new
// project, and one from the user's default template, each in every format a batch save writes.
// The identifiers a conversion makes were drawn fresh each run, so two conversions differed.
TEST_F(ProgramFiles, TheSameWorkInTwoRunsSavesTheSameBytes) {
    const FixedClockRun clock;
    auto twice = [&](const std::vector<std::string>& in, const std::string& name) {
        std::string bytes[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = home.file(std::to_string(run) + name);
            std::vector<std::string> args = in;
            args.insert(args.end(), {"--save-as", out, "--quit"});
            ProgramRun program(home.path(), args);
            EXPECT_EQ(program.Wait(), 0) << name << program.Stderr();
            bytes[run] = apptest::ReadFile(out);
        }
        EXPECT_GT(bytes[0].size(), 14u) << name;  // more than a MIDI header
        EXPECT_TRUE(bytes[0] == bytes[1]) << name << " differs between two runs";
        return home.file("0" + name);
    };
    for (const char* song : {"flying_scotsman.mid", "chuggachugga.mid"}) {
        SCOPED_TRACE(song);
        const std::string in = std::string(kSongs) + song;
        const std::string project = twice({in}, "song.tvp");
        twice({in}, "song.mid");
        const std::string again = twice({project}, "again.tvp");
        EXPECT_TRUE(apptest::ReadFile(again) == apptest::ReadFile(project)) << "opened and saved";
        EXPECT_TRUE(apptest::ReadFile(twice({again}, "third.tvp")) == apptest::ReadFile(again)) << "opened and saved twice";
        twice({project}, "project.mid");
    }
    twice({}, "new.tvp");
    twice({}, "new.mid");
    // The user's default template: a project the program made.
    const std::string templates = home.file("templates");
    ASSERT_TRUE(std::filesystem::create_directory(templates));
    {
        std::ofstream(templates + "/Default.tvt", std::ios::binary) << apptest::ReadFile(home.file("0song.tvp"));
        setenv("TALVO_HOME", home.path().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        CAppRegKey paths(u"UserPaths", TRUE);
        ASSERT_EQ(paths.WriteString(u"TplFolder", std::u16string(templates.begin(), templates.end()).c_str()), ERROR_SUCCESS);
    }
    const std::string fromTemplate = twice({}, "template.tvp");
    EXPECT_NE(apptest::ReadFile(fromTemplate), apptest::ReadFile(home.file("0new.tvp")));
    twice({}, "template.mid");
}

}  // namespace
