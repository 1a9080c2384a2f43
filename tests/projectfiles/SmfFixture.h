// A project made through the model's own creation path (fake engine objects), a private
// REDOZO.INI, and a small builder of Standard MIDI File bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqPerProjectHost.h"
#include "model/SeqProjectFiles.h"
#include "projectfiles/ProjectOpen.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/SmfReader.h"
#include "projectfiles/SmfWriter.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/projectfiles/OpenProject.h"
#include "seqengine/SysxBank.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

using Bytes = std::vector<BYTE>;

// The lines a command prints, without their line ends.
inline std::vector<std::string> CommandLines(const std::string& command) { return talvotest::ToolLines(command); }

// What python3-mido reads from a MIDI file, one line per event (tests/data/midi/mido_dump.py).
inline std::vector<std::string> MidoDump(const std::string& path) {
    return CommandLines("/usr/bin/python3 '" + std::string(TALVO_TEST_DATA) + "/midi/mido_dump.py' '" + path + "' 2>/dev/null");
}

// A MIDI file on disk read by its signature (RIFF or plain); 2 when it cannot be opened.
inline void ReadMidiFileAt(const std::string& path, CSeq* project, LONG* status, SmfReadInfo* info) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *status = kSmfNotMidi;
        return;
    }
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        ReadRiffMidiFile(bytes.data(), bytes.size(), project, status, info, u"song");
    else
        ReadStandardMidiFile(bytes.data(), bytes.size(), project, status, info, u"song");
}

// The writer's bytes into a file at the path; status 5 when the file cannot be written.
inline void SaveMidiFileAt(CSeq* project, LONG format, BOOL riff, const std::string& path, LONG* status) {
    Bytes bytes;
    SaveSmfToBytes(project, format, riff, &bytes, status);
    if (*status != kSmfOk) return;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) *status = kSmfWriteError;
}

// The banks the reader makes are real ones: the project's teardown deletes them.
class SmfEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

// The same, giving the project an automation document (the test's).
struct SmfDocEngineObjects : SmfEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

// Track chunk bodies and whole files.
struct SmfBuilder {
    static void VarLen(Bytes* out, DWORD v) { AppendVarLen(out, static_cast<LONG>(v)); }
    static void Be(Bytes* out, DWORD v, int n) {
        for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<BYTE>(v >> s));
    }
    // One event: delta, then the bytes as given.
    static void Ev(Bytes* out, DWORD delta, Bytes bytes) {
        VarLen(out, delta);
        out->insert(out->end(), bytes.begin(), bytes.end());
    }
    static void Meta(Bytes* out, DWORD delta, BYTE type, const std::string& data) {
        VarLen(out, delta);
        out->push_back(0xFF);
        out->push_back(type);
        VarLen(out, static_cast<DWORD>(data.size()));
        out->insert(out->end(), data.begin(), data.end());
    }
    static void End(Bytes* out) { Ev(out, 0, {0xFF, 0x2F, 0x00}); }
    static Bytes Chunk(const char* id, const Bytes& body, long lengthDelta = 0) {
        Bytes out(id, id + 4);
        Be(&out, static_cast<DWORD>(static_cast<long>(body.size()) + lengthDelta), 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    static Bytes File(int format, int division, const std::vector<Bytes>& tracks, int announced = -1) {
        Bytes body;
        Be(&body, static_cast<DWORD>(format), 2);
        Be(&body, static_cast<DWORD>(announced < 0 ? tracks.size() : announced), 2);
        Be(&body, static_cast<DWORD>(division), 2);
        Bytes out = Chunk("MThd", body);
        for (const Bytes& t : tracks) {
            Bytes c = Chunk("MTrk", t);
            out.insert(out.end(), c.begin(), c.end());
        }
        return out;
    }
};

class SmfTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = dir.file("REDOZO.INI");
        ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(ini.c_str());
        ReloadMidiFileOptions();
        projectServices.hostParts = &hostFactory;
        projectServices.projectFiles = GetProjectFileFormats();
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
    }
    void TearDown() override {
        if (seq) CSeq::Close(seq);
        SetSeqSettingsPath(nullptr);
        ReloadMidiFileOptions();
    }
    void Option(LPCWSTR key, int value) {
        SetSeqOptionInt(key, value);
        ReloadMidiFileOptions();
    }
    LONG Read(const Bytes& file) {
        LONG status = -1;
        ReadStandardMidiFile(file.data(), file.size(), seq, &status, &info, u"song");
        return status;
    }
    // The tracks the reader made, in the order it made them: by id, the topology handing out
    // ascending ones (from wherever its counter stands).
    std::vector<CTrack*> Tracks() {
        std::vector<CTrack*> out;
        for (LONG id = 0; id < 0x10000 && LONG(out.size()) < seq->GetTrackCount(TRUE); ++id) {
            CTrack* t = nullptr;
            if (seq->HasTrackId(id) && SUCCEEDED(seq->GetTrackById(id, &t)) && t) out.push_back(t);
        }
        return out;
    }
    CStream* Clip(CTrack* t) { return t && t->GetClipCount() > 0 ? t->GetClipAt(0) : nullptr; }
    // Event i of a track's first clip, with its absolute time in whole ticks.
    CEvent At(CTrack* t, LONG i, LONG* ticks = nullptr) {
        CStream* c = Clip(t);
        CEvent out;
        c->GetAbsoluteEvent(&out, i);
        if (ticks) *ticks = static_cast<LONG>(out.GetFixedTicks() / 65536);
        return out;
    }

    talvotest::TempDir dir;
    std::u16string ini;
    SmfEngineObjects eng;
    // A test may put other engine objects in before SetUp.
    ProjectServices projectServices{.engineObjects = &eng};
    FakeHostFactory hostFactory;
    CSeq* seq = nullptr;
    SmfReadInfo info;
};
