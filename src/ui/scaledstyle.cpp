/*
 * Enlarges check and option marks with the height of the widget's font and leaves other metrics to
 * the wrapped style.
 */
#include "scaledstyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

int TScaledStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight: {
        if (!widget) return base;
        // The style's size is made for a 10 point font; larger fonts scale it.
        QFont ten(widget->font());
        ten.setPointSize(10);
        const double scale = QFontMetricsF(widget->font()).height() / QFontMetricsF(ten).height();
        // Marks never shrink: a ratio of 1.5 turns 16 into 24, a ratio of 0.8 keeps 16.
        return scale > 1.0 ? int(std::lround(base * scale)) : base;
    }
    default:
        return base;
    }
}

void installScaledStyle()
{
    if (qobject_cast<TScaledStyle *>(QApplication::style())) return;
    // The proxy creates its base style from the name, and the application owns the proxy.
    QApplication::setStyle(new TScaledStyle(QApplication::style()->name()));
}
