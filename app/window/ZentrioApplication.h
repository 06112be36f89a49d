#pragma once

#include <QApplication>

// The application object: the event boundary at which a file or conversion
// error that escaped a command is shown, so that the command ends and the
// program runs on.
class ZentrioApplication : public QApplication
{
    Q_OBJECT

public:
    ZentrioApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
