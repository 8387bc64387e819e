// The text box's model with no widget: cluster and word steps, edits with their
// undo and redo, and the changes it reports.

#include "window/text_box_model.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace morvanel;

namespace {

// Runs a script of edits on `model`, one word each: "type:text" (as typed),
// "paste:text", "at:N" (caret to N), "mark:N" (caret to N, the anchor stays),
// "all", "bs", "del", "undo", "redo".
void run(TextBoxModel &model, const QStringList &script)
{
    for (const QString &word : script) {
        const QString argument = word.section(u':', 1);
        if (word.startsWith(u"type:"))
            model.insert(argument);
        else if (word.startsWith(u"paste:"))
            model.paste(argument);
        else if (word.startsWith(u"at:"))
            model.moveCursor(argument.toLongLong(), false);
        else if (word.startsWith(u"mark:"))
            model.moveCursor(argument.toLongLong(), true);
        else if (word == u"all")
            model.selectAll();
        else if (word == u"bs")
            model.backspace();
        else if (word == u"del")
            model.del();
        else if (word == u"undo")
            model.undo();
        else if (word == u"redo")
            model.redo();
        else
            QTest::qFail(qPrintable(QStringLiteral("no such step: ") + word), __FILE__, __LINE__);
    }
}

// A change as "at:removed:inserted".
QString written(const TextBoxModel::Change &change)
{
    return QStringLiteral("%1:%2:%3").arg(change.at).arg(change.removed).arg(change.insertedLength);
}

} // namespace

class TextBoxModelTest : public QObject {
    Q_OBJECT

private slots:
    void clusterSteps_data();
    void clusterSteps();
    void longScansStayOnBoundaries();
    void sureBoundaries_data();
    void sureBoundaries();
    void pairsNeverSplit_data();
    void pairsNeverSplit();
    void wordSteps_data();
    void wordSteps();
    void edits_data();
    void edits();
    void reportedChanges_data();
    void reportedChanges();
    void difference_data();
    void difference();
    void codePointOffsets_data();
    void codePointOffsets();
    void selectionIsSnappedOutwards();
};

void TextBoxModelTest::clusterSteps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("floor");
    QTest::addColumn<qsizetype>("ceil");
    QTest::addColumn<qsizetype>("next");
    QTest::addColumn<qsizetype>("previous");

    QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(1) << qsizetype(1) << qsizetype(1)
                           << qsizetype(2) << qsizetype(0);
    QTest::newRow("in a combining mark") << QStringLiteral("ae\u0301\u0302z") << qsizetype(3)
                                         << qsizetype(1) << qsizetype(4) << qsizetype(4)
                                         << qsizetype(0);
    QTest::newRow("in a surrogate pair") << QStringLiteral("x\U0001F600y") << qsizetype(2)
                                         << qsizetype(1) << qsizetype(3) << qsizetype(3)
                                         << qsizetype(0);
    QTest::newRow("in a flag") << QStringLiteral("\U0001F1FB\U0001F1F3!") << qsizetype(2)
                               << qsizetype(0) << qsizetype(4) << qsizetype(4) << qsizetype(0);
    QTest::newRow("in a family") << QStringLiteral("a\U0001F468\u200D\U0001F469b") << qsizetype(3)
                                 << qsizetype(1) << qsizetype(6) << qsizetype(6) << qsizetype(0);
    QTest::newRow("in CR LF") << QStringLiteral("a\r\nb") << qsizetype(2) << qsizetype(1)
                              << qsizetype(3) << qsizetype(3) << qsizetype(0);
    QTest::newRow("at the end") << QStringLiteral("ab\u0301") << qsizetype(3) << qsizetype(3)
                                << qsizetype(3) << qsizetype(3) << qsizetype(1);
    QTest::newRow("at the start") << QStringLiteral("e\u0301") << qsizetype(0) << qsizetype(0)
                                  << qsizetype(0) << qsizetype(2) << qsizetype(0);
}

void TextBoxModelTest::clusterSteps()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, floor);
    QFETCH(qsizetype, ceil);
    QFETCH(qsizetype, next);
    QFETCH(qsizetype, previous);
    TextBoxModel model;
    model.setText(text);
    QCOMPARE(model.clusterFloor(position), floor);
    QCOMPARE(model.clusterCeil(position), ceil);
    QCOMPARE(model.nextCluster(floor), next);
    QCOMPARE(model.previousCluster(floor), previous);
}

