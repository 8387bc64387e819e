/*
 * Table text goes through AnswerTable::parse, and the tests compare either the reply found for one
 * request or the message of the FormatError thrown. Two further tests cover the escape functions
 * over all 256 byte values and the error for a file that does not exist. Each _data slot fills
 * rows that Qt Test hands to the slot of the same name, one call per row, so column names and
 * types must agree in both.
 */
#include "answer_table.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class AnswerTableTest : public QObject {
    Q_OBJECT

private slots:
    void repliesFromTable_data();
    void repliesFromTable();
    void badTablesNameTheLine_data();
    void badTablesNameTheLine();
    void escapesRoundTrip();
    void unreadableFileIsAnError();
};

void AnswerTableTest::repliesFromTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("reply");

    // All rows share this table. The doubled backslashes reach the parser as escapes for it to
    // decode, while the single \r\n after "file" is a real line end. A\x2d>B decodes to A->B,
    // which written plainly would be split at its own arrow.
    const QByteArray table = "# a comment\n"
                             "\n"
                             "PING -> PONG\n"
                             "  AT   ->   OK\\r\\n  \n"
                             "A\\x2d>B -> arrow\n"
                             "EMPTY ->\n"
                             "CRLF -> file\r\n"
                             "PING -> PONG again\n";
    QTest::newRow("plain pair") << table << "AT"_ba << true << "OK\r\n"_ba;
    QTest::newRow("later pair wins") << table << "PING"_ba << true << "PONG again"_ba;
    QTest::newRow("escaped arrow in request") << table << "A->B"_ba << true << "arrow"_ba;
    QTest::newRow("empty reply") << table << "EMPTY"_ba << true << QByteArray();
    QTest::newRow("CR LF table file") << table << "CRLF"_ba << true << "file"_ba;
    QTest::newRow("whole request only") << table << "PIN"_ba << false << QByteArray();
    QTest::newRow("case matters") << table << "ping"_ba << false << QByteArray();
    QTest::newRow("comment is no request") << table << "# a comment"_ba << false << QByteArray();
}

void AnswerTableTest::repliesFromTable()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, request);
    QFETCH(bool, answered);
    QFETCH(QByteArray, reply);

    const AnswerTable answers = AnswerTable::parse(table.toStdString(), "answers.txt");
    const auto found = answers.reply(request.toStdString());
    // An empty reply still counts as answered, so presence is compared first; the reply column of
    // an unanswered row is never looked at.
    QCOMPARE(found.has_value(), answered);
    if (found)
        QCOMPARE(QByteArray::fromStdString(*found), reply);
}

void AnswerTableTest::badTablesNameTheLine_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("message");

    QTest::newRow("no arrow") << "PING -> PONG\nPING PONG\n"_ba
                              << u"answers.txt:2: expected \"request -> reply\""_s;
    QTest::newRow("empty request") << "\n -> PONG\n"_ba << u"answers.txt:2: the request is empty"_s;
    QTest::newRow("unknown escape") << "PING -> P\\qNG\n"_ba << u"answers.txt:1: unknown escape \\q"_s;
    QTest::newRow("short hex") << "PING -> \\x4\n"_ba
                               << u"answers.txt:1: \\x needs two hexadecimal digits"_s;
    QTest::newRow("trailing backslash") << "PING\\ -> x\n"_ba
                                        << u"answers.txt:1: a lone backslash at the end"_s;
}

void AnswerTableTest::badTablesNameTheLine()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, message);

    try {
        (void)AnswerTable::parse(table.toStdString(), "answers.txt");
        QFAIL("a bad table was accepted");
    } catch (const AnswerTable::FormatError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void AnswerTableTest::escapesRoundTrip()
{
    std::string everyByte;
    // The counter is an int because an unsigned char would wrap to 0 after 255 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    const std::string shown = encodeEscapes(everyByte);
    // The permitted set is printable ASCII, space to tilde; a control or high byte left unescaped
    // would be found here.
    QVERIFY(shown.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
            == std::string::npos);
    QCOMPARE(decodeEscapes(shown), everyByte);
    // Five bytes go in: a, CR, LF, a backslash and 0x01. CR and LF get their short forms, the
    // backslash is doubled and 0x01 becomes \x01.
    QCOMPARE(encodeEscapes("a\r\n\\\x01"), std::string("a\\r\\n\\\\\\x01"));
}

void AnswerTableTest::unreadableFileIsAnError()
{
    QTemporaryDir dir;
    // The directory is newly created and empty, so the name cannot exist in it.
    const std::string missing = QDir(dir.path()).filePath(u"none.txt"_s).toStdString();
    try {
        (void)AnswerTable::load(missing);
        QFAIL("a missing file was accepted");
    } catch (const std::runtime_error &error) {
        QCOMPARE(std::string(error.what()), missing + ": cannot be read");
    }
}

QTEST_GUILESS_MAIN(AnswerTableTest)
#include "tst_answer_table.moc"
