// The program's start-up steps for the instrument definitions: MASTER.INS and INSTRMAP.INI are
// read from the program's folder at start and freed at exit. Every other step goes to the
// neighbours given.
#pragma once

#include "app/Neighbours.h"
#include "platform/mfc/String.h"

class CInstrumentStartup final : public CNeighboursOver {
public:
    // rest must outlive this object; folder is where the two files are (the program's own).
    CInstrumentStartup(IAppNeighbours* rest, const CString& folder) : CNeighboursOver(rest), m_folder(folder) {}

    // A missing MASTER.INS leaves the built-in defaults; a damaged one fails the step (what was
    // read before the damage stays).
    HRESULT Step(AppStep step) override;

    // The folder of the running program.
    static CString ProgramFolder();

private:
    CString m_folder;
};
