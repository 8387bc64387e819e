// The main window during a long send, with the real serial control on a
// pseudo-terminal whose far end reads slowly: the progress dialog, what reaches
// the main window while it is up, cancelling, and failures in the middle of a send.

#include "pty_fixture.h"
#include "app/application.h"
#include "window/main_window.h"
#include "window/send_progress.h"
#include "window/text_box.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace morvanel;
using morvanel::test::PseudoTerminal;
using morvanel::test::SlowReader;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kLongSend = 100'000;
constexpr int kNotEnded = 99;

QString longText()
{
    QString text;
    for (qsizetype i = 0; i < kLongSend; ++i)
        text.append(QChar(char16_t(u'a' + i % 26)));
    return text;
}

QProgressDialog *shownDialog(const QWidget *form)
{
    auto *dialog = form->findChild<QProgressDialog *>(QStringLiteral("sendProgress"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// A click that goes through the window system, as a user's does, so that a window
// blocked by a modal dialog does not get it.
void userClick(QWidget *widget)
{
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(top, widget->rect().center()));
}

// Counts the paint events a widget gets while `counting` is set.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    bool counting = false;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (counting && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Polls while a send runs (its progress reports run the event loop) and calls
// `onTick` with the progress dialog each time it is up.
class DuringSend : public QObject {
public:
    explicit DuringSend(const QWidget *form, std::function<void(QProgressDialog *)> onTick)
    {
        connect(&m_poll, &QTimer::timeout, this, [form, onTick] {
            if (QProgressDialog *dialog = shownDialog(form))
                onTick(dialog);
        });
        m_poll.start(20);
    }

private:
    QTimer m_poll;
};

} // namespace

class SendProgressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void progressText_data();
    void progressText();

    void longSendShowsProgressAndCanBeCancelled_data();
    void longSendShowsProgressAndCanBeCancelled();
    void sendTakenAtOnceNeverShowsDialog_data();
    void sendTakenAtOnceNeverShowsDialog();

    void deviceGoneDuringSendEndsWithBoxWithoutDialog();
    void programEndingDuringSendStopsIt_data();
    void programEndingDuringSendStopsIt();

private:
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<Form1> m_form;

    [[nodiscard]] TextBox *text1() const { return m_form->findChild<TextBox *>("Text1"); }
    [[nodiscard]] QPushButton *button(const char *name) const
    {
        return m_form->findChild<QPushButton *>(QLatin1String(name));
    }
    // Runs the event loop with `action` as its first event; returns its exit status,
    // or kNotEnded if the program has not ended within `limit`.
    static int runEventLoop(const std::function<void()> &action, std::chrono::milliseconds limit = 20s);
};

void SendProgressTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void SendProgressTest::init()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY2(m_pty->isValid(), "no pseudo-terminal available");
    StartOptions options;
    options.devicePath = m_pty->slavePath();
    m_form = std::make_unique<Form1>(nullptr, options);
    QVERIFY(QTest::qWaitFor([&] { return m_form->isVisible(); }, 5000));
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void SendProgressTest::cleanup()
{
    m_form.reset();
    m_pty.reset();
}

int SendProgressTest::runEventLoop(const std::function<void()> &action, std::chrono::milliseconds limit)
{
    QTimer::singleShot(0, qApp, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kNotEnded); });
    watchdog.start(limit);
    return QApplication::exec();
}

void SendProgressTest::progressText_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("timeLeftMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("100,000 characters at 9600 bit/s")
        << qint64(0) << qint64(100'000) << qint64(104'167)
        << "Sent 0 of 100,000 bytes.\nAbout 1 min 45 s left.";
    QTest::newRow("seconds, rounded up") << qint64(90'000) << qint64(100'000) << qint64(10'417)
                                         << "Sent 90,000 of 100,000 bytes.\nAbout 11 s left.";
    QTest::newRow("just under a minute is a minute")
        << qint64(1) << qint64(57'000) << qint64(59'001) << "Sent 1 of 57,000 bytes.\nAbout 1 min 0 s left.";
    QTest::newRow("under a second") << qint64(99'500) << qint64(100'000) << qint64(521)
                                    << "Sent 99,500 of 100,000 bytes.\nLess than a second left.";
    QTest::newRow("hours, beyond 2^31 bytes")
        << qint64(3'000'000'000) << qint64(6'000'000'000) << qint64(7'503'000)
        << "Sent 3,000,000,000 of 6,000,000,000 bytes.\nAbout 2 h 5 min left.";
}

void SendProgressTest::progressText()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(qint64, timeLeftMs);
    QFETCH(QString, text);
    QCOMPARE(SendProgressView::progressText(sent, total, std::chrono::milliseconds(timeLeftMs)), text);
}

void SendProgressTest::longSendShowsProgressAndCanBeCancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel clicked") << "click";
    QTest::newRow("Esc pressed") << "escape";
    QTest::newRow("the dialog's close box") << "close";
}

