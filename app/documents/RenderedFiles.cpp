/*
 * Ties each rendered wave file to an undo step that shares ownership of its record, while the list
 * holds weak references only. Undo and redo flip the in-use flag, and the step's destructor
 * decides from the two flags whether the file is deleted.
 */
#include "app/documents/RenderedFiles.h"

#include <algorithm>
#include <new>

#include "platform/win/File.h"

namespace {

class CRenderedFileStep final : public CUndoAction {
public:
    explicit CRenderedFileStep(std::shared_ptr<CRenderedFiles::File> file) : m_file(std::move(file)) { m_state = kDone; }
    ~CRenderedFileStep() override {
        // A step destroyed while done keeps its file, as inUse is still true.
        if (!m_file->inUse && !m_file->saved) DeleteFileW(m_file->path.c_str());
    }
    BOOL Undo() override {
        m_file->inUse = false;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        m_file->inUse = true;
        m_state = kDone;
        return TRUE;
    }

private:
    std::shared_ptr<CRenderedFiles::File> m_file;
};

}  // namespace

std::unique_ptr<CUndoAction> CRenderedFiles::MakeStep(const std::u16string& path) {
    try {
        auto file = std::make_shared<File>();
        file->path = path;
        // Records whose steps are gone leave here, so the list does not grow without end.
        std::erase_if(m_files, [](const std::weak_ptr<File>& f) { return f.expired(); });
        m_files.push_back(file);
        return std::unique_ptr<CUndoAction>(new CRenderedFileStep(std::move(file)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CRenderedFiles::MarkSaved() {
    for (const std::weak_ptr<File>& f : m_files)
        if (std::shared_ptr<File> file = f.lock(); file && file->inUse) file->saved = true;
}
