#pragma once

// The late-bound property interface through which the serial link drives its
// serial control: a put of one typed value, or a get without arguments, addressed
// by dispatch id. Failures are raised as AutomationError and never returned.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace morvanel {

// Dispatch ids of the serial control's properties.
using DispatchId = std::int32_t;
namespace dispid {
inline constexpr DispatchId CommPort = 4;
inline constexpr DispatchId PortOpen = 20;
inline constexpr DispatchId Settings = 23;
inline constexpr DispatchId Output = 25;
inline constexpr DispatchId Input = 26;
inline constexpr DispatchId InputMode = 40;
inline constexpr DispatchId FlowControl = 41;
inline constexpr DispatchId DtrEnable = 42;
inline constexpr DispatchId RtsEnable = 43;
inline constexpr DispatchId InputEvents = 44;
inline constexpr DispatchId Reconnect = 48;
} // namespace dispid

// How a port paces the data, as the FlowControl property (VT_I2) gives it: 0 not
// at all, 1 by the RTS and CTS lines, 2 by the XON and XOFF characters.
enum class FlowControl : std::int16_t { None = 0, RtsCts = 1, XonXoff = 2 };

// Variant type tags, with the numbers automation gives them.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI1_ARRAY = 0x2011, // VT_ARRAY | VT_UI1: a byte array
};

// Automation booleans: true is all bits set.
using VariantBool = std::int16_t;
inline constexpr VariantBool VARIANT_TRUE = -1;
inline constexpr VariantBool VARIANT_FALSE = 0;

// A value that carries its type. Default-constructed it is VT_EMPTY.
// The accessors for a type other than the held one raise AutomationError 380.
class Variant {
public:
    Variant() = default;

    [[nodiscard]] static Variant fromI2(std::int16_t value);
    [[nodiscard]] static Variant fromBstr(const QString &text);
    // Stores VARIANT_TRUE or VARIANT_FALSE.
    [[nodiscard]] static Variant fromBool(bool value);
    [[nodiscard]] static Variant fromBytes(const QByteArray &bytes);

    [[nodiscard]] VarType type() const { return m_type; }

    [[nodiscard]] std::int16_t i2() const;
    [[nodiscard]] const QString &bstr() const;
    [[nodiscard]] const QByteArray &bytes() const;
    // The stored VARIANT_BOOL as it is held: -1 for true, 0 for false.
    [[nodiscard]] VariantBool boolStorage() const;
    // Any non-zero VARIANT_BOOL counts as true.
    [[nodiscard]] bool boolValue() const { return boolStorage() != VARIANT_FALSE; }

    // The value converted to text: VT_EMPTY gives empty text, VT_I2 its decimal
    // digits, VT_BOOL "True" or "False", VT_BSTR the text itself. A byte array has
    // no text form: it raises AutomationError 380.
    [[nodiscard]] QString toText() const;

    friend bool operator==(const Variant &, const Variant &) = default;

private:
    VarType m_type = VT_EMPTY;
    std::int16_t m_integer = 0; // VT_I2 value or VT_BOOL storage
    QString m_text;             // VT_BSTR value
    QByteArray m_bytes;         // VT_UI1_ARRAY value
};

// A failure raised by the serial control or the link: the error's number and a
// description for the user. Nothing in the link or the control catches it.
class AutomationError : public std::exception {
public:
    AutomationError(int number, QString description);

    [[nodiscard]] int number() const noexcept { return m_number; }
    [[nodiscard]] const QString &description() const noexcept { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_description;
    std::string m_what;
};

// Error numbers shared by everything that speaks this interface.
namespace error {
inline constexpr int InvalidPropertyValue = 380; // wrong type or out-of-range value
inline constexpr int PropertyReadOnly = 383;     // put of a property that can only be read
inline constexpr int PropertyWriteOnly = 394;    // get of a property that can only be written
inline constexpr int MemberNotFound = 438;       // no property with that dispatch id
} // namespace error

// Late-bound access to an automation object's properties.
class Dispatch {
public:
    virtual ~Dispatch() = default;

    // Sets the property `id` to `value`. Raises AutomationError.
    virtual void putProperty(DispatchId id, const Variant &value) = 0;
    // Reads the property `id`. Raises AutomationError.
    [[nodiscard]] virtual Variant getProperty(DispatchId id) = 0;
};

} // namespace morvanel
