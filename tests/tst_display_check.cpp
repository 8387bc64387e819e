// Whether the program counts as having a display, from its environment and its
// arguments, before any Qt platform is loaded: which displays it asks, what it
// says when none answers, and the real question to displays that are not there.

#include "app/display_check.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using morvanel::DisplayKind;
using morvanel::DisplayStatus;
using State = DisplayStatus::State;

// The state column stores its cells by meta type, and both addColumn and QFETCH look the type up.
// The macro specialises a Qt template, so it has to stand at namespace scope, ahead of the class.
Q_DECLARE_METATYPE(DisplayStatus::State)

class DisplayCheckTest : public QObject {
    Q_OBJECT

private slots:
    void displayStatus_data();
    void displayStatus();
    void displayThatDoesNotAnswer_data();
    void displayThatDoesNotAnswer();
    void messageRepeatsTheDisplayPrintably();
};

// Rows whose answering column is "*" let any display answer, so their result depends only on the
// variables and arguments. The later rows limit who answers, to test which display is asked and
// under what name.
void DisplayCheckTest::displayStatus_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QStringList>("arguments");   // after the program's name
    QTest::addColumn<QStringList>("answering");   // displays that answer, "x11 NAME", "wayland PATH"; "*": all
    QTest::addColumn<State>("state");
    // One sentence for each display that failed, compared in order. The list is filled only for
    // NoneAnswers; it stays empty for NoneSet and for Usable.
    QTest::addColumn<QStringList>("reasons");

    const QStringList all{"*"};
    const QStringList none;
    QTest::newRow("nothing set") << QStringList{} << QStringList{} << all << State::NoneSet << none;
    // A variable that is set but empty counts as one that is not set.
    QTest::newRow("empty DISPLAY and WAYLAND_DISPLAY")
        << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList{} << all << State::NoneSet << none;
    QTest::newRow("X11 display") << QStringList{"DISPLAY=:0"} << QStringList{} << all << State::Usable << none;
    QTest::newRow("Wayland display")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{} << all << State::Usable << none;
    QTest::newRow("offscreen platform")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << all << State::Usable << none;
    // Only the name before the colon decides; what follows is an option for the platform.
    QTest::newRow("minimal platform with an option")
        << QStringList{"QT_QPA_PLATFORM=minimal:enable_fonts"} << QStringList{} << all << State::Usable << none;
    // NoneSet, since neither variable names a display. The row further down with WAYLAND_DISPLAY
    // set and the same platform gives NoneAnswers instead.
    QTest::newRow("xcb platform") << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{} << all << State::NoneSet << none;
    QTest::newRow("Wayland, then xcb")
        << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << QStringList{} << all << State::NoneSet << none;
    // The platforms are alternatives separated by semicolons. Wayland has no display here, but
    // offscreen needs none, so the list as a whole is usable.
    QTest::newRow("Wayland, then offscreen")
        << QStringList{"QT_QPA_PLATFORM=wayland-egl;offscreen"} << QStringList{} << all << State::Usable << none;
    QTest::newRow("-platform offscreen")
        << QStringList{} << QStringList{"-platform", "offscreen"} << all << State::Usable << none;
    // The double dash is accepted too, and only the argument right after it is the platform; the
    // port stays out of it.
    QTest::newRow("--platform vnc, a port after it")
        << QStringList{} << QStringList{"--platform", "vnc", "/dev/ttyUSB0"} << all << State::Usable << none;
    // offscreen alone would give Usable, so NoneSet shows that the variable is ignored once the
    // argument is present.
    QTest::newRow("-platform xcb wins over QT_QPA_PLATFORM")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{"-platform", "xcb"} << all << State::NoneSet << none;
    // The option is the last argument, so there is no value to read, and it counts as no choice of
    // platform.
    QTest::newRow("-platform without its value")
        << QStringList{} << QStringList{"-platform"} << all << State::NoneSet << none;
    QTest::newRow("a port argument only") << QStringList{} << QStringList{"/dev/ttyUSB0"} << all << State::NoneSet << none;

    // Displays that are named but do not answer.
    QTest::newRow("an X server that does not answer")
        << QStringList{"DISPLAY=:99"} << QStringList{} << none << State::NoneAnswers
        << QStringList{"the X server of DISPLAY=:99 does not answer"};
    // Only this exact name answers, so the row fails if the host or the screen number is dropped
    // on the way to the question.
    QTest::newRow("the X server asked is the one named")
        << QStringList{"DISPLAY=host:10.0"} << QStringList{} << QStringList{"x11 host:10.0"} << State::Usable << none;
    // The silent X server leaves no reason behind, because offscreen still makes the program
    // usable.
    QTest::newRow("an X server that does not answer, offscreen after xcb")
        << QStringList{"DISPLAY=:99", "QT_QPA_PLATFORM=xcb;offscreen"} << QStringList{} << none << State::Usable << none;
    QTest::newRow("the compositor does not answer, the X server does")
        << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/1000"} << QStringList{}
        << QStringList{"x11 :0"} << State::Usable << none;
    // A relative WAYLAND_DISPLAY is joined to XDG_RUNTIME_DIR with one slash, and the question
    // gets the full path.
    QTest::newRow("the compositor's socket is in XDG_RUNTIME_DIR")
        << QStringList{"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/run/user/1000"} << QStringList{}
        << QStringList{"wayland /run/user/1000/wayland-1"} << State::Usable << none;
    // An absolute WAYLAND_DISPLAY is taken as it is, without XDG_RUNTIME_DIR. The Wayland reason
    // comes before the X11 one.
    QTest::newRow("neither answers")
        << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=/tmp/compositor"} << QStringList{} << none << State::NoneAnswers
        << QStringList{"the Wayland compositor at /tmp/compositor (WAYLAND_DISPLAY) does not answer",
                       "the X server of DISPLAY=:0 does not answer"};
    // Any display would answer here, so the failure comes from the platform alone: the Wayland
    // display is named but not one that xcb can use.
    QTest::newRow("xcb asked for, only a Wayland display named")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=xcb"} << QStringList{} << all
        << State::NoneAnswers << QStringList{"only X11 is asked for, and DISPLAY is empty"};
    QTest::newRow("Wayland asked for, only an X11 display named")
        << QStringList{"DISPLAY=:0", "QT_QPA_PLATFORM=wayland"} << QStringList{} << all
        << State::NoneAnswers << QStringList{"only Wayland is asked for, and WAYLAND_DISPLAY is empty"};
}

