#include "window/control_pictures.h"

#include "control/receive_decoder.h"
#include "window/default_ignorables.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace morvanel {

namespace {

constexpr char16_t kFirstPicture = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kMarkOpen = 0x27E8;
constexpr char16_t kMarkClose = 0x27E9;

enum class Shown { AsIs, Picture, Mark };

bool isDefaultIgnorable(char32_t code)
{
    const auto *after = std::upper_bound(std::begin(kDefaultIgnorables), std::end(kDefaultIgnorables), code,
                                         [](char32_t c, const CodePointRange &range) { return c < range.first; });
    return after != std::begin(kDefaultIgnorables) && code <= std::prev(after)->last;
}

// Blank in most fonts, so marked whatever a Unicode version says of them.
bool isHangulFiller(char32_t code)
{
    return code == 0x115F || code == 0x1160 || code == 0x3164 || code == 0xFFA0;
}

// Default ignorable, but they choose a glyph's form for the character before them.
bool isVariationSelector(char32_t code)
{
    return (code >= 0x180B && code <= 0x180D) || code == 0x180F || (code >= 0xFE00 && code <= 0xFE0F)
        || (code >= 0xE0100 && code <= 0xE01EF);
}

Shown howShown(char32_t code)
{
    if (code < 0x20 || code == 0x7F)
        return Shown::Picture;
    if (code < 0x7F)
        return Shown::AsIs;
    if ((code >= kFirstPicture && code < kFirstPicture + 0x20) || code == kDeletePicture
        || code == kMarkOpen || QChar::isNonCharacter(code))
        return Shown::Mark;
    if ((isDefaultIgnorable(code) || isHangulFiller(code)) && !isVariationSelector(code))
        return Shown::Mark;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate: // only an unpaired one gets here
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return Shown::Mark;
    default:
        return Shown::AsIs;
    }
}

// Whether each code point of the Basic Multilingual Plane shows as itself,
// worked out once by the rules above: received text is mostly letters, and
// those rules cost a search and a category look-up per character.
bool isShownAsIsInPlaneZero(char16_t code)
{
    static const std::bitset<0x10000> shownAsIs = [] {
        std::bitset<0x10000> table;
        for (char32_t c = 0; c < 0x10000; ++c)
            table[c] = howShown(c) == Shown::AsIs;
        return table;
    }();
    return shownAsIs[code];
}

void appendMark(QString &shown, char32_t code)
{
    shown += QChar(kMarkOpen);
    shown += u"U+";
    shown += QString::number(code, 16).toUpper().rightJustified(4, u'0');
    shown += QChar(kMarkClose);
}

void appendByteMark(QString &shown, int byte)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const char16_t mark[] = {kMarkOpen, u'0', u'x', kDigits[byte >> 4], kDigits[byte & 0xF], kMarkClose};
    shown.append(reinterpret_cast<const QChar *>(mark), std::size(mark));
}

} // namespace

QString withControlPictures(const QString &text)
{
    QString shown;
    qsizetype unchangedFrom = 0; // text before this is in `shown` already
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t code = text[i].unicode();
        if (isShownAsIsInPlaneZero(char16_t(code))) {
            ++i;
            continue;
        }
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const Shown how = howShown(code);
        if (how != Shown::AsIs) {
            if (shown.isNull())
                shown.reserve(size + 16);
            shown.append(QStringView(text).sliced(unchangedFrom, i - unchangedFrom));
            if (how == Shown::Picture)
                shown += QChar(code == 0x7F ? kDeletePicture : char16_t(kFirstPicture + code));
            else if (const int byte = code < 0x10000 ? byteOfInvalidUnit(char16_t(code)) : -1; byte >= 0)
                appendByteMark(shown, byte);
            else
                appendMark(shown, code);
            unchangedFrom = i + units;
        }
        i += units;
    }
    if (unchangedFrom == 0)
        return text;
    shown.append(QStringView(text).sliced(unchangedFrom));
    return shown;
}

} // namespace morvanel
