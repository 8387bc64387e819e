#include "fake_control.h"
#include "link/hex_text.h"
#include "link/serial_link.h"

#include <QTest>

using namespace morvanel;
using morvanel::test::Access;
using morvanel::test::FakeControl;


class SerialLinkTest : public QObject {
    Q_OBJECT

private slots:
    void openPortMakesThreePutsInOrder();
    void openPortFailureStopsLaterSteps_data();
    void openPortFailureStopsLaterSteps();
    void transmitSendsTextUnchanged_data();
    void transmitSendsTextUnchanged();
    void transmitTwiceSendsTwice();
    void lineEndFollowsEverySend_data();
    void lineEndFollowsEverySend();
    void byteInputIsChosenBeforeThePortOpens();
    void lineControlsAreSetBeforeThePortOpens_data();
    void lineControlsAreSetBeforeThePortOpens();
    void flowControlNames_data();
    void flowControlNames();
    void receiveHexGivesTheBytesAsTheyCame();
    void receiveReturnsAndStoresCollectedText();
    void receiveFailurePassesThrough();
    void eventsStandWhereTheyHappened_data();
    void eventsStandWhereTheyHappened();
    void unreadableEventsAreAFailure();
    void lastTextEmptyAtCreation();
};

void SerialLinkTest::openPortMakesThreePutsInOrder()
{
    FakeControl control;
    SerialLink link(control);

    link.OpenPort();

    QCOMPARE(control.accesses.size(), 3);
    const Access &port = control.accesses[0];
    QCOMPARE(port.kind, Access::Put);
    // The ids in this test are plain numbers, not the dispid names used elsewhere, so a changed
    // constant shows up here.
    QCOMPARE(port.id, 4);
    QCOMPARE(port.value.type(), VT_I2);
    QCOMPARE(port.value.i2(), 1);

    const Access &settings = control.accesses[1];
    QCOMPARE(settings.kind, Access::Put);
    QCOMPARE(settings.id, 23);
    QCOMPARE(settings.value.type(), VT_BSTR);
    QCOMPARE(settings.value.bstr(), QStringLiteral("9600,n,8,1"));

    const Access &open = control.accesses[2];
    QCOMPARE(open.kind, Access::Put);
    QCOMPARE(open.id, 20);
    QCOMPARE(open.value.type(), VT_BOOL);
    // True is stored as -1, all bits set, in a Variant; a plain 1 would fail here.
    QCOMPARE(open.value.boolStorage(), VariantBool(-1));

    // Opening moves no text, so LastText() stays as it was at creation.
    QVERIFY(link.LastText().isEmpty());
}

void SerialLinkTest::openPortFailureStopsLaterSteps_data()
{
    QTest::addColumn<DispatchId>("failingProperty");
    QTest::addColumn<int>("number");
    // The refused put is recorded too: a failure at Settings, the second step, leaves two accesses
    // and no attempt to open.
    QTest::addColumn<int>("accessesMade");

    QTest::newRow("CommPort refused") << dispid::CommPort << 380 << 1;
    QTest::newRow("Settings refused") << dispid::Settings << 8015 << 2;
    QTest::newRow("port missing") << dispid::PortOpen << 8002 << 3;
    QTest::newRow("port in use") << dispid::PortOpen << 8005 << 3;
}

void SerialLinkTest::openPortFailureStopsLaterSteps()
{
    QFETCH(DispatchId, failingProperty);
    QFETCH(int, number);
    QFETCH(int, accessesMade);

    FakeControl control;
    const QString description = QStringLiteral("failure %1 from the control").arg(number);
    control.failure = FakeControl::Failure{failingProperty, number, description};
    SerialLink link(control);

    try {
        link.OpenPort();
        QFAIL("OpenPort returned although the control failed");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), number);
        // Number and text must arrive exactly as the control raised them, without rewording by the
        // link.
        QCOMPARE(e.description(), description);
    }
    QCOMPARE(control.accesses.size(), accessesMade);
    QCOMPARE(control.accesses.last().id, failingProperty);
}

