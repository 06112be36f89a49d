/*
 * Builds a fixed-width About dialog: the application icon beside a rich-text label with the
 * version, the service's home page as a link and the Qt version. One OK button sits below them.
 */
#include "app/window/AboutBox.h"

#include "app/ui/Icons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#ifndef ZENTRIO_VERSION
// Used only when the build does not define ZENTRIO_VERSION.
#define ZENTRIO_VERSION "1.0.0"
#endif

AboutBox::AboutBox(const QString &homePage, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(tr("About Zentrio+"));

    auto *picture = new QLabel(this);
    // The pixmap is made at the dialog's device pixel ratio so it stays sharp on scaled screens.
    picture->setPixmap(Icons::pixmap(QStringLiteral("app"), QSize(64, 64), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignTop);

    auto *text = new QLabel(this);
    text->setTextFormat(Qt::RichText);
    text->setOpenExternalLinks(true);
    text->setWordWrap(true);
    // homePage is HTML-escaped before it fills both the link target and its text, so characters
    // such as & or quotes cannot break the markup; a click opens the link in the external browser.
    text->setText(tr("<h2 style=\"margin-bottom:2px\">Zentrio+</h2>"
                     "<p style=\"margin-top:0\">Version %1</p>"
                     "<p>A desktop mail client for a web-mail service that offers its mail "
                     "only as web pages. Zentrio keeps your mail in local folders; its "
                     "web-mail driver Rovix fetches and sends it through the service's pages.</p>"
                     "<p>Web-mail service: <a href=\"%2\">%2</a></p>"
                     "<p>Built with Qt %3.</p>")
                      .arg(QString::fromLatin1(ZENTRIO_VERSION), homePage.toHtmlEscaped(),
                           QString::fromLatin1(qVersion())));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(picture);
    top->addWidget(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setFixedWidth(420);
}
