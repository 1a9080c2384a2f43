// The program's start-up steps for the instrument definitions: MASTER.INS and INSTRMAP.INI are
// read from the program's folder at start and freed at exit. Every other step goes to the
// neighbours given.
#pragma once

#include "app/Neighbours.h"
#include "platform/mfc/String.h"

class CInstrumentStartup final : public IAppNeighbours {
public:
    // rest must outlive this object; folder is where the two files are (the program's own).
    CInstrumentStartup(IAppNeighbours* rest, const CString& folder) : m_rest(rest), m_folder(folder) {}

    // A missing MASTER.INS leaves the built-in defaults; a damaged one fails the step (what was
    // read before the damage stays).
    HRESULT Step(AppStep step) override;
    int StartSequencerEngine(int core, BOOL firstRun) override { return m_rest->StartSequencerEngine(core, firstRun); }
    HRESULT GetAlwaysCopyAudio(BOOL* value) override { return m_rest->GetAlwaysCopyAudio(value); }
    HRESULT SetTimeCriticalLatency(DWORD latency) override { return m_rest->SetTimeCriticalLatency(latency); }
    BOOL HasQuickStart() override { return m_rest->HasQuickStart(); }
    HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) override {
        return m_rest->ChooseNewProject(templateFolder, choice);
    }

    // The folder of the running program.
    static CString ProgramFolder();

private:
    IAppNeighbours* m_rest;
    CString m_folder;
};
