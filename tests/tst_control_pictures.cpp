// How the lower box shows received text: control pictures for C0 and DEL, a
// "⟨U+XXXX⟩" mark for every other character that would be invisible, break the
// line or reorder the text, and everything else as it came.

#include "control/receive_decoder.h"
#include "window/control_pictures.h"

#include <QTest>

using morvanel::withControlPictures;

class ControlPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void everyShownCharacterStandsForOneReceived();
};

void ControlPicturesTest::shown_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("shown");

    // C0 controls and DEL: their pictures.
    QTest::newRow("CR LF") << QStringLiteral("OK\r\n") << QStringLiteral("OK\u240D\u240A");
    QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral("\u2400");
    QTest::newRow("TAB and ESC") << QStringLiteral("\t\x1B[0m") << QStringLiteral("\u2409\u241B[0m");
    QTest::newRow("U+001F") << QStringLiteral("\x1F") << QStringLiteral("\u241F");
    QTest::newRow("DEL") << QStringLiteral("\x7F") << QStringLiteral("\u2421");

    // Bidirectional controls: named, so they reorder nothing.
    QTest::newRow("RLO inside text") << QStringLiteral("AB\u202ECDEF") << QStringLiteral("AB⟨U+202E⟩CDEF");
    QTest::newRow("LRM RLM ALM") << QStringLiteral("\u200E\u200F\u061C")
                                 << QStringLiteral("⟨U+200E⟩⟨U+200F⟩⟨U+061C⟩");
    QTest::newRow("embeddings and PDF") << QStringLiteral("\u202A\u202B\u202C\u202D")
                                        << QStringLiteral("⟨U+202A⟩⟨U+202B⟩⟨U+202C⟩⟨U+202D⟩");
    QTest::newRow("isolates") << QStringLiteral("\u2066\u2067\u2068\u2069")
                              << QStringLiteral("⟨U+2066⟩⟨U+2067⟩⟨U+2068⟩⟨U+2069⟩");

    // C1 controls, at both ends of their range and NEL between.
    QTest::newRow("C1 controls") << QStringLiteral("\u0080a\u0085b\u009F")
                                 << QStringLiteral("⟨U+0080⟩a⟨U+0085⟩b⟨U+009F⟩");

    // Invisible characters, and the separators QLineEdit would show as spaces.
    QTest::newRow("zero-width ones") << QStringLiteral("\u200B\u200C\u200D\u2060\uFEFF")
                                     << QStringLiteral("⟨U+200B⟩⟨U+200C⟩⟨U+200D⟩⟨U+2060⟩⟨U+FEFF⟩");
    QTest::newRow("line and paragraph separators") << QStringLiteral("1\u20282\u20293")
                                                   << QStringLiteral("1⟨U+2028⟩2⟨U+2029⟩3");
    QTest::newRow("soft hyphen, Mongolian vowel separator")
        << QStringLiteral("a\u00ADb\u180E") << QStringLiteral("a⟨U+00AD⟩b⟨U+180E⟩");
    QTest::newRow("tag characters (outside the BMP)")
        << QStringLiteral("\U000E0001\U000E0041\U000E007F")
        << QStringLiteral("⟨U+E0001⟩⟨U+E0041⟩⟨U+E007F⟩");
    QTest::newRow("noncharacters") << QStringLiteral("\uFDD0\uFFFE\U0010FFFF")
                                   << QStringLiteral("⟨U+FDD0⟩⟨U+FFFE⟩⟨U+10FFFF⟩");
    QTest::newRow("unpaired surrogates") << (QString(QChar(0xD800)) + u'x' + QChar(0xDFFF) + QChar(0xDC7F))
                                         << QStringLiteral("⟨U+D800⟩x⟨U+DFFF⟩⟨U+DC7F⟩");

    // What the receive decoder gives for bytes that are not UTF-8: each byte's mark.
    QTest::newRow("bytes that are not UTF-8, by value")
        << (QString(QChar(0xDC80)) + QChar(0xDCA5) + u'x' + QChar(0xDCFF))
        << QStringLiteral("⟨0x80⟩⟨0xA5⟩x⟨0xFF⟩");
    QTest::newRow("a byte mark after a pair whose low half is in the same range")
        << (QStringLiteral("\U0001F600") + QChar(0xDCF0)) << QStringLiteral("\U0001F600⟨0xF0⟩");
    QTest::newRow("a byte mark beside a control")
        << (QStringLiteral("\r") + QChar(0xDCC3) + u'\n') << QStringLiteral("\u240D⟨0xC3⟩\u240A");
    QTest::newRow("a received byte mark's text is marked like any received mark")
        << QStringLiteral("⟨0xA5⟩") << QStringLiteral("⟨U+27E8⟩0xA5⟩");

    // Default ignorable code points that are no format characters, and the Hangul
    // fillers: they show as nothing, so they are named.
    QTest::newRow("combining grapheme joiner, Khmer inherent vowels")
        << QStringLiteral("a\u034Fb\u17B4\u17B5") << QStringLiteral("a⟨U+034F⟩b⟨U+17B4⟩⟨U+17B5⟩");
    QTest::newRow("unassigned ignorables U+2065, U+FFF0 to U+FFF8")
        << QStringLiteral("\u2065\uFFF0\uFFF8") << QStringLiteral("⟨U+2065⟩⟨U+FFF0⟩⟨U+FFF8⟩");
    QTest::newRow("U+E0000 to U+E0FFF around the variation selectors")
        << QStringLiteral("\U000E0000\U000E0002\U000E0080\U000E00FF\U000E01F0\U000E0FFF")
        << QStringLiteral("⟨U+E0000⟩⟨U+E0002⟩⟨U+E0080⟩⟨U+E00FF⟩⟨U+E01F0⟩⟨U+E0FFF⟩");
    QTest::newRow("Hangul fillers")
        << QStringLiteral("\u115F\u1160\u3164\uFFA0") << QStringLiteral("⟨U+115F⟩⟨U+1160⟩⟨U+3164⟩⟨U+FFA0⟩");
    QTest::newRow("next to them, visible characters")
        << QStringLiteral("\u034E\u0350\u17B3\u17B6\u1161\u3165\uFFA1\uFFF9\U000E1000")
        << QStringLiteral("\u034E\u0350\u17B3\u17B6\u1161\u3165\uFFA1⟨U+FFF9⟩\U000E1000");

    // What the box uses for the above, received as such, is named too.
    QTest::newRow("a received control picture") << QStringLiteral("\u240D\r")
                                                 << QStringLiteral("⟨U+240D⟩\u240D");
    QTest::newRow("a received mark") << QStringLiteral("⟨U+202E⟩")
                                     << QStringLiteral("⟨U+27E8⟩U+202E⟩");

    // Kept as they came.
    QTest::newRow("space and printable") << QStringLiteral(" ~é") << QStringLiteral(" ~é");
    QTest::newRow("right-to-left letters") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645")
                                           << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645");
    QTest::newRow("combining mark, variation selector")
        << QStringLiteral("e\u0301\u2764\uFE0F") << QStringLiteral("e\u0301\u2764\uFE0F");
    QTest::newRow("every kind of variation selector, at both ends")
        << QStringLiteral("\u1820\u180B\u180D\u180F\u2764\uFE00\uFE0F\u845B\U000E0100\U000E01EF")
        << QStringLiteral("\u1820\u180B\u180D\u180F\u2764\uFE00\uFE0F\u845B\U000E0100\U000E01EF");
    QTest::newRow("no-break space, replacement character, U+2420")
        << QStringLiteral("\u00A0\uFFFD\u2420") << QStringLiteral("\u00A0\uFFFD\u2420");
    QTest::newRow("astral") << QStringLiteral("\U0001F50C") << QStringLiteral("\U0001F50C");
    QTest::newRow("empty") << QString() << QString();
}

