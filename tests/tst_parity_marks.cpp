/*
 * Feeds runs of bytes to ParityMarks::decode() and compares what it appends to one output. A
 * doubled \377 stands for one real \377, while \377 \0 and a third byte come out as the '?' given
 * to the constructor. The same decoder must see the reads in order, as a mark can be split between
 * them.
 */
#include "control/parity_marks.h"

#include <QTest>

using namespace morvanel;

class ParityMarksTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void ParityMarksTest::decode_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("plain bytes") << QList<QByteArray>{"abc"} << QByteArray("abc");
    // The literal is broken before b, a hex digit that the \xFF escape would otherwise swallow.
    QTest::newRow("real \\377") << QList<QByteArray>{"a\xFF\xFF" "b"} << QByteArray("a\xFF" "b");
    // The length is given because a NUL would end the string early.
    QTest::newRow("byte in error") << QList<QByteArray>{QByteArray("a\xFF\0xb", 5)} << QByteArray("a?b");
    QTest::newRow("errored NUL") << QList<QByteArray>{QByteArray("\xFF\0\0", 3)} << QByteArray("?");
    QTest::newRow("mark split after \\377")
        << QList<QByteArray>{"a\xFF", QByteArray("\0x", 2)} << QByteArray("a?");
    QTest::newRow("mark split after \\377 \\0")
        << QList<QByteArray>{QByteArray("\xFF\0", 2), "x", "z"} << QByteArray("?z");
    QTest::newRow("doubled \\377 split") << QList<QByteArray>{"\xFF", "\xFF"} << QByteArray("\xFF");
    QTest::newRow("lone \\377 before a plain byte") << QList<QByteArray>{"\xFF" "q"} << QByteArray("\xFF" "q");
}

void ParityMarksTest::decode()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, received);

    ParityMarks marks('?');
    QByteArray out;
    for (const QByteArray &read : reads)
        marks.decode(read.constData(), read.size(), out);
    QCOMPARE(out, received);
}

QTEST_GUILESS_MAIN(ParityMarksTest)
#include "tst_parity_marks.moc"
