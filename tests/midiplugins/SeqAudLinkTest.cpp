/*
 * Runs CSeqAudioLink against in-memory fakes of its document, project, synth outputs, plug-ins and
 * effect chains, then checks what reached them. Document holds the track records that the mirror
 * calls write to, while Project supplies the tracks that the solo walk reads and the outputs it
 * tells. Both are declared ahead of the link and so outlive it. The chain list tests need neither:
 * they feed little-endian words through a CMemFile to static readers and compare what
 * ChainListHost logged.
 */
#include "model/SeqAudioLink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <memory>
#include <vector>

#include "model/engine/FxChain.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/mfc/MemFile.h"
#include "tests/midiplugins/ChainListHost.h"

namespace {

// Pan and trim start at 99, a value no test writes, so an expected 0.0 cannot be met by a mirror
// call that did nothing.
struct Record final : IAudLinkTrack {
    DWORD mute = 0, solo = 0, archived = 0, tag = 0;
    float pan = 99.0f, trim = 99.0f;
    std::vector<IUnknown*> updated;
    int sorts = 0;
    void UpdateClip(IUnknown* clip) override { updated.push_back(clip); }
    void SortClips() override { ++sorts; }
    DWORD GetMute() override { return mute; }
    void SetMute(DWORD v) override { mute = v; }
    DWORD GetSolo() override { return solo; }
    void SetSolo(DWORD v) override { solo = v; }
    void SetArchived(DWORD v) override { archived = v; }
    void SetPan(float v) override { pan = v; }
    void SetTrimDb(float v) override { trim = v; }
    // The whole record is assigned, mute, solo and call logs included, so a swap built on this has
    // to put mute and solo back itself. The cast holds because Document creates nothing but
    // Record.
    void CopyFrom(IAudLinkTrack* other) override { *this = *static_cast<Record*>(other); }
};

struct Document final : IAudLinkDocument {
    std::map<LONG, std::unique_ptr<Record>> records;
    // Records sit behind unique_ptr, so a returned pointer stays valid while other ids come and
    // go, until RemoveTrack is called for this id. With create FALSE a missing id gives null and
    // leaves the map as it was.
    IAudLinkTrack* FindTrack(LONG id, BOOL create) override {
        auto it = records.find(id);
        if (it != records.end()) return it->second.get();
        if (!create) return nullptr;
        return (records[id] = std::make_unique<Record>()).get();
    }
    void RemoveTrack(LONG id) override { records.erase(id); }
    // A temporary never enters the records map, so the caller owns it until ReleaseTemporary
    // deletes it.
    IAudLinkTrack* CreateTemporary() override { return new Record; }
    void ReleaseTemporary(IAudLinkTrack* r) override { delete static_cast<Record*>(r); }
    std::vector<LONG> activations;
    HRESULT Activate(LONG value) override { return activations.push_back(value), S_OK; }
    // Deactivation goes into the same log as Activate, marked by -1, so one vector shows the order
    // of both calls.
    HRESULT Deactivate() override { return activations.push_back(-1), S_OK; }
    std::map<LONG, IFxChain*> effects;
    // Hands out the chain with a reference added, which the caller has to release. A track with
    // effects but no record gets null, so a test can register a chain and see it ignored until the
    // record exists.
    IFxChain* GetTrackEffects(LONG id) override {
        auto it = effects.find(id);
        if (it == effects.end() || !records.count(id)) return nullptr;
        it->second->AddRef();
        return it->second;
    }
    // The count test comes first because operator[] would insert an empty entry for an unknown id.
    Record* At(LONG id) { return records.count(id) ? records[id].get() : nullptr; }
};

// With no record for track 1, the four calls before MirrorSolo must leave the map empty.
// MirrorSolo creates the record that the rest of the test works on.
TEST(SeqAudLink, MirrorsReachExistingRecordsAndOnlySoloMakesOne) {
    Document doc;
    CSeqAudioLink link(nullptr, &doc);
    link.MirrorMute(1, 8);
    link.MirrorPan(1, 0.5);
    link.MirrorArchived(1, 1);
    link.MirrorTrim(1, -6.0f);
    EXPECT_TRUE(doc.records.empty());
    link.MirrorSolo(1, 1);
    ASSERT_NE(doc.At(1), nullptr);
    EXPECT_EQ(doc.At(1)->solo, 1u);

    // In these cases mute follows bit 3: 7 is binary 0111 and gives 0, 8 is 1000 and gives 1. The
    // record receives 1, not the masked value 8.
    for (auto [bits, muted] : {std::pair<BYTE, DWORD>{7, 0}, {8, 1}, {0, 0}, {0xFF, 1}}) {
        link.MirrorMute(1, bits);
        EXPECT_EQ(doc.At(1)->mute, muted) << int(bits);
    }
    // Pan 0 to 1 becomes -18 to 18 around a centre of 0.5, that is (pan - 0.5) * 36; 0.75 gives
    // 0.25 * 36 = 9. These inputs are exact in binary, so the floats can be compared with
    // EXPECT_EQ.
    for (auto [pan, engine] : {std::pair{0.5, 0.0f}, {0.0, -18.0f}, {1.0, 18.0f}, {0.75, 9.0f}}) {
        link.MirrorPan(1, pan);
        EXPECT_EQ(doc.At(1)->pan, engine) << pan;
    }
    link.MirrorTrim(1, -6.0f);
    EXPECT_EQ(doc.At(1)->trim, -6.0f);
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
    // Tag and pan come from the other record, but mute 1 and solo 0 stay with track 1. The two
    // records start with opposite mute and solo values, so exchanging those as well would show.
    EXPECT_EQ(std::make_tuple(a->tag, a->pan, a->mute, a->solo), std::make_tuple(200u, 4.0f, 1u, 0u));
    EXPECT_EQ(std::make_tuple(b->tag, b->pan, b->mute, b->solo), std::make_tuple(100u, -3.0f, 0u, 1u));
    // One record missing: nothing happens.
    link.SwapEngineTracks(1, 3);
    EXPECT_EQ(a->tag, 200u);
    EXPECT_EQ(doc.At(3), nullptr);
}

// Writes a word low byte first, whatever the byte order of the machine: 0x42 becomes 42 00 00 00.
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
    // Reading the bytes above moved the position to the end, so the file is rewound; from there
    // the reader would find no terminator.
    file.SeekToBegin();
    EXPECT_EQ(CSeqAudioLink::ReadBusChainList(&file, 1, &host), kChainListOk);
    EXPECT_TRUE(host.log.empty());
}

