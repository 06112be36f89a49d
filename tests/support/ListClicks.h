#pragma once

#include "app/window/MessageListView.h"

#include <QTest>

// Clicks the middle of a cell of the message list, as the user would. False
// when the cell is not shown (beyond the list, or scrolled away).
[[nodiscard]] inline bool clickCell(MessageListView *view, int row, int column,
                                    Qt::KeyboardModifiers modifiers = {})
{
    const QRect cell = view->cellRect(row, column);
    if (!cell.isValid())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    return true;
}
