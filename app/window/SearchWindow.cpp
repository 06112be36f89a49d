/*
 * A top-level window whose field feeds the search service. Typing restarts a 150 ms single-shot
 * timer, and Enter cancels the timer and searches at once. Each search returns a serial, and only
 * the result that carries the latest serial is drawn. Hits become rows under bold folder rows that
 * cannot be selected. A new group starts whenever a hit's folder differs from the one before, so
 * hits of one folder share a group only when they arrive together. The status line joins a result
 * text and an index text, which search results and index-update signals set separately.
 */
#include "app/window/SearchWindow.h"

#include "app/search/SearchService.h"
#include "app/store/DisplayText.h"
#include "app/store/FolderCounts.h"
#include "common/MessageFile.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These roles are stored on column 0 of each message row only. Folder rows carry neither, which is
// how open() tells them apart.
constexpr int FolderRole = Qt::UserRole;
constexpr int FileRole = Qt::UserRole + 1;

// Forces the group separator on whatever the locale's default. For example, 12345 becomes "12,345"
// in an English locale.
QString number(qsizetype n)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(n));
}

} // namespace

SearchWindow::SearchWindow(SearchService *service, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_service(service)
    , m_field(new QLineEdit(this))
    , m_results(new QTreeWidget(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("searchWindow"));
    setWindowTitle(tr("Search all mail"));
    resize(760, 520);

    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(tr("Words from the subject, the sender or the text of a message"));
    m_field->setClearButtonEnabled(true);

    m_results->setObjectName(QStringLiteral("searchResults"));
    m_results->setColumnCount(3);
    m_results->setHeaderLabels({tr("From / To"), tr("Subject"), tr("Date")});
    m_results->setRootIsDecorated(true);
    m_results->setUniformRowHeights(true);
    m_results->setAllColumnsShowFocus(true);
    m_results->header()->resizeSection(0, 220);
    m_results->header()->resizeSection(1, 380);
    m_results->header()->setStretchLastSection(true);

    m_status->setObjectName(QStringLiteral("searchStatus"));
    m_status->setText(tr("Type the words to look for."));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->addWidget(m_field);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_status);

    // Each textChanged restarts the timer, so a search runs only after 150 ms without a key.
    m_typing.setSingleShot(true);
    m_typing.setInterval(150);
    connect(&m_typing, &QTimer::timeout, this, &SearchWindow::runSearch);
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // The pending timer is stopped so the same text is not searched a second time when it
        // fires.
        m_typing.stop();
        runSearch();
    });
    connect(m_results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { open(item); });

    connect(m_service, &SearchService::searchFinished, this, &SearchWindow::showResult);
    connect(m_service, &SearchService::updateStarted, this, [this] {
        m_indexText = tr("Bringing the index up to date...");
        showStatus();
    });
    connect(m_service, &SearchService::updateProgress, this, [this](int done, int total) {
        m_indexText = tr("Indexing mail: %1 of %2 messages read; results so far are shown.")
                          .arg(number(done), number(total));
        showStatus();
    });
    connect(m_service, &SearchService::updateFinished, this, [this](const SearchIndex::UpdateResult &result) {
        // An empty error clears the index text, so the status falls back to the result text alone.
        m_indexText = result.error.isEmpty() ? QString() : tr("The search index could not be written: %1").arg(result.error);
        showStatus();
        // What the index learnt may change the results on screen.
        if (isVisible() && !m_field->text().trimmed().isEmpty())
            runSearch();
    });
}

