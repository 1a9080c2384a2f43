/*
 * Filters a selection down to its media files and packs their paths into one block for dragging.
 */
#include "ui/framework/shell/MediaDrag.h"

#include "platform/user/OleDragDrop.h"
#include "platform/win/File.h"

std::vector<std::u16string> CollectChosenMediaFiles(const IAudioVideoExtensions& media,
                                                    const std::vector<std::u16string>& selection) {
    std::vector<std::u16string> chosen;
    for (const std::u16string& path : selection) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // One attribute query settles both cases: a missing path gives the invalid value, and a
        // folder has the directory bit.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (IsMediaFileExtension(media, FileExtensionOf(path.c_str()))) chosen.push_back(path);
    }
    return chosen;
}

HGLOBAL CreateMediaDropBlock(const IAudioVideoExtensions& media, const std::vector<std::u16string>& selection) {
    const std::vector<std::u16string> chosen = CollectChosenMediaFiles(media, selection);
    size_t total = 0;
    for (const std::u16string& path : chosen) total += path.size();
    // This counts characters, not files; it is zero when nothing passed the filter.
    if (total == 0) return nullptr;
    return CreateDropFiles(chosen);
}
