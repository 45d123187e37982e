#pragma once

#include <QGraphicsItem>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>

#include "limitsband.h"
#include "navigation.h"

namespace orvr {

// The colour of a curve's failing stretches; no channel or overlay is drawn in it.
inline constexpr QRgb kFailColour = 0xFFFF0000;

// What the chart shows of the limits: the band under the curves (a light fill between
// the lines, the lines dashed), the failing stretches over them and a badge with the
// verdict in the plot's upper right corner. It only paints what it is given; the pixel
// positions are worked out again only when the plot or its ranges change.
class LimitsLayer {
  public:
    // Items of `chart`, placed by the ranges `scale` gives as currently drawn.
    LimitsLayer(QGraphicsItem* chart, std::function<PlotScale()> scale);
    ~LimitsLayer();
    LimitsLayer(const LimitsLayer&) = delete;
    LimitsLayer& operator=(const LimitsLayer&) = delete;

    enum class Badge { None, Pass, Fail, Note };
    // What is drawn from now on; nullptr draws nothing.
    void setPicture(std::shared_ptr<const LimitsPicture> picture, Badge badge,
                    const QString& badgeText);
    // The plot moved or resized.
    void setPlot(const QRectF& plot);
    QString badgeText() const;

  private:
    class Under;
    class Over;
    class BadgeItem;
    Under* under_;
    Over* over_;
    BadgeItem* badge_;
};

}  // namespace orvr
