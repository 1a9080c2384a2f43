// A project with something in every part the model keeps, through the native file and back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "model/SeqBag.h"
#include "model/TempoMap.h"
#include "platform/com/Stream.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/NativeFileFixture.h"

namespace {

using namespace nativefile;
using Ids = std::vector<LONG>;

// The zeros in both arrays sit before the last byte, so a copy that treated them as text would
// come back short. The length therefore goes with the data as sizeof, and the tests compare size
// first, then the bytes.
const BYTE kSysx[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const BYTE kBagData[] = {1, 2, 3, 0, 0xFF};

// FullProject builds the project, and the small static helpers read it back in a form that
// compares directly. The tests save that project, load it and compare the two sides, so a value
// changed in FullProject has to change in the checks too.
class ProjectRoundTrip : public NativeFileTest {
protected:
    // Markers, three folders, tablature and percussion layouts, a pitch snapper, a bag, a
    // sound-font bank and a system-exclusive bank, over the tracks 4 to 7.
    CSeq* FullProject() {
        // Project() already brings track 4 and the marker "Chorus", which is why only the tracks 5
        // to 7 are created below and why the reload counts two markers, not one.
        CSeq* seq = Project();
        if (!seq) return Failed(__LINE__);
        for (LONG id : {5, 6, 7})
            if (!CTrack::Create(seq, id, 0, 0)) return Failed(__LINE__);
        MarkerEntry verse;
        // Marker times carry 16 fraction bits below the tick, so tick 960 is stored as 960 * 65536
        // = 62914560. The LL suffix makes the product 64-bit, as later ticks would overflow 32
        // bits.
        verse.time = 960 * 65536LL;
        verse.name = u"Verse";
        verse.pitch = 3;
        seq->GetMarkerMap()->InsertMarker(verse);

        // Sets the id that the graph hands out next, so the folder asked for with kNewId becomes
        // 50. The checks below name 50 outright and depend on this line coming before AddFolder.
        eng.topologies[seq->GetAudioDocument()].next = 50;
        CFolderTrackColl* folders = seq->GetFolders();
        // The id is passed by address: kNewId asks for a fresh one, while 60 and 61 are asked for
        // as they are. These two folders stay unnamed on purpose, to show what name a reload gives
        // them.
        LONG drums = CFolderTrackColl::kNewId, empty = 60, last = 61;
        CFolderTrack* folder = nullptr;
        if (FAILED(folders->AddFolder(&drums, &folder))) return Failed(__LINE__);
        folder->SetName(u"Drums");
        folder->SetText2(u"kit");
        folder->SetOpen(FALSE);
        folder->AddTrack(5);
        folder->AddTrack(7);
        folders->AddFolder(&empty, nullptr);
        folders->AddFolder(&last, nullptr);
        folders->Refresh();

        CTrack* five = Track(seq, 5);
        CTabLayout* tab = NotationOf<CTabLayout>(five->GetTabLayout());
        if (!tab) return Failed(__LINE__);
        tab->SetEnabled(TRUE);
        tab->SetStringCount(4);
        // String 1 is the highest and each further string lies 5 lower: s = 1 gives 28 + 15 = 43,
        // s = 4 gives 28. The reload is checked at both ends.
        for (LONG s = 1; s <= 4; ++s) tab->SetStringNote(s, 28 + 5 * (4 - s));
        CPitchSnapper* snapper = NotationOf<CPitchSnapper>(five->GetPitchSnapper());
        if (!snapper) return Failed(__LINE__);
        snapper->SetEnabled(TRUE);
        snapper->SetRoot(5);
        CTrack* six = Track(seq, 6);
        // Track 6 is given its percussion layout here before it is asked for, and the binding is
        // then made on the object the track returns, so it is the track's own layout that gets
        // tested.
        six->SetPercLayout(link.CreatePercLayout());
        CPercLayout* perc = NotationOf<CPercLayout>(six->GetPercLayout());
        if (!perc || !perc->SetBinding(36, 64, 2, 1, 0)) return Failed(__LINE__);

        CSeqBag* bag = CSeqBag::Create();
        if (!bag) return Failed(__LINE__);
        bag->SetName(u"Notes");
        bag->SetData(kBagData, sizeof kBagData);
        if (!parts.Bags(seq)->Add(bag)) return Failed(__LINE__);
        // The text holds a line break, accented letters and a character beyond Latin-1, so a save
        // that narrowed it to one byte per character would not give the same string back.
        seq->m_notes = u"By me\r\nG\u00E9n\u00E9r\u00E9 \u266A";
        seq->m_commentFlag = TRUE;
        seq->SetMidiIdMarker(TRUE);
        // Tempos a MIDI file gave: 392156 us (15300 as hundredths, which read back as 392157),
        // 450000 (13333: 450011), and one edited since (its microseconds no longer its tempo's).
        for (const auto& [tick, tempo, micros] : {std::tuple{0L, 15300L, 392156LL}, {960L, 13333L, 450000LL}, {1920L, 12100L, 500000LL}}) {
            TempoEntry e;
            MakeTempoEntry(&e, tick, tempo);
            // Set after MakeTempoEntry, so that the value from the table stands whatever the
            // helper put into the field.
            e.fileMicros = micros;
            if (!seq->GetTempoMap()->SetTempoEntry(seq, e, nullptr)) return Failed(__LINE__);
        }
        parts.SoundFonts(seq)->SetBankFile(2, u"C:\\Sounds\\piano.sf2");
        CSysxBank* sysx = parts.CreateSysxBank(seq, 3);
        if (!sysx) return Failed(__LINE__);
        sysx->SetName(u"Reverb setup");
        sysx->AppendData(kSysx, sizeof kSysx);
        sysx->SetPort(1);
        sysx->SetAutoSend(TRUE);
        return seq;
    }
    // ADD_FAILURE records the failure but does not return, and the ASSERT macros cannot be used in
    // a function that returns a value. Returning a null CSeq* lets FullProject report and leave in
    // one statement; each caller must then stop on null.
    static CSeq* Failed(int line) {
        ADD_FAILURE() << "the project could not be built, line " << line;
        return nullptr;
    }
    // Gives null when the lookup fails. The tests use the result unchecked, but ask only for the
    // tracks 5 and 6, which FullProject has created or failed on.
    static CTrack* Track(CSeq* seq, LONG id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t : nullptr;
    }
    // Tracks and folders share one list of ids, so a single comparison covers both where the
    // folders stand and how the tracks follow them.
    static Ids Order(CSeq* seq) {
        Ids ids;
        seq->GetFolders()->GetOrder(&ids);
        return ids;
    }
    static CString FolderName(CSeq* seq, LONG id) {
        CString name;
        seq->GetFolders()->GetFolderName(id, &name);
        return name;
    }
};

TEST_F(ProjectRoundTrip, EveryPartComesBackAndTheReloadSavesToTheSameBytes) {
    CSeq* seq = FullProject();
    ASSERT_NE(seq, nullptr);
    const Ids order = Order(seq);
    // Checked before the save, so that a wrong order made while building is not taken for a fault
    // of the file.
    ASSERT_EQ(order, (Ids{4, 50, 5, 6, 7, 60, 61}));
    const std::string first = dir.file("full.prj"), second = dir.file("again.prj");
    ASSERT_EQ(SaveProjectToPath(seq, Wide(first)), 22) << std::hex << GetSeqLastError();

    CSeq* loaded = nullptr;
    LONG type = -1;
    // The list holds the banks of every project, and the saved project's bank is already in it.
    // Counting before the load lets the test say that exactly one was added and that the last one
    // is the loaded project's.
    const size_t banksBefore = parts.banks.size();
    ASSERT_EQ(Open(first, &loaded, &type), 22);
    EXPECT_EQ(type, kFileTypeNative);
    EXPECT_EQ(loaded->GetFileType(), kFileTypeNative);
    // The load keeps its state outside the project while it runs. A null project and the two -1
    // values show that it was put back, so the next load does not start with leftovers from this
    // one.
    EXPECT_EQ(GetLoadingSeq(), nullptr);
    EXPECT_EQ(GetProjectLoadContext().loopsCut, -1);
    EXPECT_EQ(GetProjectLoadContext().velocityScaleCurrent, -1);

    // Markers, in time order.
    CMarkerMap* markers = loaded->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(markers->GetMarker(0).name, CString(u"Verse"));
    EXPECT_EQ(markers->GetMarker(0).pitch, 3);
    EXPECT_EQ(markers->GetMarker(1).name, CString(u"Chorus"));

    // Folders: the order, the texts, the open state, the members; unnamed ones by their place.
    EXPECT_EQ(Order(loaded), order);
    CFolderTrack* drums = nullptr;
    ASSERT_EQ(loaded->GetFolders()->GetFolderById(50, &drums), S_OK);
    CString text;
    drums->GetText2(&text);
    EXPECT_EQ(FolderName(loaded, 50), CString(u"Drums"));
    EXPECT_EQ(text, CString(u"kit"));
    EXPECT_FALSE(drums->IsOpen());
    std::set<LONG> members;
    drums->GetTracks(&members);
    EXPECT_EQ(members, (std::set<LONG>{5, 7}));
    // The name comes from the folder's place, not its id: among 50, 60 and 61 it is the third.
    EXPECT_EQ(FolderName(loaded, 61), CString(u"Folder 3"));
    LONG of = 0;
    EXPECT_EQ(loaded->GetFolders()->FindFolderOfTrack(7, &of), S_OK);
    EXPECT_EQ(of, 50);

    // Layouts.
    CTabLayout* tab = NotationOf<CTabLayout>(Track(loaded, 5)->GetTabLayout());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->IsEnabled());
    ASSERT_EQ(tab->GetStringCount(), 4);
    EXPECT_EQ(tab->GetStringNote(1), 43);
    EXPECT_EQ(tab->GetStringNote(4), 28);
    CPitchSnapper* snapper = NotationOf<CPitchSnapper>(Track(loaded, 5)->GetPitchSnapper());
    ASSERT_NE(snapper, nullptr);
    EXPECT_EQ(snapper->GetRoot(), 5);
    CPercLayout* perc = NotationOf<CPercLayout>(Track(loaded, 6)->GetPercLayout());
    ASSERT_NE(perc, nullptr);
    LONG style1 = 0, style2 = 0, flag = -1;
    EXPECT_EQ(perc->GetBinding(36, &style1, &style2, &flag), 64);
    EXPECT_EQ(style1, 2);
    EXPECT_EQ(style2, 1);

    // The bag, the sound-font bank, the system-exclusive bank.
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(parts.Bags(loaded)->Find(u"Notes", &bag));
    ASSERT_EQ(bag->GetSize(), sizeof kBagData);
    EXPECT_EQ(std::memcmp(bag->GetData(), kBagData, sizeof kBagData), 0);
    // The project's notes, their show-at-open flag and the MIDI file's mark; the bag that
    // carried them is no bag of the project's, nor is one left in the saved project.
    EXPECT_EQ(loaded->m_notes, seq->m_notes);
    EXPECT_TRUE(loaded->GetShowNotesAtOpen());
    EXPECT_TRUE(loaded->GetMidiIdMarker());
    EXPECT_EQ(parts.Bags(loaded)->GetCount(), 1);
    EXPECT_EQ(parts.Bags(seq)->GetCount(), 1);
    // Each tempo keeps the MIDI file's microseconds while it is still theirs.
    CTempoMap* tempos = loaded->GetTempoMap();
    ASSERT_EQ(tempos->GetCount(), 3);
    // A tempo is held in hundredths, and 6000000000 / 450000 = 13333.3 still gives the stored
    // 13333, so those microseconds are kept. For the last entry 500000 would give 12000, not
    // 12100, so the reload reports 0.
    const LONGLONG micros[] = {392156, 450000, 0};
    for (LONG i = 0; i < 3; ++i) {
        EXPECT_EQ(tempos->GetEntry(i).tempo, seq->GetTempoMap()->GetEntry(i).tempo) << i;
        EXPECT_EQ(tempos->GetEntry(i).fileMicros, micros[i]) << i;
    }
    LPCWSTR font = nullptr;
    ASSERT_TRUE(parts.SoundFonts(loaded)->GetBankFile(2, &font));
    EXPECT_EQ(CString(font), CString(u"C:\\Sounds\\piano.sf2"));
    ASSERT_EQ(loaded->GetSysxBankCount(), 1);
    ASSERT_EQ(parts.banks.size(), banksBefore + 1);
    CSysxBank* sysx = parts.banks.back();
    EXPECT_EQ(sysx->GetProject(), loaded);
    EXPECT_EQ(sysx->GetNumber(), 3);
    EXPECT_EQ(CString(sysx->GetName()), CString(u"Reverb setup"));
    ASSERT_EQ(sysx->GetLength(), sizeof kSysx);
    EXPECT_EQ(std::memcmp(sysx->GetData(), kSysx, sizeof kSysx), 0);
    EXPECT_EQ(sysx->GetPort(), 1);
    EXPECT_TRUE(sysx->GetAutoSend());

    // Saving the loaded project again also covers what the checks above do not look at, such as
    // the order of the parts. The two paths differ, so the comparison holds only while the file
    // does not store its own path.
    ASSERT_EQ(SaveProjectToPath(loaded, Wide(second)), 22);
    EXPECT_TRUE(SameBytes(ReadAll(first), ReadAll(second)));
}

// The body alone, saved while empty version chunks are kept (as they are before any project
// file was written), loads back.
TEST_F(ProjectRoundTrip, ABodySavedWithEmptyVersionChunksKeptLoadsBack) {
    CSeq* seq = FullProject();
    ASSERT_NE(seq, nullptr);
    // Leaves a gap in the folder ids, so the loads below must give 61 straight after track 7.
    seq->GetFolders()->RemoveFolder(60);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // The flag outlives this test's objects, so its value is remembered here and put back after
    // the save and after each load. The registries are likewise cleared on both sides of the save,
    // so that nothing registered earlier affects it.
    const BOOL keep = GetKeepEmptyVersionChunks();
    SetKeepEmptyVersionChunks(TRUE);
    CStreamImp::ClearLoadRegistries();
    ASSERT_EQ(seq->GetPersistStreamInitFace()->Save(stream, TRUE), S_OK);
    SetKeepEmptyVersionChunks(keep);
    CStreamImp::ClearLoadRegistries();

    STATSTG st{};
    ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
    Bytes body(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    // The save leaves the stream at its end, so it must be rewound before reading, and again
    // before each load below.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    ASSERT_EQ(stream->Read(body.data(), static_cast<ULONG>(body.size()), &n), S_OK);
    ASSERT_GE(body.size(), 24u);
    // The chunk's length fills bytes 12 to 19 and its id bytes 20 to 23. A length of 12 is just
    // these two fields, 8 + 4, with no content, which is why at least 24 bytes are required first.
    EXPECT_EQ(U64(body, 12), 12u);  // the empty chunk of version 0 is there
    EXPECT_EQ(U32(body, 20), 0x10020000u);

    // The flag may differ between saving and loading, so the same bytes are loaded under both
    // settings, each time into a new project.
    for (BOOL keepOnLoad : {TRUE, FALSE}) {
        CSeq* back = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
        ASSERT_NE(back, nullptr);
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        SetKeepEmptyVersionChunks(keepOnLoad);
        // EXPECT rather than ASSERT, so that a failed load still reaches the line that restores
        // the flag.
        EXPECT_EQ(back->GetPersistStreamInitFace()->Load(stream), S_OK) << keepOnLoad;
        SetKeepEmptyVersionChunks(keep);
        CStreamImp::ClearLoadRegistries();
        EXPECT_EQ(back->m_title, CString(u"Song"));
        EXPECT_EQ(back->GetTrackCount(FALSE), 4);
        EXPECT_EQ(back->GetSysxBankCount(), 1);
        EXPECT_EQ(Order(back), (Ids{4, 50, 5, 6, 7, 61}));
    }
    stream->Release();
}

// A program part that is not there passes its stored child over; what follows still loads.
TEST_F(ProjectRoundTrip, AStoredChildThatNothingHereTakesIsPassedOver) {
    CSeq* seq = FullProject();
    ASSERT_NE(seq, nullptr);
    seq->SetOption(1, TRUE);  // versions 7 and 8 follow the folders
    seq->SetOption(2, TRUE);
    const std::string path = dir.file("folders.prj");
    ASSERT_EQ(SaveProjectToPath(seq, Wide(path)), 22);
    // Switched off only after the save: the file must contain the folders for the load to have
    // something to pass over. The options stored behind them come back TRUE only if reading goes
    // on at the right place.
    parts.noFolders = true;
    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(path, &loaded, &type), 22);
    EXPECT_TRUE(loaded->GetOption(1));
    EXPECT_TRUE(loaded->GetOption(2));
    EXPECT_TRUE(loaded->GetFolders()->IsFolderMissing(50));
    EXPECT_EQ(loaded->GetTrackCount(FALSE), 4);
}

TEST_F(ProjectRoundTrip, TheProjectKeepsItsFileTypeAndASaveEmptiesItsWarnings) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetFileType(), kFileTypeNative);
    const std::string mid = dir.file("song.mid"), again = dir.file("again.mid");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeSmf0, Wide(mid)), 22);
    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(mid, &loaded, &type), 22);
    EXPECT_EQ(type, kFileTypeSmf0);
    EXPECT_EQ(loaded->GetFileType(), kFileTypeSmf0);

    // Saved in the type it was read as; the warnings of the last load are gone.
    EXPECT_EQ(loaded->AddFileResult(20), 22);
    ASSERT_EQ(loaded->GetFileResultCount(), 1);
    ASSERT_EQ(SaveProjectToPath(loaded, Wide(again)), 22);
    EXPECT_EQ(loaded->GetFileResultCount(), 0);
    const Bytes b = ReadAll(again);
    // A MIDI header chunk is 14 bytes: the tag, a four-byte length and three two-byte fields. The
    // format is the first of these, high byte first, so its low byte is at index 9.
    ASSERT_GE(b.size(), 14u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
    EXPECT_EQ(b[9], 0);  // format 0

    // Types that are never written refuse.
    loaded->SetFileType(kFileTypeOmf);
    EXPECT_EQ(SaveProjectToPath(loaded, Wide(dir.file("omf.prj"))), 2);
}

