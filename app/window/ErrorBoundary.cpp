#include "app/window/ErrorBoundary.h"

#include "common/FileError.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorBoundary {

namespace {
NoticeHandler &handler()
{
    static NoticeHandler instance;
    return instance;
}

// Notices carry texts from files and servers (a path, a release's name, a
// line that did not parse): shown as they are, never read as markup that
// could show a link or load an image.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

void setNoticeHandler(NoticeHandler newHandler)
{
    handler() = std::move(newHandler);
}

void showError(const QString &text)
{
    if (handler()) {
        handler()(NoticeKind::Error, text);
        return;
    }
    showBox(QApplication::activeWindow(), QMessageBox::Critical, text);
}

void showInformation(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(NoticeKind::Information, text);
        return;
    }
    showBox(parent, QMessageBox::Information, text);
}

void showCurrentException()
{
    try {
        throw;
    } catch (const FileError &error) {
        showError(error.message());
    } catch (const ConversionError &error) {
        showError(error.message());
    }
}

bool run(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        showCurrentException();
        return false;
    }
}

} // namespace ErrorBoundary
