// The native project file through its open and save sequences, with fake engine parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "platform/com/Stream.h"
#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/FileFaults.h"

namespace {

using namespace nativefile;
using ProjectFileTest = NativeFileTest;

// Chunks open with 12 bytes: an 8-byte size that counts those 12 too, then a 4-byte tag with the
// kind in its high half and the version in its low half. 0x10000002 is thus kind 0x1000, version
// 2. The offsets below walk from one header to the next.
TEST_F(ProjectFileTest, TheFileIsLaidOutAsTheHeaderSays) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string path = dir.file("song.prj");
    SetKeepEmptyVersionChunks(TRUE);
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(path)), 22) << std::hex << GetSeqLastError();
    EXPECT_TRUE(GetKeepEmptyVersionChunks());  // the switch is put back for other documents
    const Bytes b = ReadAll(path);
    ASSERT_GT(b.size(), 100u);

    const ULONGLONG root = U64(b, 0);
    EXPECT_EQ(U32(b, 8), 0x10000002u);
    EXPECT_EQ(U64(b, 12), root - 12);  // the only version chunk fills the root
    EXPECT_EQ(U32(b, 20), 0x10000002u);
    const char sig[] = "Fenwirth_TALVO\x1A";
    // The signature fills bytes 24 to 38 and ends in 0x1A. The literal's own NUL is not part of
    // the file, so 15 bytes are compared and the metrics chunk starts at 39.
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 39), Bytes(sig, sig + 15));
    EXPECT_EQ(U32(b, 39 + 8) >> 16, 0x1001u);  // the metrics chunk
    const size_t offsetAt = 39 + static_cast<size_t>(U64(b, 39));
    // Loose fields without a chunk header follow the metrics: 8 bytes with the file position of
    // the audio event count, a 4-byte text length, then the text. With 9 bytes of text the project
    // chunk starts 8 + 4 + 9 = 21 bytes on.
    const ULONGLONG audioEvents = U64(b, offsetAt);
    EXPECT_EQ(U32(b, offsetAt + 8), 9u);  // "14.0.0.0" and its NUL
    EXPECT_EQ(std::string(b.begin() + offsetAt + 12, b.begin() + offsetAt + 21), std::string("14.0.0.0", 9));
    const size_t body = offsetAt + 21;
    EXPECT_EQ(U32(b, body + 8) >> 16, 0x1002u);  // the project
    EXPECT_EQ(body + U64(b, body), root);        // the project closes the root chunk
    ASSERT_LT(audioEvents + 4, root);
    EXPECT_GT(audioEvents, body);
    EXPECT_EQ(U32(b, static_cast<size_t>(audioEvents)), 0u);  // no audio events
    ASSERT_GT(b.size(), root + 12);                          // the table of contents follows
    EXPECT_EQ(U64(b, static_cast<size_t>(root)), b.size() - root);

    CFile file(Wide(path).GetString(), CFile::modeRead);
    CFileStream stream(&file);
    EXPECT_EQ(IsAudioListEmpty(&stream), S_OK);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(GetLastProjMetrics().m_nNextAudioFileNumber, 7);

    parts.sections[{seq, static_cast<int>(SeqFileSection::AudioData)}] = 1;
    const std::string withAudio = dir.file("audio.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(withAudio)), 22);
    CFile audioFile(Wide(withAudio).GetString(), CFile::modeRead);
    CFileStream audioStream(&audioFile);
    // S_FALSE is a success code too, so callers have to compare with S_OK; SUCCEEDED would take a
    // file with audio for an empty one.
    EXPECT_EQ(IsAudioListEmpty(&audioStream), S_FALSE);
}

// Equal bytes need a load that keeps the stored values, GUIDs included, and a second save that
// makes none of its own; two projects built separately would differ.
TEST_F(ProjectFileTest, ALoadedProjectSavesToTheSameBytes) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string first = dir.file("a.prj"), second = dir.file("b.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(first)), 22);
    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(first, &loaded, &type), 22);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(type, kFileTypeNative);
    EXPECT_EQ(loaded->m_title, CString(u"Song"));
    EXPECT_EQ(loaded->GetPlayState(), 3);
    EXPECT_EQ(loaded->GetDocCompatibility().m_strFileVersion, CString(u"14.0.0.0"));
    EXPECT_EQ(loaded->GetDocCompatibility().m_strVersionToOpen, CString(u"3.0.0"));
    CTrack* bass = nullptr;
    ASSERT_EQ(loaded->GetTrackById(4, &bass), S_OK);
    ASSERT_EQ(bass->GetClipCount(), 1);
    EXPECT_EQ(bass->GetClipAt(0)->GetEventCount(), 1);

    ASSERT_EQ(SaveProjectToPath(loaded, kFileTypeNative, Wide(second)), 22);
    EXPECT_TRUE(SameBytes(ReadAll(first), ReadAll(second)));
}