// Far from any position that surely starts a cluster, boundaries come from a
// long scan, and a hint or an earlier scan must not put one inside a cluster.
void TextBoxModelTest::longScansStayOnBoundaries()
{
    QString text = QStringLiteral("a");
    for (int i = 0; i < 3000; ++i)
        text += i % 3 == 0 ? QStringLiteral("e") : QStringLiteral("\u0301");
    TextBoxModel model;
    model.setText(text);
    for (qsizetype position : {qsizetype(2999), qsizetype(1000), qsizetype(2000), qsizetype(3000)}) {
        const qsizetype floor = model.clusterFloor(position);
        QVERIFY2(floor <= position && position - floor < 3, qPrintable(QString::number(floor)));
        QVERIFY2(text[floor] == u'e' || floor == 0, qPrintable(QString::number(floor)));
        model.setBoundaryHint(floor);
        QCOMPARE(model.nextCluster(floor), std::min<qsizetype>(text.size(), floor + 3 - (floor == 0 ? 2 : 0)));
    }
}

void TextBoxModelTest::sureBoundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("sure"); // positions inside the text known without a scan

    QTest::newRow("ASCII") << QStringLiteral("ab c") << QList<qsizetype>{1, 2, 3};
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QList<qsizetype>{1, 3};
    QTest::newRow("accents") << QStringLiteral("xe\u0301y") << QList<qsizetype>{1};
    QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05B9\u05DD") << QList<qsizetype>{1, 2};
    QTest::newRow("Arabic") << QStringLiteral("\u0639\u0631\u0628\u064E\u064A") << QList<qsizetype>{1, 2};
    // เ ก ก ะ กำ ก ิ: SARA AM and the vowel above join the letter before them.
    QTest::newRow("Thai") << QStringLiteral("\u0E40\u0E01\u0E01\u0E30\u0E01\u0E33\u0E01\u0E34")
                          << QList<qsizetype>{1, 2, 3, 4};
}

// Where a cluster surely starts needs no scan; the finder agrees there.
void TextBoxModelTest::sureBoundaries()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, sure);
    TextBoxModel model;
    model.setText(text);
    QList<qsizetype> found;
    for (qsizetype position = 1; position < text.size(); ++position) {
        if (model.surelyStartsCluster(position))
            found.append(position);
    }
    QCOMPARE(found, sure);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position : sure) {
        finder.setPosition(position);
        QVERIFY(finder.isAtBoundary());
    }
}

void TextBoxModelTest::pairsNeverSplit_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("Thai, emoji") << QStringLiteral("\u0E01\U0001F600");
    QTest::newRow("emoji, Thai, emoji") << QStringLiteral("\U0001F600\u0E01\U0001F600");
    QTest::newRow("Devanagari, emoji") << QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947\U0001F600x");
    QTest::newRow("flag, Thai") << QStringLiteral("\U0001F1FB\U0001F1F3\u0E01");
    // No position that surely starts a cluster: boundaries come from long scans.
    QTest::newRow("long, Thai and emoji") << QStringLiteral("\u0E01\U0001F600").repeated(400);
}

// Qt 6.4's finder reports boundaries inside surrogate pairs after Thai or
// Indic letters; no step of the box's stops there.
void TextBoxModelTest::pairsNeverSplit()
{
    QFETCH(QString, text);
    TextBoxModel model;
    model.setText(text);
    const auto splits = [&text](qsizetype position) {
        return position > 0 && position < text.size() && text[position].isLowSurrogate();
    };
    for (qsizetype position = 0; position <= text.size(); ++position) {
        const qsizetype floor = model.clusterFloor(position);
        const qsizetype ceil = model.clusterCeil(position);
        const qsizetype steps[] = {floor, ceil, model.nextCluster(floor), model.previousCluster(ceil),
                                   model.knownBoundaryAtOrBefore(position), model.nextWord(position),
                                   model.previousWord(position)};
        for (qsizetype step : steps)
            QVERIFY2(!splits(step), qPrintable(QStringLiteral("%1 from %2").arg(step).arg(position)));
        QVERIFY(floor <= position && ceil >= position);
    }
}

