// The media browser's file list as a drag source: of the selected items only media files go,
// as a CF_HDROP file list.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Memory.h"
#include "ui/framework/shell/MediaFileSummary.h"

// The selected paths that are files (not folders, not missing) with a media extension, in order.
std::vector<std::u16string> CollectChosenMediaFiles(const IAudioVideoExtensions& media,
                                                    const std::vector<std::u16string>& selection);
// The CF_HDROP block of those files (DROPFILES at offset 20, wide paths, a final zero); null when
// no media file is chosen, so nothing is dragged.
HGLOBAL CreateMediaDropBlock(const IAudioVideoExtensions& media, const std::vector<std::u16string>& selection);
