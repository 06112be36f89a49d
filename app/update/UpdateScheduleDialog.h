#pragma once

#include "common/DataDirectory.h"

#include <QDialog>

// The update schedule dialog: how often to look for a newer web-mail driver.
class UpdateScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateScheduleDialog(const DataDirectory &dataDirectory, QWidget *parent = nullptr);

private:
    DataDirectory m_dataDirectory;
};
