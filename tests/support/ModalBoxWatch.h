#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Closes any message box that comes up modally and keeps its text, so that a
// box nobody expected makes a test fail with what it said instead of leaving
// the test waiting for a click until its time runs out.
class ModalBoxWatch : public QObject
{
public:
    explicit ModalBoxWatch(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                m_texts.append(box->text());
                box->close();
            }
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
    QStringList m_texts;
};
