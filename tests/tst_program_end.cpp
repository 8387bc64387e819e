// How the program ends: Esc, "EXIT" and the close box end it with status 0 and
// nothing after them runs; a failure shows its box and ends it with a failure status;
// a termination signal ends it through the event loop with 128 plus its number.
// Each case runs the application's real event loop and checks what exec() returns.

#include "form_fixture.h"
#include "app/application.h"
#include "app/log_file.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace morvanel;
using morvanel::test::FakeControl;
using morvanel::test::showForm;

namespace {

constexpr int kNotEnded = 99;
// Whether the last runEventLoop() had to end the program itself; a failure box
// that was up then sets the failure status over kNotEnded.
bool g_endedByWatchdog = false;

// Runs the event loop with `action` as its first event; returns its exit status,
// or kNotEnded if the program has not ended within five seconds.
template<typename Action>
int runEventLoop(Action action)
{
    g_endedByWatchdog = false;
    QTimer::singleShot(0, qApp, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] {
        g_endedByWatchdog = true;
        QCoreApplication::exit(kNotEnded);
    });
    watchdog.start(5000);
    return QApplication::exec();
}

// Queues a press of `button` by its Space key, as a user typing ahead would.
void pressQueued(QWidget *button)
{
    QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
}

// Watches for the failure box while the event loop runs: records its text and
// format and dismisses it as the user would.
class FailureBoxWatcher : public QObject {
public:
    FailureBoxWatcher()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                format = box->textFormat();
                title = box->windowTitle();
                ++boxesShown;
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        m_poll.start(20);
    }

    QString text;
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    int boxesShown = 0;

private:
    QTimer m_poll;
};

// Records whether a widget was ever shown.
class ShowSpy : public QObject {
public:
    explicit ShowSpy(QWidget *watched) { watched->installEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            shown = true;
        return false;
    }
};

// What reaches the control once the program is ending: the port's closing, as
// the event loop ends, and nothing else.
const QList<morvanel::test::Access> kPortClosed{
    {morvanel::test::Access::Put, dispid::PortOpen, Variant::fromBool(false)}};

} // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT

private slots:
    // As the program's entry does. After QtTest's start, whose own handlers for
    // these signals would otherwise replace the program's.
    void initTestCase() { qobject_cast<Application *>(qApp)->endOnTerminationSignals(); }
    void init() { QApplication::setQuitOnLastWindowClosed(true); }

    void escapeEndsFromEveryControl_data();
    void escapeEndsFromEveryControl();
    void exitButtonEnds();
    void closeBoxEnds();
    void loadFailureShowsBoxAndNeverTheWindow();
    void handlerFailureShowsBoxAndEnds_data();
    void handlerFailureShowsBoxAndEnds();
    void terminationSignalEnds_data();
    void terminationSignalEnds();
    void terminationSignalClosesTheFailureBox();
    void failingNotifierRaisesOnceWhileBoxIsUp();
    void endingTheEventLoopClosesThePort_data();
    void endingTheEventLoopClosesThePort();
    void endingTheEventLoopClosesTheLogFile_data();
    void endingTheEventLoopClosesTheLogFile();
};

void ProgramEndTest::escapeEndsFromEveryControl_data()
{
    QTest::addColumn<QString>("focus");
    for (const char *name : {"Command1", "Command2", "Command3", "Text1", "Text2"})
        QTest::newRow(name) << name;
}

void ProgramEndTest::escapeEndsFromEveryControl()
{
    QFETCH(QString, focus);

    const auto shown = showForm();
    QWidget *target = shown.child(focus.toLatin1().constData());
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    const int status = runEventLoop([&] {
        QTest::keyClick(target, Qt::Key_Escape);
        // Already queued behind Esc: a press of "TRUYEN" must not run any more.
        pressQueued(shown.button("Command1"));
    });

    QCOMPARE(status, 0);
    QVERIFY(!shown.form->isVisible());
    QCOMPARE(shown.accessesSinceLoad(), kPortClosed);
}

