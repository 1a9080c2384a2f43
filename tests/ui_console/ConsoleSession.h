// The start the console's program tests share: a song written as midicsv text made a standard
// MIDI file, and the program (any build of it) opened on it, the song saved as a project and the
// console shown from the View menu; a save that changed the project's file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace talvotest {

// The box of the pixels of one colour (0xRRGGBB) inside a window on the screen.
struct ColourArea {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= left; }
    int cx() const { return (left + right) / 2; }
    int cy() const { return (top + bottom) / 2; }
};
inline ColourArea FindColourArea(const UiScreenshot& shot, const UiWindow& w, uint32_t colour) {
    ColourArea b;
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == colour) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The boxes of a colour's pixels in a window, left to right, split where a column of it holds
// none (the knobs or keys of a row, one box each).
inline std::vector<ColourArea> ColourColumns(const UiScreenshot& shot, const UiWindow& w, uint32_t colour) {
    std::vector<ColourArea> boxes;
    ColourArea current;
    for (int x = w.x; x <= w.x + w.width; ++x) {
        bool any = false;
        for (int y = w.y; x < w.x + w.width && y < w.y + w.height; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) == colour) {
                any = true;
                current.left = std::min(current.left, x), current.right = std::max(current.right, x);
                current.top = std::min(current.top, y), current.bottom = std::max(current.bottom, y);
            }
        if (!any && current.found()) {
            boxes.push_back(current);
            current = ColourArea();
        }
    }
    return boxes;
}

// The mains column widened until it shows the whole output strip: the splitter bar on its left
// dragged left by what the column hides. *strip is the strip as it then lies.
inline bool WidenMainsPane(UiSession& ui, UiWindow* strip) {
    *strip = ui.WaitWindow("outputstrip");
    const UiWindow pane = ui.WaitWindow("mainspane");
    if (!*strip || !pane) return false;
    if (strip->width <= pane.width) return true;
    const int bar = pane.x - 3, y = pane.y + pane.height / 2;
    return ui.Drag(bar, y, bar - (strip->width - pane.width) - 10, y) && ui.WaitIdle() &&
           ui.WaitFor("the mains pane widened", [&] {
               const UiWindow p = ui.WaitWindow("mainspane");
               *strip = ui.WaitWindow("outputstrip");
               return p && *strip && p.width >= strip->width && p.x == strip->x;
           });
}

// The bar meter of an audio strip: the columns whose meter frame colour runs down 60 pixels or
// more are its left and right edges.
struct MeterBox {
    int left = -1, top = 0, right = -1, bottom = 0;
};
inline MeterBox FindStripMeter(const UiScreenshot& shot, const UiWindow& strip) {
    constexpr uint32_t kMeterFrame = 0x202020;
    std::vector<MeterBox> edges;
    for (int x = strip.x; x < strip.x + strip.width; ++x) {
        int run = 0, best = 0, bestTop = 0;
        for (int y = strip.y; y < strip.y + strip.height; ++y) {
            run = (shot.At(x, y) & 0xFFFFFF) == kMeterFrame ? run + 1 : 0;
            if (run > best) best = run, bestTop = y - run + 1;
        }
        if (best >= 60) edges.push_back(MeterBox{x, bestTop, x, bestTop + best - 1});
    }
    if (edges.size() < 2) return MeterBox{};
    return MeterBox{edges.front().left, edges.front().top, edges.back().right, edges.front().bottom};
}

