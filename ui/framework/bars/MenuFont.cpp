#include "ui/framework/bars/MenuFont.h"

#include "platform/mfc/WinApp.h"
#include "platform/user/NonClientMetrics.h"
#include "ui/framework/BaseApp.h"

HFONT CreateMenuFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) metrics.lfMenuFont.lfCharSet = app->GetFontCharset();
    return CreateFontIndirectW(&metrics.lfMenuFont);
}
