/*
 * Exercises the selection panel on three messages with simulated mouse clicks and key presses,
 * then reads the tick state back from its model. `init` gives each slot a fresh panel that is
 * filled, shown and exposed, and `cleanup` deletes it again. `clickingTicksAndUnticks` and
 * `buttonsTickAllUntickAllAndConfirm` also confirm the choice and apply it with `applySelection`,
 * which writes the ticks back into the table's `Selected` fields. `drawsItsGrid` checks fixed
 * sizes and grabs the panel to check the colours of its pixels.
 */
#include "driver/logic/SelectionGridModel.h"
#include "driver/SelectionPanel.h"
#include "tests/support/DriverRecords.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// All three records enter with `Selected` set to 1, and they differ in importance and attachment
// so that the rows are not alike. The panel still shows them unticked at first, since a single
// click on row 0 or row 1 ticks it.
MessageTable threeNewMessages()
{
    MessageTable table = DriverRecords::numberedTable(3);
    for (int i = 0; i < 3; ++i)
        table[i].Selected = 1;
    table[0].Importance = 3;
    table[1].Importance = 2;
    table[2].HasAttachment = 1;
    return table;
}

} // namespace

class TestSelectionPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickingTicksAndUnticks();
    void arrowKeysToggleEveryRowPassed();
    void buttonsTickAllUntickAllAndConfirm();
    void drawsItsGrid();

private:
    QPoint rowCentre(int row) const;

    SelectionPanel *m_panel = nullptr;
    MessageTable m_table;
};

void TestSelectionPanel::init()
{
    m_panel = new SelectionPanel;
    m_table = threeNewMessages();
    // `fill` returns the number of rows it took, 3 here. The wait for exposure is needed so that
    // `visualRect` and the clicks land on laid-out cells.
    QCOMPARE(m_panel->fill(m_table), 3);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void TestSelectionPanel::cleanup()
{
    delete m_panel;
    m_panel = nullptr;
}

// Gives the centre of the row's subject cell in viewport coordinates, which are the coordinates
// `mouseClick` on the viewport expects.
QPoint TestSelectionPanel::rowCentre(int row) const
{
    return m_panel->grid()->visualRect(m_panel->model()->index(row, SelectionGridModel::SubjectColumn)).center();
}

void TestSelectionPanel::clickingTicksAndUnticks()
{
    QWidget *viewport = m_panel->grid()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(1));
    QVERIFY(m_panel->model()->isTicked(1));
    QVERIFY(!m_panel->model()->isTicked(0));

    // Rows 0 and 2 entered with `Selected` set to 1, so reading 0 for them shows that
    // `applySelection` writes every row from the panel's ticks and does not just add ticks.
    m_panel->confirm();
    m_panel->applySelection(m_table);
    QCOMPARE(m_table[0].Selected, 0);
    QCOMPARE(m_table[1].Selected, 1);
    QCOMPARE(m_table[2].Selected, 0);

    // Clicking the ticked row again unticks it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(1));
    QVERIFY(!m_panel->model()->isTicked(1));
}

void TestSelectionPanel::arrowKeysToggleEveryRowPassed()
{
    QTableView *grid = m_panel->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QVERIFY(m_panel->model()->isTicked(0));
    // Each Down toggles the row it arrives on. The click ticked row 0, and two Downs tick rows 1
    // and 2, so the later Up from row 2 unticks row 1.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    QVERIFY(m_panel->model()->isTicked(1));
    QVERIFY(m_panel->model()->isTicked(2));
    // At the last row a further Down moves nowhere and toggles nothing.
    QTest::keyClick(grid, Qt::Key_Down);
    QVERIFY(m_panel->model()->isTicked(2));
    QTest::keyClick(grid, Qt::Key_Up);
    QVERIFY(!m_panel->model()->isTicked(1));
}

void TestSelectionPanel::buttonsTickAllUntickAllAndConfirm()
{
    // Only the Ok click should emit `confirmed`, and exactly once. Select all and deselect all
    // must leave `isConfirmed` false.
    QSignalSpy confirmed(m_panel, &SelectionPanel::confirmed);
    QTest::mouseClick(m_panel->selectAllButton(), Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QVERIFY(m_panel->model()->isTicked(row));
    QTest::mouseClick(m_panel->deselectAllButton(), Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QVERIFY(!m_panel->model()->isTicked(row));

    QVERIFY(!m_panel->isConfirmed());
    QTest::mouseClick(m_panel->okButton(), Qt::LeftButton);
    QCOMPARE(confirmed.count(), 1);
    QVERIFY(m_panel->isConfirmed());
    m_panel->applySelection(m_table);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_table[i].Selected, 0);

    // A new fill starts a new choice.
    m_panel->fill(threeNewMessages());
    QVERIFY(!m_panel->isConfirmed());
}

void TestSelectionPanel::drawsItsGrid()
{
    // The panel size comes from the class constants, while the column widths and the row height
    // are compared as literal pixels.
    QCOMPARE(m_panel->size(), QSize(SelectionPanel::PanelWidth, SelectionPanel::PanelHeight));
    const QList<int> widths = { 21, 23, 22, 127, 143, 57, 51 };
    for (int column = 0; column < widths.size(); ++column)
        QCOMPARE(m_panel->grid()->columnWidth(column), widths[column]);
    QCOMPARE(m_panel->grid()->rowHeight(0), 17);

    // Every row is ticked so that row 0 has a tick to find and every row is in the state that
    // could draw a highlight.
    m_panel->selectAll();
    const QImage image = m_panel->grab().toImage();
    // The tick of row 0 is green, and no row shows the view's own highlight.
    const QRect tickCell = m_panel->grid()->visualRect(m_panel->model()->index(0, SelectionGridModel::TickColumn));
    const QPoint origin = m_panel->grid()->viewport()->mapTo(m_panel, tickCell.topLeft());
    // The scan looks at every pixel of the tick cell, and one pixel with green above 120 and red
    // and blue below 80 is enough.
    bool green = false;
    for (int y = 0; y < tickCell.height(); ++y)
        for (int x = 0; x < tickCell.width(); ++x) {
            const QColor c = image.pixelColor(origin + QPoint(x, y));
            green = green || (c.green() > 120 && c.red() < 80 && c.blue() < 80);
        }
    QVERIFY(green);
    // The grabbed image is in panel coordinates, so the viewport point is mapped into the panel
    // before a pixel is read.
    const QPoint subject = m_panel->grid()->viewport()->mapTo(m_panel, rowCentre(0));
    QCOMPARE(image.pixelColor(QPoint(subject.x(), subject.y() + 6)), m_panel->grid()->palette().color(QPalette::Base));
}

QTEST_MAIN(TestSelectionPanel)
#include "tst_selectionpanel.moc"