TEST(SeqAudLink, ChainListsNameEachChainAndKeepNoticesAndErrors) {
    // A row pairs a reader and its input with the expected result, log and notices. In the bus
    // rows the words run as bus number, key, a count, then that many codes: 1, 0x42, 2, 22, 3 is
    // bus 1, key 66 and two codes. Code 3 ends up as the result, 15 goes to the notices and 22
    // leaves no trace. Aux and track numbers are reported one higher, so track 4 becomes 5, while
    // bus 1 stays 1.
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
        // A new host for each row keeps the log and notices of one case out of the next.
        ChainListHost host;
        EXPECT_EQ(c.read(&file, 1, &host), c.result);
        // The log is compared on failures too, because work done before the error stays: in the
        // row without a terminator, bus 1 is logged before the short read.
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(host.notices, c.notices);
    }
    // Files before version 12 read track chains without the version flag.
    std::vector<BYTE> bytes = Words({4, 0, 0, kChainListEnd});
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    ChainListHost host;
    // The same four words gave v1 in the table, so the v0 expected here comes from the host's
    // version, which has to be set before the read.
    host.majorVersion = 11;
    EXPECT_EQ(CSeqAudioLink::ReadTrackChainList(&file, 1, &host), kChainListOk);
    EXPECT_EQ(host.log, (std::vector<std::string>{"chain 26820 5 kind 2 option 1 v0"}));
}

// A project of tracks by display index: what the solo walk reads, and the outputs it tells.
struct Output final : IAudLinkSynthOutput {
    std::vector<std::string> told;
    void SetTrackMute(LONG index, BYTE muted, BYTE unmuted, void* project) override {
        // to_string promotes a BYTE to int, so 8 is logged as a number and not as a character. The
        // p at the end shows that a project pointer was passed.
        told.push_back(std::to_string(index) + " " + std::to_string(muted) + " " + std::to_string(unmuted) +
                       (project ? " p" : ""));
    }
};