TEST_F(ProjectRoundTrip, TheMidiImportTakesStandardMidiFilesOnly) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string mid = dir.file("in.mid"), rmi = dir.file("in.rmi"), prj = dir.file("in.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeSmf1, Wide(mid)), 22);
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeRiffMidi0, Wide(rmi)), 22);
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(prj)), 22);
    // Nine bytes with nothing after them: this file ends with a status of its own, 4, not the 2 of
    // the refused types.
    const std::string cut = dir.file("cut.wrk");
    WriteAll(cut, Bytes{'F', 'E', 'N', 'W', 'I', 'R', 'T', 'H', 0x1A});
    struct Case {
        const std::string* path;
        LONG status;
        LONG type;  // the project's file type afterwards
    };
    const Case cases[] = {{&mid, 22, kFileTypeSmf1}, {&rmi, 2, kFileTypeNative}, {&prj, 2, kFileTypeNative},
                          {&cut, 4, kFileTypeNative}};
    // A new project for each file, so that a refused import can be seen to leave the type native
    // and the track count at 0.
    for (const Case& c : cases) {
        CSeq* into = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
        ASSERT_NE(into, nullptr);
        CFile file(Wide(*c.path).GetString(), CFile::modeRead);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(into->LoadMidiFile(&file), c.status) << *c.path;
        EXPECT_EQ(into->GetFileType(), c.type) << *c.path;
        EXPECT_EQ(into->GetTrackCount(FALSE), c.status == 22 ? 1 : 0) << *c.path;
    }
}

