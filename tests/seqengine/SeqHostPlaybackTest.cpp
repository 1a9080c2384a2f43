// A General MIDI file from Debian opened into a project and played by the transport, checked
// against independent tools: what a virtual output heard, written as a Standard MIDI File, reads
// with midicsv as the source does, channel by channel and in order, within a timer period; through
// the General MIDI software synth it sounds as the synthesizer's own renderer plays the file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "model/SeqProjectFiles.h"
#include "platform/mfc/File.h"
#include "platform/mm/FluidSynth.h"
#include "platform/mm/SoftSynth.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/VirtualWaveTools.h"

namespace hosttest {
namespace {

const char* const kHostOpenMsxFolder = "/usr/share/games/openttd/baseset/openmsx";
const char* const kHostOpenMsx = "/usr/share/games/openttd/baseset/openmsx/coconut_run2.mid";

std::string HostShell(const std::string& command) { return talvotest::ToolOutput(command); }

bool HostToolPresent(const char* name) { return talvotest::HaveCommand(name); }

struct HostTimed {
    double ms = 0;
    std::string text;  // "90 3C 64"; note-offs in either form as "80 3C"
};

// A channel's events as a receiver understands them: the parameter selects (controllers 98 to
// 101) only name the parameter of the data entries that follow, so a data entry (6, and 38 after
// it) becomes one item naming its parameter, whatever order the selects came in. The project keeps
// a parameter run as one event and plays it as a full run with both data bytes; a file may leave
// the fine byte out (it is then 0).
std::vector<HostTimed> HostFoldParameters(const std::vector<HostTimed>& in) {
    std::vector<HostTimed> out;
    int select[4] = {127, 127, 127, 127};  // 101, 100, 99, 98
    bool nrpn = false;
    bool lastWasEntry = false;
    for (const HostTimed& e : in) {
        unsigned status = 0, number = 0, value = 0;
        if (std::sscanf(e.text.c_str(), "%X %X %X", &status, &number, &value) == 3 && (status & 0xF0) == 0xB0) {
            const int slot = number == 101 ? 0 : number == 100 ? 1 : number == 99 ? 2 : number == 98 ? 3 : -1;
            if (slot >= 0) {
                select[slot] = static_cast<int>(value);
                nrpn = slot >= 2;
                lastWasEntry = false;
                continue;
            }
            if (number == 6 || number == 38) {
                char text[48];
                const int hi = nrpn ? select[2] : select[0], lo = nrpn ? select[3] : select[1];
                if (number == 38 && lastWasEntry) {
                    std::snprintf(text, sizeof text, "%s %02X", out.back().text.c_str(), value);
                    out.back().text = text;
                    lastWasEntry = false;
                    continue;
                }
                std::snprintf(text, sizeof text, "%s%X %02X%02X %s %02X", nrpn ? "N" : "R", status & 0x0F, hi, lo,
                              number == 6 ? "msb" : "lsb", value);
                out.push_back({e.ms, text});
                lastWasEntry = number == 6;
                continue;
            }
        }
        if (lastWasEntry) out.back().text += " 00";
        lastWasEntry = false;
        out.push_back(e);
    }
    if (lastWasEntry) out.back().text += " 00";
    return out;
}

// Within events of one time the note-offs go first, by key: the engine ends due notes before it
// plays what else falls on that tick, and notes ending together have no order.
void HostNoteOffsFirst(std::vector<HostTimed>* list) {
    for (size_t i = 0; i < list->size();) {
        size_t j = i;
        while (j < list->size() && (*list)[j].ms == (*list)[i].ms) ++j;
        const auto first = list->begin() + static_cast<long>(i);
        const auto offsEnd = std::stable_partition(first, list->begin() + static_cast<long>(j),
                                                   [](const HostTimed& e) { return e.text[0] == '8'; });
        std::sort(first, offsEnd, [](const HostTimed& a, const HostTimed& b) { return a.text < b.text; });
        i = j;
    }
}

// Takes out of the list the first volume, pan, reverb and chorus controller, bank select and
// program that come before the first note: the settings a file gives a track, which the project
// keeps with the track and sends when playback starts, ahead of the events. Returns them in the
// order 7, 10, 91, 93, 0, 32, program (empty text for none).
std::vector<std::string> HostTakeStartingControllers(std::vector<HostTimed>* list) {
    std::vector<std::string> found(7);
    static const unsigned kNumbers[6] = {7, 10, 91, 93, 0, 32};
    for (size_t i = 0; i < list->size();) {
        unsigned status = 0, number = 0, value = 0;
        const std::string& t = (*list)[i].text;
        if ((t[0] == '9' && t.size() > 6) || t[0] == '8') break;
        bool taken = false;
        if (t[0] == 'C' && found[6].empty()) {
            found[6] = t;
            taken = true;
        } else if (std::sscanf(t.c_str(), "%X %X %X", &status, &number, &value) == 3 && (status & 0xF0) == 0xB0)
            for (int g = 0; g < 6; ++g)
                if (number == kNumbers[g] && found[g].empty()) {
                    found[g] = t;
                    taken = true;
                }
        if (taken) list->erase(list->begin() + static_cast<long>(i));
        else ++i;
    }
    return found;
}

// The channel messages of a file in playing order with their times in ms, by channel, as midicsv
// reads them.
std::map<int, std::vector<HostTimed>> HostReadWithMidicsv(const std::string& path) {
    struct Raw {
        long tick;
        int channel;
        std::string text;
    };
    std::vector<Raw> raw;
    std::vector<std::pair<long, double>> tempos;
    double ppq = 480;
    std::istringstream lines(HostShell("midicsv '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            field.erase(0, field.find_first_not_of(' '));
            f.push_back(field);
        }
        if (f.size() < 3) continue;
        const long tick = std::atol(f[1].c_str());
        const std::string& type = f[2];
        auto n = [&](size_t i) { return std::atoi(f[i].c_str()); };
        char text[32] = {};
        if (type == "Header") ppq = std::atof(f[5].c_str());
        else if (type == "Tempo") tempos.emplace_back(tick, std::atof(f[3].c_str()));
        else if ((type == "Note_on_c" && n(5) == 0) || type == "Note_off_c") std::snprintf(text, sizeof text, "8%X %02X", n(3), n(4));
        else if (type == "Note_on_c") std::snprintf(text, sizeof text, "9%X %02X %02X", n(3), n(4), n(5));
        else if (type == "Control_c") std::snprintf(text, sizeof text, "B%X %02X %02X", n(3), n(4), n(5));
        else if (type == "Program_c") std::snprintf(text, sizeof text, "C%X %02X", n(3), n(4));
        else if (type == "Channel_aftertouch_c") std::snprintf(text, sizeof text, "D%X %02X", n(3), n(4));
        else if (type == "Poly_aftertouch_c") std::snprintf(text, sizeof text, "A%X %02X %02X", n(3), n(4), n(5));
        else if (type == "Pitch_bend_c") std::snprintf(text, sizeof text, "E%X %02X %02X", n(3), n(4) & 0x7F, n(4) >> 7);
        if (text[0]) raw.push_back({tick, n(3), text});
    }
    std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    std::sort(tempos.begin(), tempos.end());
    std::map<int, std::vector<HostTimed>> out;
    for (const Raw& r : raw) {
        double ms = 0, tempo = 500000;
        long at = 0;
        for (const auto& [tick, value] : tempos) {
            if (tick >= r.tick) break;
            ms += double(tick - at) * tempo / ppq / 1000.0;
            at = tick;
            tempo = value;
        }
        ms += double(r.tick - at) * tempo / ppq / 1000.0;
        out[r.channel].push_back({ms, r.text});
    }
    return out;
}

double HostSoxRmsDb(const std::string& wav) {
    std::istringstream lines(HostShell("sox '" + wav + "' -n stats 2>&1"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("RMS lev dB", 0) == 0) return std::stod(line.substr(10));
    return NAN;
}

double HostSoxSeconds(const std::string& wav) { return std::stod("0" + HostShell("soxi -D '" + wav + "' 2>/dev/null")); }

class HostPlaybackTest : public HostTest {
protected:
    HostPlaybackTest() { projectServices.projectFiles = GetProjectFileFormats(); }
    // Opens the file into the project as the program's open does, and puts its tracks on a port.
    void Open(const std::string& path, LONG port) {
        const std::u16string wide(path.begin(), path.end());
        CFile file(wide.c_str(), CFile::modeRead);
        ASSERT_TRUE(file.IsOpen());
        const LONG status = seq->LoadMidiFile(&file);
        ASSERT_TRUE(status == 0 || status == 22) << status;
        for (LONG id = 0; id < 2047; ++id) {
            CTrack* t = nullptr;
            if (!seq->HasTrackId(id) || FAILED(seq->GetTrackById(id, &t)) || !t) continue;
            eng.topology.order.push_back(id);
            t->SetOutput(port);
        }
        ASSERT_GT(seq->GetTrackCount(FALSE), 0);
    }
    // Plays the file to output 0 and compares what it heard with the file, through midicsv.
    void PlayAndCompare(const std::string& file);
    // Plays the bound project from the start to its end; the poll's result.
    int PlayToTheEnd(ULONGLONG limitMs) {
        if (!host->SetEngineSeq(seq, FALSE)) return -1;
        if (!host->StartPlayback(nullptr, nullptr)) return -2;
        return Run(limitMs);
    }
};

void HostPlaybackTest::PlayAndCompare(const std::string& file) {
    ASSERT_TRUE(ready);
    Open(file, 0);
    TalvoMidiOutClearCapture(0);
    ASSERT_EQ(PlayToTheEnd(600000), 1);
    const std::string heard = dir.file("heard.mid");
    // 1 tick = 1 ms: 1000 ticks a quarter at a second a quarter.
    ASSERT_EQ(TalvoMidiOutWriteSmf(0, heard, 1000, 1000000), MMSYSERR_NOERROR);

    auto source = HostReadWithMidicsv(file);
    auto played = HostReadWithMidicsv(heard);
    for (auto* side : {&source, &played})
        for (auto& [channel, list] : *side) {
            list = HostFoldParameters(list);
            HostNoteOffsFirst(&list);
        }
    // The tracks' starting settings went out before the first block, as the file has them.
    for (auto& [channel, list] : source) {
        const std::vector<std::string> expected = HostTakeStartingControllers(&list);
        auto it = played.find(channel);
        if (it == played.end()) continue;
        EXPECT_EQ(HostTakeStartingControllers(&it->second), expected) << "channel " << channel;
    }
    ASSERT_FALSE(source.empty());
    // Both start at their first event.
    double sourceStart = 1e300, playedStart = 1e300;
    for (const auto& [ch, list] : source) sourceStart = std::min(sourceStart, list.front().ms);
    for (const auto& [ch, list] : played) playedStart = std::min(playedStart, list.front().ms);
    size_t compared = 0;
    double worst = 0;
    // One timer period (1 ms), and the drift of the project's tempo resolution (hundredths of a
    // beat per minute) against the file's microseconds per quarter: 333333 us is 180.00 BPM, a
    // quarter 0.33 us longer.
    double drift = 0;
    std::istringstream tempos(HostShell("midicsv '" + file + "' | grep ', Tempo, '"));
    for (std::string line; std::getline(tempos, line);) {
        const double micros = std::atof(line.substr(line.rfind(',') + 1).c_str());
        ASSERT_GT(micros, 0) << line;
        const double hundredths = std::floor(6e9 / micros + 0.5);
        drift = std::max(drift, std::fabs(6e9 / hundredths - micros) / micros);
    }
    for (const auto& [channel, expected] : source) {
        auto it = played.find(channel);
        ASSERT_NE(it, played.end()) << "channel " << channel;
        const std::vector<HostTimed>& got = it->second;
        EXPECT_EQ(got.size(), expected.size()) << "channel " << channel;
        for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
            ASSERT_EQ(got[i].text, expected[i].text) << "channel " << channel << " event " << i;
            const double d = std::fabs((got[i].ms - playedStart) - (expected[i].ms - sourceStart));
            worst = std::max(worst, d);
            EXPECT_LE(d, 1.0 + drift * (expected[i].ms - sourceStart) + 1e-9) << "channel " << channel << " event " << i << " " << expected[i].text;
        }
        compared += expected.size();
    }
    EXPECT_EQ(played.size(), source.size());
    EXPECT_GT(compared, 1000u);
    RecordProperty("worst_ms", std::to_string(worst));
    std::printf("%s: %zu events, worst %.3f ms\n", file.c_str(), compared, worst);
}

// Two files of the package: one tempo throughout, and one that changes tempo.
TEST_F(HostPlaybackTest, AGeneralMidiFilePlaysToAVirtualOutputAsTheFileSays) {
    TALVO_REQUIRE_TOOL(HostToolPresent("midicsv"), "midicsv is needed");
    TALVO_REQUIRE_TOOL(std::ifstream(kHostOpenMsx).good(), "openttd-openmsx is not installed");
    PlayAndCompare(kHostOpenMsx);
}

TEST_F(HostPlaybackTest, AFileWithTempoChangesPlaysAsTheFileSays) {
    const std::string file = std::string(kHostOpenMsxFolder) + "/midnight_snow_run.mid";
    TALVO_REQUIRE_TOOL(HostToolPresent("midicsv"), "midicsv is needed");
    TALVO_REQUIRE_TOOL(std::ifstream(file).good(), "openttd-openmsx is not installed");
    PlayAndCompare(file);
}

class HostSynthTest : public HostPlaybackTest {
protected:
    HostSynthTest() { withSoftSynth = true; }
};

TEST_F(HostSynthTest, TheSameFileThroughTheSoftSynthSoundsAsItsOwnRenderer) {
    TALVO_REQUIRE_TOOL(HostToolPresent("fluidsynth") && HostToolPresent("sox"), "fluidsynth and sox are needed");
    TALVO_REQUIRE_TOOL(std::ifstream(kHostOpenMsx).good(), "openttd-openmsx is not installed");
    ASSERT_TRUE(ready);
    Open(kHostOpenMsx, 2);
    CMidiOutDev* synth = GetMidiOutDev(2);
    ASSERT_NE(synth, nullptr);
    TalvoSoftSynthState state;
    ASSERT_EQ(TalvoSoftSynthGetState(synth->GetHandle(), &state), MMSYSERR_NOERROR);
    ASSERT_EQ(PlayToTheEnd(600000), 1);
    ASSERT_TRUE(host->SetEngineSeq(nullptr, FALSE));
    // Ring out: until the voices are silent and the wave output has played what was rendered.
    for (int i = 0; i < 6000; ++i) {
        ASSERT_EQ(TalvoSoftSynthGetState(synth->GetHandle(), &state), MMSYSERR_NOERROR);
        if (state.activeVoices == 0) break;
        ASSERT_TRUE(TalvoMmAdvance(5));
    }
    for (int i = 0; i < 200 && TalvoWaveBytesPlayed(0) / 4 < state.framesRendered; ++i) ASSERT_TRUE(TalvoMmAdvance(1));
    // The library's renderer goes on for two seconds after its voices fall silent.
    ASSERT_TRUE(TalvoMmAdvance(2000));
    CloseMidiOutDevices();  // the wave output writes its file

    const talvo::mm::FluidSynthSettings defaults;
    const std::string reference = dir.file("ref.wav");
    std::ostringstream command;
    command << "fluidsynth -ni -F '" << reference << "' -r 44100 -g " << defaults.gain << " -R "
            << (defaults.reverb ? 1 : 0) << " -C " << (defaults.chorus ? 1 : 0) << " '" << state.soundFont << "' '"
            << kHostOpenMsx << "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.str().c_str()), 0);
    EXPECT_NEAR(HostSoxSeconds(synthWav), HostSoxSeconds(reference), 0.050);
    EXPECT_NEAR(HostSoxRmsDb(synthWav), HostSoxRmsDb(reference), 1.0);
}

}  // namespace
}  // namespace hosttest
