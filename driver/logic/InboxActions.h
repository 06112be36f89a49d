#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What marking and deleting on the server need of the hidden browser and the
// progress window, implemented by the driver over its page primitives.
class InboxActions
{
public:
    // A check box by its name and its value attribute (empty when it has none).
    using Box = QPair<QString, QString>;
    struct Ticked
    {
        QList<int> fits;   // per wanted box: how many boxes of the page fit it
        QList<Box> ticked; // the boxes the page holds ticked afterwards
    };

    virtual ~InboxActions() = default;

    // As DownloadBrowser::navigateAndWait: false only when Stop ended the wait.
    virtual bool navigateAndWait(const QString &address, int allowanceMs) = 0;
    // The page shown now, in the classic attribute style, and its address.
    virtual QString pageText() = 0;
    virtual QString pageAddress() = 0;
    // Unticks every check box of the page but the wanted ones and ticks those
    // (a wanted box that more than one box of the page fits is not ticked),
    // then reads back which boxes the page holds ticked.
    virtual Ticked setCheckBoxes(const QList<Box> &wanted) = 0;
    // Runs the page's own code; returns the error it threw, or empty when it ran
    // through. Code that threw started no navigation.
    virtual QString runScript(const QString &code, const QString &language) = 0;
    // Clicks the first image whose full address, lower-cased, contains the
    // text; false when there is none.
    virtual bool clickImageWhoseAddressContains(const QString &lowerText) = 0;
    // How the page's own questions (confirm()) are answered from now on: Ok
    // only while the delete the user asked for is under way, Cancel otherwise.
    virtual void answerPageQuestions(bool ok) = 0;
    virtual bool stopRequested() const = 0;
    virtual void showStatus(const QString &text) = 0;
};
