#include "app/search/MessageText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace MessageText {

namespace {

struct NamedReference
{
    std::string_view name;
    char32_t character;
};

// The references mail pages use in practice; anything else stays as written.
constexpr std::array<NamedReference, 28> namedReferences{{
    {"amp", u'&'},      {"lt", u'<'},        {"gt", u'>'},        {"quot", u'"'},      {"apos", u'\''},
    {"nbsp", u' '},     {"shy", 0x00AD},     {"copy", 0x00A9},    {"reg", 0x00AE},     {"euro", 0x20AC},
    {"ndash", 0x2013},  {"mdash", 0x2014},   {"laquo", 0x00AB},   {"raquo", 0x00BB},   {"hellip", 0x2026},
    {"auml", 0x00E4},   {"ouml", 0x00F6},    {"uuml", 0x00FC},    {"Auml", 0x00C4},    {"Ouml", 0x00D6},
    {"Uuml", 0x00DC},   {"szlig", 0x00DF},   {"eacute", 0x00E9},  {"egrave", 0x00E8},  {"agrave", 0x00E0},
    {"ccedil", 0x00E7}, {"ntilde", 0x00F1},  {"oacute", 0x00F3},
}};

// For each ASCII byte: 0 where it separates words, else the byte a word keeps
// for it (letters in lower case, as the index's tokenizer folds them anyway).
constexpr std::array<char, 128> asciiWordBytes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
            table[size_t(c)] = char(c);
        else if (c >= 'A' && c <= 'Z')
            table[size_t(c)] = char(c - 'A' + 'a');
    }
    return table;
}();

