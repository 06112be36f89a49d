#include "common/InboxFile.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"

#include <limits>

namespace InboxFile {

int addMessage(const QString &folderPath, const QByteArray &bytes, int firstCandidate)
{
    FileOps::StagedFile file(folderPath, folderPath);
    file.write(bytes);
    file.finish(FileOps::Sync::Content);
    // The placing itself tells a taken number, so two writers never share
    // one. A message whose name is spelt in other letters ("5.HTML") holds
    // its number as well: the look at the folder only skips it.
    for (int number = qMax(0, firstCandidate); number < std::numeric_limits<int>::max(); ++number) {
        if (MessageFile::numberTaken(folderPath, number))
            continue;
        if (file.placeNew(MessageFile::filePath(folderPath, QString::number(number)))) {
            // The service may delete its copy once this returns.
            FileOps::syncDirectory(folderPath);
            return number;
        }
    }
    throw FileError(folderPath, QStringLiteral("No free message number"));
}

} // namespace InboxFile
