#pragma once

#include <QString>

// Names that come from outside (a service's page, an imported message) become
// plain file names inside one directory: no page and no message can make us
// write beside or above it.
namespace SafeFileName {

enum class Use {
    // Attachment names: readable, shown to the user as the page named them
    // wherever that is safe.
    Attachment,
    // Image names: also written into the stored message as "src="N/name"", so
    // every character that a link would read differently ("%", "#", "?",
    // spaces, quotes) becomes "_" and the reference names the file exactly.
    Image,
};

inline constexpr int MaxUtf8Bytes = 180;

// Path separators, control characters, characters that some file systems
// refuse, "|" (the header's list separator), leading and trailing dots and
// spaces and reserved device names are neutralised; an empty result becomes
// fallback; an over-long name is shortened, keeping its extension.
QString sanitize(const QString &name, Use use, const QString &fallback);

// "stem_<n>.ext" for n >= 2: the name tried after name itself was taken.
QString variant(const QString &name, int n);

// Creates an empty file under a free variant of the name inside directory, by
// exclusive creation, so that it overwrites nothing and no later claim can take
// the same name. Returns the file name that was created, or an empty string
// when the directory refuses every attempt. On a file system that ignores
// letter case, a name differing only in case is taken all the same.
QString claim(const QString &directory, const QString &name);

} // namespace SafeFileName
