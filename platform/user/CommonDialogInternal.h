// What the file dialogs and the folder browser share: the display's answer, the log, building
// their templates, and folders on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/CommDlg.h"

namespace talvo::user::commdlg {

using Answer = CommonDialogAnswer;
// What the display answers for a dialog of that kind about to show.
Answer TakeAnswer(CommonDialogKind kind);
bool HeadlessDisplay();
// Tells the display the dialog ended.
void TellEnded(const CommonDialogRecord& record);
// What CommDlgExtendedError answers next on this thread.
void SetExtendedError(DWORD code);

// A dialog template in memory, laid out as DialogBoxIndirectParam reads it.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, short cx, short cy, const std::u16string& title);
    // classOrdinal: 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo box.
    void Item(WORD classOrdinal, WORD id, DWORD style, short x, short y, short cx, short cy,
              const std::u16string& text);
    const void* Data() const { return m_bytes.data(); }
    DWORD Size() const { return static_cast<DWORD>(m_bytes.size()); }

private:
    void Word(WORD w);
    void Dword(DWORD d);
    void Text(const std::u16string& s);
    void Align();
    std::vector<uint8_t> m_bytes;
};

struct FolderEntry {
    std::u16string name;
    bool folder;
};
// The entries of a folder (no "." or ".."): folders first, each group sorted without case.
std::vector<FolderEntry> ListFolder(const std::u16string& folder);
// The full form of a path; empty when it cannot be made full.
std::u16string FullPath(const std::u16string& path);
// The separator a path uses: '\' for drive and network paths, '/' for the others.
char16_t SeparatorOf(const std::u16string& path);
std::u16string Join(const std::u16string& folder, const std::u16string& name);
// The folder above, or empty at a root.
std::u16string Parent(const std::u16string& folder);
std::u16string NamePart(const std::u16string& path);
bool IsFolder(const std::u16string& path);
bool Exists(const std::u16string& path);
std::u16string CurrentFolder();
std::u16string WindowText(HWND window);
// The item data of a list box's selection when it indexes one of count entries, else -1.
int SelectedIndex(HWND list, size_t count);

}  // namespace talvo::user::commdlg
