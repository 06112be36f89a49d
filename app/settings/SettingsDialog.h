#pragma once

#include "common/DataDirectory.h"

#include <QDialog>

// The settings dialog: the accounts and the mail options.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const DataDirectory &dataDirectory, QWidget *parent = nullptr);

private:
    DataDirectory m_dataDirectory;
};
