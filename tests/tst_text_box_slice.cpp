// What the text box lays out of its text: an over-long cluster is laid out only
// in part, with a mark after it, and positions map past the mark.

#include "window/text_box_model.h"
#include "window/text_box_slice.h"

#include <QGuiApplication>
#include <QTest>

using namespace morvanel;

namespace {

constexpr qreal kWidth = 150;

// A model, a preedit and the slice over them, laid out for a line kWidth wide.
struct Fixture {
    TextBoxModel model;
    TextBoxSlice::Preedit preedit;
    TextBoxSlice slice{model, preedit};

    explicit Fixture(const QString &text)
    {
        slice.setMarkText([](qsizetype count) { return QStringLiteral("<%1 left out>").arg(count); });
        model.setText(text);
        slice.ensure(kWidth, QFont());
    }
    void moveTo(qsizetype position)
    {
        model.moveCursor(position, false);
        slice.invalidateView();
        slice.ensure(kWidth, QFont());
    }
};

QString marks(qsizetype count, char16_t mark = u'\u0301')
{
    return QString(count, QChar(mark));
}

} // namespace

class TextBoxSliceTest : public QObject {
    Q_OBJECT

private slots:
    void longClusterLaidOutInPart_data();
    void longClusterLaidOutInPart();
    void markIsNoCaretStop();
    void preeditBesideLongCluster_data();
    void preeditBesideLongCluster();
};

void TextBoxSliceTest::longClusterLaidOutInPart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("caret"); // -1: at the end
    QTest::addColumn<QString>("mark");    // the mark expected in the layout, or none

    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("one mark short of long") << u'a' + marks(4095) << qsizetype(-1) << QString();
    QTest::newRow("one mark too many") << u'a' + marks(4096) << qsizetype(-1) << QStringLiteral("<1 left out>");
    QTest::newRow("a million marks, caret at the end")
        << u'a' + marks(1'000'000) << qsizetype(-1) << QStringLiteral("<995905 left out>");
    QTest::newRow("a million marks, caret at the start")
        << u'a' + marks(1'000'000) << qsizetype(0) << QStringLiteral("<995905 left out>");
    QTest::newRow("between words") << QStringLiteral("xy ") + u'a' + marks(100'000) + QStringLiteral(" zw")
                                   << qsizetype(3) << QStringLiteral("<95905 left out>");
    // U+1F3FB, a skin tone, extends an emoji: a pair is never cut in two.
    QTest::newRow("pairs counted as one") << emoji + QStringLiteral("\U0001F3FB").repeated(3000)
                                          << qsizetype(-1) << QStringLiteral("<953 left out>");
    QTest::newRow("Hangul leading jamo") << marks(200'000, u'\u1100') << qsizetype(-1)
                                         << QStringLiteral("<195904 left out>");
}

void TextBoxSliceTest::longClusterLaidOutInPart()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(QString, mark);
    Fixture fixture(text);
    if (caret >= 0)
        fixture.moveTo(caret);
    const QString laidOut = fixture.slice.layout().text();
    if (mark.isEmpty()) {
        QCOMPARE(laidOut.size(), text.size());
        return;
    }
    QVERIFY2(laidOut.contains(mark), qPrintable(laidOut.right(40)));
    QVERIFY2(laidOut.size() <= 4096 + 32 + mark.size(), qPrintable(QString::number(laidOut.size())));
    QVERIFY(!laidOut[laidOut.indexOf(mark) - 1].isHighSurrogate());
}

// The mark stands after the cluster's laid-out part: the caret is before the
// cluster or after the mark, and any x on the line gives one of those.
void TextBoxSliceTest::markIsNoCaretStop()
{
    const QString text = QStringLiteral("x") + u'a' + marks(50'000) + QStringLiteral("y");
    const qsizetype clusterEnd = text.size() - 1;
    Fixture fixture(text);
    fixture.moveTo(0);
    TextBoxSlice &slice = fixture.slice;
    const QString laidOut = slice.layout().text();
    const qsizetype markAt = laidOut.indexOf(u'<');
    QVERIFY(markAt > 0);
    QCOMPARE(slice.toLayout(clusterEnd), laidOut.indexOf(u'y'));
    QCOMPARE(slice.toLayout(1), 1);
    QVERIFY(slice.xOf(clusterEnd) > slice.xOf(1) + 20);
    for (qreal x = 0; x < kWidth; x += 1) {
        const qsizetype at = slice.positionAt(x);
        QVERIFY2(at <= 1 || at >= clusterEnd, qPrintable(QStringLiteral("%1 at x %2").arg(at).arg(x)));
    }
    for (qsizetype index = markAt - 1; index <= markAt + 3; ++index)
        QCOMPARE(slice.fromLayout(index), clusterEnd);
}

void TextBoxSliceTest::preeditBesideLongCluster_data()
{
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("laidOut"); // with the cluster's laid-out part as "C"
    QTest::newRow("before the cluster") << 1 << QStringLiteral("x[PRE]C<45905 left out>y");
    QTest::newRow("after the cluster") << 50'002 << QStringLiteral("xC<45905 left out>[PRE]y");
}

// The preedit is spliced in at the caret, before or after the mark; positions
// map around both.
void TextBoxSliceTest::preeditBesideLongCluster()
{
    QFETCH(int, caret);
    QFETCH(QString, laidOut);
    const QString cluster = u'a' + marks(50'000);
    const QString text = u'x' + cluster + u'y';
    Fixture fixture(text);
    fixture.preedit.text = QStringLiteral("[PRE]");
    fixture.preedit.cursor = 2;
    fixture.slice.invalidate();
    fixture.moveTo(caret);
    const QString kept = cluster.left(TextBoxSlice::kLongestCluster);
    QString shown = fixture.slice.layout().text();
    QCOMPARE(shown.replace(kept, QStringLiteral("C")), laidOut);
    TextBoxSlice &slice = fixture.slice;
    const qsizetype preeditAt = slice.layout().text().indexOf(u'[');
    QCOMPARE(slice.toLayout(caret), preeditAt);
    QCOMPARE(slice.caretIndex(), preeditAt + 2);
    for (qsizetype index = preeditAt + 1; index < preeditAt + 5; ++index)
        QCOMPARE(slice.fromLayout(index), qsizetype(caret));
    QCOMPARE(slice.fromLayout(slice.layout().text().size()), text.size());
    QCOMPARE(slice.toLayout(text.size()), slice.layout().text().size());
}

QTEST_MAIN(TextBoxSliceTest)
#include "tst_text_box_slice.moc"
