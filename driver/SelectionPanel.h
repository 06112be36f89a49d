#pragma once

#include "driver/logic/MessageRecord.h"

#include <QWidget>

class QPushButton;
class QTableView;
class SelectionGridModel;

// The lower panel of the progress window in which the user ticks the new
// messages of an account to fetch. The panel only lists and collects ticks;
// whoever shows it waits for confirmed() (or Stop), then writes the choice
// back with applySelection() and hides it:
//
//   if (panel->fill(table) == 0) ... nothing to choose, do not show it ...
//   panel->resetConfirmed(); show it; wait until isConfirmed() or Stop;
//   panel->applySelection(table);
//
// A row is ticked and unticked by clicking it, and every row that the arrow
// keys move onto toggles too.
class SelectionPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelWidth = 475;
    static constexpr int PanelHeight = 164;

    explicit SelectionPanel(QWidget *parent = nullptr);

    // Lists the records that are new on the service, all unticked, and returns
    // how many were listed.
    int fill(const MessageTable &table);
    // Each listed record gets Selected 1 when its row is ticked, else 0.
    void applySelection(MessageTable &table) const;

    bool isConfirmed() const { return m_confirmed; }
    void resetConfirmed() { m_confirmed = false; }

    SelectionGridModel *model() const { return m_model; }
    QTableView *grid() const { return m_grid; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *deselectAllButton() const { return m_deselectAll; }
    QPushButton *okButton() const { return m_ok; }

public slots:
    void selectAll();
    void deselectAll();
    // "Ok": the choice is made.
    void confirm();

signals:
    void confirmed();

private:
    SelectionGridModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_deselectAll = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_confirmed = false;
};