struct Project final : IAudLinkProject {
    BOOL ready = TRUE, loading = FALSE, flag = TRUE;
    std::vector<AudLinkTrackInfo> tracks;
    LONG lookups = 1000;  // lookups that succeed
    LONG hwAndSynth = 1;
    std::map<LONG, Output*> outputs;  // synth ports 100..199, other ports 200..
    std::vector<IUnknown*> attached;
    BOOL IsReady() override { return ready; }
    LONG GetTrackCount() override { return LONG(tracks.size()); }
    // Fails from index lookups onwards while GetTrackCount still reports the full size, which lets
    // a test break the walk off midway. On failure info is left unwritten.
    BOOL GetTrackAt(LONG i, AudLinkTrackInfo* info) override {
        if (i >= lookups || i >= LONG(tracks.size())) return FALSE;
        *info = tracks[size_t(i)];
        return TRUE;
    }
    BOOL IsSynthPort(LONG port) override { return port >= 100 && port < 200; }
    // Ports below 100 are neither synth nor other, which is how port 5 plays the hardware port.
    BOOL IsOtherPort(LONG port) override { return port >= 200; }
    LONG GetHwAndSynthCount() override { return hwAndSynth; }
    IAudLinkSynthOutput* GetOutput(LONG port) override { return outputs.count(port) ? outputs[port] : nullptr; }
    void* TrackMuteProject() override { return flag ? this : nullptr; }
    BOOL IsLoading() override { return loading; }
    // Stores the pointer without taking a reference, so the counts checked later reflect the
    // link's own references.
    HRESULT AttachEngineHost(IUnknown* plugIn) override { return attached.push_back(plugIn), S_OK; }
};

AudLinkTrackInfo Info(LONG index, LONG port, BYTE bits, BOOL archived = FALSE) {
    AudLinkTrackInfo i;
    i.index = index, i.port = port, i.muteBits = bits, i.archived = archived;
    return i;
}

