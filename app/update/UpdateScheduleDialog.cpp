/*
 * Builds the fixed-layout schedule dialog: a white panel with one radio button per UpdateSchedule
 * choice, plus two flat buttons with icons. Each time the dialog becomes active, it reloads the
 * saved schedule from the installed-release file. Ok rewrites that file with the checked choice
 * and keeps its other fields. Both steps run through ErrorBoundary::run, so a FileError shows a
 * box instead of escaping the event handler.
 */
#include "app/update/UpdateScheduleDialog.h"

#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateSchedule.h"
#include "app/ui/ErrorBoundary.h"
#include "app/ui/Icons.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>

// The dialog's pictures are compiled into the static library; naming their
// initialiser keeps the linker from dropping them.
static void loadPictures()
{
    // The lambda runs only on the first call, so the resources are registered once per process.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(update);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace {

// The caption's leading spaces leave room for the icon, which sits in them
// at the button's left; the caption is shown exactly as it is.
QPushButton *flatButton(const QString &text, const QString &icon, const QRect &place, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(place);
    auto *picture = new QLabel(button);
    // The icon is a 20x20 child label placed 8 px from the left and centred vertically; on a 34 px
    // high button it sits at y 7.
    picture->setPixmap(Icons::icon(icon).pixmap(QSize(20, 20), button->devicePixelRatioF()));
    picture->setGeometry(8, (place.height() - 20) / 2, 20, 20);
    // Clicks pass through the label to the button beneath it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

} // namespace

UpdateScheduleDialog::UpdateScheduleDialog(const DataDirectory &dataDirectory, QWidget *parent)
    : QDialog(parent)
    , m_dataDirectory(dataDirectory)
{
    loadPictures();
    setObjectName(QStringLiteral("updateScheduleDialog"));
    setWindowTitle(QStringLiteral("Renovation"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(279, 254);
    // Auto fill with a white Window colour paints the whole dialog white behind the panel.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setStyleSheet(QStringLiteral(
        "QFrame#schedulePanel { border: 1px solid #9db7d3; border-radius: 3px; background: white; }"
        "QLabel#scheduleTitle { color: white; font-weight: bold; padding-left: 8px;"
        " border-top-left-radius: 3px; border-bottom-right-radius: 8px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4f8fd6, stop:1 #2e6db4); }"
        "QRadioButton { color: #6b6b6b; }"
        "QRadioButton:checked { color: #2b2b2b; }"
        "QPushButton { color: #1f2d3a; border: 1px solid #c8d0d8; border-radius: 4px; background: #f6f8fa;"
        " text-align: left; padding-left: 4px; }"
        "QPushButton:hover { background: #e8f0f9; border-color: #7aa7d8; }"
        "QPushButton:pressed { background: #d6e4f4; }"));

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("schedulePanel"));
    panel->setGeometry(10, 9, 260, 166);
    auto *title = new QLabel(QStringLiteral("Update"), panel);
    title->setObjectName(QStringLiteral("scheduleTitle"));
    title->setGeometry(1, 1, 90, 18);

    const QStringList captions = UpdateSchedule::choices();
    for (int i = 0; i < captions.size(); ++i) {
        auto *choice = new QRadioButton(captions.at(i), panel);
        // The buttons are stacked 24 px apart from y 32 in the panel, so the third sits at y 80.
        choice->setGeometry(16, 32 + 24 * i, 230, 20);
        m_choices.append(choice);
    }
    // The first choice starts checked, so a choice is checked before any load; a failed load
    // leaves it that way.
    m_choices.first()->setChecked(true);

    m_ok = flatButton(QStringLiteral("        Ok"), QStringLiteral("update_ok"), QRect(182, 212, 89, 34), this);
    m_cancel = flatButton(QStringLiteral("        Cancel"), QStringLiteral("update_cancel"),
                          QRect(88, 212, 89, 34), this);
    m_ok->setDefault(true);
    // On a FileError the box is shown and accept is never reached, so the dialog stays open with
    // the choice as it was.
    connect(m_ok, &QPushButton::clicked, this, [this] { ErrorBoundary::run([this] { saveSchedule(); }); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void UpdateScheduleDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Loads only when the dialog gains activation. After a failed load it does nothing until the
    // dialog is hidden.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || m_loadFailed)
        return;
    // run returns false when it showed a FileError, and the flag then blocks any further reload.
    m_loadFailed = !ErrorBoundary::run([this] { loadSchedule(); });
}

void UpdateScheduleDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Clearing the flag lets the next opening try the load again.
    m_loadFailed = false;
}

void UpdateScheduleDialog::loadSchedule()
{
    const QString schedule = UpdateFiles::readInstalled(m_dataDirectory).schedule;
    // A text that is no choice leaves the buttons as they are.
    for (QRadioButton *choice : std::as_const(m_choices)) {
        if (choice->text() == schedule) {
            choice->setChecked(true);
            break;
        }
    }
}

void UpdateScheduleDialog::saveSchedule()
{
    // Manual is used if no button is checked.
    QString schedule = UpdateSchedule::Manual;
    for (QRadioButton *choice : std::as_const(m_choices)) {
        if (choice->isChecked()) {
            schedule = choice->text();
            break;
        }
    }
    // The file is read again rather than kept from the load, so its other fields are current and
    // only the schedule changes.
    UpdateFiles::InstalledRelease release = UpdateFiles::readInstalled(m_dataDirectory);
    release.schedule = schedule;
    UpdateFiles::writeInstalled(m_dataDirectory, release);
    accept();
}
