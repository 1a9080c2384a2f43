// The wave files a document's renders made (freezes, bounces to clips, pitch regions), each with
// the undo step that made it. A file whose step was taken back goes with the step when the history
// lets it go (or when the render failed), unless a save of the project named it while it was in
// use: that file may still be the one a project on the disk plays. Interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/UndoAction.h"

class CRenderedFiles {
public:
    struct File {
        std::u16string path;
        bool inUse = true;
        bool saved = false;
    };
    // The step that stands for the file in the render's undo group (after the step that made its
    // clip, so that a failure or an undo takes the clip away first); null without memory.
    std::unique_ptr<CUndoAction> MakeStep(const std::u16string& path);
    // A save (or an auto-save copy) names every file in use now.
    void MarkSaved();

private:
    std::vector<std::weak_ptr<File>> m_files;
};
