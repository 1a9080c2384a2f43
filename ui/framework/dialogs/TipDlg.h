// Tip of the day: one tip at a time from "TipOfTheDay.txt" beside the program, continuing where
// the last showing stopped and starting over when the file changes.
#pragma once

#include <cstdio>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

constexpr UINT kTipDialogTemplate = 16071;
constexpr int kTipStartUpCheck = 16074;
constexpr int kTipTextItem = 16075;
constexpr int kTipNextButton = 16076;
constexpr int kTipArea = 16077;
constexpr int kTipBulb = 16078;
constexpr UINT kTipNoTipsString = 16246;
constexpr UINT kTipReadFailString = 16247;
constexpr UINT kTipHeadingString = 16248;

// The tip file's reader: UTF-16 when its first 256 bytes carry a byte-order signature, else
// UTF-8 (bytes that are not UTF-8 read as Latin-1).
class CTipFileReader {
public:
    enum Result { kTip, kNoTips, kReadFailed };

    CTipFileReader() = default;
    ~CTipFileReader();
    CTipFileReader(const CTipFileReader&) = delete;
    CTipFileReader& operator=(const CTipFileReader&) = delete;

    BOOL Open(const CString& path);
    void Close();
    BOOL IsOpen() const { return m_file != nullptr; }
    BOOL IsWide() const { return m_wide; }
    BOOL Seek(long offset);
    long Tell() const;
    // The next tip from the current position. The file wraps to its start at its end; one whole
    // pass without a tip gives kNoTips (so an empty file or one without ">" cannot loop).
    Result NextTip(CString& text);

private:
    // The next character, or -1 at the end of the file.
    int ReadChar();
    void UnreadTo(long offset);

    FILE* m_file = nullptr;
    BOOL m_wide = FALSE;
    BOOL m_bigEndian = FALSE;
};

// The file's modification time in the C run-time's ctime form, trailing white space removed;
// empty when the file cannot be examined.
CString TipFileTimeStamp(const CString& path);

class CTipDlg : public CDialog {
public:
    // folder: where "TipOfTheDay.txt" lies; empty means the program's own folder.
    explicit CTipDlg(CWnd* parent = nullptr, const CString& folder = CString());
    ~CTipDlg() override;

    void GetNextTip(CString& text);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

    BOOL m_startUp = TRUE;
    CString m_tipText;

    BOOL HasFile() const { return m_reader.IsOpen(); }

protected:
    void OnNextTip();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnPaint();

    CTipFileReader m_reader;

    DECLARE_MESSAGE_MAP()
};
