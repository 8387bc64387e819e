#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The simulated device's answers: each request line it recognises and the
// bytes it sends back.
//
// The table file has one pair per line, "request -> reply". Blank lines and
// lines starting with '#' are skipped. Both sides may use the escapes \r, \n,
// \t, \\ and \xHH; spaces around "->" are not part of either side. A request
// is matched whole, without its line ending; the reply is sent exactly as
// written, so write "OK\r\n" when the device should end its answer with CR LF.
class AnswerTable {
public:
    // Raised for a line that is not a pair or has a bad escape; what() names
    // the file and line.
    class FormatError : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Reads the table from `path`; raises FormatError, or std::runtime_error
    // when the file cannot be read.
    [[nodiscard]] static AnswerTable load(const std::string &path);

    // Parses table text; `origin` names it in error messages.
    [[nodiscard]] static AnswerTable parse(std::string_view text, std::string_view origin);

    // The reply to one request line (without its line ending), if any.
    [[nodiscard]] std::optional<std::string> reply(std::string_view request) const;

    [[nodiscard]] std::size_t size() const { return m_replies.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_replies;
};

// Decodes \r, \n, \t, \\ and \xHH; raises std::invalid_argument for any
// other backslash sequence.
[[nodiscard]] std::string decodeEscapes(std::string_view text);

// Shows bytes for a log line: printable ASCII as it is, everything else as
// an escape that decodeEscapes() reads back.
[[nodiscard]] std::string encodeEscapes(std::string_view bytes);
