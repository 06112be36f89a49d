// The search index's reader of message bodies: hostile HTML bytes taken apart
// into the words the index is given, without widening them to UTF-16.

#include "fuzz/FuzzSupport.h"

#include "app/search/MessageText.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray html = Fuzz::bytesOf(data, size);
    const QByteArray words = MessageText::bodyWords(html);

    Fuzz::check(words.size() <= html.size(), "the words take no more room than the text they come from");
    // The index reads them as UTF-8 text.
    Fuzz::check(QString::fromUtf8(words).toUtf8() == words, "the words are well-formed UTF-8");
    Fuzz::check(!words.startsWith(' ') && !words.endsWith(' ') && !words.contains("  "),
                "one blank between words, none around them");

    QSet<QByteArray> seen;
    for (const QByteArray &word : words.split(' ')) {
        if (words.isEmpty())
            break;
        Fuzz::check(!seen.contains(word), "each word comes once", QString::fromUtf8(word));
        seen.insert(word);
        for (const char c : word) {
            const bool ascii = static_cast<unsigned char>(c) < 0x80;
            Fuzz::check(!ascii || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'),
                        "a word holds no ASCII capital, blank or punctuation", QString::fromUtf8(word));
        }
    }

    // The header lines before a body change nothing in its words.
    const QByteArray file = "<!>\r\n<!>\r\n<!>\r\n<!a@b.test|A1>\r\n<!Subject>\r\n<!Mar 2>\r\n<!1KB>\r\n" + html;
    Fuzz::check(MessageText::fromFileBytes(file).bodyWords == words, "a file's body words are its body's");
    return 0;
}
