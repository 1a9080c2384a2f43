// The services a project is created with: what the model asks of the engines and of the program
// around it. The program builds one record in its composition root, each test its own; the
// project keeps a completed copy and its tracks, strips, clips and envelopes reach it through
// their project. An object outside any project (a clip on the clipboard, a track not yet inserted)
// reaches the absent record: it gets each service's failure, never another project's services.
#pragma once

class CSeq;
struct IConnectionGroupUpgrade;
struct IProjectEngineObjects;
struct ISeqPlugInQuestion;
struct ISeqTransportServices;
struct ITrackAutomationLink;

struct ProjectServices {
    IProjectEngineObjects* engineObjects = nullptr;
    ISeqTransportServices* transport = nullptr;
    // Asked before each plug-in of a file opened in safe mode.
    ISeqPlugInQuestion* plugInQuestion = nullptr;
    ITrackAutomationLink* trackAutomation = nullptr;
    IConnectionGroupUpgrade* connectionGroupUpgrade = nullptr;
};

// A copy with every empty slot filled by its absent object, which answers the failure its caller
// expects and logs once.
ProjectServices CompleteProjectServices(const ProjectServices& given);
// Every slot absent.
const ProjectServices& AbsentProjectServices();
// The project's record; the absent one for null.
const ProjectServices& ProjectServicesOf(const CSeq* project);
