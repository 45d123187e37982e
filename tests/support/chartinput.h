// Mouse input on a ChartView's viewport as the window system delivers it.
#pragma once

#include <QChart>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

#include "chart/chartview.h"

namespace orvr::test {

// A point of the plot area, given as fractions of its width and height from top left.
inline QPoint PlotPoint(const ChartView& view, double fx, double fy) {
    const QRectF plot = view.chart()->plotArea();
    return view.mapFromScene(view.chart()->mapToScene(
        QPointF(plot.left() + fx * plot.width(), plot.top() + fy * plot.height())));
}

inline void SendMouse(ChartView& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* viewport = view.viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, mods);
    QCoreApplication::sendEvent(viewport, &event);
}

// The mouse moves to `at` with no button held.
inline void Hover(ChartView& view, QPoint at) {
    SendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// Press, moves, release: a drag with one button.
inline void Drag(ChartView& view, Qt::MouseButton button, QPoint from, QPoint to) {
    SendMouse(view, QEvent::MouseButtonPress, from, button, button);
    SendMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    SendMouse(view, QEvent::MouseMove, to, Qt::NoButton, button);
    SendMouse(view, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

inline void Click(ChartView& view, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Drag(view, button, at, at);
}

// What a double-click delivers: press, release, press, double-click, release.
inline void DoubleClick(ChartView& view, QPoint at) {
    SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A right-click as X11 delivers it: press, the context menu request, release.
inline void RightClick(ChartView& view, QPoint at) {
    SendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &menu);
    SendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

// One wheel step of `delta` (120 is a notch up).
inline void Wheel(ChartView& view, QPoint at, int delta,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* viewport = view.viewport();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

}  // namespace orvr::test
