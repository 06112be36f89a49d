#pragma once

#include <QString>

// What marking and deleting on the server need of the hidden browser and the
// progress window, implemented by the driver over its page primitives.
class InboxActions
{
public:
    virtual ~InboxActions() = default;

    // As DownloadBrowser::navigateAndWait: false only when Stop ended the wait.
    virtual bool navigateAndWait(const QString &address, int allowanceMs) = 0;
    // Ticks the check box of the page named exactly so and, when a value is
    // given, carrying exactly that value. Returns how many boxes fit; none is
    // ticked unless exactly one does.
    virtual int tickBox(const QString &name, const QString &value) = 0;
    // Runs the page's own code; returns the error it threw, or empty when it ran
    // through. Code that threw started no navigation.
    virtual QString runScript(const QString &code, const QString &language) = 0;
    // Clicks the first image whose full address, lower-cased, contains the
    // text; false when there is none.
    virtual bool clickImageWhoseAddressContains(const QString &lowerText) = 0;
    virtual bool stopRequested() const = 0;
    virtual void showStatus(const QString &text) = 0;
};
