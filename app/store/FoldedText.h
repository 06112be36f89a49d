#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text as a search compares it: letters in one case and without their accents
// ("Élan" and "elan" are one word), compatibility forms spelled out ("ﬁ" is
// "fi"). Used by the quick filter on every key press, so plain ASCII, by far
// the common case, takes a short path.
namespace FoldedText {

QString fold(QStringView text);

// The folded words of what the user typed, split at white space; empty words
// dropped.
QStringList foldedWords(QStringView typed);

// Whether every word occurs somewhere in the folded text.
bool containsAll(QStringView foldedText, const QStringList &foldedWords);

} // namespace FoldedText