void ControlPicturesTest::shown()
{
    QFETCH(QString, received);
    QFETCH(QString, shown);
    QCOMPARE(withControlPictures(received), shown);
}

// Every code point, shown alone, reads back as itself: a picture names one control,
// a mark names its code point or the byte it stands for, and anything else is the
// character itself.
void ControlPicturesTest::everyShownCharacterStandsForOneReceived()
{
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        const char16_t units[] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
        const QString received = QChar::requiresSurrogates(code)
            ? QString(reinterpret_cast<const QChar *>(units), 2)
            : QString(QChar(char16_t(code))); // unpaired surrogates included
        const QString shown = withControlPictures(received);
        char32_t readBack = 0;
        if (shown.startsWith(u"⟨0x")) {
            // A byte that was not UTF-8, from the receive decoder.
            QVERIFY2(shown.size() == 6 && shown.endsWith(u'⟩'), qPrintable(shown));
            bool ok = false;
            readBack = morvanel::invalidByteUnit(shown.mid(3, 2).toUInt(&ok, 16));
            QVERIFY2(ok && shown.mid(3, 2) == shown.mid(3, 2).toUpper(), qPrintable(shown));
        } else if (shown.startsWith(u'⟨')) {
            QVERIFY2(shown.startsWith(u"⟨U+") && shown.endsWith(u'⟩'), qPrintable(shown));
            bool ok = false;
            readBack = shown.mid(3, shown.size() - 4).toUInt(&ok, 16);
            QVERIFY2(ok && shown.size() - 4 >= 4, qPrintable(shown));
        } else if (shown.size() == 1 && shown[0].unicode() >= 0x2400 && shown[0].unicode() < 0x2420) {
            readBack = shown[0].unicode() - 0x2400;
        } else if (shown == u"\u2421") {
            readBack = 0x7F;
        } else {
            QCOMPARE(shown, received);
            readBack = code;
        }
        if (readBack != code)
            QFAIL(qPrintable(QStringLiteral("U+%1 shows as %2").arg(code, 4, 16, QChar(u'0')).arg(shown)));
    }
}

QTEST_GUILESS_MAIN(ControlPicturesTest)

#include "tst_control_pictures.moc"
