#pragma once

#include <QString>

#include <functional>

class QWidget;

// File and conversion errors end the command that raised them; the program
// runs on. This is the one place that turns them into a message box, and the
// seam through which the program's fixed notices reach the user, so that tests
// can read them instead of facing a modal box.
namespace ErrorBoundary {

enum class NoticeKind { Error, Information };
using NoticeHandler = std::function<void(NoticeKind, const QString &)>;

// Replaces the message boxes; an empty handler restores them.
void setNoticeHandler(NoticeHandler handler);

// A modal box with the error's text (critical icon, OK).
void showError(const QString &text);
// A modal box with a fixed text of the program (information icon, OK).
void showInformation(QWidget *parent, const QString &text);

// Runs a command; a FileError or ConversionError it throws is shown and
// swallowed. Returns whether the command ran to its end.
bool run(const std::function<void()> &command);

// Shows the exception that is being handled, when it is one of ours; rethrows
// anything else. For use inside a catch (...) block.
void showCurrentException();

} // namespace ErrorBoundary