void SerialLinkTest::transmitSendsTextUnchanged_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QStringLiteral("AT+GMR");
    // An empty text still makes its one put; it is not skipped.
    QTest::newRow("empty") << QString();
    QTest::newRow("line breaks and spaces kept") << QStringLiteral("  a\r\nb\t ");
    QTest::newRow("vietnamese") << QStringLiteral("Truyền nhận");
    // This character takes two UTF-16 units, which have to stay together.
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F50C plug");
}

void SerialLinkTest::transmitSendsTextUnchanged()
{
    QFETCH(QString, text);

    FakeControl control;
    SerialLink link(control);
    link.Transmit(text);

    const QList<Access> expected{{Access::Put, dispid::Output, Variant::fromBstr(text)}};
    // Comparing the whole list also proves that nothing else was accessed.
    QCOMPARE(control.accesses, expected);
    QCOMPARE(control.accesses[0].value.bstr(), text);
    QCOMPARE(link.LastText(), text);
}

// Sending the same text again must not be taken for a repeat and dropped.
void SerialLinkTest::transmitTwiceSendsTwice()
{
    FakeControl control;
    SerialLink link(control);
    link.Transmit(QStringLiteral("ping"));
    link.Transmit(QStringLiteral("ping"));

    const Access put{Access::Put, dispid::Output, Variant::fromBstr(QStringLiteral("ping"))};
    QCOMPARE(control.accesses, (QList<Access>{put, put}));
}

void SerialLinkTest::lineEndFollowsEverySend_data()
{
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentText");
    QTest::addColumn<QByteArray>("sentBytes"); // the same, sent as bytes (hex mode)

    QTest::newRow("none adds nothing") << LineEnd::None << "AT" << "AT" << QByteArray("AT");
    QTest::newRow("cr") << LineEnd::Cr << "AT" << "AT\r" << QByteArray("AT\r");
    QTest::newRow("lf") << LineEnd::Lf << "AT" << "AT\n" << QByteArray("AT\n");
    QTest::newRow("crlf") << LineEnd::CrLf << "AT+GMR" << "AT+GMR\r\n" << QByteArray("AT+GMR\r\n");
    QTest::newRow("an ending the text already has is added again")
        << LineEnd::Cr << "AT\r" << "AT\r\r" << QByteArray("AT\r\r");
    QTest::newRow("an empty box sends the ending alone") << LineEnd::CrLf << "" << "\r\n" << QByteArray("\r\n");
    QTest::newRow("an empty box with no ending sends nothing") << LineEnd::None << "" << "" << QByteArray();
    QTest::newRow("after text outside the BMP")
        << LineEnd::Lf << "\U0001F50C" << "\U0001F50C\n" << QByteArray("\xF0\x9F\x94\x8C\n");
}

void SerialLinkTest::lineEndFollowsEverySend()
{
    QFETCH(LineEnd, lineEnd);
    QFETCH(QString, text);
    QFETCH(QString, sentText);
    QFETCH(QByteArray, sentBytes);

    FakeControl control;
    SerialLink link(control, {.lineEnd = lineEnd});
    link.Transmit(text);
    QCOMPARE(control.accesses, (QList<Access>{{Access::Put, dispid::Output, Variant::fromBstr(sentText)}}));
    QCOMPARE(link.LastText(), sentText);

    // One send, in the control's own byte form, with the same ending.
    link.TransmitBytes(text.toUtf8());
    QCOMPARE(control.accesses.size(), 2);
    QCOMPARE(control.accesses[1].id, dispid::Output);
    QCOMPARE(control.accesses[1].value.type(), VT_UI1_ARRAY);
    QCOMPARE(control.accesses[1].value.bytes(), sentBytes);
    QCOMPARE(link.LastText(), hexText(sentBytes));
}

void SerialLinkTest::byteInputIsChosenBeforeThePortOpens()
{
    FakeControl control;
    SerialLink link(control, {.byteInput = true});
    link.OpenPort();

    const QList<Access> expected{
        {Access::Put, dispid::CommPort, Variant::fromI2(1)},
        {Access::Put, dispid::Settings, Variant::fromBstr(QStringLiteral("9600,n,8,1"))},
        {Access::Put, dispid::InputMode, Variant::fromI2(1)},
        {Access::Put, dispid::PortOpen, Variant::fromBool(true)},
    };
    QCOMPARE(control.accesses, expected);
}

