/*
 * Combines fault sets and turns markup styles and importance levels to and from their text names.
 * merge is how several switches that hold for one request add up into one set. Each name function
 * pairs with its reverse over the three styles and the three importance levels.
 */
#include "service/ServiceData.h"
#include "service/state/StateSupport.h"

#include <algorithm>

using namespace StateSupport;

// A switch is on if either set turns it on, and a count or duration takes the larger value:
// delayMs 200 merged with 500 gives 500. The result does not depend on merge order, and merging a
// default set changes nothing.
void FaultSet::merge(const FaultSet &other)
{
    delayMs = std::max(delayMs, other.delayMs);
    hang = hang || other.hang;
    serverError = serverError || other.serverError;
    drop = drop || other.drop;
    richTextEditor = richTextEditor || other.richTextEditor;
    hostile = hostile || other.hostile;
    hugeInbox = std::max(hugeInbox, other.hugeInbox);
    secondFactor = secondFactor || other.secondFactor;
    termsChanged = termsChanged || other.termsChanged;
    pretickedBox = pretickedBox || other.pretickedBox;
    constantBoxes = constantBoxes || other.constantBoxes;
    separatorRows = separatorRows || other.separatorRows;
    renamedComposeField = renamedComposeField || other.renamedComposeField;
    endSession = endSession || other.endSession;
    trickleMs = std::max(trickleMs, other.trickleMs);
    unlinkedAttachment = unlinkedAttachment || other.unlinkedAttachment;
    layoutChanged = layoutChanged || other.layoutChanged;
    hostileNames = std::max(hostileNames, other.hostileNames);
    noFileInput = noFileInput || other.noFileInput;
    singleFileInputs = std::max(singleFileInputs, other.singleFileInputs);
    refuseFiles = refuseFiles || other.refuseFiles;
    uploadOnChoice = uploadOnChoice || other.uploadOnChoice;
    dropAttachments = dropAttachments || other.dropAttachments;
}

const char *markupStyleName(MarkupStyle style)
{
    switch (style) {
    case MarkupStyle::Reordered: return "reordered";
    case MarkupStyle::Pretty: return "pretty";
    // Classic falls through to the shared return, so any value outside the three cases also reads
    // "classic".
    case MarkupStyle::Classic: break;
    }
    return "classic";
}

// An exact, case-sensitive match against the names markupStyleName writes; *style is written only
// when a name matches.
bool markupStyleFromName(const std::string &name, MarkupStyle *style)
{
    for (MarkupStyle candidate : {MarkupStyle::Classic, MarkupStyle::Reordered, MarkupStyle::Pretty}) {
        if (name == markupStyleName(candidate)) {
            *style = candidate;
            return true;
        }
    }
    return false;
}

const char *importanceName(Importance importance)
{
    switch (importance) {
    case Importance::High: return "high";
    case Importance::Low: return "low";
    case Importance::Normal: break;
    }
    return "normal";
}

Importance importanceFromName(const std::string &name)
{
    // Unlike the style names this never fails. The text is compared after trimmed and lower, so "
    // HIGH " gives High, and anything else, the empty text included, gives Normal.
    const std::string l = lower(trimmed(name));
    if (l == "high")
        return Importance::High;
    if (l == "low")
        return Importance::Low;
    return Importance::Normal;
}
