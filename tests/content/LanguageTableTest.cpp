// The language table the programs carry answers every text they show, in
// every language, and keeps the form of its texts.
#include "shared/LanguageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace {

// A text the programs ask for; the English answer is the text itself unless
// the list gives another (a text written for another system, which says
// what holds here).
struct Entry {
  std::string block;
  std::wstring text;
  std::wstring english;
};

std::wstring Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 't')) {
      out += s[i + 1] == 'n' ? '\n' : '\t';
      ++i;
    } else {
      out += s[i];
    }
  }
  return plat::Utf8ToWideString(out);
}

std::vector<Entry> RequiredTexts() {
  std::vector<Entry> entries;
  std::ifstream in(QM_SOURCE_DIR "/tests/content/LanguageTexts.txt");
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const size_t second = line.find('\t', tab + 1);
    const std::wstring text = Unescape(line.substr(tab + 1, second - tab - 1));
    entries.push_back({line.substr(0, tab), text,
                       second == std::string::npos ? text : Unescape(line.substr(second + 1))});
  }
  return entries;
}

// printf conversions in order: a translation must keep them all.
std::vector<std::wstring> Conversions(const std::wstring& text) {
  static const std::wregex re(L"%[-+ #0]*[0-9]*(\\.[0-9]+)?(l|ll|h)?[diuxXfFeEgGcsp%]");
  std::vector<std::wstring> out;
  for (std::wsregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.push_back(it->str());
  return out;
}

TEST(LanguageTable, AnswersEveryTextInAllFourLanguages) {
  std::vector<Entry> required = RequiredTexts();
  ASSERT_GT(required.size(), 40u);
  CLanguageManager* m = new CLanguageManager("", 104);
  for (const char* tag : {"en", "de", "fr", "ru"}) {
    std::wstring wtag = plat::Utf8ToWideString(tag);
    ASSERT_TRUE(m->SetLanguage(wtag)) << tag;
    for (const Entry& e : required) {
      ASSERT_TRUE(m->SetTextBlock(plat::Utf8ToWideString(e.block))) << e.block;
      std::wstring out;
      ASSERT_TRUE(m->TryTranslate(e.text, out))
          << e.block << ": " << plat::WideToUtf8String(e.text);
      EXPECT_FALSE(out.empty()) << tag << ": " << plat::WideToUtf8String(e.text);
      if (wtag == L"en") {
        EXPECT_EQ(e.english, out);
      }
      // No text shown here names the system it was first written for.
      EXPECT_EQ(std::wstring::npos, out.find(L"Windows")) << tag << ": " << plat::WideToUtf8String(out);
      EXPECT_EQ(Conversions(e.text), Conversions(out))
          << tag << ": " << plat::WideToUtf8String(out);
    }
  }
  g_pLanguageManager.reset();
}

TEST(LanguageTable, HasTheFourLanguagesWithTheirCodePages) {
  CLanguageManager* m = new CLanguageManager("", 104);
  struct Case {
    const wchar_t* tag;
    const wchar_t* name;
    unsigned codepage;
  } cases[] = {
      {L"ru", L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439", 1251},
      {L"en", L"English", 1252},
      {L"de", L"Deutsch", 1252},
      {L"fr", L"Fran\u00E7ais", 1252},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(m->SetLanguage(c.tag));
    EXPECT_EQ(c.name, m->GetLanguageName());
    EXPECT_EQ(c.codepage, m->GetCodepage());
  }
  EXPECT_TRUE(m->SetTextBlock(L"Screensaver"));
  EXPECT_TRUE(m->SetTextBlock(L"Screensaver Settings Dialog"));
  // Every translation fits its language's code page.
  for (const auto& c : cases) {
    m->SetLanguage(c.tag);
    for (const Entry& e : RequiredTexts()) {
      m->SetTextBlock(plat::Utf8ToWideString(e.block));
      std::string utf8 = plat::WideToUtf8String(m->Translate(e.text));
      std::string narrow = Utf8ToCodepage(utf8.c_str(), c.codepage);
      // A character the code page lacks would come out as '?'.
      if (utf8.size() < 250) {
        EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '?'),
                  std::count(narrow.begin(), narrow.end(), '?'))
            << plat::WideToUtf8String(c.tag) << ": " << utf8;
      }
    }
  }
  g_pLanguageManager.reset();
}

}  // namespace