TEST_F(ProjectFileTest, RefusedDamagedAndForeignFilesLeaveTheOpenProjectAlone) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string good = dir.file("good.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(good)), 22);
    const Bytes saved = ReadAll(good);
    const size_t versionAt = 39 + static_cast<size_t>(U64(saved, 39)) + 12;

    auto patched = [&](size_t at, const std::string& text) {
        Bytes b = saved;
        std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    auto cut = [&](size_t n) { return Bytes(saved.begin(), saved.begin() + static_cast<long>(n)); };
    Bytes newer = saved;  // root and its version chunk say version 3
    newer[8] = 3;
    newer[20] = 3;
    struct Case {
        const char* what;
        Bytes bytes;
        LONG status;
    };
    // The statuses tell the grounds apart: 2 for content not recognised or cut short, 6 for a
    // native file too old, 8 for one too new, 4 for a legacy song that was recognised but ends
    // early. Offset 20 is the low half of the version chunk's tag, so two zero bytes there give
    // version 0 and keep kind 0x1000; offset 38 is the signature's last byte.
    const Case cases[] = {
        {"empty", {}, 2},
        {"foreign", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0, 0, 0, 0}, 2},
        {"signature only", cut(39), 2},
        {"cut in the metrics", cut(60), 2},
        {"cut in the body", cut(saved.size() / 2), 2},
        {"signature without 0x1A", patched(38, std::string(1, '\0')), 2},
        {"version chunk 0", patched(20, std::string("\x00\x00", 2)), 6},
        {"writer 10.5.0.2", patched(versionAt, "10.5.0.2"), 6},
        {"header of a newer program", newer, 8},
        {"legacy song without its end byte", Bytes{'F', 'E', 'N', 'W', 'I', 'R', 'T', 'H', 0x1A, 0x00, 0x02}, 4},
        {"legacy song cut after its magic", Bytes{'F', 'E', 'N', 'W', 'I', 'R', 'T', 'H', 0x1A}, 4},
        {"legacy song of version 0x0100", Bytes{'F', 'E', 'N', 'W', 'I', 'R', 'T', 'H', 0x1A, 0x00, 0x01}, 2},
        {"MThd of length 5", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96}, 2},
        {"DirectMusic style", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'M', 'S', 'T'}, 2},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.prj");
        WriteAll(path, c.bytes);
        // Both outputs start at values the open must not touch, the live project and 99, so a
        // failed load that stored anything there would show.
        CSeq* open = seq;
        LONG type = 99;
        EXPECT_EQ(Open(path, &open, &type), c.status) << c.what;
        EXPECT_EQ(open, seq) << c.what;
        EXPECT_EQ(type, 99) << c.what;
    }
    // The compatibility record in the metrics: "5.0.0", "5.0.0", "3.0.0" as the last three texts.
    auto record = [&](const std::string& withoutWarning, const std::string& toOpen) {
        // A 4-byte length stands before each text, 6 for five characters and a NUL, so the texts
        // start at 0, 10 and 20. Explicit lengths keep the NULs inside the literals. Replacements
        // must have five characters as well, or the stored lengths no longer fit.
        const std::string texts = std::string("5.0.0\0\x06\0\0\0", 10) + "5.0.0" + std::string("\0\x06\0\0\0", 5) + "3.0.0";
        auto at = std::search(saved.begin(), saved.end(), texts.begin(), texts.end());
        EXPECT_NE(at, saved.end());
        Bytes b = saved;
        // The check above is not fatal, so the lambda has to leave here: without a match pos would
        // be the file's size and the copies would write past the end.
        if (at == saved.end()) return b;
        const size_t pos = static_cast<size_t>(at - saved.begin());
        std::copy(withoutWarning.begin(), withoutWarning.end(), b.begin() + static_cast<long>(pos + 10));
        std::copy(toOpen.begin(), toOpen.end(), b.begin() + static_cast<long>(pos + 20));
        return b;
    };
    {
        const std::string path = dir.file("needs-newer.prj");
        WriteAll(path, record("5.0.0", "9.0.0"));
        CSeq* open = seq;
        LONG type = 99;
        EXPECT_EQ(Open(path, &open, &type), 8);
        EXPECT_EQ(open, seq);
        WriteAll(path, record("6.0.0", "3.0.0"));
        open = nullptr;
        EXPECT_EQ(Open(path, &open, &type), 22);
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(open->GetFileResultCount(), 1);
        EXPECT_EQ(open->GetFileResultAt(0), 20);  // opens, with the warning kept
    }

    // Cut anywhere inside the root chunk: never a half-loaded project.
    const size_t root = static_cast<size_t>(U64(saved, 0));
    // Tries lengths 1, 30, 59 and so on, and stops short of root itself, because a file cut there
    // has its whole root chunk and lacks just the table. The status depends on where the cut
    // falls, so it is only held below 9, the lowest value OpenProjectAt takes as loaded.
    for (size_t n = 1; n < root; n += 29) {
        const std::string path = dir.file("cut.prj");
        WriteAll(path, cut(n));
        CSeq* open = seq;
        LONG type = 99;
        EXPECT_LT(Open(path, &open, &type), 9) << n;
        EXPECT_EQ(open, seq) << n;
    }
    EXPECT_EQ(seq->m_title, CString(u"Song"));

    // Accepted variants: the blank form of the signature and writers from 10.5.0.269 on.
    const Case accepted[] = {
        {"blank signature", patched(32, " "), 22},
        {"writer 10.5.1.0", patched(versionAt, "10.5.1.0"), 22},
    };
    for (const Case& c : accepted) {
        const std::string path = dir.file("ok.prj");
        WriteAll(path, c.bytes);
        CSeq* open = nullptr;
        LONG type = 99;
        EXPECT_EQ(Open(path, &open, &type), c.status) << c.what;
        EXPECT_EQ(type, kFileTypeNative) << c.what;
    }
}

