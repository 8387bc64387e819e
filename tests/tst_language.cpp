// The language the program speaks: chosen from the user's settings as gettext
// chooses, and then used whole, for an error's description, the help (made
// before the application object exists) and the Qt strings the window shows.

#include "app/command_line.h"
#include "app/language.h"
#include "control/serial_control.h"
#include "control/serial_errors.h"
#include "fake_system.h"
#include "form_fixture.h"
#include "link/automation.h"
#include "translations/catalogue.h"
#include "window/text_box.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QFile>

#include <clocale>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

using namespace morvanel;

namespace {

struct Words {
    QString deviceMissing; // how the 8002 description starts
    QString noPort;        // the advice that follows it on a machine without ports
    QString helpFirst;     // how --help starts
    QString optionsHeading; // Qt's heading over the options in --help
    QString copy;          // the text box's context menu's Copy, with its mnemonic
    QString ok;            // the message box's OK
    QString sendDescription; // what a screen reader says "TRUYEN" does
};

Words wordsOf(const QString &language)
{
    if (language == u"vi")
        return {QStringLiteral("Thiết bị cổng nối tiếp %1 không tồn tại hoặc không có phần cứng"),
                QStringLiteral(" Không tìm thấy cổng nối tiếp nào trên máy này."),
                QStringLiteral("Cách dùng: morvanel "), QStringLiteral("Tùy chọn:"),
                QStringLiteral("&Sao chép"), QStringLiteral("Đồng ý"),
                QStringLiteral("Gửi: gửi văn bản trong ô phía trên qua đường truyền nối tiếp")};
    return {QStringLiteral("The serial port device %1 does not exist or has no hardware"),
            QStringLiteral(" No serial port was found on this machine."),
            QStringLiteral("Usage: morvanel "), QStringLiteral("Options:"),
            QStringLiteral("&Copy"), QStringLiteral("OK"),
            QStringLiteral("Send: sends the text of the upper box on the serial line")};
}

} // namespace

// Catalogues of gettext's own for a domain of the test's, in English and in
// Vietnamese, as for a program that speaks both: what gettext says under some
// variables is "vi" when it takes the Vietnamese one, else "en".
class GettextProbe {
public:
    GettextProbe()
    {
        m_ready = m_dir.isValid();
        for (const auto &[language, text] : {std::pair{"en", "English"}, {"vi", "Vietnamese"}}) {
            const QString po = m_dir.filePath(QStringLiteral("%1.po").arg(QLatin1String(language)));
            QFile file(po);
            if (!m_ready || !file.open(QIODevice::WriteOnly)) {
                m_ready = false;
                return;
            }
            file.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                       "msgid \"probe\"\nmsgstr \"" + QByteArray(text) + "\"\n");
            file.close();
            const QString folder = QStringLiteral("%1/LC_MESSAGES").arg(QLatin1String(language));
            QDir().mkpath(m_dir.filePath(folder));
            m_ready = QProcess::execute(QStringLiteral("msgfmt"),
                                        {QStringLiteral("-o"), m_dir.filePath(folder + QStringLiteral("/probe.mo")), po})
                == 0;
        }
    }

    [[nodiscard]] bool isReady() const { return m_ready; }

    // What `gettext` answers in `environment`: "vi", "en", or "" when it did not run.
    [[nodiscard]] QString language(QProcessEnvironment environment) const
    {
        environment.insert(QStringLiteral("TEXTDOMAINDIR"), m_dir.path());
        QProcess gettext;
        gettext.setProcessEnvironment(environment);
        gettext.start(QStringLiteral("gettext"),
                      {QStringLiteral("-d"), QStringLiteral("probe"), QStringLiteral("probe")});
        if (!gettext.waitForFinished(10000) || gettext.exitCode() != 0)
            return {};
        const QByteArray said = gettext.readAllStandardOutput().trimmed();
        if (said == "Vietnamese")
            return QStringLiteral("vi");
        return said == "English" || said == "probe" ? QStringLiteral("en") : QString();
    }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

// This process's environment with the language's variables of a row instead of
// its own, for as long as it lives; the C library's locale set from it.
class LanguageVariables {
public:
    explicit LanguageVariables(const QProcessEnvironment &row)
    {
        for (const char *name : kNames) {
            m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            const QString value = row.value(QString::fromLatin1(name), QString());
            if (row.contains(QString::fromLatin1(name)))
                qputenv(name, value.toLocal8Bit());
            else
                qunsetenv(name);
        }
    }
    ~LanguageVariables()
    {
        for (const auto &[name, value, set] : m_saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        std::setlocale(LC_ALL, "");
    }
    LanguageVariables(const LanguageVariables &) = delete;
    LanguageVariables &operator=(const LanguageVariables &) = delete;

    static constexpr const char *kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::tuple<const char *, QByteArray, bool>> m_saved;
};

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void chosenAsGettextChooses_data();
    void chosenAsGettextChooses();
    void spoken_data();
    void spoken();
    void windowCaptionsStay();
    void portTableNeverTranslated();
};

