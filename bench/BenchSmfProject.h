// A fresh project of the model tests' stand-ins, for the benchmarks that read MIDI files into one:
// its banks are deleted with it.
#pragma once

#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace benchsmf {

class BenchEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

struct Project {
    Project() {
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hosts;
        projectServices.projectFiles = GetProjectFileFormats();
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    }
    ~Project() {
        if (seq) CSeq::Close(seq);
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    BenchEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hosts;
    CSeq* seq = nullptr;
};

}  // namespace benchsmf
