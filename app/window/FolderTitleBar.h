#pragma once

#include <QWidget>

class QLabel;
class QuickFilterEdit;
class ReorderButtons;

// The grey strip above the message list: the listed folder's name in bold,
// the quick filter, and the reorder buttons at its right end (shown only where
// reordering is allowed).
class FolderTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit FolderTitleBar(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    ReorderButtons *reorderButtons() const { return m_reorderButtons; }
    QuickFilterEdit *filterEdit() const { return m_filterEdit; }

private:
    QLabel *m_title;
    QuickFilterEdit *m_filterEdit;
    ReorderButtons *m_reorderButtons;
};
