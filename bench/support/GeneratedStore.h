/*
 * Builds one fixed vocabulary with makeVocabulary, wraps it in a WordSource that draws words by
 * rank, and turns each run of draws into one message file with makeMessage. The header fields and
 * the body's shape take their choices from the same source's generator. A WordSource keeps only a
 * reference to its vocabulary, so the list must outlive it. Messages made from one source depend
 * on the order in which they are made.
 */
#pragma once

// Messages that read like mail, for the benchmarks over large stores: bodies
// of 2 to 20 KB of HTML with paragraphs, links, a style block and character
// references, words drawn from a vocabulary of 30,000 with the skewed
// frequencies of real text. The same seed gives the same store.

#include "common/MessageFile.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace GeneratedStore {

using namespace Qt::StringLiterals;

// The common words count toward this total; makeVocabulary adds generated words until the list
// holds this many.
constexpr int Vocabulary = 30000;

inline const char *const CommonWords[] = {
    "the", "of", "and", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are", "as", "with",
    "his", "they", "at", "be", "this", "have", "from", "or", "one", "had", "by", "word", "but", "not", "what",
    "all", "were", "we", "when", "your", "can", "said", "there", "use", "an", "each", "which", "she", "do",
    "how", "their", "if", "will", "up", "other", "about", "out", "many", "then", "them", "these", "so",
    "some", "her", "would", "make", "like", "him", "into", "time", "has", "look", "two", "more", "write",
    "go", "see", "number", "no", "way", "could", "people", "my", "than", "first", "water", "been", "call",
    "who", "oil", "its", "now", "find", "long", "down", "day", "did", "get", "come", "made", "may", "part",
    "meeting", "invoice", "report", "project", "budget", "order", "delivery", "payment", "schedule",
    "contract", "review", "team", "office", "customer", "account", "update", "release", "question"};

// Words that read like words: syllables put together, a few with accents.
inline QStringList makeVocabulary()
{
    QStringList words;
    for (const char *w : CommonWords)
        words << QString::fromLatin1(w);
    const QStringList onsets = {u"b"_s, u"br"_s, u"c"_s, u"ch"_s, u"d"_s, u"f"_s, u"g"_s, u"gr"_s,
                                u"h"_s, u"k"_s, u"l"_s, u"m"_s, u"n"_s, u"p"_s, u"pl"_s, u"r"_s,
                                u"s"_s, u"st"_s, u"t"_s, u"tr"_s, u"v"_s, u"w"_s, u"z"_s};
    const QStringList vowels = {u"a"_s, u"e"_s, u"i"_s, u"o"_s, u"u"_s, u"ea"_s, u"ou"_s, u"é"_s, u"ä"_s};
    const QStringList codas = {QString(), u"n"_s, u"r"_s, u"s"_s, u"t"_s, u"nd"_s, u"ll"_s, u"ck"_s};
    // A fixed seed of its own, apart from the store's seed, so every store draws on the same
    // vocabulary.
    QRandomGenerator random(7);
    // Generated words are not checked against each other or against the common words, so a repeat
    // simply holds another rank.
    while (words.size() < Vocabulary) {
        QString word;
        // One to four syllables, since bounded(4) yields 0 to 3.
        const int syllables = 1 + int(random.bounded(4));
        for (int s = 0; s < syllables; ++s)
            word += onsets[random.bounded(int(onsets.size()))] + vowels[random.bounded(int(vowels.size()))]
                    + codas[random.bounded(int(codas.size()))];
        words << word;
    }
    return words;
}

// Zipf-like ranks: a few words are everywhere, most are rare.
class WordSource
{
public:
    WordSource(const QStringList &words, quint32 seed)
        : m_words(words)
        , m_random(seed)
    {
        m_cumulative.reserve(words.size());
        double sum = 0;
        for (qsizetype r = 0; r < words.size(); ++r) {
            // Rank r weighs 1/(r+1)^1.05, kept as a running total. Rank 0 weighs 1, rank 1 about
            // 0.48 and rank 9 about 0.089, so the common words at the front come up most.
            sum += 1.0 / std::pow(double(r + 1), 1.05);
            m_cumulative.push_back(sum);
        }
    }

    const QString &next()
    {
        // A uniform point on the total weight. lower_bound finds the first rank whose running
        // total reaches it, so each rank is chosen in proportion to its weight.
        const double x = m_random.generateDouble() * m_cumulative.back();
        const auto it = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), x);
        // Clamps to the last word should lower_bound return the end.
        return m_words[qMin<qsizetype>(it - m_cumulative.begin(), m_words.size() - 1)];
    }

    QRandomGenerator &random() { return m_random; }

private:
    // A reference, so the list passed to the constructor must outlive this object.
    const QStringList &m_words;
    QRandomGenerator m_random;
    std::vector<double> m_cumulative;
};

inline const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline QByteArray makeMessage(WordSource &words, int n)
{
    QRandomGenerator &random = words.random();
    auto phrase = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += (i ? u" "_s : QString()) + words.next();
        return text;
    };
    // One of 2000 senders, spread over 37 mail domains by sender % 37, so a given sender number
    // always yields the same address.
    const int sender = int(random.bounded(2000));
    MessageHeader header;
    // One message in ten gets an importance of three blanks, and the rest get an empty one.
    header.importance = random.bounded(10) == 0 ? u"   "_s : QString();
    header.flag = QString();
    header.correspondent = (random.bounded(4) == 0 ? u"|"_s : QString()) + u"person%1@mail%2.test|"_s.arg(sender).arg(sender % 37)
                           + phrase(2) + (random.bounded(4) == 0 ? u"0"_s : u"1"_s);
    header.subject = phrase(3 + int(random.bounded(6)));
    header.date = QString::fromLatin1(Months[random.bounded(12)]) + u' ' + QString::number(1 + random.bounded(28));

    // The target lies between 2048 and 2048 + 18431 characters. Whole paragraphs are added until
    // it is reached, so a body can run up to a paragraph past it.
    const int target = 2048 + int(random.bounded(18 * 1024));
    QString body = u"<html><head><style>p { margin: 0 0 8px } .q { color: #555 }</style></head><body>\r\n"_s;
    while (body.size() < target) {
        body += u"<p>"_s;
        const int sentences = 1 + int(random.bounded(5));
        for (int s = 0; s < sentences; ++s) {
            QString sentence = phrase(6 + int(random.bounded(14)));
            // Every phrase here has at least six words, so the sentence has a first character.
            sentence[0] = sentence[0].toUpper();
            body += sentence;
            if (random.bounded(6) == 0)
                body += u" &amp; <a href=\"https://example.test/"_s + words.next() + u"\">"_s + words.next() + u"</a>"_s;
            body += u". "_s;
        }
        body += u"</p>\r\n"_s;
    }
    body += u"<p class=q>-- <br>Sent from number "_s + QString::number(n) + u"</p></body></html>\r\n"_s;
    // Rounds the body's character count up to whole KB: 2500 characters give (2500 + 1023) / 1024
    // = 3, written as "3KB".
    header.size = QString::number((body.size() + 1023) / 1024) + u"KB"_s;
    return MessageFile::compose(header, body);
}

} // namespace GeneratedStore