void SerialLinkTest::lineControlsAreSetBeforeThePortOpens_data()
{
    QTest::addColumn<LinkParameters>("parameters");
    QTest::addColumn<QList<Access>>("controls"); // put between Settings and PortOpen

    const auto flow = [](std::int16_t value) {
        return Access{Access::Put, dispid::FlowControl, Variant::fromI2(value)};
    };
    const Access dtrLow{Access::Put, dispid::DtrEnable, Variant::fromBool(false)};
    const Access rtsLow{Access::Put, dispid::RtsEnable, Variant::fromBool(false)};
    QTest::newRow("the defaults put nothing") << LinkParameters{} << QList<Access>{};
    QTest::newRow("RTS/CTS is 1") << LinkParameters{.flowControl = FlowControl::RtsCts}
                                  << QList<Access>{flow(1)};
    QTest::newRow("XON/XOFF is 2, with DTR low")
        << LinkParameters{.flowControl = FlowControl::XonXoff, .dtrOn = false}
        << QList<Access>{flow(2), dtrLow};
    QTest::newRow("both lines low") << LinkParameters{.dtrOn = false, .rtsOn = false}
                                    << QList<Access>{dtrLow, rtsLow};
    QTest::newRow("RTS low after binary input")
        << LinkParameters{.byteInput = true, .rtsOn = false}
        << QList<Access>{{Access::Put, dispid::InputMode, Variant::fromI2(1)}, rtsLow};
    QTest::newRow("reconnecting last")
        << LinkParameters{.dtrOn = false, .reconnect = true}
        << QList<Access>{dtrLow, {Access::Put, dispid::Reconnect, Variant::fromBool(true)}};
}

void SerialLinkTest::lineControlsAreSetBeforeThePortOpens()
{
    QFETCH(LinkParameters, parameters);
    QFETCH(QList<Access>, controls);

    FakeControl control;
    SerialLink link(control, parameters);
    link.OpenPort();

    const QList<Access> expected = QList<Access>{
        {Access::Put, dispid::CommPort, Variant::fromI2(1)},
        {Access::Put, dispid::Settings, Variant::fromBstr(QStringLiteral("9600,n,8,1"))},
    } + controls + QList<Access>{{Access::Put, dispid::PortOpen, Variant::fromBool(true)}};
    QCOMPARE(control.accesses, expected);
}

void SerialLinkTest::flowControlNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("flow"); // -1: no flow control has that name

    QTest::newRow("none") << "none" << int(FlowControl::None);
    QTest::newRow("rtscts in capitals") << "RTSCTS" << int(FlowControl::RtsCts);
    QTest::newRow("xonxoff mixed") << "XonXoff" << int(FlowControl::XonXoff);
    QTest::newRow("a slash") << "rts/cts" << -1;
    QTest::newRow("a part") << "xon" << -1;
    QTest::newRow("empty") << "" << -1;
}

// Each name reads back as the flow control that gives it.
void SerialLinkTest::flowControlNames()
{
    QFETCH(QString, name);
    QFETCH(int, flow);

    const std::optional<FlowControl> found = flowControlFromName(name);
    QCOMPARE(found ? int(*found) : -1, flow);
    if (found)
        QCOMPARE(flowControlName(*found), name.toLower());
}

void SerialLinkTest::receiveHexGivesTheBytesAsTheyCame()
{
    FakeControl control;
    control.pendingBytes = {QByteArray("AT\r\n\x00\xff\x80", 7), QByteArray()};
    SerialLink link(control, {.byteInput = true});
    link.OpenPort();

    QCOMPARE(link.ReceiveHex(), QStringLiteral("41 54 0D 0A 00 FF 80"));
    QCOMPARE(link.LastText(), QStringLiteral("41 54 0D 0A 00 FF 80"));
    QCOMPARE(link.ReceiveHex(), QString());
    QVERIFY(link.LastText().isEmpty());
}

