#include "control/line_settings.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace morvanel {

namespace {

constexpr std::array kStandardSpeeds{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

std::optional<Parity> parseParity(const QString &field)
{
    // Exactly one character: an empty field and a word such as "none" are both refused.
    if (field.size() != 1)
        return std::nullopt;
    switch (field.at(0).toLower().unicode()) {
    case 'n':
        return Parity::None;
    case 'e':
        return Parity::Even;
    case 'o':
        return Parity::Odd;
    case 'm':
        return Parity::Mark;
    case 's':
        return Parity::Space;
    default:
        return std::nullopt;
    }
}

std::optional<StopBits> parseStopBits(const QString &field)
{
    if (field == QLatin1String("1"))
        return StopBits::One;
    if (field == QLatin1String("1.5"))
        return StopBits::OneAndHalf;
    if (field == QLatin1String("2"))
        return StopBits::Two;
    return std::nullopt;
}

// Digits only: no sign, no spaces, no leading '+', so "+9600" or " 9600" are refused.
std::optional<int> parseDigits(const QString &field)
{
    // Seven digits are enough for the fastest listed speed, 4000000, and keep toInt within range.
    // Leading zeros pass, so "09600" reads as 9600.
    if (field.isEmpty() || field.size() > 7
        || !std::all_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return field.toInt();
}

} // namespace

std::span<const int> standardSpeeds()
{
    return kStandardSpeeds;
}

QString lineSettingsText(const LineSettings &s)
{
    static constexpr const char *parityLetters[] = {"n", "e", "o", "m", "s"};
    static constexpr const char *stopTexts[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baudRate)
        .arg(QLatin1String(parityLetters[int(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stopTexts[int(s.stopBits)]));
}

QString flowControlText(FlowControl flow)
{
    switch (flow) {
    case FlowControl::None:
        break;
    case FlowControl::RtsCts:
        return QStringLiteral("RTS/CTS");
    case FlowControl::XonXoff:
        return QStringLiteral("XON/XOFF");
    }
    return {};
}

std::optional<LineSettings> parseLineSettings(const QString &text)
{
    // split keeps empty fields, so "9600,,8,1" still has four and is refused by parseParity, not
    // by the count.
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    const auto baud = parseDigits(fields[0]);
    const auto parity = parseParity(fields[1]);
    const auto dataBits = parseDigits(fields[2]);
    const auto stopBits = parseStopBits(fields[3]);
    if (!baud || !parity || !dataBits || !stopBits)
        return std::nullopt;
    if (std::find(kStandardSpeeds.begin(), kStandardSpeeds.end(), *baud) == kStandardSpeeds.end())
        return std::nullopt;
    if (*dataBits < 5 || *dataBits > 8)
        return std::nullopt;

    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

bool isFramingPossible(const LineSettings &settings)
{
    switch (settings.stopBits) {
    case StopBits::OneAndHalf:
        return settings.dataBits == 5;
    case StopBits::Two:
        return settings.dataBits >= 6;
    case StopBits::One:
        break;
    }
    return true;
}

std::chrono::milliseconds lineTime(qsizetype bytes, const LineSettings &settings)
{
    // In half bits, so that 1.5 stop bits count exactly.
    const qint64 stopHalfBits = settings.stopBits == StopBits::One          ? 2
                                : settings.stopBits == StopBits::OneAndHalf ? 3
                                                                            : 4;
    // For 9600,n,8,1 this is 2 * (1 + 8 + 0) + 2 = 20 half bits.
    const qint64 halfBitsPerCharacter =
        2 * (1 + settings.dataBits + (settings.parity == Parity::None ? 0 : 1)) + stopHalfBits;
    // A speed of 0 or less counts as 1, which keeps the division below from dividing by zero.
    const qint64 halfBitsPerSecond = 2 * qint64(std::max(settings.baudRate, 1));
    const qint64 halfBits = qint64(std::max<qsizetype>(bytes, 0)) * halfBitsPerCharacter;
    // Adding the divisor less one rounds up: one character of 20 half bits at 9600 gives (20000 +
    // 19199) / 19200 = 2 ms, not 1.
    return std::chrono::milliseconds((halfBits * 1000 + halfBitsPerSecond - 1) / halfBitsPerSecond);
}

std::chrono::milliseconds drainLimit(qsizetype queuedBytes, const LineSettings &settings)
{
    using namespace std::chrono_literals;
    // Past the ceiling the line time itself is not worth computing exactly.
    constexpr qsizetype kEnough = qsizetype(1) << 40;
    // Capping the count first keeps the products in lineTime within 64 bits: 2^40 characters of at
    // most 24 half bits, times 1000, is about 2.6e16. At 9600,n,8,1, 960 bytes give 1 s + 1 s = 2
    // s, and from 8640 bytes on the ceiling applies.
    return std::min(lineTime(std::min(queuedBytes, kEnough), settings) + 1s, kDrainLimitCeiling);
}

} // namespace morvanel
