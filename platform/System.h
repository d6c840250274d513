// Files, errors and the user's locale.
#pragma once

#include <string>

#include "platform/WinTypes.h"

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;
constexpr LCTYPE LOCALE_IGEOID = 0x0000005B;

// Supported: LOCALE_IGEOID with LOCALE_RETURN_NUMBER, the geographical
// location of the user taken from the territory of the locale that sets the
// measurement system (LC_ALL, LC_MEASUREMENT, LANG). The number is written
// as a DWORD; the buffer must hold one. Returns 0 when the location is not
// known, else the size written in characters.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);

namespace plat {

// The language of the user's messages, as a two-letter tag ("de", "en"...):
// the language part of the first set of LC_ALL, LC_MESSAGES and LANG
// ("de_DE.UTF-8" -> "de"); empty when none is set or it names no language
// ("C", "POSIX").
std::string UserLanguage();

}  // namespace plat
