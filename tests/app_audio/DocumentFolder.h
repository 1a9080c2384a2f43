// What a project document's tests share: the resource module loaded, a temporary folder with the
// engine's settings (44.1 kHz, 16 bits, audio data in data/), the sequencer's settings file and the
// virtual devices capturing into out.wav; and the check that two saves of one project differ only
// in the file statistics record; a plug-in's class uninstalled, and the lines of a load's report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "model/Seq.h"
#include "platform/com/Guid.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/TempDir.h"

namespace doctest {

class DocumentFolder {
public:
    // Fails the calling test when the module or the devices cannot be had.
    void SetUp() {
        TalvoRegisterResources();
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        audIni = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        seqIni = TalvoWidePath(dir.file("REDOZO.INI"));
        SetSeqSettingsPath(seqIni.c_str());
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    }
    void TearDown() {
        SetSeqSettingsPath(nullptr);
        TalvoWaveResetVirtualDevices();
        AfxSetResourceHandle(nullptr);
        if (library) FreeLibrary(library);
        library = nullptr;
    }

    talvotest::TempDir dir;
    HMODULE library = nullptr;
    std::u16string audIni, seqIni;
};

// The two native files have one size, and every byte that differs lies in the statistics record
// (each document counts its own editing time).
inline void ExpectSameButFileStats(const std::string& first, const std::string& second) {
    const nativefile::Bytes a = nativefile::ReadAll(first), b = nativefile::ReadAll(second);
    ASSERT_EQ(a.size(), b.size());
    const nativefile::Bytes name = {'F', 'I', 'L', 'E', 'S', 'T', 'A', 'T', 'S'};
    const auto at = std::search(a.begin(), a.end(), name.begin(), name.end());
    ASSERT_NE(at, a.end());
    const size_t stats = size_t(at - a.begin());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            EXPECT_TRUE(i > stats && i < stats + 64) << "they differ at byte " << i;
        }
}

// A plug-in's class taken out of the registry, as on a machine where it is not installed.
inline bool UninstallClass(REFCLSID classId) {
    WCHAR text[39];
    StringFromGUID2(classId, text, 39);
    return RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(text)).c_str()) == ERROR_SUCCESS;
}

// The lines of a project's report of what its load could not make.
inline size_t MissingReportLines(CSeq* project) {
    const std::u16string report(project->GetMissingReport().GetString());
    size_t lines = 0;
    for (size_t at = report.find(u"\r\n"); at != std::u16string::npos; at = report.find(u"\r\n", at + 2)) ++lines;
    return lines;
}

}  // namespace doctest
