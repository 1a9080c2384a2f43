// The MP3 export's options: bit rate (those the file's sample rate allows), channel mode,
// variable bit rate, quality, the encoder's two filters and the ID3 tag's texts. The options are
// the program's while it runs; the dialog edits them over the MP3 writer's option object, which
// tells it the export's sample rate and the encoder's genres.
#pragma once

#include <vector>

#include "audio/files/export/Mp3FileRenderer.h"
#include "platform/mfc/Dialog.h"

// The options every MP3 export of this run starts from.
MP3_RENDER_OPTIONS& ProgramMp3Options();

// The bit rates (kbit/s) of the MPEG version a sample rate belongs to; empty for a rate of none.
std::vector<LONG> Mp3BitRatesForSampleRate(DWORD rate);

class CMP3ExportOptionsDlg final : public CDialog {
public:
    // props: the writer's option object (a reference is held while the dialog lives).
    CMP3ExportOptionsDlg(ILameMP3RendererProps* props, CWnd* parent = nullptr);
    ~CMP3ExportOptionsDlg() override;
    CMP3ExportOptionsDlg(const CMP3ExportOptionsDlg&) = delete;
    CMP3ExportOptionsDlg& operator=(const CMP3ExportOptionsDlg&) = delete;

    // What OK stored (also given to the option object).
    const MP3_RENDER_OPTIONS& Options() const { return m_options; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    void EnableTagFields();
    void ShowQuality();

    ILameMP3RendererProps* m_props;
    MP3_RENDER_OPTIONS m_options;
};