void TextBoxModelTest::wordSteps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("next");
    QTest::addColumn<qsizetype>("previous");

    QTest::newRow("in a word") << QStringLiteral("one two") << qsizetype(1) << qsizetype(4)
                               << qsizetype(0);
    QTest::newRow("punctuation is a word") << QStringLiteral("a,,b c") << qsizetype(1)
                                           << qsizetype(3) << qsizetype(0);
    QTest::newRow("after spaces") << QStringLiteral("ab   cd") << qsizetype(5) << qsizetype(7)
                                  << qsizetype(0);
    QTest::newRow("ends on a cluster") << QStringLiteral("xe\u0301 y") << qsizetype(0)
                                       << qsizetype(4) << qsizetype(0);
    QTest::newRow("Vietnamese") << QStringLiteral("Ti\u1EBFng Vi\u1EC7t") << qsizetype(7)
                                << qsizetype(10) << qsizetype(6);
}

void TextBoxModelTest::wordSteps()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, next);
    QFETCH(qsizetype, previous);
    TextBoxModel model;
    model.setText(text);
    QCOMPARE(model.nextWord(position), next);
    QCOMPARE(model.previousWord(position), previous);
}

void TextBoxModelTest::edits_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<bool>("undoable");
    QTest::addColumn<bool>("redoable");

    QTest::newRow("typing is one step") << QString() << QStringList{"type:a", "type:b", "undo"}
                                        << QString() << qsizetype(0) << qsizetype(0) << false << true;
    QTest::newRow("a caret move splits steps")
        << QString() << QStringList{"type:a", "at:0", "type:b", "undo"} << QStringLiteral("a")
        << qsizetype(0) << qsizetype(0) << true << true;
    QTest::newRow("redo after a split") << QString()
                                        << QStringList{"type:ab", "at:0", "type:c", "undo", "undo", "redo"}
                                        << QStringLiteral("ab") << qsizetype(1) << qsizetype(1) << true << true;
    QTest::newRow("backspace takes a mark alone") << QStringLiteral("e\u0301\u0302")
                                                  << QStringList{"bs"} << QStringLiteral("e\u0301")
                                                  << qsizetype(2) << qsizetype(2) << true << false;
    QTest::newRow("backspace takes a pair whole") << QStringLiteral("a\U0001F600") << QStringList{"bs"}
                                                  << QStringLiteral("a") << qsizetype(1)
                                                  << qsizetype(1) << true << false;
    QTest::newRow("delete takes a cluster") << QStringLiteral("e\u0301x") << QStringList{"at:0", "del"}
                                            << QStringLiteral("x") << qsizetype(0) << qsizetype(0)
                                            << true << false;
    QTest::newRow("backspaces undone at once") << QStringLiteral("abc")
                                               << QStringList{"bs", "bs", "undo"} << QStringLiteral("abc")
                                               << qsizetype(3) << qsizetype(3) << false << true;
    QTest::newRow("typing over a selection") << QStringLiteral("hello")
                                             << QStringList{"at:1", "mark:4", "type:E"}
                                             << QStringLiteral("hEo") << qsizetype(2) << qsizetype(2)
                                             << true << false;
    QTest::newRow("the selection comes back") << QStringLiteral("hello")
                                              << QStringList{"at:1", "mark:4", "type:E", "undo"}
                                              << QStringLiteral("hello") << qsizetype(4) << qsizetype(1)
                                              << false << true;
    QTest::newRow("paste is its own step") << QStringLiteral("x")
                                           << QStringList{"type:a", "paste:PP", "type:b", "undo"}
                                           << QStringLiteral("xaPP") << qsizetype(4) << qsizetype(4)
                                           << true << true;
    QTest::newRow("empty paste removes the selection")
        << QStringLiteral("abc") << QStringList{"all", "paste:"} << QString() << qsizetype(0)
        << qsizetype(0) << true << false;
    QTest::newRow("new text after undo drops redo")
        << QString() << QStringList{"type:a", "undo", "type:b"} << QStringLiteral("b") << qsizetype(1)
        << qsizetype(1) << true << false;
    QTest::newRow("nothing to undo") << QStringLiteral("abc") << QStringList{"undo", "del"}
                                     << QStringLiteral("abc") << qsizetype(3) << qsizetype(3) << false
                                     << false;
}