void ProgramEndTest::exitButtonEnds()
{
    const auto shown = showForm();
    const int status = runEventLoop([&] { QTest::mouseClick(shown.button("Command3"), Qt::LeftButton); });
    QCOMPARE(status, 0);
    QVERIFY(!shown.form->isVisible());
    QCOMPARE(shown.accessesSinceLoad(), kPortClosed);
}

void ProgramEndTest::closeBoxEnds()
{
    const auto shown = showForm();
    const int status = runEventLoop([&] {
        shown.form->close();
        pressQueued(shown.button("Command1"));
    });
    QCOMPARE(status, 0);
    QVERIFY(!shown.form->isVisible());
    QCOMPARE(shown.accessesSinceLoad(), kPortClosed);
}

void ProgramEndTest::loadFailureShowsBoxAndNeverTheWindow()
{
    auto control = std::make_unique<FakeControl>();
    const QString description = QStringLiteral("The serial port device /dev/ttyS0 does <b>not</b> exist.");
    control->failure = FakeControl::Failure{dispid::PortOpen, 8002, description};
    std::optional<Form1> form;
    std::optional<ShowSpy> spy;
    FailureBoxWatcher watcher;

    // The window is made inside the event loop, as the program's entry makes it
    // just before starting the loop; its load step is queued behind.
    const int status = runEventLoop([&] {
        form.emplace(std::move(control));
        spy.emplace(&*form);
    });

    QCOMPARE(status, Application::kFailureExitStatus);
    QCOMPARE(watcher.boxesShown, 1);
    QCOMPARE(watcher.text, QStringLiteral("Error 8002: ") + description);
    QCOMPARE(watcher.format, Qt::PlainText);
    QCOMPARE(watcher.title, QStringLiteral("Morvanel"));
    QVERIFY2(!spy->shown, "the window was shown although the port did not open");
}

void ProgramEndTest::handlerFailureShowsBoxAndEnds_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<DispatchId>("property");
    QTest::addColumn<int>("number");

    QTest::newRow("TRUYEN, device gone") << "Command1" << dispid::Output << 68;
    QTest::newRow("TRUYEN, device stalled") << "Command1" << dispid::Output << 8019;
    QTest::newRow("NHAN, read failure") << "Command2" << dispid::Input << 8020;
}

void ProgramEndTest::handlerFailureShowsBoxAndEnds()
{
    QFETCH(QString, button);
    QFETCH(DispatchId, property);
    QFETCH(int, number);

    const auto shown = showForm();
    const QString description = QStringLiteral("failure %1 on /dev/ttyS0").arg(number);
    shown.control->failure = FakeControl::Failure{property, number, description};
    FailureBoxWatcher watcher;

    const int status = runEventLoop(
        [&] { QTest::mouseClick(shown.button(button.toLatin1().constData()), Qt::LeftButton); });

    QCOMPARE(status, Application::kFailureExitStatus);
    QCOMPARE(watcher.boxesShown, 1);
    QCOMPARE(watcher.text, QStringLiteral("Error %1: %2").arg(number).arg(description));
    QVERIFY(!shown.form->isVisible());
}

void ProgramEndTest::terminationSignalEnds_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void ProgramEndTest::terminationSignalEnds()
{
    QFETCH(int, signalNumber);

    const auto shown = showForm();
    const int status = runEventLoop([&] { std::raise(signalNumber); });
    QCOMPARE(status, 128 + signalNumber);
    QVERIFY(!shown.form->isVisible());
    QCOMPARE(shown.accessesSinceLoad(), kPortClosed);
}

void ProgramEndTest::terminationSignalClosesTheFailureBox()
{
    const auto shown = showForm();
    shown.control->failure = FakeControl::Failure{dispid::Output, 8019, QStringLiteral("stalled")};
    // Nobody dismisses the box: a signal comes while it is up.
    int boxesSeen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) && boxesSeen++ == 0)
            std::raise(SIGTERM);
    });
    poll.start(20);

    const int status = runEventLoop([&] { QTest::mouseClick(shown.button("Command1"), Qt::LeftButton); });

    QVERIFY2(!g_endedByWatchdog, "the signal did not end the program while the failure box was up");
    QCOMPARE(boxesSeen, 1);
    QCOMPARE(status, Application::kFailureExitStatus);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!shown.form->isVisible());
}

