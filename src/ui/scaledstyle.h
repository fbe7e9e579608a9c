// The program's widget style: the toolkit's own, with check marks and
// option marks as large as the text beside them, so that they grow with
// the font size chosen on the settings page.
#pragma once

#include <QProxyStyle>

class TScaledStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};

// Installs TScaledStyle over the application's style, once.
void installScaledStyle();
