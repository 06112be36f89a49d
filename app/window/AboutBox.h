#pragma once

#include <QDialog>

// Product information and the links to the service's and the maker's pages.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    AboutBox(const QString &homePage, QWidget *parent = nullptr);
};
