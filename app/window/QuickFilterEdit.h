#pragma once

#include <QLineEdit>

// The quick filter's field above the message list. Escape empties it (a
// second Escape, on an empty field, goes on to the window); Down and Enter
// hand the keyboard to the list.
class QuickFilterEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QuickFilterEdit(QWidget *parent = nullptr);

signals:
    // Down or Enter: the user wants to go through the rows found.
    void listRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