// The project's own save in the type given.
LONG SaveAs(CSeq* seq, LONG type, CFile* file) {
    // SaveFile takes no type and goes by the project's, so the type must be set first. The old
    // type is not put back here.
    seq->SetFileType(type);
    return seq->SaveFile(file);
}

TEST_F(ProjectFileTest, ABodyThatFailsGetsNoTableAndTheSafeSaveKeepsTheOldFile) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    parts.failOnSave = SeqFileSection::BridgeSecond;
    const std::string path = dir.file("broken.prj");
    {
        // The inner block closes the file before ReadAll opens it again.
        CFile file(Wide(path).GetString(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(SaveAs(seq, kFileTypeNative, &file), 5);
        // Types that are not written write nothing into the open file.
        EXPECT_EQ(SaveAs(seq, kFileTypeLegacySong, &file), 2);
        EXPECT_EQ(SaveAs(seq, kFileTypeDmStyle, &file), 2);
    }
    const Bytes b = ReadAll(path);
    ASSERT_GT(b.size(), 39u + 12u);
    EXPECT_EQ(U32(b, 8) >> 16, 0x1000u);
    // The root chunk stops where the body failed, and no table of contents follows it: the
    // file never reads as a whole project.
    bool tableLast = false;
    // Every byte offset after the signature is tried, as chunks are not aligned. A hit needs both
    // marks of the table: a size that reaches exactly to the end of the file, and kind 0x0001. The
    // bound at + 12 keeps both reads inside the bytes.
    for (size_t at = 39; at + 12 <= b.size() && !tableLast; ++at)
        tableLast = U64(b, at) == b.size() - at && U32(b, at + 8) >> 16 == 0x0001u;
    EXPECT_FALSE(tableLast);
    CSeq* reopened = nullptr;
    LONG type = 0;
    EXPECT_NE(Open(path, &reopened, &type), 22);

    // Through the safe save nothing is left at all, and an older file stays as it was.
    const std::string target = dir.file("never.prj");
    EXPECT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(target)), 5);
    EXPECT_FALSE(Exists(target));
    EXPECT_FALSE(Exists(target + ".saving"));
    parts.failOnSave = static_cast<SeqFileSection>(-1);
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(target)), 22);
    const Bytes good = ReadAll(target);
    parts.failOnSave = SeqFileSection::BridgeSecond;
    EXPECT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(target)), 5);
    EXPECT_TRUE(ReadAll(target) == good);
}

