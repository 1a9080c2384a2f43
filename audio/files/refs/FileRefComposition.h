// The audio file references as the program composes them: the reference table over the open
// engine's file system and picture-cache settings, the engine's streaming as the activity that
// holds overview builds back, and the engine's reopen of every reference before a start. The
// composition goes into the engine's services record before the open (the facade's start asks
// it to reopen); the table itself exists only while the engine is open (Attach after the open,
// Detach before the close; a reference a clip still holds lives on until its last release).
#pragma once

#include <memory>

#include "audio/engine/Engine.h"
#include "audio/files/refs/FileRef.h"

class CFileRefComposition final : public IEngineActivity, public IEngineFileRefs {
public:
    CFileRefComposition() = default;
    // Attached at once (see Attach).
    CFileRefComposition(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                        IUnclosedFileHandler* unclosed);
    ~CFileRefComposition();
    CFileRefComposition(const CFileRefComposition&) = delete;
    CFileRefComposition& operator=(const CFileRefComposition&) = delete;

    // Makes the table. fileSys: the open engine's file system; engine: its facade, whose
    // streaming holds builds back (null: never busy); unclosed: asked about files cut off before
    // their close (null: they open as they stand). All of them must outlive the attachment.
    // E_FAIL when attached already, E_OUTOFMEMORY.
    HRESULT Attach(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                   IUnclosedFileHandler* unclosed);
    // Stops the overview worker and lets go of the table: references nobody holds are gone, the
    // others keep the table and the file system until their last release. Nothing when detached.
    void Detach();
    // Null while detached.
    CFileRefTable* Table() { return m_table.get(); }

    // IEngineActivity: the engine streams (no video player is built, so video never plays).
    BOOL IsEngineBusy() override;
    // IEngineFileRefs: every reference whose file is closed is opened again; the first failure.
    // Detached there is no table, so none is reopened.
    HRESULT ReopenAll() override;

private:
    IWaveDev* m_engine = nullptr;
    std::unique_ptr<CFileRefTable> m_table;
};