// Runs one row with a made-up environment and a lambda in place of the sockets, so neither the
// displays of the machine nor its variables affect the result.
void DisplayCheckTest::displayStatus()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, answering);
    QFETCH(State, state);
    QFETCH(QStringList, reasons);

    QProcessEnvironment given;
    for (const QString &entry : environment) {
        // Splits at the first equals sign: "DISPLAY=" gives the name DISPLAY and an empty value,
        // which is how a row sets a variable to nothing.
        const qsizetype equals = entry.indexOf(u'=');
        given.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // Turns the question back into the table's notation, so X11 with ":0" becomes "x11 :0". For
    // Wayland the name is the socket's path.
    const auto answers = [&](DisplayKind kind, const QString &name) {
        const QString asked = (kind == DisplayKind::X11 ? QStringLiteral("x11 ") : QStringLiteral("wayland ")) + name;
        return answering.contains(u"*") || answering.contains(asked);
    };
    // The program's name goes first, as in a real argument list, so the row's own arguments start
    // at index 1.
    const DisplayStatus status = morvanel::displayStatus(given, QStringList{"morvanel"} + arguments, answers);
    QCOMPARE(status.state, state);
    QCOMPARE(status.reasons, reasons);
}

// The real question: nothing listens at an X display's socket, something listens
// there that is no X server, a compositor's socket with nothing at it and one
// that takes the connection.
void DisplayCheckTest::displayThatDoesNotAnswer_data()
{
    QTest::addColumn<QString>("situation");

    QTest::newRow("no X server at the display") << "no server";
    QTest::newRow("a TCP listener that is no X server") << "not X";
    QTest::newRow("no Wayland compositor at the socket") << "no compositor";
    QTest::newRow("a compositor's socket that takes the connection") << "compositor";
}

