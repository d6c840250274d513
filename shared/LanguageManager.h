// The language table: English texts mapped to their German, French and
// Russian translations, read from the program's XML resource or a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

class CLanguageManager;

// The one language table of the program. Constructing a manager stores it
// here and deletes the previous one; the last is deleted at exit.
extern std::unique_ptr<CLanguageManager> g_pLanguageManager;

// A dialog's texts as TranslateDialog reaches them: its caption and the
// own text of each of its controls, in order.
class CDialogTexts {
 public:
  virtual ~CDialogTexts() = default;
  virtual std::wstring DialogCaption() = 0;
  virtual void SetDialogCaption(const std::wstring& text) = 0;
  virtual int ChildCount() = 0;
  virtual std::wstring ChildText(int index) = 0;
  virtual void SetChildText(int index, const std::wstring& text) = 0;
};

// The language of the settings' "Language" value ("3: de", "3: fr",
// "3: ru"; any other text is English). Without a stored value, the user's
// locale chooses among the four, as the installer would have.
std::wstring LanguageOfSetting(bool stored, const std::wstring& text);

class CLanguageManager {
 public:
  // Loads the file when it exists, else the program's RCDATA resource, and
  // selects English.
  CLanguageManager(const std::string& fileName, int resourceId);
  ~CLanguageManager();
  CLanguageManager(const CLanguageManager&) = delete;
  CLanguageManager& operator=(const CLanguageManager&) = delete;

  bool Load(const std::string& fileName, int resourceId);
  bool SetLanguage(const std::wstring& tag);
  bool SetTextBlock(const std::wstring& tag);
  bool TryTranslate(const std::wstring& text, std::wstring& out) const;
  std::wstring Translate(const std::wstring& text) const;
  // Replaces the caption and the text of every control by its translation
  // where there is one; items of lists and combo boxes are not touched.
  void TranslateDialog(CDialogTexts& dialog) const;

  std::wstring GetLanguageTag() const;
  std::wstring GetLanguageName() const;
  unsigned int GetCodepage() const;

 private:
  bool LoadDocument(const std::shared_ptr<pugi::xml_document>& doc);

  std::vector<std::shared_ptr<pugi::xml_document>> m_Documents;
  std::vector<pugi::xml_node> m_Languages;
  std::vector<pugi::xml_node> m_TextBlocks;
  pugi::xml_node m_CurrentLanguage;
  pugi::xml_node m_CurrentTextBlock;
};

// Text in the system's code page to UTF-8, and UTF-8 to the given code page.
std::string AnsiToUtf8(const char* text);
std::string Utf8ToCodepage(const char* utf8Text, unsigned int codePage);
