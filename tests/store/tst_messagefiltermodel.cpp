/*
 * Tests MessageFilterModel over a four-row MessageListModel, and also FoldedText::fold on its own.
 * init builds a fresh list, a filter on top of it and a QAbstractItemModelTester that turns any
 * breach of the item-model contract into a failure of the running test. The cases check that every
 * typed word, folded, must appear in some visible field of a row. They also check that the filter
 * follows cell edits and new listings, and how the empty-folder row and the message counts behave.
 */
#include "app/store/FoldedText.h"
#include "app/store/MessageFilterModel.h"
#include "app/store/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

// The quick filter over the message list: which rows it lets through, and
// that it follows the list's cells as they change.
class TestMessageFilterModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void showsTheRowsHoldingEveryWord_data();
    void showsTheRowsHoldingEveryWord();
    void emptyFolderRowOnlyWithoutFilter();
    void followsChangedCellsAndNewListings();
    void countsMessagesShownAndInAll();
    void foldsCaseAccentsAndCompatibilityForms_data();
    void foldsCaseAccentsAndCompatibilityForms();

private:
    QStringList shownFiles() const;

    // Members are destroyed in reverse order, so the tester and the filter go before the model
    // they depend on.
    std::unique_ptr<MessageListModel> m_model;
    std::unique_ptr<MessageFilterModel> m_filter;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

namespace {
// The correspondent is given as the list stores it; its trailing digit is not part of the
// searchable text.
MessageRow row(const QString &file, const QString &correspondent, const QString &subject)
{
    return MessageRow{file, {}, {}, correspondent, subject, QStringLiteral("Mar 2"), QStringLiteral("3KB")};
}
} // namespace

void TestMessageFilterModel::init()
{
    // The tester watches the filter and the filter is built on the model, so both are dropped
    // before the model is replaced.
    m_tester.reset();
    m_filter.reset();
    m_model = std::make_unique<MessageListModel>();
    m_filter = std::make_unique<MessageFilterModel>(m_model.get());
    m_tester = std::make_unique<QAbstractItemModelTester>(m_filter.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Row 2 keeps HTML escapes as stored, and row 10 shares invoice and the webmail address with
    // other rows, so several cases match two rows.
    m_model->setRows({
        row(QStringLiteral("0.html"), QStringLiteral("|zoe@north.test|Zoë Ångström0"), QStringLiteral("Invoice for March")),
        row(QStringLiteral("1.html"), QStringLiteral("ben@webmail.test|Ben Smith1"), QStringLiteral("Lunch on Friday?")),
        // Header values keep the page's escapes; the list shows the characters.
        row(QStringLiteral("2.html"), QStringLiteral("shop@store.test|Tom &amp; Jerry Ltd2"),
            QStringLiteral("Your order &lt;42&gt; &#233;t&#233;")),
        row(QStringLiteral("10.html"), QStringLiteral("anna@webmail.test|Anna1"), QStringLiteral("Re: invoice")),
    });
}

QStringList TestMessageFilterModel::shownFiles() const
{
    QStringList files;
    // Reads the file-name column through the filter, so the names come out in the filter's row
    // order.
    for (int r = 0; r < m_filter->rowCount(); ++r)
        files << m_filter->index(r, MessageColumn::ImportanceAndFile).data().toString();
    return files;
}

void TestMessageFilterModel::showsTheRowsHoldingEveryWord_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QString f0 = QStringLiteral("0.html"), f1 = QStringLiteral("1.html"), f2 = QStringLiteral("2.html"),
                  f10 = QStringLiteral("10.html");
    QTest::newRow("nothing typed") << QString() << QStringList{f0, f1, f2, f10};
    // Text made only of blanks counts as no filter, so all four rows show.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringList{f0, f1, f2, f10};
    QTest::newRow("subject, any case") << QStringLiteral("INVOICE") << QStringList{f0, f10};
    QTest::newRow("name without accents") << QStringLiteral("zoe angstrom") << QStringList{f0};
    // Typed text is folded as well: bén becomes ben and matches Ben Smith.
    QTest::newRow("accents typed, plain name") << QStringLiteral("bén") << QStringList{f1};
    QTest::newRow("address") << QStringLiteral("webmail.test") << QStringList{f1, f10};
    QTest::newRow("part of a word") << QStringLiteral("voic") << QStringList{f0, f10};
    // Words may match different fields, but all must match. Only row 10 has anna, so row 0's
    // invoice alone is not enough.
    QTest::newRow("words in different fields") << QStringLiteral("anna invoice") << QStringList{f10};
    QTest::newRow("decoded reference") << QStringLiteral("tom & jerry") << QStringList{f2};
    // &#233; is decoded to é and then folded to e, so ete matches été, while &lt;42&gt; matches
    // <42>.
    QTest::newRow("decoded numeric reference") << QStringLiteral("<42> ete") << QStringList{f2};
    QTest::newRow("escape as stored is not what the user reads") << QStringLiteral("&amp;") << QStringList{};
    QTest::newRow("no match") << QStringLiteral("walrus") << QStringList{};
    // The unread marker and status digit are no text of the row.
    QTest::newRow("status digit") << QStringLiteral("anna1") << QStringList{};
    // test is found in the address and Lunch in the subject of the same row.
    QTest::newRow("across two fields") << QStringLiteral("test Lunch") << QStringList{f1};
}

