// The image localiser: the image references of a stored body, the addresses
// fetched for them, the local names they are stored under, the body pointed at
// the local copies, and that body re-pointed when the message changes number.

#include "fuzz/FuzzSupport.h"

#include "driver/logic/MessageImages.h"
#include "common/SafeFileName.h"

#include "common/MessageFile.h"

namespace {

// Takes the input as a stored body, gives each image address it lists a fetch address resolved
// against this message page's address and a local name from its last path segment, and then uses
// those names to point the body at the local copies under "12/". That localised body is then
// re-pointed from "12" to "40". The hash of local names is shared by the first two steps: it
// catches repeated addresses and tells the later check which references were localised.
const QString PageAddress = QStringLiteral("http://127.0.0.1:8025/cgi-bin/Zentrio?cmd=msg&id=7");

bool isImageNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = Fuzz::textOf(data, size);

    QHash<QString, QString> localNames;
    for (const QString &address : MessageImages::addresses(body)) {
        // A second listing of an address would show up here as a name already stored for it.
        Fuzz::check(!localNames.contains(address), "each address is listed once");
        const QString fetch = MessageImages::fetchAddress(PageAddress, address);
        Fuzz::check(fetch.isEmpty() || fetch.startsWith(QStringLiteral("http://"))
                        || fetch.startsWith(QStringLiteral("https://")),
                    "only web addresses are fetched", fetch);
        Fuzz::check(!MessageImages::isFetchable(address) || !fetch.isEmpty(),
                    "an absolute web address is fetched", address);
        const QString name = SafeFileName::sanitize(MessageImages::lastSegment(address), SafeFileName::Use::Image,
                                                    QStringLiteral("image"));
        Fuzz::check(!name.isEmpty() && std::all_of(name.cbegin(), name.cend(), isImageNameCharacter),
                    "an image name needs no escaping in a link", name);
        localNames.insert(address, name);
    }

    const QString localised = MessageImages::localised(body, QStringLiteral("12"), localNames);
    // A reference that still matches a listed address has to carry the message directory's prefix.
    for (const QString &address : MessageImages::addresses(localised)) {
        Fuzz::check(!localNames.contains(address) || address.startsWith(QStringLiteral("12/")),
                    "every localised reference points into the message directory", address);
    }

    const QString repointed = MessageFile::repointedText(localised, QStringLiteral("12"), QStringLiteral("40"));
    // Only the double-quoted, lower-case spelling of the old prefix is checked here.
    Fuzz::check(!repointed.contains(QStringLiteral("src=\"12/")),
                "after a move no localised reference points at the old number");
    return 0;
}
