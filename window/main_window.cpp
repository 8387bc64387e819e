#include "window/main_window.h"

#include "control/printable_text.h"
#include "control/serial_control.h"
#include "control/serial_errors.h"
#include "window/failure_boundary.h"
#include "window/control_pictures.h"
#include "window/form_layout.h"
#include "window/line_marks.h"
#include "window/text_box.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextBoundaryFinder>

namespace morvanel {

namespace {

using namespace layout;

// A text box of any length, laid out left to right whatever it holds
// (window/text_box.h).
TextBox *makeTextBox(QWidget *parent, const char *name, const TwipsRect &place,
                     const QString &accessibleName)
{
    auto *box = new TextBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place.toPixels());
    box->setAccessibleName(accessibleName);
    return box;
}

// A push button that Enter presses while it has the focus, as Space does. (A plain
// QPushButton does that only as a dialog's default button, and the window has none.)
class CommandButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool plainEnter = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plainEnter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QPushButton *makeButton(QWidget *parent, const char *name, const TwipsRect &place,
                        const QString &caption, const QString &accessibleName)
{
    auto *button = new CommandButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place.toPixels());
    button->setAutoDefault(false);
    button->setAccessibleName(accessibleName);
    return button;
}

// Runs a handler that can fail; its failure is reported before it could leave
// through Qt's frames.
template<typename Handler>
void guarded(Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        FailureBoundary::endWithCurrentFailure();
    }
}

// The window's own serial control; a device path given at start names port 1.
std::unique_ptr<Dispatch> makeSerialControl(const QString &devicePath, ReceiveCapture *capture,
                                            SerialControl::ProgressObserver observer)
{
    SerialControl::DeviceNaming naming = SerialControl::systemDevicePath;
    if (!devicePath.isEmpty())
        naming = [devicePath](int port) {
            return port == 1 ? devicePath : SerialControl::systemDevicePath(port);
        };
    auto control = std::make_unique<SerialControl>(std::move(naming), std::move(observer));
    control->setReceiveCapture(capture);
    return control;
}

// A character as the user sees it (a grapheme cluster: a letter with its
// combining marks, an emoji sequence), counted from 1.
struct SeenCharacter {
    qsizetype number = 0;
    QString text;
};

// The character the user sees in `text` that holds code point `codePoint`
// (counted from 1, as link/hex_text.h counts); past the end, the one after the last.
SeenCharacter seenCharacterAt(const QString &text, qsizetype codePoint)
{
    qsizetype offset = 0;
    for (qsizetype before = 1; before < codePoint && offset < text.size(); ++before) {
        const bool pair = text[offset].isHighSurrogate() && offset + 1 < text.size()
            && text[offset + 1].isLowSurrogate();
        offset += pair ? 2 : 1;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    SeenCharacter seen;
    for (qsizetype start = 0, end = clusters.toNextBoundary(); end > start;
         start = end, end = clusters.toNextBoundary()) {
        ++seen.number;
        if (offset < end) {
            seen.text = text.sliced(start, end - start);
            return seen;
        }
    }
    ++seen.number;
    return seen;
}

} // namespace

Form1::Form1(std::unique_ptr<Dispatch> serialControl, StartOptions options)
    : m_MSComm1(serialControl ? std::move(serialControl)
                              : makeSerialControl(options.devicePath, options.capture,
                                                  [this](const auto &progress) {
                                                      return m_sendProgress.report(
                                                          progress.sent, progress.total,
                                                          progress.timeLeft);
                                                  }))
    , m_link(*m_MSComm1, [&options] {
        options.link.byteInput = options.hex;
        return std::move(options.link);
    }())
    , m_logFile(options.logFile)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("PELORIBAX"));
    setAccessibleName(QStringLiteral("PELORIBAX"));
    setAccessibleDescription(tr("Sends text on serial port 1 and shows what arrives there."));
    resize(kClientSize.toPixels());

    createControls();

    // At log-off and shut-down Windows ends the process once Qt has emitted
    // aboutToQuit, with no close event and no destructor run: the port is put
    // back there, whatever ends the event loop.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // The serial control's closing never fails; nothing could be shown now.
            try {
                m_link.ClosePort();
            } catch (const AutomationError &) {
            }
        });

    // The load step runs from the event loop, so a failure in it reaches the
    // application's one failure boundary like any handler's.
    QMetaObject::invokeMethod(this, &Form1::Form_Load, Qt::QueuedConnection);
}

Form1::~Form1() = default;

