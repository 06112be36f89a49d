/*
 * Builds hostile file names by cycling through a fixed list of kinds and putting the number of the
 * current pass wherever a kind holds "%1". repeated concatenates a piece a given number of times,
 * which builds the long names of two- and three-byte UTF-8 characters.
 */
#include "service/HostileNames.h"

namespace {

std::string repeated(int times, const std::string &piece)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

std::vector<std::string> hostileNames(int count)
{
    // "%1" stands for the running number of the kind's round.
    const std::vector<std::string> kinds = {
        "../../../../tmp/escape%1.txt", "..\\..\\escape%1.txt", "/etc/passwd%1", "/tmp/zentrio-abs%1",
        "C:\\Windows\\system32\\evil%1.dll", "\\\\server\\share\\f%1", "a/b/c%1.pdf", "..", ".",
        "...%1", "%1/..", "%1/.", "", "   ", ".hidden%1", "~%1", "-rf %1",
        "con", "CON.txt", "nul", "aux.%1", "COM1", "lpt9.doc", "PRN",
        "tab\there%1", "new\nline%1.txt", "cr\rret%1", "bell\x07%1", "del\x7f%1", "esc\x1b[31m%1",
        "%1" + std::string(300, 'x') + ".pdf", repeated(300, "\xc3\xa9") + "%1.txt",
        "%1" + repeated(120, "\xe4\xb8\xad"), "name%1." + std::string(250, 'e'),
        "a|b%1", "quote\"%1'", "<script>%1</script>", "percent%2F..%2F%1", "hash#%1?x=y",
        "\xe2\x80\xaegnp.exe%1", "zero\xe2\x80\x8bwidth%1", "same.pdf", "SAME.pdf", "same .pdf", "same.pdf.",
        "sa/me.pdf", "sa\\me.pdf", "sa_me.pdf", "report.pdf", " report.pdf ",
    };
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    // A count of zero or less gives an empty list. Otherwise i runs past the end of the kinds, so
    // the kinds repeat in order until count names exist.
    for (std::size_t i = 0; names.size() < static_cast<std::size_t>(count > 0 ? count : 0); ++i) {
        std::string name = kinds[i % kinds.size()];
        // With the fifty kinds listed, i = 52 picks kind 2 in pass "1" and gives "/etc/passwd1".
        // Kinds without "%1", such as "con", come back unchanged in every pass.
        const std::string round = std::to_string(i / kinds.size());
        // Each search resumes just past the inserted number, so every "%1" in the kind is
        // replaced.
        for (std::size_t at = name.find("%1"); at != std::string::npos; at = name.find("%1", at + round.size()))
            name.replace(at, 2, round);
        names.push_back(std::move(name));
    }
    return names;
}