void TestMessageFilterModel::showsTheRowsHoldingEveryWord()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    m_filter->setFilterText(typed);
    QCOMPARE(shownFiles(), shown);
    // And back: every row again, in the list's order.
    m_filter->setFilterText(QString());
    QCOMPARE(m_filter->rowCount(), 4);
}

void TestMessageFilterModel::emptyFolderRowOnlyWithoutFilter()
{
    m_model->setRows({});
    // An empty listing is one placeholder row, which the filter passes only while no text is set.
    // messageCount does not count it.
    QCOMPARE(m_filter->rowCount(), 1);
    m_filter->setFilterText(QStringLiteral("a"));
    QCOMPARE(m_filter->rowCount(), 0);
    QCOMPARE(m_filter->messageCount(), 0);
}

void TestMessageFilterModel::followsChangedCellsAndNewListings()
{
    m_filter->setFilterText(QStringLiteral("lunch"));
    QCOMPARE(shownFiles(), QStringList{QStringLiteral("1.html")});
    // A cell rewritten in place (the read mark) is filtered anew.
    m_model->setCell(3, MessageColumn::Subject, QStringLiteral("Lunch too"));
    QCOMPARE(shownFiles(), (QStringList{QStringLiteral("1.html"), QStringLiteral("10.html")}));
    m_model->setCell(1, MessageColumn::Subject, QStringLiteral("Dinner"));
    QCOMPARE(shownFiles(), QStringList{QStringLiteral("10.html")});
    // A new listing brings new rows; the filter holds.
    m_model->setRows({row(QStringLiteral("5.html"), QStringLiteral("x@y|Lunch Club0"), QStringLiteral("Hello")),
                      row(QStringLiteral("6.html"), QStringLiteral("x@y|Other0"), QStringLiteral("Hello"))});
    // 5.html passes because Lunch is in its correspondent's name, not its subject.
    QCOMPARE(shownFiles(), QStringList{QStringLiteral("5.html")});
}

void TestMessageFilterModel::countsMessagesShownAndInAll()
{
    QCOMPARE(m_filter->shownMessageCount(), 4);
    QCOMPARE(m_filter->messageCount(), 4);
    m_filter->setFilterText(QStringLiteral("invoice"));
    // shownMessageCount follows the filter, while messageCount stays the list's total.
    QVERIFY(m_filter->isFiltering());
    QCOMPARE(m_filter->shownMessageCount(), 2);
    QCOMPARE(m_filter->messageCount(), 4);
}

void TestMessageFilterModel::foldsCaseAccentsAndCompatibilityForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << QStringLiteral("Hello World") << QStringLiteral("hello world");
    QTest::newRow("accents") << QStringLiteral("Élan Ça Ñandú") << QStringLiteral("elan ca nandu");
    // Compatibility decomposition turns the ﬁ ligature into the two letters f and i.
    QTest::newRow("ligature") << QStringLiteral("ﬁle") << QStringLiteral("file");
    // The capitals are lower-cased and the tonos on Ά is removed.
    QTest::newRow("greek") << QStringLiteral("ΆΛΦΑ") << QStringLiteral("αλφα");
}

void TestMessageFilterModel::foldsCaseAccentsAndCompatibilityForms()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(FoldedText::fold(text), folded);
}

QTEST_GUILESS_MAIN(TestMessageFilterModel)
#include "tst_messagefiltermodel.moc"
