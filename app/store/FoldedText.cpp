/*
 * Folds text for search: fold puts letters in one case and strips their accents, and foldedWords
 * applies fold to each typed word. containsAll checks the folded words against text that is
 * already folded, by plain substring search.
 */
#include "app/store/FoldedText.h"

namespace FoldedText {

QString fold(QStringView text)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // For ASCII, decomposition changes nothing and case folding only lowers A to Z, so this path
    // gives the result of the full path without normalizing.
    if (ascii) {
        QString out(text.size(), Qt::Uninitialized);
        QChar *d = out.data();
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            *d++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        }
        return out;
    }
    // Decomposed, the accents are marks of their own that can be left out.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out += c;
    }
    return out.toCaseFolded();
}

QStringList foldedWords(QStringView typed)
{
    QStringList words;
    // Only the space splits words; trimmed removes other white space at a word's ends.
    for (const QStringView word : typed.split(u' ', Qt::SkipEmptyParts)) {
        const QString folded = fold(word.trimmed());
        if (!folded.isEmpty())
            words.append(folded);
    }
    return words;
}

// An empty word list matches any text.
bool containsAll(QStringView foldedText, const QStringList &foldedWords)
{
    for (const QString &word : foldedWords) {
        if (!foldedText.contains(word))
            return false;
    }
    return true;
}

} // namespace FoldedText
