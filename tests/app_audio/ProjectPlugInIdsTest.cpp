// A project's plug-ins keep their instance ids when the project is closed and opened again in one
// session, so the file saves back as it was; a copy opened beside the open project gets fresh ids.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

// {5D0C6A31-8E27-4B19-A3F0-6B2E1C9D7A42}: a class nothing registers; the bin keeps a placeholder.
constexpr CLSID kIdsMissingEffect = {0x5D0C6A31, 0x8E27, 0x4B19, {0xA3, 0xF0, 0x6B, 0x2E, 0x1C, 0x9D, 0x7A, 0x42}};

CEffectsBin* IdsTrackBin(CFenwirthMFCDoc* doc, LONG track) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    CAudioBus* bus = graph ? graph->Manager().BusObject(track) : nullptr;
    return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
}

std::vector<char> SavedFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProjectPlugInIds : public doctest::ProgramProjectTest {
protected:
    std::unique_ptr<CFenwirthMFCDoc> Open(const std::string& path) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        EXPECT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        return doc;
    }
    // The instance ids of the track's bin, in chain order.
    static std::vector<GUID> Ids(CFenwirthMFCDoc* doc, LONG track) {
        std::vector<GUID> ids;
        CEffectsBin* bin = IdsTrackBin(doc, track);
        for (LONG i = 0; bin && i < bin->GetCount(); ++i)
            if (CDxPlugIn* node = bin->GetPlugInNode(i)) ids.push_back(node->InstanceId());
        return ids;
    }
};

TEST_F(ProjectPlugInIds, AProjectClosedAndOpenedAgainKeepsItsPlugInIdsAndSavesAsItWas) {
    const std::string made = dir.file("ids.tvp"), once = dir.file("ids-once.tvp"), twice = dir.file("ids-twice.tvp");
    LONG track = -1;
    std::vector<GUID> saved;
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
        ASSERT_GE(track, 0);
        CEffectsBin* bin = IdsTrackBin(doc.get(), track);
        ASSERT_NE(bin, nullptr);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(S_FALSE, bin->InsertPlugIn(-1, kIdsMissingEffect, kDxCreatePlaceholder));
        saved = Ids(doc.get(), track);
        ASSERT_EQ(saved.size(), 2u);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(made).c_str())) << doc->GetLastFileResult();
    }
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = Open(made);
        EXPECT_EQ(Ids(doc.get(), track), saved);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(once).c_str())) << doc->GetLastFileResult();
    }
    // Closed, then opened again: the same ids, and saved again the same bytes.
    std::unique_ptr<CFenwirthMFCDoc> doc = Open(made);
    EXPECT_EQ(Ids(doc.get(), track), saved);
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(twice).c_str())) << doc->GetLastFileResult();
    const std::vector<char> first = SavedFileBytes(once);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == SavedFileBytes(twice)) << "the project saves back as it was";
    // A copy opened while it is open: fresh ids, none of the open project's.
    std::unique_ptr<CFenwirthMFCDoc> copy = Open(made);
    const std::vector<GUID> fresh = Ids(copy.get(), track);
    ASSERT_EQ(fresh.size(), 2u);
    for (const GUID& id : fresh) {
        EXPECT_NE(id, saved[0]);
        EXPECT_NE(id, saved[1]);
    }
    EXPECT_NE(fresh[0], fresh[1]);
    copy.reset();
    doc.reset();
}

}  // namespace
