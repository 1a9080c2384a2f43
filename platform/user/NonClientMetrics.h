// SystemParametersInfoW(SPI_GETNONCLIENTMETRICS): the frame sizes and the fonts of captions,
// menus, status bars and message boxes. 500 bytes, as callers that size it for the classic
// layout expect; a larger cbSize (with the padded border width) is filled too.
#pragma once

#include "platform/gdi/Gdi.h"

typedef struct tagNONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;

// The size without iPaddedBorderWidth.
#define NONCLIENTMETRICSW_CLASSIC_SIZE 500u
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps its Windows layout");
static_assert(offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) == NONCLIENTMETRICSW_CLASSIC_SIZE,
              "the classic layout is 500 bytes");
