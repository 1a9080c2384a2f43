#include "model/SeqAudioLink.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/MemFile.h"
#include "tests/midiplugins/ChainListHost.h"

namespace {

struct Record final : IAudLinkTrack {
    DWORD mute = 0, solo = 0, archived = 0, tag = 0;
    float pan = 99.0f;
    DWORD GetMute() override { return mute; }
    void SetMute(DWORD v) override { mute = v; }
    DWORD GetSolo() override { return solo; }
    void SetSolo(DWORD v) override { solo = v; }
    void SetArchived(DWORD v) override { archived = v; }
    void SetPan(float v) override { pan = v; }
    void CopyFrom(IAudLinkTrack* other) override { *this = *static_cast<Record*>(other); }
};

struct Document final : IAudLinkDocument {
    std::map<LONG, std::unique_ptr<Record>> records;
    IAudLinkTrack* FindTrack(LONG id, BOOL create) override {
        auto it = records.find(id);
        if (it != records.end()) return it->second.get();
        if (!create) return nullptr;
        return (records[id] = std::make_unique<Record>()).get();
    }
    void RemoveTrack(LONG id) override { records.erase(id); }
    IAudLinkTrack* CreateTemporary() override { return new Record; }
    void ReleaseTemporary(IAudLinkTrack* r) override { delete static_cast<Record*>(r); }
    Record* At(LONG id) { return records.count(id) ? records[id].get() : nullptr; }
};

TEST(SeqAudLink, MirrorsReachExistingRecordsAndOnlySoloMakesOne) {
    Document doc;
    CSeqAudioLink link(nullptr, &doc);
    link.MirrorMute(1, 8);
    link.MirrorPan(1, 0.5);
    link.MirrorArchived(1, 1);
    EXPECT_TRUE(doc.records.empty());
    link.MirrorSolo(1, 1);
    ASSERT_NE(doc.At(1), nullptr);
    EXPECT_EQ(doc.At(1)->solo, 1u);

    for (auto [bits, muted] : {std::pair<BYTE, DWORD>{7, 0}, {8, 1}, {0, 0}, {0xFF, 1}}) {
        link.MirrorMute(1, bits);
        EXPECT_EQ(doc.At(1)->mute, muted) << int(bits);
    }
    for (auto [pan, engine] : {std::pair{0.5, 0.0f}, {0.0, -18.0f}, {1.0, 18.0f}, {0.75, 9.0f}}) {
        link.MirrorPan(1, pan);
        EXPECT_EQ(doc.At(1)->pan, engine) << pan;
    }
    link.MirrorArchived(1, 1);
    EXPECT_EQ(doc.At(1)->archived, 1u);
    link.RemoveEngineTrack(1);
    EXPECT_EQ(doc.At(1), nullptr);
}

TEST(SeqAudLink, SwappedRecordsKeepTheirOwnMuteAndSolo) {
    Document doc;
    CSeqAudioLink link(nullptr, &doc);
    Record* a = static_cast<Record*>(doc.FindTrack(1, TRUE));
    Record* b = static_cast<Record*>(doc.FindTrack(2, TRUE));
    *a = Record{};
    a->mute = 1, a->solo = 0, a->tag = 100, a->pan = -3;
    b->mute = 0, b->solo = 1, b->tag = 200, b->pan = 4;
    link.SwapEngineTracks(1, 2);
    EXPECT_EQ(std::make_tuple(a->tag, a->pan, a->mute, a->solo), std::make_tuple(200u, 4.0f, 1u, 0u));
    EXPECT_EQ(std::make_tuple(b->tag, b->pan, b->mute, b->solo), std::make_tuple(100u, -3.0f, 0u, 1u));
    // One record missing: nothing happens.
    link.SwapEngineTracks(1, 3);
    EXPECT_EQ(a->tag, 200u);
    EXPECT_EQ(doc.At(3), nullptr);
}

std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
    std::vector<BYTE> out;
    for (DWORD w : words)
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(w >> (8 * i)));
    return out;
}

TEST(SeqAudLink, EmptyChainListIsTheTerminatorAlone) {
    CMemFile file;
    ASSERT_TRUE(CSeqAudioLink::WriteEmptyChainList(&file));
    ASSERT_EQ(file.GetLength(), 4u);
    file.SeekToBegin();
    BYTE bytes[4] = {};
    ASSERT_EQ(file.Read(bytes, 4), 4u);
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 4), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0x7F}));
    ChainListHost host;
    file.SeekToBegin();
    EXPECT_EQ(CSeqAudioLink::ReadBusChainList(&file, 1, &host), kChainListOk);
    EXPECT_TRUE(host.log.empty());
}

TEST(SeqAudLink, ChainListsNameEachChainAndKeepNoticesAndErrors) {
    struct Case {
        const char* what;
        LONG (*read)(CFile*, LONG, IChainListHost*);
        std::vector<BYTE> bytes;
        LONG result;
        std::vector<std::string> log;
        std::vector<LONG> notices;
    } cases[] = {
        {"aux 0 and aux 2 report as 1 and 3", CSeqAudioLink::ReadAuxChainList,
         Words({0, 5, 7, 1, 22, 2, 5, 9, 1, 15, kChainListEnd}), kChainListOk,
         {"aux 0 setting 7", "chain 26821 1 kind 1 option 1 v0", "aux 2 setting 9", "chain 26821 3 kind 1 option 1 v0"}, {15}},
        {"bus 1 (B) with a failing chain", CSeqAudioLink::ReadBusChainList,
         Words({1, 0x42, 2, 22, 3, kChainListEnd}), 3, {"bus key 66", "chain 26822 1 kind 2 option 1 v0"}, {}},
        {"the error stays while reading goes on", CSeqAudioLink::ReadBusChainList,
         Words({1, 0x42, 1, 3, 2, 0x43, 1, 22, kChainListEnd}), 3,
         {"bus key 66", "chain 26822 1 kind 2 option 1 v0", "bus key 67", "chain 26822 2 kind 2 option 1 v0"}, {}},
        {"track ids are numbered from 1", CSeqAudioLink::ReadTrackChainList, Words({4, 0, 0, kChainListEnd}), kChainListOk,
         {"chain 26820 5 kind 2 option 1 v1"}, {}},
        {"a track without a graph node stops the list", CSeqAudioLink::ReadTrackChainList,
         Words({200, 0, 0, kChainListEnd}), kChainListNoTrackNode, {}, {}},
        {"no terminator", CSeqAudioLink::ReadBusChainList, Words({1, 0x42, 0}), kChainListShortRead,
         {"bus key 66", "chain 26822 1 kind 2 option 1 v0"}, {}},
        {"an entry cut short", CSeqAudioLink::ReadAuxChainList, Words({0, 5}), kChainListShortRead, {}, {}},
        {"nothing at all", CSeqAudioLink::ReadTrackChainList, {}, kChainListShortRead, {}, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        ChainListHost host;
        EXPECT_EQ(c.read(&file, 1, &host), c.result);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(host.notices, c.notices);
    }
    // Files before version 12 read track chains without the version flag.
    std::vector<BYTE> bytes = Words({4, 0, 0, kChainListEnd});
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    ChainListHost host;
    host.majorVersion = 11;
    EXPECT_EQ(CSeqAudioLink::ReadTrackChainList(&file, 1, &host), kChainListOk);
    EXPECT_EQ(host.log, (std::vector<std::string>{"chain 26820 5 kind 2 option 1 v0"}));
}

}  // namespace
