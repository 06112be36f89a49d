#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// Answers the modal boxes that a command opens, in order: a message box by a
// button, an input box by a text (or by cancelling it). The texts asked are
// kept, so a test can compare them; a box beyond the planned answers is
// closed and kept too, so that an unexpected question fails the test instead
// of hanging it.
class ModalAnswers : public QObject
{
public:
    explicit ModalAnswers(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }

    void button(QMessageBox::StandardButton choice) { m_plan.append(Answer{ choice, {} }); }
    // An empty optional cancels the input box.
    void text(std::optional<QString> answer) { m_plan.append(Answer{ QMessageBox::NoButton, answer }); }

    // "question|text" for every box seen, in order; clears them.
    QStringList take()
    {
        QStringList asked;
        asked.swap(m_asked);
        return asked;
    }
    bool planDone() const { return m_plan.isEmpty(); }

private:
    struct Answer
    {
        QMessageBox::StandardButton button;
        std::optional<QString> text;
    };

    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            m_asked.append(box->text());
            const QMessageBox::StandardButton choice =
                m_plan.isEmpty() ? QMessageBox::NoButton : m_plan.takeFirst().button;
            if (QAbstractButton *b = box->button(choice))
                b->click();
            else
                box->close();
        } else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            m_asked.append(input->windowTitle() + u'|' + input->labelText());
            const std::optional<QString> text = m_plan.isEmpty() ? std::nullopt : m_plan.takeFirst().text;
            if (text) {
                input->setTextValue(*text);
                input->accept();
            } else {
                input->reject();
            }
        }
    }

    QTimer m_timer;
    QList<Answer> m_plan;
    QStringList m_asked;
};

// Opens the dialog modally, as the program does, runs the steps inside it
// once it shows, and closes it with Cancel unless the steps closed it.
// Returns what exec() returned.
inline int runModal(QDialog *dialog, const std::function<void()> &steps)
{
    QTimer::singleShot(0, dialog, [dialog, steps] {
        if (!dialog->isVisible())
            return;
        steps();
        if (dialog->isVisible())
            dialog->reject();
    });
    return dialog->exec();
}
