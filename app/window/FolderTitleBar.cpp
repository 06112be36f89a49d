/*
 * Lays out the grey strip above the message list: a bold folder title that takes all spare width,
 * a fixed-size quick filter to its right, then the reorder buttons, hidden until shown elsewhere.
 */
#include "app/window/FolderTitleBar.h"

#include "app/window/QuickFilterEdit.h"
#include "app/window/ReorderButtons.h"

#include <QHBoxLayout>
#include <QLabel>

FolderTitleBar::FolderTitleBar(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(QStringLiteral("  Inbox"), this))
    , m_filterEdit(new QuickFilterEdit(this))
    , m_reorderButtons(new ReorderButtons(this))
{
    setObjectName(QStringLiteral("folderTitleBar"));
    setFixedHeight(24);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(colours);

    m_title->setObjectName(QStringLiteral("folderTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_reorderButtons->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    m_filterEdit->setFixedSize(260, 20);
    // Stretch factor 1 lets the title absorb the spare width, which pushes the 260-pixel filter
    // and the buttons to the right end.
    layout->addWidget(m_title, 1);
    layout->addWidget(m_filterEdit);
    layout->addSpacing(4);
    layout->addWidget(m_reorderButtons);
}
