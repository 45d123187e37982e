#pragma once

#include <QDockWidget>
#include <QList>
#include <cstdint>
#include <functional>

class QAbstractItemModel;
class QMenu;
class QTableView;

namespace orvr {

// paMeasurements: the session's measurements beside the chart, a table view
// (lvMeasurements) over a MeasurementListModel. It only shows; what its menu and keys do
// is wired by the session's window code.
class MeasurementPanel : public QDockWidget {
    Q_OBJECT
  public:
    explicit MeasurementPanel(QWidget* parent);

    QTableView* view() const { return view_; }
    // The list's model, with the columns sized for it.
    void setModel(QAbstractItemModel* model);
    // The context menu; filled by its owner before it opens.
    QMenu* menu() const { return menu_; }
    // The ids of the selected rows, in row order.
    QList<qint64> selectedIds() const;
    // Overlay colours as the swatches show them: the stored colour drawn for the current
    // look.
    void setColourForLook(std::function<uint32_t(uint32_t)> colourForLook);

  signals:
    // Right-click over the list, before the menu opens.
    void menuRequested();
    // A row was double-clicked.
    void rowActivated(qint64 id);

  private:
    void fitColumns(bool fit);

    QTableView* view_;
    QMenu* menu_;
};

}  // namespace orvr
