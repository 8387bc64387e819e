// The time-stamped log: where each line's time goes, however the bytes are split
// into reads.

#include "control/time_stamped_capture.h"

#include <QTest>

using namespace morvanel;

namespace {

struct Recording final : ReceiveCapture {
    void capture(const char *data, qsizetype size) override
    {
        bytes.append(data, size);
        ++captures;
    }
    QByteArray bytes;
    int captures = 0;
};

// The time of read N: a different second for each.
QDateTime readTime(int read)
{
    return QDateTime(QDate(2027, 1, 3), QTime(19, 40, read, 234));
}

// Stands among the reads for the device reopened after it went away.
const QByteArray kReopened = QByteArrayLiteral("<reopened>");

} // namespace

class TimeStampedCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void linesAgainstReads_data();
    void linesAgainstReads();
};

void TimeStampedCaptureTest::linesAgainstReads_data()
{
    // Each a read, or kReopened.
    QTest::addColumn<QByteArrayList>("reads");
    // The file, with "<N>" standing for the time of read N.
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("one line") << QByteArrayList{"ab\n"} << QByteArray("<0>ab\n");
    QTest::newRow("two lines in one read") << QByteArrayList{"a\nb\n"} << QByteArray("<0>a\n<0>b\n");
    QTest::newRow("a line in pieces gets one time")
        << QByteArrayList{"ab", "cd", "\n"} << QByteArray("<0>abcd\n");
    QTest::newRow("the next line begins in the next read")
        << QByteArrayList{"a\n", "b"} << QByteArray("<0>a\n<1>b");
    QTest::newRow("empty lines") << QByteArrayList{"\n\n", "\n"} << QByteArray("<0>\n<0>\n<1>\n");
    QTest::newRow("CR alone ends a line") << QByteArrayList{"a\rb\r"} << QByteArray("<0>a\r<0>b\r");
    QTest::newRow("CR LF is one ending") << QByteArrayList{"a\r\nb\r\n"}
                                         << QByteArray("<0>a\r\n<0>b\r\n");
    QTest::newRow("CR at the end of a read, LF in the next")
        << QByteArrayList{"a\r", "\nb"} << QByteArray("<0>a\r\n<1>b");
    QTest::newRow("CR at the end of a read, a byte in the next")
        << QByteArrayList{"a\r", "b"} << QByteArray("<0>a\r<1>b");
    QTest::newRow("CR CR LF") << QByteArrayList{"\r\r\n"} << QByteArray("<0>\r<0>\r\n");
    QTest::newRow("LF CR") << QByteArrayList{"a\n\rb"} << QByteArray("<0>a\n<0>\r<0>b");
    QTest::newRow("a read of CR, then a read of LF, then text")
        << QByteArrayList{"\r", "\n", "c"} << QByteArray("<0>\r\n<2>c");
    QTest::newRow("other bytes as they are")
        << QByteArrayList{QByteArray("\0\x1B[\xFF\xC3", 5), QByteArray("\xA9\t\n")}
        << QByteArray("<0>\0\x1B[\xFF\xC3\xA9\t\n", 11);
    QTest::newRow("a line cut by the device going away: what follows its reopen is timed")
        << QByteArrayList{"ab", kReopened, "cd\n"} << QByteArray("<0>ab<2>cd\n");
    QTest::newRow("reopened after a line's end: one time for the next line")
        << QByteArrayList{"a\n", kReopened, "b"} << QByteArray("<0>a\n<2>b");
    QTest::newRow("a CR before the device went, an LF after: two endings")
        << QByteArrayList{"a\r", kReopened, "\nb"} << QByteArray("<0>a\r<2>\n<2>b");
}

void TimeStampedCaptureTest::linesAgainstReads()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, file);

    Recording recording;
    int read = 0;
    TimeStampedCapture timed(recording, [&read] { return readTime(read); });
    for (; read < reads.size(); ++read) {
        if (reads[read] == kReopened)
            timed.deviceReopened();
        else
            timed.capture(reads[read].constData(), reads[read].size());
    }

    for (int n = 0; n < reads.size(); ++n)
        file.replace("<" + QByteArray::number(n) + ">", "2027-01-03 19:40:0" + QByteArray::number(n) + ".234 ");
    QCOMPARE(recording.bytes, file);
    // Nothing held back: each read went on at once.
    QCOMPARE(recording.captures, reads.size() - reads.count(kReopened));
}

QTEST_GUILESS_MAIN(TimeStampedCaptureTest)
#include "tst_time_stamped_capture.moc"
