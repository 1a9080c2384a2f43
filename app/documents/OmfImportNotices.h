// What an OMF import tells the user in the program: its failures and the media it could not find
// in a message box (the headless display answers it from its script and logs it). Loads show no
// progress window, so the import is never cancelled from here.
#pragma once

#include "projectfiles/omf/OmfImport.h"

class CProgramOmfNotices final : public IOmfImportNotices {
public:
    BOOL Progress(LONG, LONG) override { return TRUE; }
    // The file's path over the text, under the import's caption; the box is of the warning kind.
    void Message(DWORD message, const CString& path, const CString& text) override;
};