void LanguageTest::cleanup()
{
    loadCatalogues({});
}

void LanguageTest::chosenAsGettextChooses_data()
{
    // The variables as set (a null string: not set), and the language spoken
    // on a machine where vi_VN.UTF-8 is generated (the tests' scripts do that)
    // and vi_XX, xx_YY and vi_VN without its character set are not.
    QTest::addColumn<QString>("languageVariable"); // LANGUAGE
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("language");

    const QString unset;
    QTest::newRow("LANG=vi_VN.UTF-8") << unset << unset << unset << "vi_VN.UTF-8" << "vi";
    QTest::newRow("LANGUAGE=vi:en wins over LANG=C.UTF-8")
        << "vi:en" << unset << unset << "C.UTF-8" << "vi";
    QTest::newRow("LANGUAGE=vi does not count under LC_ALL=C")
        << "vi" << "C" << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("LANGUAGE=vi does not count under LANG=POSIX")
        << "vi" << unset << unset << "POSIX" << "en";
    // C.UTF-8 is a locale of its own to gettext: LANGUAGE counts there.
    QTest::newRow("LANGUAGE=vi counts under LC_ALL=C.UTF-8")
        << "vi" << "C.UTF-8" << unset << unset << "vi";
    QTest::newRow("LANG=C.UTF-8") << unset << unset << unset << "C.UTF-8" << "en";
    QTest::newRow("LANG=C") << unset << unset << unset << "C" << "en";
    QTest::newRow("nothing set") << unset << unset << unset << unset << "en";
    QTest::newRow("LC_MESSAGES=vi_VN.UTF-8 over LANG=C.UTF-8")
        << unset << unset << "vi_VN.UTF-8" << "C.UTF-8" << "vi";
    QTest::newRow("LC_ALL=C.UTF-8 over LC_MESSAGES=vi_VN.UTF-8")
        << unset << "C.UTF-8" << "vi_VN.UTF-8" << unset << "en";
    QTest::newRow("LANGUAGE=fr:vi: the first with a catalogue")
        << "fr:vi" << unset << unset << "C.UTF-8" << "vi";
    QTest::newRow("LANGUAGE=en_GB:vi: English is asked for first")
        << "en_GB:vi" << unset << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("an empty LANGUAGE does not count")
        << "" << unset << unset << "vi_VN.UTF-8" << "vi";
    // A C or POSIX entry ends the search with English, and so does a list of
    // empty entries; entries before it count, empty ones are skipped.
    QTest::newRow("LANGUAGE=C:vi ends at C") << "C:vi" << unset << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("LANGUAGE=POSIX:vi ends at POSIX")
        << "POSIX:vi" << unset << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("LANGUAGE=::: holds no language")
        << ":::" << unset << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("LANGUAGE=fr:C:vi ends at C after fr")
        << "fr:C:vi" << unset << unset << "vi_VN.UTF-8" << "en";
    QTest::newRow("LANGUAGE=:vi::C skips the empty entries")
        << ":vi::C" << unset << unset << "C.UTF-8" << "vi";
    // A locale that is not generated cannot be set: the C library stays at C,
    // where gettext speaks English whatever the variables' text says.
    QTest::newRow("LANG=vi_XX.UTF-8, not generated")
        << unset << unset << unset << "vi_XX.UTF-8" << "en";
    QTest::newRow("LANGUAGE=vi under LANG=xx_YY.UTF-8, not generated")
        << "vi" << unset << unset << "xx_YY.UTF-8" << "en";
    QTest::newRow("LANG=vi_VN, only vi_VN.UTF-8 generated")
        << unset << unset << unset << "vi_VN" << "en";
    QTest::newRow("LC_MESSAGES=vi_VN.UTF-8 under LANG=xx_YY.UTF-8, not generated")
        << unset << unset << "vi_VN.UTF-8" << "xx_YY.UTF-8" << "en";
}

void LanguageTest::chosenAsGettextChooses()
{
    QFETCH(QString, languageVariable);
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QString, language);
    QProcessEnvironment row;
    for (const auto &[name, value] : {std::pair{"LANGUAGE", languageVariable}, {"LC_ALL", lcAll},
                                      {"LC_MESSAGES", lcMessages}, {"LANG", lang}}) {
        if (!value.isNull())
            row.insert(QString::fromLatin1(name), value);
    }
    // The programs run in this test's environment (the sanitizers' settings
    // among it) with the language's variables of this row.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : LanguageVariables::kNames)
        environment.remove(QString::fromLatin1(name));
    environment.insert(row);

    // gettext itself, first: the row must hold on this machine.
    static const GettextProbe probe;
    QVERIFY2(probe.isReady(), "msgfmt did not make the catalogue (install gettext)");
    QCOMPARE(probe.language(environment), language);

    // The choice in this process, under the same variables.
    {
        const LanguageVariables variables(row);
        QCOMPARE(loadCatalogues(userLanguages()), language);
    }

    // The help, made by the program itself before it has an application object.
    const Words words = wordsOf(language);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MORVANEL_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList help = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    QVERIFY2(help.front().startsWith(words.helpFirst), qPrintable(help.front()));
    QVERIFY2(help.contains(words.optionsHeading), qPrintable(help.join(u'\n')));
}