void Form1::createControls()
{
    m_Label1 = new QLabel(QStringLiteral("MSCOM CONTROL  BACSIC"), this);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setGeometry(kLabel1.toPixels());
    m_Label1->setTextFormat(Qt::PlainText);
    QFont heading(QStringLiteral("MS Sans Serif"));
    heading.setStyleHint(QFont::SansSerif); // what stands in where that face is missing
    heading.setPointSizeF(kLabelPointSize);
    heading.setWeight(QFont::Normal);
    heading.setItalic(false);
    heading.setUnderline(false);
    heading.setStrikeOut(false);
    m_Label1->setFont(heading);
    QPalette red = m_Label1->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_Label1->setPalette(red);

    // The buttons' accessible names are their captions, so that what a screen reader
    // says matches what a voice-control user reads and says; what each does is in
    // its description, in the user's language. The boxes have no caption: their
    // names are translated.
    m_Text1 = makeTextBox(this, "Text1", kText1, tr("Text to send"));
    m_Text1->setAccessibleDescription(tr("Type here the text that TRUYEN sends on the serial line"));
    m_Command1 = makeButton(this, "Command1", kCommand1, QStringLiteral("TRUYEN"),
                            QStringLiteral("TRUYEN"));
    m_Command1->setAccessibleDescription(tr("Send: sends the text of the upper box on the serial line"));
    m_Text2 = makeTextBox(this, "Text2", kText2, tr("Received text"));
    m_Text2->setAccessibleDescription(
        tr("Shows what NHAN collected from the serial line the last time it was pressed"));
    m_Command2 = makeButton(this, "Command2", kCommand2, QStringLiteral("NHAN"), QStringLiteral("NHAN"));
    m_Command2->setAccessibleDescription(
        tr("Receive: shows in the lower box everything received since the last time"));
    m_Command3 = makeButton(this, "Command3", kCommand3, QStringLiteral("EXIT"), QStringLiteral("EXIT"));
    m_Command3->setAccessibleDescription(tr("Exit: ends the program; Esc does the same"));

    setTabOrder(m_Command1, m_Command2);
    setTabOrder(m_Command2, m_Command3);
    setTabOrder(m_Command3, m_Text1);
    setTabOrder(m_Text1, m_Text2);

    // "EXIT" is the window's cancel button: Esc presses it wherever the focus is.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, m_Command3, &QPushButton::click);

    connect(m_Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(m_Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(m_Command3, &QPushButton::clicked, this, &Form1::Quit);
}

void Form1::Form_Load()
{
    guarded([this] {
        m_link.OpenPort();
        m_portOpened = true;
        m_Command1->setFocus(Qt::OtherFocusReason);
        show();
    });
}

void Form1::Command1_Click()
{
    guarded([this] {
        HexBytes reading;
        if (hex()) {
            reading = parseHexBytes(m_Text1->text());
            if (reading.problem != HexBytes::Problem::None)
                return warnNotHex(reading);
        }
        try {
            // The dialog goes before a box shows.
            m_sendProgress.begin();
            const auto ended = qScopeGuard([this] { m_sendProgress.end(); });
            if (hex())
                m_link.TransmitBytes(reading.bytes);
            else
                m_link.Transmit(m_Text1->text());
        } catch (const AutomationError &e) {
            if (e.number() != error::DeviceGone || !m_link.parameters().reconnect)
                throw;
            warnPortGone(e.description());
        }
    });
}

void Form1::Command2_Click()
{
    guarded([this] {
        const QString received = hex() ? m_link.ReceiveHex() : m_link.Receive();
        m_Text2->setText(markedText(received, m_link.LastEvents(), hex(), m_logFile));
    });
}

void Form1::warnNotHex(const HexBytes &reading)
{
    // The link counts code points; the user counts the characters the box shows.
    const QString text = m_Text1->text();
    const SeenCharacter first = seenCharacterAt(text, reading.position);
    QString problem;
    if (reading.problem == HexBytes::Problem::NotHex) {
        problem = tr("Character %1, \"%2\", is not a hexadecimal digit.")
                      .arg(first.number)
                      .arg(printableText(first.text));
    } else if (const qsizetype last = seenCharacterAt(text, reading.end).number; last == first.number) {
        problem = tr("A digit is missing at character %1: each byte is two hexadecimal digits.")
                      .arg(first.number);
    } else {
        problem = tr("A digit is missing in characters %1 to %2: each byte is two hexadecimal "
                     "digits.")
                      .arg(first.number)
                      .arg(last);
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    tr("Nothing was sent: the text to send is not hexadecimal bytes. %1\n\n"
                       "Write each byte as two digits 0-9 and A-F, for example 41 54 0D or "
                       "0x41,0x54.")
                        .arg(problem),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("notHexBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Form1::warnPortGone(const QString &description)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), description,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("portGoneBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    Quit();
}

void Form1::Quit()
{
    // Nothing reaches the window any more; the event loop returns at once.
    m_sendProgress.stopSending();
    setEnabled(false);
    hide();
    QCoreApplication::exit(0);
}

} // namespace morvanel