TEST_F(ProjectFileTest, HeaderVersionsOutsideTheKnownOnesAreRefused) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    CTalvoFile header(seq);
    for (BOOL storing : {TRUE, FALSE}) {
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        CPersistArchive ar(stream, storing, FALSE);
        EXPECT_EQ(header.Serialize(PERSIST_CTalvoFile.TagOf(3), &ar), kFileNewerVersion) << storing;
        if (storing) {
            // Versions 0 and 1 write nothing.
            EXPECT_EQ(header.Serialize(PERSIST_CTalvoFile.TagOf(0), &ar), S_OK);
            EXPECT_EQ(header.Serialize(PERSIST_CTalvoFile.TagOf(1), &ar), S_OK);
            STATSTG st{};
            ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
            // The storing calls share one stream and its size is read after the last of them, so
            // zero also proves that the refused version 3 wrote nothing.
            EXPECT_EQ(st.cbSize.QuadPart, 0u);
        } else {
            EXPECT_EQ(header.Serialize(PERSIST_CTalvoFile.TagOf(0), &ar), kFileRefusedVersion);
            // A version 0 header stores no writer text, so this one is filled in. Its last part,
            // 255, lies below the 269 from which writers are accepted.
            EXPECT_EQ(header.GetVersionText(), CString(u"10.5.0.255"));
            EXPECT_TRUE(seq->IsOldFile());
        }
        stream->Release();
    }
    CTalvoFile inspectOnly(nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    CPersistArchive ar(stream, TRUE, FALSE);
    EXPECT_EQ(inspectOnly.Serialize(PERSIST_CTalvoFile.TagOf(2), &ar), E_FAIL);  // no project to write
    stream->Release();
}

TEST_F(ProjectFileTest, AFailedSaveLeavesThePreviousFileOnDisk) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string path = dir.file("song.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(path)), 22);
    const Bytes before = ReadAll(path);
    // The byte checks need new content: with the old title, a save that did replace the file could
    // leave the same bytes behind.
    seq->m_title = u"Changed";
    // The limits move the failure through the save: at the first byte, inside the root's 12-byte
    // header, right after the signature, further in, and one byte short of the old file's size.
    for (ULONGLONG allowed : {ULONGLONG{0}, ULONGLONG{10}, ULONGLONG{39}, ULONGLONG{200}, ULONGLONG{before.size() - 1}}) {
        talvotest::SetWriteFaultForNewFiles(allowed);
        EXPECT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(path)), 5) << allowed;
        talvotest::ClearFaultForNewFiles();
        EXPECT_EQ(ReadAll(path), before) << allowed;
        EXPECT_FALSE(Exists(path + ".saving")) << allowed;
    }
    // Types that are not written leave the disk alone.
    const std::string other = dir.file("other.wrk");
    EXPECT_EQ(SaveProjectToPath(seq, kFileTypeLegacySong, Wide(other)), 2);
    EXPECT_EQ(SaveProjectToPath(seq, kFileTypeOmf, Wide(other)), 2);
    EXPECT_FALSE(Exists(other));
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(path)), 22);
    EXPECT_NE(ReadAll(path), before);
}

TEST_F(ProjectFileTest, MidiFilesGoToTheirReaderAndBackOut) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const std::string smf = dir.file("song.mid"), rmi = dir.file("song.rmi");
    // The two files get different MIDI types, so the type checks after reopening show that each
    // type comes from the file itself.
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeSmf1, Wide(smf)), 22);
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeRiffMidi0, Wide(rmi)), 22);
    const Bytes s = ReadAll(smf), r = ReadAll(rmi);
    ASSERT_GE(s.size(), 14u);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "MThd");
    // A RIFF MIDI file puts 20 bytes before the MIDI data: "RIFF", a size, "RMID", "data" and a
    // second size. The plain file needs 14, the length of its MThd chunk.
    ASSERT_GE(r.size(), 20u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(r.begin() + 8, r.begin() + 16), "RMIDdata");

    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(smf, &loaded, &type), 22);
    EXPECT_EQ(type, kFileTypeSmf1);
    EXPECT_GE(loaded->GetTrackCount(FALSE), 1);
    loaded = nullptr;
    ASSERT_EQ(Open(rmi, &loaded, &type), 22);
    EXPECT_EQ(type, kFileTypeRiffMidi0);
}

}  // namespace