TEST(SeqAudLink, SoloTellsEveryOutputThatPlaysSynthsItsTracksMuteBits) {
    Document doc;
    Project project;
    Output synth, other;
    project.outputs = {{100, &synth}, {200, &other}};
    // A hardware port, an archived track, a negative port and a synth port without an output are
    // passed over.
    project.tracks = {Info(0, 100, 0x08), Info(1, 5, 0x08), Info(2, 100, 0x01, TRUE), Info(3, -1, 0),
                      Info(4, 200, 0x10), Info(5, 150, 0), Info(6, 100, 0xFF)};
    CSeqAudioLink link(nullptr, &doc, &project);
    // No track in the project has index 7, yet the outputs are told: the walk covers the project's
    // list, not just the soloed track.
    link.MirrorSolo(7, 1);
    EXPECT_EQ(doc.At(7)->solo, 1u);
    // The second number is the track's mute bits and the third their complement within one byte: 8
    // gives 247, 0x10 gives 16 and 239, 0xFF gives 255 and 0.
    EXPECT_EQ(synth.told, (std::vector<std::string>{"0 8 247 p", "6 255 0 p"}));
    EXPECT_EQ(other.told, (std::vector<std::string>{"4 16 239 p"}));

    // With lookups at 5, indexes 0 to 4 succeed, so the other output still hears of track 4 but
    // the synth output does not hear of track 6. With lookups at 1, track 0 alone is told.
    const struct {
        const char* what;
        BOOL ready;
        LONG lookups, hwAndSynth;
        BOOL flag;
        std::vector<std::string> synthTold, otherTold;
    } cases[] = {
        {"not ready: the record only", FALSE, 1000, 1, TRUE, {}, {}},
        {"no hardware or synth outputs: other ports are passed over", TRUE, 1000, 0, TRUE, {"0 8 247 p", "6 255 0 p"}, {}},
        {"a failed lookup ends the walk", TRUE, 5, 1, TRUE, {"0 8 247 p"}, {"4 16 239 p"}},
        {"the project's flag gives no project", TRUE, 1, 1, FALSE, {"0 8 247"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs only grow, so they are emptied before each case.
        synth.told.clear(), other.told.clear();
        project.ready = c.ready, project.lookups = c.lookups, project.hwAndSynth = c.hwAndSynth, project.flag = c.flag;
        // Clearing solo starts the same walk as setting it.
        link.MirrorSolo(7, 0);
        EXPECT_EQ(synth.told, c.synthTold);
        EXPECT_EQ(other.told, c.otherTold);
    }
}

TEST(SeqAudLink, ClipsReachTheRecordOfAnAudioStreamAndSortUnlessLoadingOrSuspended) {
    Document doc;
    Project project;
    CSeqAudioLink link(nullptr, &doc, &project);
    IUnknown* clip = reinterpret_cast<IUnknown*>(&project);  // only passed on
    link.UpdateEngineClip(1, 3, clip);  // no record: none is made
    link.SortEngineClips(1, 3);
    EXPECT_EQ(doc.At(3), nullptr);
    Record* r = static_cast<Record*>(doc.FindTrack(3, TRUE));
    link.UpdateEngineClip(0, 3, clip);  // a MIDI stream
    link.UpdateEngineClip(1, 3, clip);
    // Three updates were sent and one arrived: the first found no record and the second named
    // stream type 0.
    EXPECT_EQ(r->updated, std::vector<IUnknown*>{clip});
    link.SortEngineClips(0, 3);
    link.SortEngineClips(1, 3);
    EXPECT_EQ(r->sorts, 1);
    // Loading and suspension are tried one at a time, so each is shown to block sorting by itself.
    project.loading = TRUE;
    link.SortEngineClips(1, 3);
    project.loading = FALSE;
    link.Suspend(TRUE);
    link.SortEngineClips(1, 3);
    EXPECT_EQ(r->sorts, 1);
    link.Suspend(FALSE);
    link.SortEngineClips(1, 3);
    // The count goes from 1 to 2 and no higher, so sorts held off earlier are dropped, not
    // replayed on resume.
    EXPECT_EQ(r->sorts, 2);

    EXPECT_EQ(S_OK, link.ActivateDocument(5));
    EXPECT_EQ(S_OK, link.DeactivateDocument());
    EXPECT_EQ(doc.activations, (std::vector<LONG>{5, -1}));
    CSeqAudioLink orphan(nullptr);
    EXPECT_EQ(E_UNEXPECTED, orphan.ActivateDocument(1));
}

// A plug-in of a track's effects, a soft synth or not, that counts its references.
struct PlugIn final : CMfxSoftSynthWithoutNames {
    explicit PlugIn(bool synth) : synth(synth) {}
    bool synth;
    // Starts at 1 for the test's own hold. Release only counts down and deletes nothing, since the
    // object lives on the stack.
    ULONG refs = 1;
    int detached = 0;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        // Only a plug-in built with synth set answers to IID_IMfxSoftSynth, so the link can tell
        // the reverb from the synths by asking.
        if (iid == IID_IUnknown || (synth && iid == IID_IMfxSoftSynth)) {
            *out = static_cast<IMfxSoftSynth*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    // Detaching is counted on the plug-in itself, while attaching shows up in Project's attached
    // list.
    STDMETHOD(DetachContext)() override { return ++detached, S_OK; }
    STDMETHOD(OnPlayStart)(LONG) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ReceiveEvents)(IMfxDataQueue*, LONG) override { return S_OK; }
};

struct Effects final : IFxChain {
    std::vector<PlugIn*> plugIns;
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    LONG GetCount() override { return LONG(plugIns.size()); }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    // An empty slot fails like an index out of range. A filled one returns a pointer with a
    // reference added, which the caller must release.
    BOOL GetPlugIn(LONG i, IUnknown** out) override {
        if (i < 0 || i >= GetCount() || !plugIns[size_t(i)]) return FALSE;
        *out = static_cast<IMfxSoftSynth*>(plugIns[size_t(i)]);
        (*out)->AddRef();
        return TRUE;
    }
};

TEST(SeqAudLink, TheSoftSynthsOfATracksEffectsAreAttachedToTheEngineHostAndDetached) {
    Document doc;
    Project project;
    CSeqAudioLink link(nullptr, &doc, &project);
    PlugIn reverb(false), synth(true), second(true);
    Effects effects;
    // The null sits before the second synth, so a walk that stopped at the first failed slot would
    // miss that synth.
    effects.plugIns = {&reverb, &synth, nullptr, &second};
    doc.effects[4] = &effects;
    EXPECT_EQ(S_FALSE, link.SetSoftSynthHosts(4, TRUE));  // no record yet: no effects
    doc.FindTrack(4, TRUE);
    EXPECT_EQ(S_OK, link.SetSoftSynthHosts(4, TRUE));
    // The casts yield the same address that PlugIn's QueryInterface hands out.
    EXPECT_EQ(project.attached, (std::vector<IUnknown*>{static_cast<IMfxSoftSynth*>(&synth), static_cast<IMfxSoftSynth*>(&second)}));
    EXPECT_EQ(S_OK, link.SetSoftSynthHosts(4, FALSE));
    EXPECT_EQ(std::make_tuple(reverb.detached, synth.detached, second.detached), std::make_tuple(0, 1, 1));
    // Every reference taken is given back.
    EXPECT_EQ(std::make_tuple(reverb.refs, synth.refs, second.refs, effects.refs), std::make_tuple(1u, 1u, 1u, 1u));
    EXPECT_EQ(S_FALSE, link.SetSoftSynthHosts(9, TRUE));
}

}  // namespace
