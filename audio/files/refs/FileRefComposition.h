// The audio file references as the program composes them: the reference table over the open
// engine's file system and picture-cache settings, the engine's streaming as the activity that
// holds overview builds back, and the engine's reopen of every reference before a start.
#pragma once

#include <memory>

#include "audio/engine/Engine.h"
#include "audio/files/refs/FileRef.h"

class CFileRefComposition final : public IEngineActivity, public IEngineFileRefs {
public:
    // fileSys: the open engine's file system; engine: its facade, whose streaming holds builds
    // back (null: never busy); unclosed: asked about files cut off before their close (null:
    // they open as they stand). All of them must outlive the composition, which must go before
    // the engine closes.
    CFileRefComposition(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                        IUnclosedFileHandler* unclosed);
    ~CFileRefComposition();
    CFileRefComposition(const CFileRefComposition&) = delete;
    CFileRefComposition& operator=(const CFileRefComposition&) = delete;

    CFileRefTable& Table() { return *m_table; }

    // IEngineActivity: the engine streams (no video player is built, so video never plays).
    BOOL IsEngineBusy() override;
    // IEngineFileRefs: every reference whose file is closed is opened again; the first failure.
    HRESULT ReopenAll() override;

private:
    IWaveDev* m_engine;
    std::unique_ptr<CFileRefTable> m_table;
};
