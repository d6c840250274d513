/*
 * Keeps a multilingual text table read from an XML document and answers lookups from it. A
 * document has a Root with a Languages list and TextBlock elements whose Var entries hold one
 * String per language. The manager keeps node handles to the languages and blocks and the current
 * choice of each, and it owns every loaded document so those handles stay valid. Callers choose a
 * language and a block, then translate single texts or whole dialogs through TryTranslate.
 */
#include "shared/LanguageManager.h"

#include "platform/Resources.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

std::unique_ptr<CLanguageManager> g_pLanguageManager;

namespace {
// Attribute texts are UTF-8; conversions here use no shared buffers, so
// lookups may run on several threads at once.
std::wstring ToWide(const char* utf8) { return plat::Utf8ToWideString(utf8 ? utf8 : ""); }
std::string ToUtf8(const std::wstring& w) { return plat::WideToUtf8String(w); }
}  // namespace

// After storing itself, the constructor prefers the language tagged "en" over the first one
// LoadDocument chose; without "en" the first stays, and a failed load leaves empty tables with no
// current language.
CLanguageManager::CLanguageManager(const std::string& fileName, int resourceId) {
  // The table in use is replaced by this one. The caller's pointer to the
  // new manager stays valid: only the previous manager goes.
  g_pLanguageManager.reset(this);
  Load(fileName, resourceId);
  for (const pugi::xml_node& lang : m_Languages) {
    if (strcmp(lang.attribute("Tag").value(), "en") == 0) {
      m_CurrentLanguage = lang;
      break;
    }
  }
}

CLanguageManager::~CLanguageManager() {
  // A manager deleted while still the global one is released from it, so the global neither keeps
  // a freed pointer nor deletes it again.
  if (g_pLanguageManager.get() == this) g_pLanguageManager.release();
}

// A file that exists but fails to parse falls back to the resource; each successful call adds its
// languages and blocks to those held and makes its own first ones current.
bool CLanguageManager::Load(const std::string& fileName, int resourceId) {
  auto doc = std::make_shared<pugi::xml_document>();
  if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (doc->load_file(fileName.c_str(), pugi::parse_default, pugi::encoding_auto))
      return LoadDocument(doc);
    doc->reset();
  }
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(static_cast<unsigned>(resourceId)), RT_RCDATA);
  if (!res) return false;
  DWORD size = SizeofResource(module, res);
  // Rejecting an empty resource keeps size - 1 below from wrapping around to a huge length.
  if (size == 0) return false;
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, res)));
  if (!bytes) return false;
  try {
    // The carried table ends with a line break, which is left out.
    if (!doc->load_buffer(bytes, size - 1, pugi::parse_default, pugi::encoding_auto)) return false;
  } catch (...) {
    return false;
  }
  return LoadDocument(doc);
}

// Root, Languages and at least one Language are required; a document without TextBlock elements is
// accepted but leaves no current block, so every lookup then fails.
bool CLanguageManager::LoadDocument(const std::shared_ptr<pugi::xml_document>& doc) {
  pugi::xml_node root = doc->child("Root");
  pugi::xml_node languages = root.child("Languages");
  pugi::xml_node first = languages.child("Language");
  if (!root || !languages || !first) return false;
  for (pugi::xml_node lang = first; lang; lang = lang.next_sibling("Language"))
    m_Languages.push_back(lang);
  m_CurrentLanguage = first;
  pugi::xml_node firstBlock = root.child("TextBlock");
  for (pugi::xml_node block = firstBlock; block; block = block.next_sibling("TextBlock"))
    m_TextBlocks.push_back(block);
  m_CurrentTextBlock = firstBlock;
  m_Documents.push_back(doc);
  return true;
}

// Tags compare as exact UTF-8 bytes and the first match wins; on no match the current language
// stays and the result is false.
bool CLanguageManager::SetLanguage(const std::wstring& tag) {
  std::string wanted = ToUtf8(tag);
  for (const pugi::xml_node& lang : m_Languages) {
    if (wanted == lang.attribute("Tag").value()) {
      m_CurrentLanguage = lang;
      return true;
    }
  }
  return false;
}

bool CLanguageManager::SetTextBlock(const std::wstring& tag) {
  std::string wanted = ToUtf8(tag);
  for (const pugi::xml_node& block : m_TextBlocks) {
    if (wanted == block.attribute("Tag").value()) {
      m_CurrentTextBlock = block;
      return true;
    }
  }
  return false;
}

