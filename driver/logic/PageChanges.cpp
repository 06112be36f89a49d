#include "driver/logic/PageChanges.h"

using namespace Qt::StringLiterals;

namespace {

QString pageName(PageStep step)
{
    switch (step) {
    case PageStep::LoginForm: return u"sign-in page"_s;
    case PageStep::SignedIn: return u"start page"_s;
    case PageStep::InboxTable: return u"inbox page"_s;
    case PageStep::MessageFrame: return u"message page"_s;
    case PageStep::AttachmentLink: return u"attachment page"_s;
    case PageStep::ComposeForm: return u"compose page"_s;
    }
    return {};
}

} // namespace

namespace PageChanges {

QString markerName(PageStep step)
{
    switch (step) {
    case PageStep::LoginForm: return u"login form"_s;
    case PageStep::SignedIn: return u"signed-in marker"_s;
    case PageStep::InboxTable: return u"message table"_s;
    case PageStep::MessageFrame: return u"message frame"_s;
    case PageStep::AttachmentLink: return u"download link"_s;
    case PageStep::ComposeForm: return u"compose form"_s;
    }
    return {};
}

QString text(PageStep step)
{
    return u"The service's "_s + pageName(step) + u" has changed: no "_s + markerName(step) + u" found"_s;
}

QString stepName(PageStep step)
{
    return markerName(step).replace(u' ', u'-');
}

} // namespace PageChanges
