/*
 * Sends the program's notices to a handler set with setNoticeHandler, or to a modal message box
 * when none is set. run and showCurrentException turn a FileError or ConversionError thrown by a
 * command into an error notice.
 */
#include "app/ui/ErrorBoundary.h"

#include "common/FileError.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorBoundary {

namespace {
NoticeHandler &handler()
{
    // A function-local static, created on first use; while it stays an empty std::function, both
    // show functions fall back to the message boxes.
    static NoticeHandler instance;
    return instance;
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
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
}

void showInformation(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(NoticeKind::Information, text);
        return;
    }
    QMessageBox::information(parent, QApplication::applicationName(), text);
}

void showCurrentException()
{
    try {
        // Rethrows the exception in flight so that its type can be matched; any other type leaves
        // this function uncaught.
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
