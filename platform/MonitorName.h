#pragma once
// What the system calls a monitor: the model name its EDID gives, or a
// generic name in the language of the system's own texts.
#include <cstddef>
#include <string>

namespace plat {

// The monitor name descriptor (tag 0xFC) of an EDID base block: the text up
// to its line feed, trailing spaces dropped. Empty when the block is short,
// its header or checksum is wrong, or it names no model.
std::string EdidMonitorName(const unsigned char* edid, size_t size);

// "Monitor 2" in the language of the two-letter tag ("de", "fr", "ru";
// anything else is English).
std::wstring GenericMonitorName(int number, const std::string& language);

// The language of the texts that the system itself shows: the one last
// given to SetToolkitLanguage, else that of the environment's messages
// locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else "en". Two letters.
std::string SystemTextLanguage();
void SetSystemTextLanguage(const std::string& tag);

}  // namespace plat
