#pragma once

#include "common/DataDirectory.h"

#include <QStringList>
#include <QTextStream>

#include <optional>

// The work the program does without a window, for scripts and backups:
//
//   zentrio --export-mbox FOLDER FILE
//   zentrio --import FOLDER FILE...
//
// FOLDER is Inbox, Sent, Drafts or Trash (any letter case; "Removed" too).
// One summary line goes to out, each message skipped to err. The exit code
// is 0 when everything went, 2 when some messages were skipped, 1 when the
// command could not run.
namespace CommandLine {

// Whether the arguments (without the program's name) ask for such work.
bool isBatchCommand(const QStringList &arguments);

int run(const QStringList &arguments, const DataDirectory &data, QTextStream &out, QTextStream &err);

std::optional<MessageFolder> folderNamed(const QString &name);

// The message file to show in a viewer of its own: the one argument that
// names an existing file ending in ".eml" (any letter case), or empty.
QString messageFileToView(const QStringList &arguments);

} // namespace CommandLine