void LanguageTest::spoken_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Vietnamese") << "vi";
}

void LanguageTest::spoken()
{
    QFETCH(QString, language);
    const Words words = wordsOf(language);
    QCOMPARE(loadCatalogues({language}), language);

    // An error's description, its advice included.
    QTemporaryDir machineWithoutPorts;
    const QString missing = QStringLiteral("/nonexistent/ttyUSB9");
    SerialControl control([&](int) { return missing; }, {}, machineWithoutPorts.path());
    try {
        control.putProperty(dispid::PortOpen, Variant::fromBool(true));
        QFAIL("a missing device opened");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), error::DeviceNotFound);
        QVERIFY2(e.description().startsWith(words.deviceMissing.arg(missing)), qPrintable(e.description()));
        QVERIFY2(e.description().contains(words.noPort), qPrintable(e.description()));
    }

    // The strings Qt words elsewhere: the text boxes' context menu (the window's
    // own text box words it as QLineEdit would) and Qt's message box button.
    TextBox box;
    box.setText(QStringLiteral("text"));
    box.selectAll();
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text().section(u'\t', 0, 0);
    QVERIFY2(items.contains(words.copy), qPrintable(items.join(u'|')));
    QMessageBox message(QMessageBox::Critical, QStringLiteral("Morvanel"), QString(), QMessageBox::Ok);
    QCOMPARE(message.button(QMessageBox::Ok)->text(), words.ok);
}

void LanguageTest::windowCaptionsStay()
{
    // The window's captions are its own in every language, and so are the buttons'
    // accessible names, which are their captions; what a screen reader says a
    // control does is translated, and so are the boxes' names.
    const char *const controls[] = {"Text1", "Command1", "Text2", "Command2", "Command3"};
    const auto spoken = [&](const QString &language, QStringList *names, QStringList *descriptions) {
        QCOMPARE(loadCatalogues({language}), language);
        const test::ShownForm shown = test::showForm();
        for (const char *control : controls) {
            const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown.child(control));
            QVERIFY(accessible);
            *names << accessible->text(QAccessible::Name);
            *descriptions << accessible->text(QAccessible::Description);
        }
    };
    QStringList englishNames;
    QStringList englishDescriptions;
    spoken(QStringLiteral("en"), &englishNames, &englishDescriptions);
    QStringList names;
    QStringList descriptions;
    spoken(QStringLiteral("vi"), &names, &descriptions);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(names, (QStringList{QStringLiteral("Văn bản cần gửi"), QStringLiteral("TRUYEN"),
                                 QStringLiteral("Văn bản đã nhận"), QStringLiteral("NHAN"),
                                 QStringLiteral("EXIT")}));
    for (const qsizetype button : {1, 3, 4})
        QCOMPARE(englishNames[button], names[button]);
    QCOMPARE(descriptions[1], wordsOf(QStringLiteral("vi")).sendDescription);
    QCOMPARE(englishDescriptions[1], wordsOf(QStringLiteral("en")).sendDescription);
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        QVERIFY2(!descriptions[i].isEmpty() && descriptions[i] != englishDescriptions[i],
                 controls[i]);
    }

    const test::ShownForm shown = test::showForm();
    QCOMPARE(shown.form->windowTitle(), QStringLiteral("PELORIBAX"));
    QCOMPARE(shown.button("Command1")->text(), QStringLiteral("TRUYEN"));
    QCOMPARE(shown.button("Command2")->text(), QStringLiteral("NHAN"));
    QCOMPARE(shown.button("Command3")->text(), QStringLiteral("EXIT"));
    QCOMPARE(shown.child<QLabel>("Label1")->text(), QStringLiteral("MSCOM CONTROL  BACSIC"));
}

void LanguageTest::portTableNeverTranslated()
{
    // Setup programs read the port table: it stays as written in every language,
    // while the list for people is translated.
    QCOMPARE(loadCatalogues({QStringLiteral("vi")}), QStringLiteral("vi"));
    test::FakeSystem machine;
    QVERIFY(machine.isValid());
    machine.addBuiltinPort(QStringLiteral("ttyS2"), 99); // a UART type with no name
    const auto reply = [&](const QString &option) {
        return replyTo(parseCommandLine({QStringLiteral("morvanel"), option}), machine.root())
            .standardOutput;
    };
    QCOMPARE(reply(QStringLiteral("--port-table")), QStringLiteral("/dev/ttyS2\tUART (type 99)\n"));
    QCOMPARE(reply(QStringLiteral("--list")), QStringLiteral("/dev/ttyS2  UART (loại 99)\n"));
}

QTEST_MAIN(LanguageTest)
#include "tst_language.moc"