void SerialLinkTest::receiveReturnsAndStoresCollectedText()
{
    FakeControl control;
    control.pendingInput = {QStringLiteral("first\r\n"), QString()};
    SerialLink link(control);
    link.Transmit(QStringLiteral("sent"));

    QCOMPARE(link.Receive(), QStringLiteral("first\r\n"));
    QCOMPARE(link.LastText(), QStringLiteral("first\r\n"));

    // Nothing more has arrived: the collection is empty and so is LastText.
    QCOMPARE(link.Receive(), QString());
    QVERIFY(link.LastText().isEmpty());

    // Each Input is read with the events that go with it.
    const Access get{Access::Get, dispid::Input, {}};
    const Access events{Access::Get, dispid::InputEvents, {}};
    QCOMPARE(control.accesses.mid(1), (QList<Access>{get, events, get, events}));
}

void SerialLinkTest::eventsStandWhereTheyHappened_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("events");  // as the control gives them, offsets in its Input
    QTest::addColumn<QString>("placed"); // as LastEvents gives them, offsets in the text returned

    const QString events = QStringLiteral("0 only-in-capture 4\n1 lost 2\n1 break 1\n"
                                          "1 port-gone 1798998012\n1 port-back 1798998015\n"
                                          "3 lost-at-least 1\n3 port-gone 1798998100\n");
    QTest::newRow("text: as the control gives them") << false << events << events;
    QTest::newRow("hex: before the byte's digits, the end last")
        << true << events
        << QStringLiteral("0 only-in-capture 4\n3 lost 2\n3 break 1\n"
                          "3 port-gone 1798998012\n3 port-back 1798998015\n"
                          "8 lost-at-least 1\n8 port-gone 1798998100\n");
    QTest::newRow("none") << true << QString() << QString();
}

void SerialLinkTest::eventsStandWhereTheyHappened()
{
    QFETCH(bool, hex);
    QFETCH(QString, events);
    QFETCH(QString, placed);

    FakeControl control;
    control.pendingInput = {QStringLiteral("abc")};
    control.pendingBytes = {QByteArray("abc")};
    control.pendingEvents = {events};
    LinkParameters parameters;
    parameters.byteInput = hex;
    SerialLink link(control, parameters);
    link.OpenPort();
    QCOMPARE(hex ? link.ReceiveHex() : link.Receive(), hex ? QStringLiteral("61 62 63") : QStringLiteral("abc"));
    QCOMPARE(inputEventsText(link.LastEvents()), placed);
    // The next collection has its own.
    QCOMPARE(hex ? link.ReceiveHex() : link.Receive(), QString());
    QVERIFY(link.LastEvents().empty());
}

void SerialLinkTest::unreadableEventsAreAFailure()
{
    for (const char *events : {"1 lost", "x lost 1", "1 lost -1", "1 dropped 1", "3 lost 1\n1 break 1"}) {
        FakeControl control;
        control.pendingInput = {QStringLiteral("abc")};
        control.pendingEvents = {QString::fromLatin1(events)};
        SerialLink link(control);
        try {
            (void)link.Receive();
            QFAIL(events);
        } catch (const AutomationError &e) {
            QCOMPARE(e.number(), 8020);
        }
    }
}

void SerialLinkTest::receiveFailurePassesThrough()
{
    FakeControl control;
    // Only Input fails, so the Transmit() before it succeeds and gives LastText() a value to keep.
    control.failure = FakeControl::Failure{dispid::Input, 68, QStringLiteral("device gone")};
    SerialLink link(control);
    link.Transmit(QStringLiteral("kept"));

    try {
        (void)link.Receive();
        QFAIL("Receive returned although the control failed");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), 68);
        QCOMPARE(e.description(), QStringLiteral("device gone"));
    }
    // The text is replaced only after a successful get, so a failed one leaves the earlier text.
    QCOMPARE(link.LastText(), QStringLiteral("kept"));
}

void SerialLinkTest::lastTextEmptyAtCreation()
{
    FakeControl control;
    const SerialLink link(control);
    QVERIFY(link.LastText().isEmpty());
    // Building a link touches no property; the control is first used by a call on the link.
    QVERIFY(control.accesses.isEmpty());
}

QTEST_GUILESS_MAIN(SerialLinkTest)
#include "tst_serial_link.moc"
