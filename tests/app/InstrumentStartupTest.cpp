// The start-up steps that read the instrument definitions and their port assignments from the
// program's folder.
#include "app/InstrumentStartup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "midiplugins/instruments/Instrument.h"
#include "platform/win/Errors.h"
#include "tests/support/TempDir.h"

namespace {

// Writes small definition and assignment files into a temporary folder, runs the two start-up
// steps on them, and looks at the instrument tables they fill. Those tables are shared by the
// whole process, so they are freed after each test.
CString Wide(const std::string& s) {
    CString w;
    for (char c : s) w += static_cast<WCHAR>(c);
    return w;
}

class InstrumentStartupTest : public ::testing::Test {
protected:
    void TearDown() override { FreeInstrumentDefinitions(); }
    // Binary mode keeps the line ends just as the test spells them.
    void Write(const char* name, const char* text) { std::ofstream(dir.file(name), std::ios::binary) << text; }
    talvotest::TempDir dir;
    // Declared after dir because it is built from the folder's path; members are initialised in
    // the order of their declaration.
    CInstrumentStartup startup{GetAbsentNeighbours(), Wide(dir.path())};
};

TEST_F(InstrumentStartupTest, DefinitionsThenAssignmentsFromTheProgramFolder) {
    Write("MASTER.INS", ".Instrument Definitions\r\n[X]\r\n[Y]\r\n");
    Write("INSTRMAP.INI", "; comment\r\n265=X\r\n0=Y\r\n");
    ASSERT_EQ(startup.Step(AppStep::LoadInstrumentDefinitions), S_OK);
    ASSERT_EQ(startup.Step(AppStep::LoadInstrumentMap), S_OK);
    CInstrument* x = nullptr;
    ASSERT_TRUE(FindInstrument(u"X", &x));
    // The key 265 is 1 x 256 + 9, which gives the pair (1, 9); the key 0 gives (0, 0).
    EXPECT_EQ(GetAssignedInstrument(1, 9), x);
    EXPECT_EQ(std::u16string(GetAssignedInstrument(0, 0)->GetName()), u"Y");
    EXPECT_EQ(GetAssignedInstrument(2, 0), GetDefaultInstrument());
    EXPECT_EQ(startup.Step(AppStep::ShowTipOfTheDay), E_NOTIMPL);  // not ours: the absent neighbour's answer
}

TEST_F(InstrumentStartupTest, MissingFilesLeaveTheDefaultsAndAnUnreadableOneFails) {
    EXPECT_EQ(startup.Step(AppStep::LoadInstrumentDefinitions), S_OK);
    EXPECT_EQ(startup.Step(AppStep::LoadInstrumentMap), S_OK);
    EXPECT_NE(GetDefaultInstrument(), nullptr);
    EXPECT_EQ(GetAssignedInstrument(1, 9), GetDefaultInstrument());
    // Drops the defaults made by the first load, so the ones found at the end come from the failed
    // step itself.
    FreeInstrumentDefinitions();
    std::filesystem::create_directory(dir.file("MASTER.INS"));  // there, but no file to read
    EXPECT_EQ(startup.Step(AppStep::LoadInstrumentDefinitions), E_FAIL);
    EXPECT_NE(GetDefaultInstrument(), nullptr);  // the defaults stay
}

}  // namespace
