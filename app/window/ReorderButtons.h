#pragma once

#include <QWidget>

class QToolButton;

// The four 18 x 18 buttons that move the shown message to the first place,
// one up, one down or to the last place of the folder.
class ReorderButtons : public QWidget
{
    Q_OBJECT

public:
    explicit ReorderButtons(QWidget *parent = nullptr);

    QToolButton *firstButton() const { return m_first; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    QToolButton *lastButton() const { return m_last; }

signals:
    void toFirst();
    void up();
    void down();
    void toLast();

private:
    QToolButton *m_first;
    QToolButton *m_up;
    QToolButton *m_down;
    QToolButton *m_last;
};