void SearchWindow::present()
{
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

void SearchWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Down in the field jumps into the list and selects the first message under the first group,
    // or the top row itself when it has no children.
    if (event->key() == Qt::Key_Down && m_field->hasFocus() && m_results->topLevelItemCount() > 0) {
        m_results->setFocus(Qt::OtherFocusReason);
        QTreeWidgetItem *first = m_results->topLevelItem(0);
        m_results->setCurrentItem(first->childCount() > 0 ? first->child(0) : first);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchWindow::runSearch()
{
    // The new serial replaces the old one, so the results of any earlier search still under way
    // are dropped in showResult.
    m_serial = m_service->search(m_field->text());
}

void SearchWindow::showResult(quint64 serial, const SearchIndex::SearchResult &result)
{
    if (serial != m_serial)
        return;
    // The matched words are kept so that opening a result can pass them on for marking.
    m_words = result.words;
    m_results->clear();
    QTreeWidgetItem *group = nullptr;
    // -1 matches no folder, so the first hit always opens a group.
    int groupFolder = -1;
    int inGroup = 0;
    // Writes the finished group's caption with its count. For example, three hits in a folder make
    // its caption end in "(3)".
    auto closeGroup = [&] {
        if (group)
            group->setText(0, QStringLiteral("%1 (%2)").arg(folderCaption(MessageFolder(groupFolder)), number(inGroup)));
    };
    for (const SearchHit &hit : result.hits) {
        if (int(hit.folder) != groupFolder) {
            closeGroup();
            groupFolder = int(hit.folder);
            inGroup = 0;
            group = new QTreeWidgetItem(m_results);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            // Spans all columns and is only enabled, not selectable, so it cannot become the
            // current row when clicked.
            group->setFirstColumnSpanned(true);
            group->setFlags(Qt::ItemIsEnabled);
            group->setExpanded(true);
        }
        ++inGroup;
        auto *item = new QTreeWidgetItem(group);
        const QString name = DisplayText::fromHeaderValue(MessageFile::displayName(hit.correspondent));
        const QString address = DisplayText::fromHeaderValue(MessageFile::address(hit.correspondent));
        // A blank display name falls back to the address. The tooltip always shows the address.
        item->setText(0, name.trimmed().isEmpty() ? address : name);
        item->setToolTip(0, address);
        item->setText(1, DisplayText::fromHeaderValue(hit.subject));
        item->setText(2, hit.date);
        item->setData(0, FolderRole, int(hit.folder));
        item->setData(0, FileRole, hit.fileName);
        // An unread hit is bold in all three columns, not just the first.
        if (MessageFile::isUnread(hit.correspondent)) {
            QFont bold = item->font(0);
            bold.setBold(true);
            for (int column = 0; column < 3; ++column)
                item->setFont(column, bold);
        }
    }
    closeGroup();
    m_results->expandAll();

    const qsizetype count = result.hits.size();
    // The checks run in this order. With no words, the prompt wins even over a damaged index. A
    // damaged index with no hits asks the user to retry. A damaged index with hits falls through
    // to the counts. "more" means the list was cut short.
    if (result.words.isEmpty())
        m_resultText = tr("Type the words to look for.");
    else if (result.damaged && count == 0)
        m_resultText = tr("The search index is being built; try again in a moment.");
    else if (count == 0)
        m_resultText = tr("No message holds these words.");
    else if (result.more)
        m_resultText = tr("The first %1 messages found are shown; another word narrows the search.").arg(number(count));
    else
        m_resultText = count == 1 ? tr("1 message found.") : tr("%1 messages found.").arg(number(count));
    showStatus();
}

void SearchWindow::showStatus()
{
    // The two texts are joined by two spaces. The index text is omitted when it is empty.
    m_status->setText(m_indexText.isEmpty() ? m_resultText : m_resultText + QStringLiteral("  ") + m_indexText);
}

// Counts only the children of each group, so folder rows are not counted.
int SearchWindow::resultCount() const
{
    int count = 0;
    for (int g = 0; g < m_results->topLevelItemCount(); ++g)
        count += m_results->topLevelItem(g)->childCount();
    return count;
}

// Walks the groups, taking away each group's size. For example, with groups of 3 and 2, position 4
// skips the first group and becomes 1, which opens the second group's second message. A position
// past the end does nothing.
void SearchWindow::openResult(int position)
{
    for (int g = 0; g < m_results->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_results->topLevelItem(g);
        if (position < group->childCount()) {
            m_results->setCurrentItem(group->child(position));
            open(group->child(position));
            return;
        }
        position -= group->childCount();
    }
}

void SearchWindow::open(QTreeWidgetItem *item)
{
    // Folder rows have no file role, so activating one emits nothing.
    if (!item || item->data(0, FileRole).isNull())
        return;
    emit openRequested(MessageFolder(item->data(0, FolderRole).toInt()), item->data(0, FileRole).toString(), m_words);
}
