#pragma once

#include "common/Settings.h"

#include <QObject>
#include <QString>

class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEnginePage;

// "Check" in the settings dialog: loads the service's home page in a browser
// engine of its own (off the record, so nothing of the user's sessions is
// touched) and says what it found there, as the driver would find it. A
// certificate the engine does not trust ends the check with the engine's own
// words; it is never accepted.
class ServiceProbe : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        SignInForm,       // the login form, on the sign-in host
        SignedIn,         // a page of a browser still signed in
        FormElsewhere,    // a login form, on another host than the sign-in host
        MarkerMissing,    // a page, but not one the driver can sign in on
        Unreachable,      // no page: no answer, an error status, a broken connection
        CertificateError, // the engine did not trust the service's certificate
    };
    Q_ENUM(Outcome)

    static constexpr int LimitMs = 30000;

    explicit ServiceProbe(QObject *parent = nullptr);
    ~ServiceProbe() override;

    // Starts a check of the values' home page; a check under way is dropped.
    void start(const DeploymentValues &values);
    bool isRunning() const;
    Outcome outcome() const { return m_outcome; }
    // The outcome in words, for the dialog.
    QString text() const { return m_text; }

signals:
    void finished();

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void inspect();
    void finish(Outcome outcome, const QString &text);

    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QTimer *m_limit = nullptr;
    DeploymentValues m_values;
    QString m_certificateError;
    Outcome m_outcome = Outcome::Unreachable;
    QString m_text;
    int m_generation = 0;
};
