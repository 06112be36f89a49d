/*
 * Builds a row of four flat tool buttons, left to right first, up, down and last. Each one passes
 * its click straight on to one of this widget's own signals, so the owner connects only to those
 * signals and never to the buttons.
 */
#include "app/window/ReorderButtons.h"

#include "app/ui/Icons.h"

#include <QHBoxLayout>
#include <QToolButton>

ReorderButtons::ReorderButtons(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(1);
    // Takes the icon name, the tooltip and a pointer to the signal to emit. Each button is
    // parented to this widget, so it is deleted with it, and is added to the layout in call order.
    auto makeButton = [&](const QString &picture, const QString &hint, void (ReorderButtons::*signal)()) {
        auto *button = new QToolButton(this);
        button->setIcon(Icons::icon(picture));
        button->setIconSize(QSize(16, 16));
        button->setFixedSize(18, 18);
        button->setAutoRaise(true);
        button->setToolTip(hint);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, signal);
        layout->addWidget(button);
        return button;
    };
    m_first = makeButton(QStringLiteral("move_first"), tr("Move to the top"), &ReorderButtons::toFirst);
    m_up = makeButton(QStringLiteral("move_up"), tr("Move up"), &ReorderButtons::up);
    m_down = makeButton(QStringLiteral("move_down"), tr("Move down"), &ReorderButtons::down);
    m_last = makeButton(QStringLiteral("move_last"), tr("Move to the bottom"), &ReorderButtons::toLast);
}
