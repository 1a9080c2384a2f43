// A project with a time server read from a Standard MIDI File, for the host's checks against
// midicsv.
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include "model/Seq.h"
#include "model/TimeServer.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeSeqProject.h"

// The banks the reader makes are real ones: the project's teardown deletes them.
struct SmfProjectEngine : FakeEngineObjects {
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

// The file's bytes; empty when it cannot be read.
inline std::vector<BYTE> ReadSmfBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The project (closed with CSeq::Close) and the reader's status in *status (0 or 22 when read).
inline CSeq* ReadSmfProject(const std::vector<BYTE>& bytes, SmfProjectEngine* engine, LONG* status) {
    CSeq* project = new CSeq(nullptr, ProjectServices{.engineObjects = engine});
    CTimeServer* ts = CreateTimeServer();
    project->SetTimeConverter(ts->GetTimeServerFace());
    ts->GetTimeServerFace()->Release();
    SmfReadInfo info;
    *status = -1;
    ReadStandardMidiFile(bytes.data(), bytes.size(), project, status, &info, u"song");
    return project;
}