void TextBoxModelTest::edits()
{
    QFETCH(QString, start);
    QFETCH(QStringList, script);
    QFETCH(QString, text);
    QFETCH(qsizetype, cursor);
    QFETCH(qsizetype, anchor);
    QFETCH(bool, undoable);
    QFETCH(bool, redoable);
    TextBoxModel model;
    model.setText(start);
    run(model, script);
    QCOMPARE(model.text(), text);
    QCOMPARE(model.cursor(), cursor);
    QCOMPARE(model.anchor(), anchor);
    QCOMPARE(model.isUndoAvailable(), undoable);
    QCOMPARE(model.isRedoAvailable(), redoable);
}

void TextBoxModelTest::reportedChanges_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("typed") << QStringLiteral("ab") << QStringList{"at:1", "type:xy"}
                           << QStringList{"1::2"};
    QTest::newRow("over a selection") << QStringLiteral("hello") << QStringList{"at:1", "mark:4", "type:E"}
                                      << QStringList{"1:ell:0", "1::1"};
    QTest::newRow("backspace and delete") << QStringLiteral("a\U0001F600b")
                                          << QStringList{"at:3", "bs", "del"}
                                          << QStringList{QStringLiteral("1:\U0001F600:0"), "1:b:0"};
    QTest::newRow("undo and redo") << QString() << QStringList{"type:ab", "undo", "redo"}
                                   << QStringList{"0::2", "0:ab:0", "0::2"};
    QTest::newRow("nothing to do") << QStringLiteral("ab")
                                   << QStringList{"del", "undo", "redo", "at:0", "bs", "paste:"}
                                   << QStringList{};
}

void TextBoxModelTest::reportedChanges()
{
    QFETCH(QString, start);
    QFETCH(QStringList, script);
    QFETCH(QStringList, changes);
    TextBoxModel model;
    model.setText(start);
    QStringList reported;
    model.onChange([&](const TextBoxModel::Change &change) {
        reported << written(change);
        // Reported once the text has changed.
        QCOMPARE_LE(change.at + change.insertedLength, model.text().size());
    });
    run(model, script);
    QCOMPARE(reported, changes);
}

void TextBoxModelTest::difference_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("change");

    QTest::newRow("equal") << QStringLiteral("abc") << QStringLiteral("abc") << QStringLiteral("3::0");
    QTest::newRow("appended") << QStringLiteral("abc") << QStringLiteral("abcde") << QStringLiteral("3::2");
    QTest::newRow("in the middle") << QStringLiteral("a12b") << QStringLiteral("axb") << QStringLiteral("1:12:1");
    QTest::newRow("from nothing") << QString() << QStringLiteral("ab") << QStringLiteral("0::2");
    QTest::newRow("to nothing") << QStringLiteral("ab") << QString() << QStringLiteral("0:ab:0");
    QTest::newRow("repeated letters") << QStringLiteral("aaa") << QStringLiteral("aa") << QStringLiteral("2:a:0");
    // Out to whole clusters, so no change carries half a pair or a mark without
    // its letter.
    QTest::newRow("emoji for emoji") << QStringLiteral("\U0001F600 ok") << QStringLiteral("\U0001F601 ok")
                                     << QStringLiteral("0:\U0001F600:2");
    QTest::newRow("flag for flag") << QStringLiteral("\U0001F1FB\U0001F1F3") << QStringLiteral("\U0001F1FB\U0001F1EA")
                                   << QStringLiteral("0:\U0001F1FB\U0001F1F3:4");
    QTest::newRow("pair in the middle") << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F601b")
                                        << QStringLiteral("1:\U0001F600:2");
    QTest::newRow("another mark") << QStringLiteral("xe\u0301") << QStringLiteral("xe\u0300")
                                  << QStringLiteral("1:e\u0301:2");
    QTest::newRow("a mark added") << QStringLiteral("ab") << QStringLiteral("ab\u0301")
                                  << QStringLiteral("1:b:2");
    QTest::newRow("a letter under a mark") << QStringLiteral("x\u0301y") << QStringLiteral("z\u0301y")
                                           << QStringLiteral("0:x\u0301:2");
    QTest::newRow("a joined sequence cut") << QStringLiteral("\U0001F469\u200D\U0001F4BB") << QStringLiteral("\U0001F469")
                                           << QStringLiteral("0:\U0001F469\u200D\U0001F4BB:2");
    // One more regional indicator in front pairs every one after it anew.
    QTest::newRow("flags paired anew") << QStringLiteral("\U0001F1FB\U0001F1F3\U0001F1FB\U0001F1F3")
                                       << QStringLiteral("\U0001F1EF\U0001F1FB\U0001F1F3\U0001F1FB\U0001F1F3")
                                       << QStringLiteral("0:\U0001F1FB\U0001F1F3\U0001F1FB\U0001F1F3:10");
}