constexpr bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isNameByte(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// Elements whose content is no text for a reader.
bool isHiddenElement(std::string_view name)
{
    for (const std::string_view hidden : {"script", "style", "title", "template", "noscript"}) {
        if (equalsIgnoringAsciiCase(name, hidden))
            return true;
    }
    return false;
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80 or
// more), or 0 where it is none: a stray continuation byte, an overlong form, a
// surrogate, a truncated sequence or a code point past U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

// Gathers the words as they are met, each once. A word is written straight to
// the end of the output; a repeat is cut off again once it is seen whole, so
// nothing is copied twice. Repeats are found by open addressing over the words'
// places in the output: a body holds hundreds of distinct words and a node per
// word would cost more than the rest.
class WordCollector
{
public:
    explicit WordCollector(size_t htmlSize)
    {
        // Words never take more room than the text they come from: a blank
        // stands where at least one separating byte stood.
        m_out.resize(htmlSize + 16);
        m_table.assign(1024, 0);
    }

    // A character from a reference: ASCII ones separate or join as in text.
    void appendCharacter(char32_t c)
    {
        if (c < 0x80) {
            const char kept = asciiWordBytes[c];
            if (kept != 0)
                appendBytes(&kept, 1);
            else
                endWord();
            return;
        }
        char bytes[4];
        size_t size = 0;
        if (c < 0x800) {
            bytes[size++] = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            bytes[size++] = char(0xE0 | (c >> 12));
            bytes[size++] = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            bytes[size++] = char(0xF0 | (c >> 18));
            bytes[size++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[size++] = char(0x80 | ((c >> 6) & 0x3F));
        }
        bytes[size++] = char(0x80 | (c & 0x3F));
        appendBytes(bytes, size);
    }

    // Takes the text from html[i] up to the next markup or reference (or the
    // end); returns where that is.
    size_t text(std::string_view html, size_t i)
    {
        const size_t n = html.size();
        while (i < n) {
            const auto c = static_cast<unsigned char>(html[i]);
            if (c < 0x80) {
                char kept = asciiWordBytes[c];
                if (kept == 0) {
                    if (c == '<' || c == '&')
                        return i;
                    endWord();
                    ++i;
                    continue;
                }
                // A run of ASCII letters and digits, the bulk of any text.
                if (!m_inWord)
                    startWord();
                reserve(n - i);
                char *to = m_out.data() + m_size;
                do {
                    *to++ = kept;
                    if (++i == n)
                        break;
                    const auto d = static_cast<unsigned char>(html[i]);
                    kept = d < 0x80 ? asciiWordBytes[d] : char(0);
                } while (kept != 0);
                m_size = size_t(to - m_out.data());
                continue;
            }
            const size_t length = utf8SequenceAt(html, i);
            if (length == 0) {
                // Not text: it keeps the words on either side apart.
                endWord();
                ++i;
                continue;
            }
            appendBytes(html.data() + i, length);
            i += length;
        }
        return i;
    }

    void endWord()
    {
        if (!m_inWord)
            return;
        m_inWord = false;
        const char *const word = m_out.data() + m_wordStart;
        const size_t size = m_size - m_wordStart;
        const quint32 hash = hashOf(word, size);
        size_t mask = m_table.size() - 1;
        size_t at = hash & mask;
        while (m_table[at] != 0) {
            const Word &known = m_words[m_table[at] - 1];
            if (known.hash == hash && known.size == size && std::memcmp(m_out.data() + known.from, word, size) == 0) {
                // A repeat: gone again, with the blank before it.
                m_size = m_wordStart == 0 ? 0 : m_wordStart - 1;
                return;
            }
            at = (at + 1) & mask;
        }
        m_words.push_back(Word{m_wordStart, size, hash});
        m_table[at] = quint32(m_words.size());
        if (m_words.size() * 2 > m_table.size()) {
            m_table.assign(m_table.size() * 2, 0);
            mask = m_table.size() - 1;
            for (size_t k = 0; k < m_words.size(); ++k) {
                size_t to = m_words[k].hash & mask;
                while (m_table[to] != 0)
                    to = (to + 1) & mask;
                m_table[to] = quint32(k + 1);
            }
        }
    }

    QByteArray take()
    {
        endWord();
        return QByteArray(m_out.data(), qsizetype(m_size));
    }

private:
    void startWord()
    {
        reserve(1);
        if (m_size > 0)
            m_out[m_size++] = ' ';
        m_wordStart = m_size;
        m_inWord = true;
    }

    void appendBytes(const char *bytes, size_t size)
    {
        if (!m_inWord)
            startWord();
        reserve(size);
        std::memcpy(m_out.data() + m_size, bytes, size);
        m_size += size;
    }

    // The output's room is set at the start; this only guards it.
    void reserve(size_t more)
    {
        if (m_size + more > m_out.size())
            m_out.resize(std::max(m_out.size() * 2, m_size + more));
    }

    // Eight bytes at a time: words are read whole once they end.
    static quint32 hashOf(const char *bytes, size_t size)
    {
        quint64 h = 0x9E3779B97F4A7C15ULL ^ size;
        size_t at = 0;
        for (; at + 8 <= size; at += 8) {
            quint64 k;
            std::memcpy(&k, bytes + at, 8);
            h = (h ^ k) * 0xff51afd7ed558ccdULL;
            h ^= h >> 29;
        }
        quint64 tail = 0;
        std::memcpy(&tail, bytes + at, size - at);
        h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 32;
        return quint32(h);
    }

    struct Word
    {
        size_t from;
        size_t size;
        quint32 hash;
    };

    std::string m_out;
    size_t m_size = 0;
    std::vector<Word> m_words;
    std::vector<quint32> m_table; // index + 1 into m_words; 0 is empty
    size_t m_wordStart = 0;
    bool m_inWord = false;
};

// Decodes the reference at html[i] == '&' into the words; returns the bytes
// consumed, 0 when it is none.
size_t decodeReference(std::string_view html, size_t i, WordCollector &words)
{
    const size_t limit = std::min(html.size(), i + 12);
    size_t end = i + 1;
    while (end < limit && html[end] != ';' && html[end] != '&' && html[end] != '<' && !isBlank(html[end]))
        ++end;
    if (end >= limit || html[end] != ';' || end == i + 1)
        return 0;
    const std::string_view name = html.substr(i + 1, end - i - 1);
    if (name.front() == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        quint32 code = 0;
        for (const char d : digits) {
            int value = -1;
            if (d >= '0' && d <= '9')
                value = d - '0';
            else if (hex && asciiLower(d) >= 'a' && asciiLower(d) <= 'f')
                value = asciiLower(d) - 'a' + 10;
            if (value < 0)
                return 0;
            code = code * (hex ? 16 : 10) + quint32(value);
            if (code > 0x10FFFF)
                return 0;
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        words.appendCharacter(code < 0x20 ? U' ' : char32_t(code));
        return end - i + 1;
    }
    for (const NamedReference &reference : namedReferences) {
        if (name == reference.name) {
            words.appendCharacter(reference.character);
            return end - i + 1;
        }
    }
    return 0;
}

} // namespace

QByteArray bodyWords(QByteArrayView bytes)
{
    const std::string_view html(bytes.data(), size_t(bytes.size()));
    const size_t n = html.size();
    WordCollector words(n);
    size_t i = 0;
    while (i < n) {
        const char c = html[i];
        if (c == '&') {
            const size_t used = decodeReference(html, i, words);
            if (used > 0) {
                i += used;
            } else {
                // A "&" that starts no reference is punctuation.
                words.endWord();
                ++i;
            }
            continue;
        }
        if (c != '<') {
            i = words.text(html, i);
            continue;
        }
        // Whatever follows, a "<" keeps the words on either side apart.
        words.endWord();
        if (i + 1 >= n)
            break;
        const char next = html[i + 1];
        if (html.substr(i, 4) == "<!--") {
            const size_t close = html.find("-->", i + 4);
            i = close == std::string_view::npos ? n : close + 3;
            continue;
        }
        if (next == '!' || next == '?') {
            const size_t close = html.find('>', i + 2);
            i = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        const bool closing = next == '/';
        const size_t nameStart = i + (closing ? 2 : 1);
        // A "<" that opens no tag is text, as a browser reads it.
        if (nameStart >= n || !isAsciiLetter(html[nameStart])) {
            ++i;
            continue;
        }
        size_t nameEnd = nameStart;
        while (nameEnd < n && isNameByte(html[nameEnd]))
            ++nameEnd;
        const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
        // The tag ends at the first ">" outside a quoted attribute value.
        size_t j = nameEnd;
        char quote = 0;
        while (j < n) {
            const char d = html[j];
            if (quote != 0) {
                if (d == quote)
                    quote = 0;
            } else if (d == '"' || d == '\'') {
                quote = d;
            } else if (d == '>') {
                break;
            }
            ++j;
        }
        i = j < n ? j + 1 : n;
        if (!closing && isHiddenElement(name)) {
            // Everything up to the element's end tag is its content.
            size_t k = i;
            while (true) {
                const size_t lt = html.find("</", k);
                if (lt == std::string_view::npos) {
                    i = n;
                    break;
                }
                const size_t after = lt + 2;
                if (equalsIgnoringAsciiCase(html.substr(after, name.size()), name)
                    && (after + name.size() >= n || !isNameByte(html[after + name.size()]))) {
                    const size_t close = html.find('>', lt);
                    i = close == std::string_view::npos ? n : close + 1;
                    break;
                }
                k = after;
            }
        }
    }
    return words.take();
}

Parts fromFileBytes(const QByteArray &bytes)
{
    // Line ends of any style, as the listing reads them.
    Parts parts;
    qsizetype pos = 0;
    for (int line = 0; line < MessageHeader::LineCount && pos < bytes.size(); ++line) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
            ++end;
        parts.header.setValue(line, MessageFile::stripHeaderLine(QString::fromUtf8(bytes.constData() + pos, end - pos)));
        pos = end;
        if (pos < bytes.size() && bytes.at(pos) == '\r')
            ++pos;
        if (pos < bytes.size() && bytes.at(pos) == '\n')
            ++pos;
    }
    parts.bodyWords = bodyWords(QByteArrayView(bytes).sliced(pos));
    return parts;
}

} // namespace MessageText
