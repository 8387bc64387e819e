#pragma once

// Made by tools/make_default_ignorables.py from DerivedCoreProperties.txt of
// Unicode 15.0.0; run it again rather than editing this file.

namespace morvanel {

// The Unicode version the ranges below come from.
inline constexpr char kDefaultIgnorablesUnicodeVersion[] = "15.0.0";

struct CodePointRange {
    char32_t first;
    char32_t last; // included
};

// The code points with the property Default_Ignorable_Code_Point, in ascending
// order, as ranges that neither overlap nor touch.
inline constexpr CodePointRange kDefaultIgnorables[] = {
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

} // namespace morvanel
