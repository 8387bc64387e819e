#include "link/automation.h"

#include "translations/catalogue.h"

namespace morvanel {

namespace {

[[noreturn]] void raiseTypeMismatch(VarType held, VarType wanted)
{
    throw AutomationError(error::InvalidPropertyValue,
                          translate("Automation",
                                    "Invalid property value: a value of variant type %1 "
                                    "was given where type %2 is needed.")
                              .arg(held)
                              .arg(wanted));
}

} // namespace

Variant Variant::fromI2(std::int16_t value)
{
    Variant v;
    v.m_type = VT_I2;
    v.m_integer = value;
    return v;
}

Variant Variant::fromBstr(const QString &text)
{
    Variant v;
    v.m_type = VT_BSTR;
    v.m_text = text;
    return v;
}

Variant Variant::fromBool(bool value)
{
    Variant v;
    v.m_type = VT_BOOL;
    v.m_integer = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

Variant Variant::fromBytes(const QByteArray &bytes)
{
    Variant v;
    v.m_type = VT_UI1_ARRAY;
    v.m_bytes = bytes;
    return v;
}

std::int16_t Variant::i2() const
{
    if (m_type != VT_I2)
        raiseTypeMismatch(m_type, VT_I2);
    return m_integer;
}

const QString &Variant::bstr() const
{
    // The returned reference points into this Variant and must not outlive it.
    if (m_type != VT_BSTR)
        raiseTypeMismatch(m_type, VT_BSTR);
    return m_text;
}

const QByteArray &Variant::bytes() const
{
    if (m_type != VT_UI1_ARRAY)
        raiseTypeMismatch(m_type, VT_UI1_ARRAY);
    return m_bytes;
}

VariantBool Variant::boolStorage() const
{
    if (m_type != VT_BOOL)
        raiseTypeMismatch(m_type, VT_BOOL);
    return m_integer;
}

QString Variant::toText() const
{
    switch (m_type) {
    case VT_EMPTY:
        return {};
    case VT_I2:
        return QString::number(m_integer);
    case VT_BOOL:
        return m_integer != VARIANT_FALSE ? QStringLiteral("True") : QStringLiteral("False");
    case VT_BSTR:
        return m_text;
    case VT_UI1_ARRAY:
        raiseTypeMismatch(m_type, VT_BSTR);
    }
    return {};
}

// m_what reads m_description because the parameter has been moved from by then, which relies on
// the members' declaration order.
AutomationError::AutomationError(int number, QString description)
    : m_number(number)
    , m_description(std::move(description))
    , m_what(QStringLiteral("Error %1: %2").arg(number).arg(m_description).toStdString())
{
}

} // namespace morvanel
