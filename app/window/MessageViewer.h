#pragma once

#include <QTimer>
#include <QWebEngineView>

#include <functional>

struct MainWindowState;
class QPrinter;
class ViewerPage;
class ViewerProfile;

// The viewer pane: shows a message file as it lies on disk, or a blank page,
// in a browser profile of its own. Its read timer reports when a shown unread
// message has been on screen for three seconds; the message operations turn
// it read.
class MessageViewer : public QWebEngineView
{
    Q_OBJECT

public:
    MessageViewer(MainWindowState &state, QWidget *parent = nullptr);
    ~MessageViewer() override;

    // Loads the file by its full local path. With AllowNavigation off the
    // page already shown stays (the guard refuses the load). sender: the
    // address whose remote images the user may have allowed always; empty
    // where the message has no sender to go by (Sent, Drafts).
    void showMessageFile(const QString &path, const QString &sender = QString());
    // Loads "about:blank".
    void showBlank();

    // Sets the zoom of the shown document's body ("2.0", "0.50"; an empty
    // text gives the page its natural size). Runs in the application's own
    // script world: the page's scripts are off, ours still run.
    void setBodyZoom(const QString &zoomText);

    // Prints the shown page on an already set-up printer and returns when the
    // engine reports it done, keeping the event loop running meanwhile. The
    // engine's errors are swallowed: the result only says whether it printed.
    // The printer must outlive the print, which may be longer than the call.
    bool printSynchronously(QPrinter *printer);
    // From the start of a print until the engine reports it finished.
    bool printing() const { return m_printing; }

    // Saves the shown page as a file; the page alone (html) or with its
    // images in one file (mhtml, by the file's suffix). saveFinished()
    // reports the end. Saves run one at a time, each once the page asked for
    // has loaded: the engine stops a load to save the page before it, and
    // drops a save asked for while another is being set up, without a word.
    void saveTo(const QString &filePath);

    static constexpr int ReadDelayMilliseconds = 3000;
    void armReadTimer();
    void stopReadTimer();
    bool readTimerActive() const { return m_readTimer.isActive(); }

    // The address most recently asked for, for the window's own checks.
    QUrl requestedUrl() const { return m_requestedUrl; }
    // The message file whose page is shown (or being loaded); empty for the
    // blank page.
    QString shownMessageFile() const { return m_shownMessageFile; }

    // Remote images of the shown message: off until the user allows them for
    // this message or always for its sender. Scripts stay off either way.
    bool remoteImagesBlocked() const { return m_remoteImagesBlocked; }
    bool remoteImagesAllowed() const;
    // The sender that "Always for this sender" would remember; may be empty.
    QString shownSender() const { return m_sender; }
    // Loads the shown message again with its remote images.
    void loadRemoteImagesOnce();
    // Remembers the sender and loads the images. Throws FileError when the
    // choice cannot be saved; the images then stay off.
    void allowRemoteImagesFromSender();

    // Marks the words in the message file's page once it has loaded (words
    // of a search: case and accents aside, at the start of a word). Forgotten
    // when another page is shown. Runs in the application's own script world;
    // the message's scripts stay off.
    void highlightOnLoad(const QString &path, const QStringList &words);
    // The words marked in the page shown, found by the last highlight (for tests).
    int highlightCount() const { return m_highlightCount; }

    ViewerPage *viewerPage() const { return m_page; }
    ViewerProfile *viewerProfile() const { return m_profile; }

signals:
    // The shown message has been on screen for three seconds.
    void readDelayElapsed();
    // The shown page refers to web images that were not loaded (true), or
    // there is nothing to offer any more (false).
    void remoteImagesBlockedChanged(bool blocked);
    // The page was loaded again with its images, at its natural size.
    void remoteImagesLoaded();
    // The search words were marked in the page shown.
    void highlighted(int count);
    // A save asked for with saveTo() has ended: written whole, or not, with
    // the engine's reason.
    void saveFinished(const QString &filePath, bool saved, const QString &reason);

private:
    void waitForPrintFinished();
    void setRemoteImages(bool allowed);
    void setRemoteImagesBlocked(bool blocked);
    void lookForRemoteImages();
    bool showsMessageFile() const;
    void highlightWords();
    void startLoad(const QUrl &url);
    void startNextSave();
    void endSave(bool saved, const QString &reason);

    MainWindowState &m_state;
    ViewerProfile *m_profile;
    ViewerPage *m_page;
    QTimer m_readTimer;
    QUrl m_requestedUrl;
    QString m_shownMessageFile;
    QString m_sender;
    bool m_remoteImagesBlocked = false;
    // Counts the pages asked for, so that an answer about an earlier page is
    // not taken for the one shown now.
    quint64 m_loadSerial = 0;
    QString m_highlightFile;
    QStringList m_highlightWords;
    int m_highlightCount = 0;
    bool m_printing = false;
    bool m_printed = false;
    bool m_loading = false;
    QStringList m_pendingSaves;
    // The save handed to the engine, until it ends; taken once the engine
    // has made a download of it.
    QString m_saving;
    bool m_saveTaken = false;
};
