#pragma once

#include "common/DataDirectory.h"

#include <QDialog>
#include <QList>

class QRadioButton;
class QPushButton;

// The update schedule dialog, "Renovation": how often the program looks for
// a newer web-mail driver by itself. Each time it becomes the active window it
// shows line 2 of "update.txt"; "Ok" writes the choice there, keeping line 1.
class UpdateScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateScheduleDialog(const DataDirectory &dataDirectory, QWidget *parent = nullptr);

    // The radio buttons in the order of UpdateSchedule::choices().
    const QList<QRadioButton *> &choiceButtons() const { return m_choices; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    // Checks the choice that line 2 of "update.txt" names; throws FileError
    // when the file cannot be read.
    void loadSchedule();
    // "Ok": writes the checked choice as line 2 and closes. Throws FileError.
    void saveSchedule();

protected:
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    DataDirectory m_dataDirectory;
    QList<QRadioButton *> m_choices;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    // A load that failed is not repeated at every reactivation, or closing
    // its error box would bring the next one.
    bool m_loadFailed = false;
};
