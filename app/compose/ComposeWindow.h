#pragma once

#include "common/DataDirectory.h"

#include <QWidget>

// The compose window: new messages, replies and drafts.
class ComposeWindow : public QWidget
{
    Q_OBJECT

public:
    ComposeWindow(const DataDirectory &dataDirectory, QWidget *parent = nullptr);

private:
    DataDirectory m_dataDirectory;
};
