// The shell namespace as the media browser shows it: a desktop holding the home folder, the
// documents folder and the file system's root, each a folder on disk, and below them plain folders
// and files. There is no network part.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/user/ShellNamespace.h"

using ShellPlaces = ShellDesktopPlaces;

// $HOME; $XDG_DOCUMENTS_DIR, else the home's "Documents" when it is a folder; "/".
ShellPlaces GetUserShellPlaces();

struct ShellItem {
    std::u16string name;  // as shown
    std::u16string path;  // on disk
    bool folder = false;
    bool hasSubfolders = false;
    long long size = 0;
    std::time_t modified = 0;
};

class CShellFolders {
public:
    // The places become the shell desktop's, which the folder tree shows.
    explicit CShellFolders(ShellPlaces places);

    // The desktop's folders in the order home, documents, root; a place without a path or a name
    // is left out, and so is one that repeats an earlier place.
    const std::vector<ShellItem>& GetDesktop() const { return m_desktop; }
    // A folder's entries read through the shell namespace (files too when asked), hidden names
    // included, sorted by name ignoring case; FALSE when the folder does not parse, bind or read.
    static bool Enumerate(const std::u16string& folder, bool includeFiles, std::vector<ShellItem>& items);
    static bool IsFolder(const std::u16string& path);
    static bool HasSubfolder(const std::u16string& path);

private:
    std::vector<ShellItem> m_desktop;
};
