// The host context's maps on a project read from a Standard MIDI File, against what midicsv
// reads from the same file: tempos (hundredths of BPM) and meters at their ticks rescaled to
// 960 per quarter, and the time of the last tempo change.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "midiplugins/host/MidiFxContext.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "tests/support/RunTool.h"

namespace {

const char* const kFile = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";

struct Row {
    long tick;
    std::vector<long> values;
};

// midicsv rows of one type: the tick and the numbers after the type.
std::vector<Row> CsvRows(const std::string& type, long* division) {
    std::vector<Row> rows;
    for (const std::vector<std::string>& f : MidicsvRows(std::string(kFile))) {
        if (f.size() > 5 && f[2] == "Header") *division = std::stol(f[5]);
        if (f.size() < 4 || f[2] != type) continue;
        Row r{std::stol(f[1]), {}};
        for (size_t i = 3; i < f.size(); ++i) r.values.push_back(std::stol(f[i]));
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(HostMapsSmf, TemposAndMetersAsMidicsvReadsThem) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<BYTE> bytes = ReadSmfBytes(kFile);
    TALVO_REQUIRE_TOOL(!bytes.empty(), "openttd-openmsx is not installed");
    SmfProjectEngine engine;
    LONG status = -1;
    CSeq* project = ReadSmfProject(bytes, &engine, &status);
    CSeq& seq = *project;
    ASSERT_TRUE(status == 0 || status == 22) << status;

    long division = 0;
    const std::vector<Row> tempos = CsvRows("Tempo", &division);
    const std::vector<Row> meters = CsvRows("Time_signature", &division);
    ASSERT_GT(division, 0);
    ASSERT_GT(tempos.size(), 10u);
    CMidiFxContext* c = new CMidiFxContext(&seq, {});
    IMfxTempoMap* tempo = nullptr;
    IMfxMeterMap* meter = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IMfxTempoMap, reinterpret_cast<void**>(&tempo)), S_OK);
    ASSERT_EQ(c->QueryInterface(IID_IMfxMeterMap, reinterpret_cast<void**>(&meter)), S_OK);

    ASSERT_EQ(tempo->GetTempoCount(), static_cast<LONG>(tempos.size()));
    double ms = 0, micros = 500000;
    long at = 0;
    for (size_t i = 0; i < tempos.size(); ++i) {
        LONG tick = 0, value = 0;
        ASSERT_EQ(tempo->GetTempoAt(static_cast<LONG>(i), &tick, &value), S_OK);
        EXPECT_EQ(tick, tempos[i].tick * 960 / division) << i;
        EXPECT_EQ(value, std::lround(6e9 / double(tempos[i].values[0]))) << i;
        ms += double(tempos[i].tick - at) * micros / double(division) / 1000.0;
        at = tempos[i].tick;
        micros = double(tempos[i].values[0]);
    }
    // The last change's time, from the file's own microseconds per quarter.
    EXPECT_NEAR(tempo->TicksToMs(static_cast<LONG>(at * 960 / division)), ms, 1.0);

    ASSERT_EQ(meter->GetMeterCount(), static_cast<LONG>(meters.size()));
    for (size_t i = 0; i < meters.size(); ++i) {
        LONG tick = 0, beats = 0, unit = 0;
        ASSERT_EQ(meter->GetMeterAt(static_cast<LONG>(i), &tick, &beats, &unit), S_OK);
        EXPECT_EQ(tick, meters[i].tick * 960 / division);
        EXPECT_EQ(beats, meters[i].values[0]);
        EXPECT_EQ(unit, meters[i].values[1]);
    }
    tempo->Release();
    meter->Release();
    c->Release();
    EXPECT_EQ(CSeq::Close(project), S_OK);
}
