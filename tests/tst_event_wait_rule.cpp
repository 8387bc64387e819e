// When the Windows device gives up waiting for receive events and polls: a run
// of waits that end with nothing received, close together, and never one alone.
// Platform-neutral, so it runs on Linux and under wine alike.

#include "control/event_wait_rule.h"

#include <QStringList>
#include <QTest>

using namespace morvanel;

class EventWaitRuleTest : public QObject {
    Q_OBJECT

private slots:
    void switchesOnlyOnARunOfEmptyEnds_data();
    void switchesOnlyOnARunOfEmptyEnds();
};

namespace {

// "E12" is a wait that ended empty at 12 ms, "R12" one that reported a byte.
QString everyMs(int count, int stepMs, int fromMs = 0)
{
    QStringList ends;
    for (int i = 0; i < count; ++i)
        ends << QStringLiteral("E%1").arg(fromMs + i * stepMs);
    return ends.join(u' ');
}

} // namespace

void EventWaitRuleTest::switchesOnlyOnARunOfEmptyEnds_data()
{
    QTest::addColumn<QString>("ends");
    QTest::addColumn<int>("switchesAt"); // index of the end that switches; -1: none

    QTest::newRow("one spurious end") << "E0" << -1;
    QTest::newRow("one spurious end now and then") << "E0 R5 E300 R310 E900" << -1;
    QTest::newRow("seven empty ends at once") << everyMs(7, 0) << -1;
    QTest::newRow("eight empty ends at once: a busy driver") << everyMs(8, 0) << 7;
    QTest::newRow("eight empty ends within 100 ms") << everyMs(8, 14) << 7;
    QTest::newRow("a byte breaks the run")
        << everyMs(4, 1) + QStringLiteral(" R4 ") + everyMs(7, 1, 5) << -1;
    QTest::newRow("a run starts again after a byte")
        << everyMs(4, 1) + QStringLiteral(" R4 ") + everyMs(8, 1, 5) << 12;
    QTest::newRow("empty ends 20 ms apart are no busy loop") << everyMs(30, 20) << -1;
    QTest::newRow("a slow run, then a fast one") << everyMs(6, 60) + u' ' + everyMs(8, 1, 400) << 13;
    QTest::newRow("traffic") << "R0 R1 R2 R3 R4 R5 R6 R7 R8 R9" << -1;
}

void EventWaitRuleTest::switchesOnlyOnARunOfEmptyEnds()
{
    QFETCH(QString, ends);
    QFETCH(int, switchesAt);

    EventWaitRule rule;
    int switched = -1;
    const QStringList tokens = ends.split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size(); ++i) {
        const bool empty = tokens[i].startsWith(u'E');
        const std::chrono::milliseconds at{tokens[i].mid(1).toInt()};
        if (rule.recordEnd(at, empty) && switched < 0)
            switched = i;
    }
    QCOMPARE(switched, switchesAt);
    QCOMPARE(rule.useless(), switchesAt >= 0);
    // Once no use, it stays so whatever comes, until reset.
    if (switchesAt >= 0) {
        QVERIFY(rule.recordEnd(std::chrono::milliseconds(100'000), false));
        rule.reset();
        QVERIFY(!rule.recordEnd(std::chrono::milliseconds(100'001), true));
    }
}

QTEST_GUILESS_MAIN(EventWaitRuleTest)
#include "tst_event_wait_rule.moc"
