#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Closes any message box that comes up modally and keeps its text, so that a
// box nobody expected makes a test fail with what it said instead of leaving
// the test waiting for a click until its time runs out. A box is nobody's
// only when it is still up at the next look: a test's own answers (see
// ModalAnswers) come first, whatever the phase of the two timers.
class ModalBoxWatch : public QObject
{
public:
    explicit ModalBoxWatch(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box == m_seen) {
                m_texts.append(box->text());
                box->close();
                box = nullptr;
            }
            m_seen = box;
        });
        m_timer.start();
    }

    // The texts of the boxes closed since the last call.
    QStringList take()
    {
        QStringList texts;
        texts.swap(m_texts);
        return texts;
    }

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_seen;
    QStringList m_texts;
};
