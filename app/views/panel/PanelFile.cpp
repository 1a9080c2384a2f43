#include "app/views/panel/PanelFile.h"

#include <vector>

#include "app/WindowLayouts.h"
#include "panels/Panel.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/MirrorFile.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

// The panel view's block type.
// {8DAE1E00-8003-11D0-B2A5-00AA0061EA5D}
constexpr GUID kPanelBlock = {0x8DAE1E00, 0x8003, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};

}  // namespace

const WCHAR kPanelFileExtension[] = u".FenwirthPanelCraft";

BOOL IsPanelFilePath(const CString& path) {
    const CString ext(kPanelFileExtension);
    return path.GetLength() > ext.GetLength() && path.Right(ext.GetLength()).CompareNoCase(ext) == 0;
}

BOOL CheckPanelName(CString* name) {
    if (!name) return FALSE;
    name->TrimRight();
    name->TrimLeft();
    return !name->IsEmpty() && name->FindOneOf(u"\"*+,./:;<=>?[\\]|") < 0;
}

BOOL WritePanelFile(const CString& path, DWORD documentValue, CPanel* panel) {
    if (!panel) return FALSE;
    CMemFile block;
    if (!panel->SaveState(&block)) return FALSE;
    const DWORD length = static_cast<DWORD>(block.GetLength());
    std::vector<BYTE> bytes(length);
    block.SeekToBegin();
    if (length && block.Read(bytes.data(), length) != length) return FALSE;
    CMirrorFile file;
    if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite)) return FALSE;
    BOOL ok = layout::WriteGuid(&file, layout::kHeader) && layout::WriteGuid(&file, layout::kCurrentTrack) &&
              layout::WriteU32(&file, 4) && layout::WriteU32(&file, documentValue);
    if (ok && length) {
        ok = layout::WriteGuid(&file, kPanelBlock) && layout::WriteU32(&file, length);
        if (ok) ok = file.Write(bytes.data(), length);
    }
    ok = ok && layout::WriteGuid(&file, layout::kTerminator) && layout::WriteU32(&file, 0);
    if (!ok) {
        file.Abort();
        return FALSE;
    }
    return file.Close();
}

BOOL OpenPanelFile(CBaseDocument* doc, const CString& path, const CViewRegistry& registry, HWND mainWnd) {
    if (!doc) return FALSE;
    return LoadLayoutFile(doc, path.GetString(), TRUE, CWindowLayoutOptions{}, registry, mainWnd);
}