// A file's banks load back each into the played table with its bytes and port: a handful under
// keys across the whole range, and one under every key there is (made, too, in one hold).
TEST_F(ProjectRoundTrip, EveryBankOfAFileLoadsIntoThePlayedTable) {
    // Gives each key its own message. Data bytes may not exceed 0x7F, so the 16 bits are split
    // into 7, 7 and 2: 300 gives 2C 02 00, and -1 gives 7F 7F 03.
    auto message = [](LONG key) {
        const DWORD k = static_cast<DWORD>(key) & 0xFFFF;
        return Bytes{0xF0, 0x43, 0x10, BYTE(k & 0x7F), BYTE((k >> 7) & 0x7F), BYTE(k >> 14), 0xF7};
    };
    std::vector<LONG> every;
    // The counter is wider than the keys, as a 16-bit one could never exceed INT16_MAX and the
    // loop would not end.
    for (LONG key = INT16_MIN; key <= INT16_MAX; ++key) every.push_back(key);
    struct Case {
        const char* what;
        std::vector<LONG> keys;
    } const cases[] = {{"a handful", {7, INT16_MIN, -1, 0, 300, INT16_MAX}}, {"every key", every}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSeq* seq = Project();
        ASSERT_NE(seq, nullptr);
        {
            // The inner braces end the hold before the project is saved.
            CSeq::SysxPublishHold hold(seq);
            for (LONG key : c.keys) {
                CSysxBank* bank = parts.CreateSysxBank(seq, static_cast<SHORT>(key));
                ASSERT_NE(bank, nullptr) << key;
                const Bytes m = message(key);
                ASSERT_TRUE(bank->AppendData(m.data(), static_cast<DWORD>(m.size())));
                bank->SetPort(key & 7);
            }
        }
        const std::string path = dir.file("banks.prj");
        ASSERT_EQ(SaveProjectToPath(seq, Wide(path)), 22);
        CSeq* loaded = nullptr;
        LONG type = -1;
        ASSERT_EQ(Open(path, &loaded, &type), 22);
        ASSERT_EQ(loaded->GetSysxBankCount(), static_cast<int>(c.keys.size()));
        for (LONG key : c.keys) {
            CSysxBank* bank = loaded->FindSysxBank(static_cast<SHORT>(key));
            // ASSERT stops at the first bad key; with 65536 keys, EXPECT could flood the log.
            ASSERT_NE(bank, nullptr) << key;
            const auto played = loaded->GetPlayedSysxBank(static_cast<SHORT>(key), bank);
            ASSERT_NE(played, nullptr) << key;
            ASSERT_EQ(played->bytes, message(key)) << key;
            ASSERT_EQ(played->port, key & 7) << key;
        }
        // Key 1 is not in the handful, so it must find nothing; in the full case it exists and the
        // check would be wrong.
        if (c.keys.size() < every.size()) {
            EXPECT_EQ(loaded->GetPlayedSysxBank(1), nullptr);
        }
    }
}

}  // namespace
