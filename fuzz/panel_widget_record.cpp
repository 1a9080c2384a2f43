// Feeds arbitrary bytes to the reader of widget records, as a panel block brings them: records
// are loaded one after another under a root cluster until one fails or the bytes end. What was
// loaded must save, and the saved form must load again. Any outcome but a crash, a sanitizer
// report or a hang is fine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    CPanel panel;
    panel.SetTrackSource([](int index) { return index < 8 ? TRUE : FALSE; });
    CWCluster* root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
    panel.SetRootCluster(root);
    CWidget::ClearIdMap();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    for (int i = 0; i < 16 && file.GetPosition() < file.GetLength(); ++i) {
        const ULONGLONG before = file.GetPosition();
        CWidget* w = nullptr;
        const BOOL ok = CWidget::LoadWidget(&file, &panel, root, &w, file.GetLength());
        if (file.GetPosition() > file.GetLength()) __builtin_trap();
        if (!ok || file.GetPosition() == before) break;
    }
    CWidget::ResolveTreeLinks(root);
    CWidget::ClearIdMap();

    CMemFile saved;
    BOOL all = TRUE;
    for (CWidget* child : root->Children())
        if (!child->Save(&saved)) all = FALSE;
    if (all) {
        saved.SeekToBegin();
        CWCluster* again = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        const size_t count = root->Children().size();
        for (size_t i = 0; i < count; ++i) {
            CWidget* w = nullptr;
            if (!CWidget::LoadWidget(&saved, &panel, again, &w, saved.GetLength())) __builtin_trap();
        }
        CWidget::ClearIdMap();
        delete again;
    }
    delete root;
    return 0;
}
