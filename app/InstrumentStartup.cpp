/*
 * Carries out the application steps that concern instrument definitions and passes the others to
 * the next handler. The definition tables are set up before MASTER.INS is read into them, and the
 * exit step frees them before handing itself on.
 */
#include "app/InstrumentStartup.h"

#include <algorithm>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"

namespace {

bool Exists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CString CInstrumentStartup::ProgramFolder() {
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString own = module;
    const int slash = std::max(own.ReverseFind(u'\\'), own.ReverseFind(u'/'));
    // "C:\App\x.exe" gives "C:\App"; a path with no separator, or with its only one at position 0,
    // gives the current folder.
    return slash > 0 ? own.Left(slash) : CString(u".");
}

HRESULT CInstrumentStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::LoadInstrumentDefinitions: {
        if (!InitInstrumentDefinitions()) return E_OUTOFMEMORY;
        const CString path = m_folder + u"/MASTER.INS";
        if (!Exists(path)) return S_OK;
        DefinitionLoadError error;
        return LoadDefinitions(path.GetString(), &error) ? S_OK : E_FAIL;
    }
    case AppStep::LoadInstrumentMap:
        // The step succeeds whatever comes of reading the assignments.
        LoadInstrumentAssignments((m_folder + u"/INSTRMAP.INI").GetString());
        return S_OK;
    case AppStep::ClearPitchNameAndInstrMgrHost:
        // The definitions go at exit; the pitch names and the instrument manager's host are not ours.
        FreeInstrumentDefinitions();
        return m_rest->Step(step);
    default: return m_rest->Step(step);
    }
}