void SendProgressTest::longSendShowsProgressAndCanBeCancelled()
{
    QFETCH(QString, how);

    const QString text = longText();
    text1()->setText(text);
    PaintCounter paints(text1());
    const SlowReader peer(*m_pty, 256, 20ms);

    // While the dialog is up: note what it shows, ask the main window to repaint,
    // answer from the device, try the main window's buttons (they must not react),
    // then cancel.
    QString label, title, cancelText;
    Qt::WindowModality modality = Qt::NonModal;
    const QWidget *parent = nullptr;
    bool wasActiveModal = false;
    int step = 0;
    const DuringSend during(m_form.get(), [&](QProgressDialog *dialog) {
        switch (step) {
        case 0:
            label = dialog->findChild<QLabel *>("sendProgressText")->text();
            title = dialog->windowTitle();
            cancelText = dialog->findChild<QPushButton *>()->text();
            modality = dialog->windowModality();
            parent = dialog->parentWidget();
            wasActiveModal = QApplication::activeModalWidget() == dialog;
            paints.counting = true;
            text1()->update();
            // The device answers in the middle of the send.
            QVERIFY(m_pty->send("answer during the send"));
            ++step;
            break;
        case 1:
            if (paints.paints == 0)
                return;
            userClick(button("Command1"));
            userClick(button("Command3"));
            ++step;
            break;
        case 2:
            if (how == u"click")
                userClick(dialog->findChild<QPushButton *>());
            else if (how == u"escape")
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            else
                dialog->windowHandle()->close();
            ++step;
            break;
        }
    });

    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(step, 3);

    const QRegularExpression shown(QStringLiteral(
        "^Sent ([0-9,]+) of 100,000 bytes\\.\\nAbout 1 min [0-9]+ s left\\.$"));
    const QRegularExpressionMatch match = shown.match(label);
    QVERIFY2(match.hasMatch(), qPrintable(label));
    QVERIFY(QLocale().toLongLong(match.captured(1)) < kLongSend);
    QCOMPARE(title, QStringLiteral("Sending"));
    QCOMPARE(cancelText, QStringLiteral("Cancel"));
    QCOMPARE(modality, Qt::WindowModal);
    QCOMPARE(parent, m_form.get());
    QVERIFY(wasActiveModal);
    QVERIFY2(paints.paints > 0, "the main window did not repaint while the dialog was up");

    // Cancelled: the dialog is gone, nothing failed, the window goes on as after any
    // send, and the device gets no more of the text, in order as far as it came.
    QVERIFY(!shownDialog(m_form.get()));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(m_form->isVisible());
    QCOMPARE(text1()->text(), text);
    QCOMPARE(m_form->link().LastText(), text);
    const QByteArray seen = peer.settled();
    QVERIFY2(seen.size() < kLongSend, QByteArray::number(seen.size()));
    QVERIFY2(seen == text.toLatin1().left(seen.size()), "the device saw the text out of order");

    // What arrived during the send was collected as usual.
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QCOMPARE(m_form->findChild<TextBox *>("Text2")->text(), QStringLiteral("answer during the send"));

    text1()->setText(QStringLiteral("ping"));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().mid(seen.size()), QByteArray("ping"), 5000);
    QCOMPARE(m_form->link().LastText(), QStringLiteral("ping"));
}

void SendProgressTest::sendTakenAtOnceNeverShowsDialog_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a few bytes") << "AT\r\n";
    QTest::newRow("2 KiB") << QString(2048, u'x');
}

void SendProgressTest::sendTakenAtOnceNeverShowsDialog()
{
    QFETCH(QString, text);

    bool dialogShown = false;
    const DuringSend during(m_form.get(), [&](QProgressDialog *) { dialogShown = true; });
    text1()->setText(text);
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_pty->collect(text.size() + 1, 300), text.toLatin1());
    QTest::qWait(SendProgressView::kShowAfter.count() + 100);
    QVERIFY(!dialogShown);
    QVERIFY(!m_form->findChild<QProgressDialog *>());
}

void SendProgressTest::deviceGoneDuringSendEndsWithBoxWithoutDialog()
{
    // Nobody reads: the line fills, and the device goes away while the dialog is up.
    text1()->setText(longText());
    const DuringSend during(m_form.get(), [&](QProgressDialog *) { m_pty->hangUp(); });

    QString boxText;
    bool dialogUnderBox = true;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            dialogUnderBox = shownDialog(m_form.get()) != nullptr;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poll.start(20);

    const int status = runEventLoop([&] { QTest::mouseClick(button("Command1"), Qt::LeftButton); });
    QCOMPARE(status, Application::kFailureExitStatus);
    QVERIFY2(boxText.startsWith(QStringLiteral("Error 68: ")), qPrintable(boxText));
    QVERIFY(!dialogUnderBox);
}

void SendProgressTest::programEndingDuringSendStopsIt_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("boxText");

    // A handler that runs while the dialog is up fails (as reading the line can),
    // and its box shows from inside the send; or the window quits from outside
    // its input (it has none while the dialog is up).
    QTest::newRow("another handler fails") << true << Application::kFailureExitStatus
                                           << "Error 8020: Reading from the serial port failed.";
    QTest::newRow("the window quits") << false << 0 << QString();
}

void SendProgressTest::programEndingDuringSendStopsIt()
{
    QFETCH(bool, failing);
    QFETCH(int, status);
    QFETCH(QString, boxText);

    const QString text = longText();
    text1()->setText(text);
    const SlowReader peer(*m_pty, 256, 20ms);
    bool ended = false;
    const DuringSend during(m_form.get(), [&](QProgressDialog *) {
        if (std::exchange(ended, true))
            return;
        if (failing)
            QTimer::singleShot(0, qApp, [] {
                throw AutomationError(8020, QStringLiteral("Reading from the serial port failed."));
            });
        else
            m_form->Quit();
    });

    QString shownBox;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownBox = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poll.start(20);

    QCOMPARE(runEventLoop([&] { QTest::mouseClick(button("Command1"), Qt::LeftButton); }), status);
    QVERIFY(ended);
    QCOMPARE(shownBox, boxText);
    // The send stopped where the program began to end.
    const QByteArray seen = peer.settled();
    QVERIFY2(seen.size() < kLongSend, QByteArray::number(seen.size()));
    QVERIFY(seen == text.toLatin1().left(seen.size()));
    QVERIFY(!shownDialog(m_form.get()));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    SendProgressTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_send_progress.moc"