// The inside of the peak read-out under a strip's bar meter: 16 high, 4 characters of 6 pixels
// wide, 2 in from the strip's right edge.
inline std::vector<uint32_t> PeakReadoutPixels(const UiScreenshot& shot, const UiWindow& strip, const MeterBox& meter) {
    const int top = meter.bottom + 1, right = strip.x + strip.width - 2;
    std::vector<uint32_t> pixels;
    for (int y = top + 1; y < top + 15; ++y)
        for (int x = right - 23; x < right - 1; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
    return pixels;
}

// The name field at the foot of a strip, in the 40-row name band at its pane's foot: the columns
// (from the strip's left) of its ink, what differs from the field's face on its row inside the rim
// and the shaded inner edges; last < first when the field is empty.
struct NameInk {
    int first = 1 << 30, last = -1;
    bool found() const { return last >= first; }
};
inline NameInk NameFieldInk(const UiScreenshot& shot, const UiWindow& strip, const UiWindow& pane) {
    const int band = pane.y + pane.height - 40;
    NameInk ink;
    for (int row = 4; row < 16; ++row) {
        const uint32_t face = shot.At(strip.x + 4, band + row) & 0xFFFFFF;
        for (int column = 4; column <= strip.width - 4; ++column)
            if ((shot.At(strip.x + column, band + row) & 0xFFFFFF) != face) {
                ink.first = std::min(ink.first, column);
                ink.last = std::max(ink.last, column);
            }
    }
    return ink;
}

// The pixels of a strip's name field inside its rim.
inline std::vector<uint32_t> NameFieldPixels(const UiScreenshot& shot, const UiWindow& strip, const UiWindow& pane) {
    const int band = pane.y + pane.height - 40;
    std::vector<uint32_t> pixels;
    for (int row = 3; row < 17; ++row)
        for (int column = 3; column <= strip.width - 4; ++column) pixels.push_back(shot.At(strip.x + column, band + row) & 0xFFFFFF);
    return pixels;
}

// The song in home (song.mid), empty when csvmidi failed.
inline std::string ConsoleSong(const TempDir& home, const char* csvText) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << csvText;
    return RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The song in home and a stereo 1 kHz tone of that many seconds at -12 dB (tone.wav); false
// when a tool failed.
inline bool ConsoleSongAndTone(const TempDir& home, const char* csvText, int seconds, std::string* song,
                               std::string* tone) {
    *song = ConsoleSong(home, csvText);
    *tone = home.file("tone.wav");
    return !song->empty() && RunTool("sox -n -r 48000 -c 2 -b 16 '" + *tone + "' synth " + std::to_string(seconds) +
                                     " sine 1000 gain -12")
                                 .Ok();
}

// A song of four named MIDI tracks, one name longer than 12 characters.
inline constexpr const char* kFourTracks =
    "0, 0, Header, 1, 5, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Honky-tonk Piano\"\n2, 0, Note_on_c, 0, 60, 100\n"
    "2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Note_on_c, 1, 40, 90\n3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Pad\"\n4, 0, Note_on_c, 2, 64, 80\n4, 96, Note_off_c, 2, 64, 0\n"
    "4, 96, End_track\n"
    "5, 0, Start_track\n5, 0, Title_t, \"Drums\"\n5, 0, Note_on_c, 9, 36, 80\n5, 96, Note_off_c, 9, 36, 0\n"
    "5, 96, End_track\n"
    "0, 0, End_of_file\n";

// The program on the song, saved as the project (a file name in home), its console shown: the
// session, or null with why in *error.
inline std::unique_ptr<UiSession> OpenConsole(const std::string& program, const TempDir& home, const std::string& song,
                                              const std::string& project, std::string* error) {
    auto ui = std::make_unique<UiSession>(program, home.path(), std::vector<std::string>{song});
    ui->SetDeadline(20000);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (ui->Start() && ui->AnswerFileDialog("fa", "Save As", project) && ui->OpenMenu("vc") &&
        ui->WaitWindow(name + " - Console"))
        return ui;
    if (error) *error = ui->Error() + "\n" + ui->WindowList();
    return nullptr;
}

// The home's sound settings (AUD.INI, written by a first start) told whether the second virtual
// wave output is in use.
inline bool UseSecondWaveOut(const std::string& aud, bool on) {
    return RunTool("crudini --set '" + aud + "' DriverMap.WDM UseWaveOut2 " + (on ? "1" : "0")).Ok();
}

// Whether a shown window has just this name (the session's waits take any name holding it).
inline bool HasWindowNamed(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return true;
    return false;
}

// Ctrl+S, until the project's file has changed.
inline bool SaveChangedProject(UiSession& ui, const std::string& project) {
    const FileStamp was = FileStampOf(project);
    return ui.WaitIdle() && ui.Key("ctrl+s") && ui.WaitFor("the save", [&] { return FileStampOf(project) != was; });
}

// File > Export Audio of the mix at the dialog's deepest bit depth: no dither is added there, so
// two exports of the same mix are the same samples.
inline bool ExportUndithered(UiSession& ui, const std::string& file) {
    return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
           ui.Type(file) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+b") && ui.Key("End") && ui.Key("Return") &&
           ui.WaitNoWindow("Export Audio") && ui.WaitIdle();
}

// The largest sample of wave a less wave b (sox), -1 when sox could not tell.
inline double MixDifference(const std::string& a, const std::string& b) {
    const std::string v = ToolFirstLine("sox -m -v 1 '" + a + "' -v -1 '" + b +
                                        "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

// A figure sox's stat prints ("Maximum amplitude", "RMS *amplitude") of the wave after the
// effects ("remix 1", "remix 1 sinc 400-600"); NAN when sox could not tell.
inline double SoxStat(const std::string& wav, const std::string& effects, const std::string& figure) {
    const std::string v =
        ToolFirstLine("sox '" + wav + "' -n " + effects + " stat 2>&1 | sed -n 's/^" + figure + ": *//p'");
    return v.empty() ? NAN : std::stod(v);
}

// The number a typed entry opened with: the first window whose name is a number, waited for;
// false when none shows.
inline bool WaitNumberEntry(UiSession& ui, double* value) {
    return ui.WaitFor("a typed entry", [&] {
        for (const UiWindow& w : ui.FindWindows("."))
            if (w.name.find_first_of("0123456789") != std::string::npos &&
                w.name.find_first_not_of("-.0123456789") == std::string::npos) {
                *value = std::stod(w.name);
                return true;
            }
        return false;
    });
}

// A file's size in bytes, -1 when there is none.
inline off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The bytes a second of a WAV file's header.
inline long WavByteRate(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[34] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
}

// The figure after name in sox's text ("Pk lev dB"), -INFINITY for "-inf", NAN without it.
inline double SoxFigure(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return NAN;
    try {
        return std::stod(text.substr(at + name.size()));
    } catch (...) {
        return -INFINITY;
    }
}

// The peak level in dB of one side (1 left, 2 right) of a wave (sox stats): -INFINITY for silence.
inline double SidePeakDb(const std::string& wav, int side) {
    return SoxFigure(ToolOutput("sox '" + wav + "' -n remix " + std::to_string(side) + " stats 2>&1"), "Pk lev dB");
}

// Transport > Play until seconds more of what the program plays into out (the virtual wave
// output's file, TALVO_WAVE_OUT) are written, then Stop.
inline bool PlayInto(UiSession& ui, const std::string& out, double seconds) {
    const long rate = WavByteRate(out);
    const off_t start = FileSize(out);
    return rate > 0 && start > 0 && ui.OpenMenu("tp") &&
           ui.WaitFor("the play", [&] { return FileSize(out) >= start + off_t(seconds * double(rate)); }) &&
           ui.StopTransport();
}

// The RMS level in dB of the left side through a sox sinc band ("400-600"; "-t 10 990-1010" with
// a transition of 10 Hz, which a band that narrow needs).
inline double BandRmsDb(const std::string& wav, const std::string& band) {
    return 20.0 * std::log10(std::max(SoxStat(wav, "remix 1 sinc " + band, "RMS *amplitude"), 1e-12));
}

// File > Import Audio of a wave file; its track strip (the window named after the file, without
// the extension) maximized and its output sent where the output selector's item says. The
// dialog keeps its "Copy into project" switch for the session: the first import turns it off.
inline bool ImportAudioRoutedTo(UiSession& ui, const std::string& wave, const std::string& name, const std::string& output,
                                bool first = true) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && (!first || ui.Key("alt+y")) && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(wave) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return false;
    auto strip = [&] {
        UiWindow found;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) found = w;
        return found;
    };
    UiWindow s = strip();
    if (!s) return false;
    const int before = s.height;
    if (!ui.Click(s.x + s.width - 2 - 8, s.y + 3 + 6)) return false;
    if (!ui.WaitFor("the strip maximized", [&] {
            s = strip();
            return s.height > before;
        }))
        return false;
    // The window's new size is seen before the program has laid the strip's rows out in it.
    if (!ui.WaitIdle()) return false;
    // The output selector: the strip's sixth row (rows 14 high, 2 apart, from 20 below its top).
    if (!ui.DoubleClick(s.x + 20, s.y + 20 + 16 * 5 + 7)) return false;
    for (const auto& i : ui.WaitMenu(output))
        if (i.text == output) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

// A track strip minimized (the button before the maximize one), for the strips below it to
// show, and the strip of another track clicked, for the next import to make a track of its own
// and not fill the current audio track.
inline bool MinimizeStripAndPick(UiSession& ui, const std::string& minimized, const std::string& picked) {
    const UiWindow strip = ui.WaitWindow(minimized);
    if (!strip || !ui.Click(strip.x + strip.width - 2 - 16 - 8, strip.y + 3 + 6) ||
        !ui.WaitFor("the strip minimized", [&] { return ui.WaitWindow(minimized).height < strip.height; }))
        return false;
    const UiWindow other = ui.WaitWindow(picked);
    return other && ui.Click(other.x + 20, other.y + 8);
}

// The same, its output sent to a new stereo bus.
inline bool ImportAudioToNewBus(UiSession& ui, const std::string& wave, const std::string& name, bool first = true) {
    return ImportAudioRoutedTo(ui, wave, name, "New Stereo Bus", first);
}

// The colour most pixels of a box have.
inline uint32_t CommonColour(const UiScreenshot& shot, int left, int top, int right, int bottom) {
    std::vector<uint32_t> seen;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) seen.push_back(shot.At(x, y) & 0xFFFFFF);
    std::sort(seen.begin(), seen.end());
    uint32_t best = 0;
    size_t bestRun = 0;
    for (size_t i = 0; i < seen.size();) {
        size_t j = i;
        while (j < seen.size() && seen[j] == seen[i]) ++j;
        if (j - i > bestRun) bestRun = j - i, best = seen[i];
        i = j;
    }
    return best;
}

// A read-out's field: its rim (0x3A3A3A) the first two rows, from y0 down to y1, where it runs 20
// pixels or more starting between x0 and x1.
struct FieldBox {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool found() const { return top >= 0 && bottom > top; }
};
inline FieldBox FindReadOutField(const UiScreenshot& shot, int x0, int x1, int y0, int y1) {
    constexpr uint32_t kRim = 0x3A3A3A;
    FieldBox f;
    for (int y = y0; y < y1 && f.bottom < 0; ++y) {
        int x = x0;
        while (x < x1 && (shot.At(x, y) & 0xFFFFFF) != kRim) ++x;
        int end = x;
        while (end < x + 400 && (shot.At(end, y) & 0xFFFFFF) == kRim) ++end;
        if (end - x < 20) continue;
        if (f.top < 0) f.top = y, f.left = x, f.right = end - 1;
        else if (y > f.top + 4) f.bottom = y;
    }
    return f;
}

// Whether an antialiased text pixel lies between its face and the text colour in every channel
// (the text lighter or darker than the face).
inline bool InkBetween(uint32_t ink, uint32_t face, uint32_t colour) {
    for (int shift : {0, 8, 16}) {
        const int i = int(ink >> shift & 0xFF), f = int(face >> shift & 0xFF), c = int(colour >> shift & 0xFF);
        if (i < std::min(f, c) - 1 || i > std::max(f, c) + 1) return false;
    }
    return true;
}

// The text of a read-out as it should be in a text colour (0xBBGGRR) and centred: every pixel
// inside the rim and its shaded inner edge that differs from its row's face lies between that face
// and the colour, the one farthest from the face within a quarter of the colour, and the ink's
// middle is the field's. Empty when so, else what is wrong.
inline std::string ReadOutInkFault(const UiScreenshot& shot, const FieldBox& f, uint32_t colour) {
    const auto channel = [](uint32_t c, int shift) { return int(c >> shift & 0xFF); };
    int inkLeft = 1 << 30, inkRight = -1, lightest = 0, faceLevel = 0, astray = 0;
    char first[96] = "";
    for (int y = f.top + 2; y < f.bottom - 1; ++y) {
        const uint32_t face = CommonColour(shot, f.left + 2, y, f.right - 1, y + 1);
        for (int x = f.left + 2; x < f.right - 1; ++x) {
            const uint32_t ink = shot.At(x, y) & 0xFFFFFF;
            if (ink == face) continue;
            inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            if (!InkBetween(ink, face, colour) && astray++ == 0)
                snprintf(first, sizeof first, "%06x on the face %06x at %d,%d", unsigned(ink), unsigned(face), x, y);
            if (std::abs(channel(ink, 0) - channel(face, 0)) > std::abs(lightest - faceLevel))
                lightest = channel(ink, 0), faceLevel = channel(face, 0);
        }
    }
    char fault[200];
    if (inkRight < inkLeft) return "no text in the read-out";
    if (astray) {
        snprintf(fault, sizeof fault, "%d ink pixels not between the face and the text colour, first %s", astray, first);
        return fault;
    }
    if (std::abs(lightest - faceLevel) < std::abs(channel(colour, 0) - faceLevel) * 3 / 4) return "the ink is no nearer the text colour";
    if (std::abs((inkLeft + inkRight) - (f.left + f.right)) > 2) {
        snprintf(fault, sizeof fault, "ink %d..%d not centred in the field %d..%d", inkLeft, inkRight, f.left, f.right);
        return fault;
    }
    return "";
}

// A channel of a screen colour (0xBBGGRR as the screen gives it).
inline int Channel(uint32_t colour, int shift) { return int(colour >> shift & 0xFF); }

// A colour with its lightness scaled by keep, hue and saturation kept (the plain HLS model).
inline uint32_t ScaleLightness(uint32_t colour, double keep) {
    const double r = Channel(colour, 0) / 255.0, g = Channel(colour, 8) / 255.0, b = Channel(colour, 16) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), l = (hi + lo) / 2;
    double h = 0, s = 0;
    if (hi > lo) {
        const double d = hi - lo;
        s = l <= 0.5 ? d / (hi + lo) : d / (2 - hi - lo);
        h = hi == r ? (g - b) / d : hi == g ? 2 + (b - r) / d : 4 + (r - g) / d;
        h = std::fmod(h / 6 + 1, 1);
    }
    const double l2 = l * keep, q = l2 <= 0.5 ? l2 * (1 + s) : l2 + s - l2 * s, p = 2 * l2 - q;
    const auto part = [&](double t) {
        t = std::fmod(t + 1, 1);
        const double v = t < 1.0 / 6 ? p + (q - p) * 6 * t : t < 0.5 ? q : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p;
        return uint32_t(std::lround(v * 255));
    };
    return part(h + 1.0 / 3) | part(h) << 8 | part(h - 1.0 / 3) << 16;
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

// The unlit parts of a silent bar meter inside its frame (left, top, right, bottom: the frame's
// columns and rows), clear of its scale's figures at the left: the colour most of its top quarter
// has and the colour most of its lower half has.
inline void UnlitMeterColours(const UiScreenshot& shot, int left, int top, int right, int bottom, uint32_t* high,
                              uint32_t* low) {
    const int height = bottom - top;
    *high = CommonColour(shot, left + 1, top + 5, right - 1, top + height / 4);
    *low = CommonColour(shot, left + 1, top + height / 2, right - 1, bottom - 1);
}

inline bool WaitStripCount(UiSession& ui, size_t n) {
    return ui.WaitFor(std::to_string(n) + " bus strips", [&] { return ui.FindWindows("busstrip").size() == n; });
}

// A stereo bus and then a surround bus inserted from the bus pane's menu, each strip waited for.
inline bool InsertStereoAndSurroundBus(UiSession& ui) {
    const char* keys[] = {"b", "s"};
    // Each press in the room beside the last strip, where the column now has it.
    for (size_t n = 1; n <= 2; ++n)
        if (const UiWindow pane = ui.WaitWindow("buspane"); !pane || !ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) || ui.WaitMenu("Insert &Surround Bus").empty() ||
            !ui.Key(keys[n - 1]) || !WaitStripCount(ui, n))
            return false;
    return true;
}