// True as soon as a Var with this Tag exists in the current block, even without a String for the
// current language: Strings for "de" and "fr" with "ru" current give true and an empty out.
bool CLanguageManager::TryTranslate(const std::wstring& text, std::wstring& out) const {
  out = text;
  try {
    if (!m_CurrentTextBlock) return false;
    std::string wanted = ToUtf8(text);
    for (pugi::xml_node var = m_CurrentTextBlock.child("Var"); var; var = var.next_sibling("Var")) {
      if (wanted != var.attribute("Tag").value()) continue;
      // The last String of a language wins.
      std::map<std::string, pugi::xml_node> strings;
      for (pugi::xml_node s = var.child("String"); s; s = s.next_sibling("String"))
        strings[s.attribute("Lang").value()] = s;
      auto it = strings.find(m_CurrentLanguage.attribute("Tag").value());
      out = it == strings.end() ? std::wstring() : ToWide(it->second.attribute("Text").value());
      return true;
    }
    return false;
  } catch (...) {
    out = text;
    return false;
  }
}

std::wstring CLanguageManager::Translate(const std::wstring& text) const {
  std::wstring out;
  if (!TryTranslate(text, out)) return text;
  return out;
}

std::wstring CLanguageManager::GetLanguageTag() const {
  return m_CurrentLanguage ? ToWide(m_CurrentLanguage.attribute("Tag").value()) : std::wstring();
}

std::wstring CLanguageManager::GetLanguageName() const {
  return m_CurrentLanguage ? ToWide(m_CurrentLanguage.attribute("Name").value()) : std::wstring();
}

unsigned int CLanguageManager::GetCodepage() const {
  if (!m_CurrentLanguage) return 0;
  return static_cast<unsigned>(strtoul(m_CurrentLanguage.attribute("Codepage").value(), nullptr, 10));
}

// The mutex guards the static buffers; a text needing more than 999 wide characters makes the
// conversion fail and gives an empty string.
std::string AnsiToUtf8(const char* text) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!text) return std::string();
  static wchar_t* wide = new wchar_t[1000];
  static char* utf8 = new char[1001];
  int len = static_cast<int>(strlen(text));
  if (len == 0) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, text, len, wide, 999);
  if (n <= 0) return std::string();
  int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, 1000, nullptr, nullptr);
  if (m <= 0) return std::string();
  return std::string(utf8, static_cast<size_t>(m));
}

std::string Utf8ToCodepage(const char* utf8Text, unsigned int codePage) {
  if (!utf8Text || !*utf8Text) return std::string();
  wchar_t wide[256];
  char out[1023];
  // Length -1 carries the terminating null into out, which std::string(out) relies on; more than
  // 255 wide characters with that null gives an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, wide, 255);
  if (n <= 0) return std::string();
  int m = WideCharToMultiByte(codePage, 0, wide, n, out, 1022, nullptr, nullptr);
  if (m <= 0) return std::string();
  return std::string(out);
}

// A text over 1022 characters is looked up by its first 1022; a match without this language's
// string blanks the control.
void CLanguageManager::TranslateDialog(CDialogTexts& dialog) const {
  std::wstring out;
  std::wstring caption = dialog.DialogCaption();
  if (caption.size() > 1022) caption.resize(1022);
  if (TryTranslate(caption, out)) dialog.SetDialogCaption(out);
  const int n = dialog.ChildCount();
  for (int i = 0; i < n; ++i) {
    std::wstring text = dialog.ChildText(i);
    if (text.size() > 1022) text.resize(1022);
    if (TryTranslate(text, out)) dialog.SetChildText(i, out);
  }
}

std::wstring LanguageOfSetting(bool stored, const std::wstring& text) {
  if (!stored) {
    const std::string user = plat::UserLanguage();
    if (user == "de" || user == "fr" || user == "ru") return plat::Utf8ToWideString(user);
    return L"en";
  }
  // Only exact texts count: "3: DE" or "3: de " with a trailing space gives "en".
  if (text == L"3: de") return L"de";
  if (text == L"3: fr") return L"fr";
  if (text == L"3: ru") return L"ru";
  return L"en";
}
