#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The thin bar over the viewer that says a shown message's web images were
// kept back, and offers to load them for this message or always for its
// sender. Hidden while there is nothing to offer.
class RemoteContentBar : public QWidget
{
    Q_OBJECT

public:
    explicit RemoteContentBar(QWidget *parent = nullptr);

    // Shows the bar; "Always for this sender" only works with a sender.
    void offer(bool senderKnown);

    QLabel *textLabel() const { return m_text; }
    QPushButton *loadOnceButton() const { return m_loadOnce; }
    QPushButton *alwaysButton() const { return m_always; }

signals:
    void loadOnceRequested();
    void alwaysRequested();

private:
    QLabel *m_text;
    QPushButton *m_loadOnce;
    QPushButton *m_always;
};