// The track window's strip rows: 14 high, 2 apart, from 20 below its top (volume, pan, trim ...).
inline int TrackStripRowY(const UiWindow& s, int row) { return s.y + 20 + 16 * row + 7; }

inline UiWindow FindToneStrip(UiSession& ui) {
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") strip = w;
    return strip;
}

inline bool ClickShownMenuItem(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// The tone imported on the empty track, its strip in the track window maximized: the strip.
inline UiWindow ImportMaximizedTone(UiSession& ui, const std::string& tone) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return UiWindow{};
    UiWindow strip = FindToneStrip(ui);
    if (!strip) return strip;
    const int before = strip.height;
    if (!(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6) && ui.WaitFor("the strip maximized", [&] {
            strip = FindToneStrip(ui);
            return strip.height > before;
        })))
        return UiWindow{};
    return strip;
}

// A send to a new stereo bus from the track window strip's menu.
inline bool InsertSendToNewBus(UiSession& ui, const UiWindow& strip) {
    return ui.Click(strip.x + 150, TrackStripRowY(strip, 2), 3) && !ui.WaitMenu("Insert Send").empty() && ui.Key("n") &&
           ClickShownMenuItem(ui, ui.WaitMenu("New Stereo Bus"), "New Stereo Bus") && ui.WaitMenuClosed();
}

// The song saved as project, the console open with module row 4 shown by its button at the foot
// of the label column: the track pane and the audio strip.
inline ::testing::AssertionResult ConsoleWithSends(UiSession& ui, const std::string& project, UiWindow* pane, UiWindow* strip) {
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!(ui.AnswerFileDialog("fa", "Save As", project) && ui.OpenMenu("vc") && ui.WaitWindow(name + " - Console") &&
          ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    const UiWindow labels = ui.WaitWindow("modulelabels");
    if (!labels) return ::testing::AssertionFailure() << ui.WindowList();
    if (!(ui.Click(labels.x + labels.width / 4, labels.y + labels.height - 2 - 4 * 16 - 8) && ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error();
    *pane = ui.WaitWindow("trackpane");
    *strip = ui.WaitWindow("audiotrackstrip");
    if (!*pane || !*strip) return ::testing::AssertionFailure() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

}  // namespace talvotest
