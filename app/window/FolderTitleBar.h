#pragma once

#include <QWidget>

class QLabel;
class ReorderButtons;

// The grey strip above the message list: the listed folder's name in bold,
// and the reorder buttons at its right end (shown only where reordering is
// allowed).
class FolderTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit FolderTitleBar(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    ReorderButtons *reorderButtons() const { return m_reorderButtons; }

private:
    QLabel *m_title;
    ReorderButtons *m_reorderButtons;
};
