// Whether the program counts as having a display, from its environment and its
// arguments, before any Qt platform is loaded.

#include "app/display_check.h"

#include <QTest>

using morvanel::hasDisplay;

class DisplayCheckTest : public QObject {
    Q_OBJECT

private slots:
    void hasDisplay_data();
    void hasDisplay();
};

void DisplayCheckTest::hasDisplay_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QStringList>("arguments");   // after the program's name
    QTest::addColumn<bool>("expected");

    QTest::newRow("nothing set") << QStringList{} << QStringList{} << false;
    QTest::newRow("empty DISPLAY and WAYLAND_DISPLAY")
        << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList{} << false;
    QTest::newRow("X11 display") << QStringList{"DISPLAY=:0"} << QStringList{} << true;
    QTest::newRow("Wayland display") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{} << true;
    QTest::newRow("offscreen platform") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << true;
    QTest::newRow("minimal platform with an option")
        << QStringList{"QT_QPA_PLATFORM=minimal:enable_fonts"} << QStringList{} << true;
    QTest::newRow("xcb platform") << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{} << false;
    QTest::newRow("Wayland, then xcb")
        << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << QStringList{} << false;
    QTest::newRow("Wayland, then offscreen")
        << QStringList{"QT_QPA_PLATFORM=wayland-egl;offscreen"} << QStringList{} << true;
    QTest::newRow("-platform offscreen") << QStringList{}
                                         << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("--platform vnc, a port after it")
        << QStringList{} << QStringList{"--platform", "vnc", "/dev/ttyUSB0"} << true;
    QTest::newRow("-platform xcb wins over QT_QPA_PLATFORM")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{"-platform", "xcb"} << false;
    QTest::newRow("-platform without its value")
        << QStringList{} << QStringList{"-platform"} << false;
    QTest::newRow("a port argument only") << QStringList{} << QStringList{"/dev/ttyUSB0"} << false;
}

void DisplayCheckTest::hasDisplay()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);

    QProcessEnvironment given;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(u'=');
        given.insert(entry.left(equals), entry.mid(equals + 1));
    }
    QCOMPARE(morvanel::hasDisplay(given, QStringList{"morvanel"} + arguments), expected);
}

QTEST_GUILESS_MAIN(DisplayCheckTest)

#include "tst_display_check.moc"
