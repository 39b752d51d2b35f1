#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace input {

struct KeyNameRow {
    uint32_t code;
    const char* name;
};

// Virtual-key codes with a name of their own; letters, digits, the numpad digits and F1-F24 are
// named by rule instead.
inline constexpr std::array<KeyNameRow, 47> kKeyNames = {{
    {8, "BACKSPACE"},  {9, "TAB"},          {13, "ENTER"},     {16, "SHIFT"},    {17, "CTRL"},
    {18, "ALT"},       {19, "PAUSE"},       {20, "CAPSLOCK"},  {27, "ESC"},      {32, "SPACE"},
    {33, "PGUP"},      {34, "PGDN"},        {35, "END"},       {36, "HOME"},     {37, "LEFT"},
    {38, "UP"},        {39, "RIGHT"},       {40, "DOWN"},      {45, "INSERT"},   {46, "DELETE"},
    {106, "MULTIPLY"}, {107, "ADD"},        {109, "SUBTRACT"}, {110, "DECIMAL"}, {111, "DIVIDE"},
    {144, "NUMLOCK"},  {145, "SCROLLLOCK"}, {160, "LSHIFT"},   {161, "RSHIFT"},  {162, "LCTRL"},
    {163, "RCTRL"},    {164, "LALT"},       {165, "RALT"},     {186, "OEM_1"},   {187, "EQUALS"},
    {188, "COMMA"},    {189, "MINUS"},      {190, "PERIOD"},   {191, "OEM_2"},   {192, "OEM_3"},
    {193, "ABNT_C1"},  {194, "ABNT_C2"},    {219, "OEM_4"},    {220, "OEM_5"},   {221, "OEM_6"},
    {222, "OEM_7"},    {226, "OEM_102"},
}};

// Name of a virtual-key code: "-" for 0, "VK<code>" for a code without a name.
std::string KeyName(uint32_t code);

// Code that a key name stands for, in any case; 0 when the text names no key.
int32_t ParseKeyName(std::string_view text) noexcept;

}  // namespace input