// Asks displayAnswers itself, over real sockets. The last branch serves both Wayland rows, one of
// which does expect an answer.
void DisplayCheckTest::displayThatDoesNotAnswer()
{
    QFETCH(QString, situation);

    if (situation == u"no server") {
        // Skips numbers whose socket file exists, so a running server is not asked by mistake:
        // with X200 and X201 present, the question goes to :202.
        int unused = 200;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
            ++unused;
        QVERIFY(!morvanel::displayAnswers(DisplayKind::X11, QStringLiteral(":%1").arg(unused)));
    } else if (situation == u"not X") {
        // Display N over TCP is port 6000 + N; this one takes each connection and
        // closes it, as a server that is no X server would.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Tries ports 6150 to 6399 until one is free. If none is, display ends at 400 and the
        // check below fails the test.
        int display = 150;
        for (; display < 400; ++display) {
            address.sin_port = htons(std::uint16_t(6000 + display));
            if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                break;
        }
        // Listening starts before the thread and the question, so a connection made before accept
        // runs waits in the queue instead of being refused.
        QVERIFY(display < 400 && ::listen(listener, 4) == 0);
        // The question blocks this thread until it is settled, so the other end of the connection
        // needs a thread of its own.
        std::thread server([listener] {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0)
                ::close(connection);
        });
        // The answer is kept rather than checked at once: QVERIFY returns from the function on
        // failure, and destroying a thread that has not been joined ends the whole program. The
        // host in the name makes this a TCP display.
        const bool answers = morvanel::displayAnswers(DisplayKind::X11, QStringLiteral("127.0.0.1:%1").arg(display));
        server.join();
        ::close(listener);
        QVERIFY(!answers);
    } else {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // Only a path so far: bind creates the socket file, so in the row without a compositor
        // nothing exists there.
        const QString socket = runtime.filePath(QStringLiteral("wayland-0"));
        // Decides whether the socket is set up and is also the answer expected.
        const bool listening = situation == u"compositor";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(socket);
            // sun_path is a fixed array. The strict comparison leaves room for the closing zero,
            // which memcpy does not bring and the zeroed address supplies.
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
            // No accept follows: the kernel completes a local connection once it is queued, and
            // that alone has to count as an answer.
            QVERIFY(::listen(listener, 4) == 0);
        }
        QCOMPARE(morvanel::displayAnswers(DisplayKind::Wayland, socket), listening);
        ::close(listener);
    }
}

// A display name comes from the environment and ends up in a terminal message, so control
// characters in it must be shown and not sent.
void DisplayCheckTest::messageRepeatsTheDisplayPrintably()
{
    QProcessEnvironment given;
    given.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1\x1B[2J\n"));
    const DisplayStatus status = morvanel::displayStatus(given, {QStringLiteral("morvanel")},
                                                         [](DisplayKind, const QString &) { return false; });
    // Escape becomes \x1B and the line feed \x0A, while the printable "[2J" between them stays.
    // The only real line breaks are the message's own.
    QCOMPARE(morvanel::displayNotAnsweringMessage(status.reasons),
             QStringLiteral("Morvanel cannot open its window: the X server of DISPLAY=:1\\x1B[2J\\x0A does "
                            "not answer.\nCheck that the display is running and that you may use it "
                            "(xhost, XAUTHORITY), or run Morvanel under xvfb-run.\n"));
}

// Creates a QCoreApplication and no GUI application, so the test itself runs on a machine without
// a display.
QTEST_GUILESS_MAIN(DisplayCheckTest)

#include "tst_display_check.moc"