void ProgramEndTest::failingNotifierRaisesOnceWhileBoxIsUp()
{
    // A pipe with a byte in it stays readable; its handler fails every time it runs.
    int pipeEnds[2] = {-1, -1};
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    });
    QCOMPARE(::write(pipeEnds[1], "x", 1), ssize_t(1));
    QSocketNotifier notifier(pipeEnds[0], QSocketNotifier::Read);
    const QString description = QStringLiteral("Reading from the serial port /dev/ttyS0 failed: Invalid argument.");
    int runs = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        ++runs;
        throw AutomationError(8020, description);
    });
    FailureBoxWatcher watcher;

    const int status = runEventLoop([] {});

    QCOMPARE(status, Application::kFailureExitStatus);
    QCOMPARE(watcher.boxesShown, 1);
    QCOMPARE(watcher.text, QStringLiteral("Error 8020: ") + description);
    QCOMPARE(runs, 1);
}

void ProgramEndTest::endingTheEventLoopClosesThePort_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("EXIT") << "exit";
    QTest::newRow("a failure's box dismissed") << "failure";
    QTest::newRow("SIGTERM") << "signal";
    // What Qt does at log-off and shut-down on Windows: the loop is ended from
    // outside, no close event, and the process ends before any destructor.
    QTest::newRow("the session ending") << "session";
}

void ProgramEndTest::endingTheEventLoopClosesThePort()
{
    QFETCH(QString, ending);

    const auto shown = showForm();
    std::optional<FailureBoxWatcher> watcher;
    if (ending == u"failure") {
        shown.control->failure = FakeControl::Failure{dispid::Input, 8020, QStringLiteral("failed")};
        watcher.emplace();
    }
    (void)runEventLoop([&] {
        if (ending == u"exit")
            QTest::mouseClick(shown.button("Command3"), Qt::LeftButton);
        else if (ending == u"failure")
            QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
        else if (ending == u"signal")
            std::raise(SIGTERM);
        else
            QCoreApplication::quit();
    });

    QVERIFY(!g_endedByWatchdog);
    // The window still exists: the port was closed by the loop's end itself.
    const QList<morvanel::test::Access> made = shown.accessesSinceLoad();
    QVERIFY(!made.isEmpty());
    QCOMPARE(made.last(), kPortClosed.first());
    QCOMPARE(made.count(kPortClosed.first()), 1);
}

void ProgramEndTest::endingTheEventLoopClosesTheLogFile_data()
{
    endingTheEventLoopClosesThePort_data();
    QTest::newRow("the port failing to open") << "load failure";
}

void ProgramEndTest::endingTheEventLoopClosesTheLogFile()
{
    QFETCH(QString, ending);

    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.log"));
    QString problem;
    const std::unique_ptr<CaptureFile> log = CaptureFile::open(path, QString(), problem);
    QVERIFY2(log, qPrintable(problem));
    std::optional<FailureBoxWatcher> watcher;
    std::optional<Form1> form;
    test::FakeControl *control = nullptr;
    if (ending == u"failure" || ending == u"load failure")
        watcher.emplace();

    (void)runEventLoop([&] {
        auto fake = std::make_unique<test::FakeControl>();
        control = fake.get();
        if (ending == u"load failure")
            control->failure = test::FakeControl::Failure{dispid::PortOpen, 8002, QStringLiteral("no port")};
        form.emplace(std::move(fake));
        closeAtEnd(*log, *form);
        // Once the window is loaded, as a user would end it.
        QTimer::singleShot(100, qApp, [&] {
            if (ending == u"exit")
                QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
            else if (ending == u"failure") {
                control->failure = test::FakeControl::Failure{dispid::Input, 8020, QStringLiteral("failed")};
                QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
            } else if (ending == u"signal")
                std::raise(SIGTERM);
            else if (ending == u"session")
                QCoreApplication::quit();
        });
    });

    QVERIFY(!g_endedByWatchdog);
    // Closed with the loop, the window still there: nothing more goes in.
    log->capture("after", 5);
    const bool portFailed = ending == u"load failure";
    QCOMPARE(QFileInfo::exists(path), !portFailed);
    if (!portFailed) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray());
    }
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    ProgramEndTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_end.moc"
