// A project with a time server read from a Standard MIDI File, for the host's checks against
// midicsv.
#pragma once

#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <iterator>
#include <vector>

#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/TimeServer.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/support/RunTool.h"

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

// Every event of every track, tracks by id (the display order needs an audio graph these projects
// have not), each clip's events at their project times; the callback is told each new track.
inline void ForEachTrackEvent(CSeq* project, const std::function<void(CTrack*, const CEvent&)>& each) {
    LONG seen = 0;
    for (LONG id = 0; id <= 0xFFFF && seen < project->GetTrackCount(TRUE); ++id) {
        CTrack* track = nullptr;
        if (!project->HasTrackId(id) || project->GetTrackById(id, &track) != S_OK || !track) continue;
        ++seen;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            for (LONG i = 0; clip && i < clip->GetEventCount(); ++i) {
                CEvent e;
                clip->GetAbsoluteEvent(&e, i);
                each(track, e);
            }
        }
    }
}

// midicsv's rows of a file, each cut at its commas with the leading blanks of a cell dropped.
inline std::vector<std::vector<std::string>> MidicsvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, ',');) f.push_back(cell.substr(std::min(cell.size(), cell.find_first_not_of(' '))));
        rows.push_back(f);
    }
    return rows;
}
