/*
 * Turns table text into a map from requests to replies, and converts between raw bytes and their
 * backslash spelling. load() reads the whole file and passes it to parse(), which cuts off one
 * line at a time, splits it at the arrow and decodes both halves before storing them, so reply()
 * compares decoded bytes. A bad escape leaves decodeEscapes() as std::invalid_argument, and
 * parse() turns it into a FormatError that carries the origin and line number.
 */
#include "answer_table.h"

#include <fstream>
#include <sstream>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A raw CR is dropped only at the end: load() reads in binary, so CRLF files leave one there.
    // An escaped \r is still a backslash and a letter here and survives.
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string decodeEscapes(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size())
            throw std::invalid_argument("a lone backslash at the end");
        switch (text[i]) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '\\': bytes += '\\'; break;
        case 'x': {
            // The bounds are tested before each digit is read, so a short "\x4" yields -1 and
            // throws. "\x41" gives 4 * 16 + 1 = 65, the letter A.
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw std::invalid_argument("\\x needs two hexadecimal digits");
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            throw std::invalid_argument(std::string("unknown escape \\") + text[i]);
        }
    }
    return bytes;
}

std::string encodeEscapes(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, 0xE9 is negative and would index outside kHex; as unsigned it
        // gives digits 14 and 9, "\xe9".
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        default:
            if (byte >= 0x20 && byte < 0x7f) {
                text += c;
            } else {
                text += "\\x";
                text += kHex[byte >> 4];
                text += kHex[byte & 0xf];
            }
        }
    }
    return text;
}

AnswerTable AnswerTable::parse(std::string_view text, std::string_view origin)
{
    AnswerTable table;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // When the newline is the last character, end + 1 equals the size, which substr accepts,
        // and the empty rest ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;

        const auto where = [&] {
            return std::string(origin) + ":" + std::to_string(lineNumber) + ": ";
        };
        // The first arrow splits the line, so a reply may contain "->" but a request must escape
        // it, as in "a\x2d>".
        const auto arrow = line.find("->");
        if (arrow == std::string_view::npos)
            throw FormatError(where() + "expected \"request -> reply\"");
        const std::string_view request = trimmed(line.substr(0, arrow));
        const std::string_view reply = trimmed(line.substr(arrow + 2));
        if (request.empty())
            throw FormatError(where() + "the request is empty");
        try {
            // A repeated request replaces the earlier reply. An empty reply is stored too, and
            // reply() returns it as an empty string, not as nullopt.
            table.m_replies.insert_or_assign(decodeEscapes(request), decodeEscapes(reply));
        } catch (const std::invalid_argument &error) {
            throw FormatError(where() + error.what());
        }
    }
    return table;
}

AnswerTable AnswerTable::load(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(path + ": cannot be read");
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), path);
}

std::optional<std::string> AnswerTable::reply(std::string_view request) const
{
    const auto found = m_replies.find(request);
    if (found == m_replies.end())
        return std::nullopt;
    return found->second;
}