void TextBoxModelTest::difference()
{
    QFETCH(QString, old);
    QFETCH(QString, now);
    QFETCH(QString, change);
    QCOMPARE(written(TextBoxModel::difference(old, now)), change);
}

void TextBoxModelTest::codePointOffsets_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("script");

    const QString block(CodePointIndex::kBlock, u'a');
    const QString smile = QStringLiteral("\U0001F600");
    const QChar high(0xD83D); // the halves of the smile, each alone
    const QChar low(0xDE00);
    QTest::newRow("plain") << QStringLiteral("plain text") << QStringList{};
    QTest::newRow("pairs across blocks")
        << block.first(block.size() - 1) + smile + block + smile + smile + u'z' << QStringList{};
    QTest::newRow("lone halves") << u'a' + QString(high) + u'b' + low + u'c' + low << QStringList{};
    QTest::newRow("typed at the start, counted before")
        << block + smile + block + u'z' << QStringList{"at:0", "type:" + smile + u'x'};
    QTest::newRow("a pair made of two halves")
        << u'a' + QString(high) + block << QStringList{"at:2", "type:" + QString(low)};
    QTest::newRow("a pair taken away, undone and redone")
        << block + smile + block << QStringList{"at:" + QString::number(block.size() + 2), "bs", "undo", "redo"};
    QTest::newRow("a selection replaced over a block's end")
        << smile + block + smile + block
        << QStringList{"at:2", "mark:" + QString::number(block.size() + 4), "type:" + smile};
}

void TextBoxModelTest::codePointOffsets()
{
    QFETCH(QString, start);
    QFETCH(QStringList, script);
    TextBoxModel model;
    model.setText(start);
    // Counted before the edits, so what they change must be counted again.
    QCOMPARE(model.codePointCount(), start.toUcs4().size());
    QCOMPARE(model.codePointsBefore(start.size()), start.toUcs4().size());
    run(model, script);

    const QString text = model.text();
    QCOMPARE(model.codePointCount(), text.toUcs4().size());
    for (qsizetype position = 0; position <= text.size(); ++position) {
        const qsizetype before = QStringView(text).first(position).toUcs4().size();
        QCOMPARE(model.codePointsBefore(position), before);
        const bool insidePair = position > 0 && position < text.size() && text[position].isLowSurrogate()
                                && text[position - 1].isHighSurrogate();
        QCOMPARE(model.positionAfterCodePoints(before), insidePair ? position + 1 : position);
    }
    // Asked the other way round, and far from the last query.
    for (qsizetype position = text.size(); position >= 0; position -= 997) {
        const qsizetype before = QStringView(text).first(position).toUcs4().size();
        QCOMPARE(model.codePointsBefore(position), before);
        QCOMPARE(model.positionAfterCodePoints(before), model.codePointCeil(position));
    }
    QCOMPARE(model.positionAfterCodePoints(-1), 0);
    QCOMPARE(model.positionAfterCodePoints(text.size() + 1), text.size());
}

void TextBoxModelTest::selectionIsSnappedOutwards()
{
    TextBoxModel model;
    model.setText(QStringLiteral("ae\u0301b\U0001F600c"));
    const auto [from, to] = model.selectionFor(2, 3); // inside é .. inside the pair
    QCOMPARE(from, qsizetype(1));
    QCOMPARE(to, qsizetype(6));
    const auto [backFrom, backTo] = model.selectionFor(100, -200);
    QCOMPARE(backFrom, qsizetype(7));
    QCOMPARE(backTo, qsizetype(0));
    const auto [start, end] = model.wordAt(2);
    QCOMPARE(start, qsizetype(0));
    QCOMPARE(end, qsizetype(7));
}

QTEST_GUILESS_MAIN(TextBoxModelTest)
#include "tst_text_box_model.moc"
