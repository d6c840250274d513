/*
 * Runs CLanguageManager against its carried table (resource 104) and against a Languages.xml
 * written into a temporary directory. SetUp makes that directory current, so the relative file
 * name resolves there. TearDown restores the old directory and resets g_pLanguageManager.
 * Constructing a manager puts it in g_pLanguageManager, which is why the tests create managers
 * with new and never delete them. Lookups go through the selected text block and language, and a
 * text that is not found comes back unchanged.
 */
#include "shared/LanguageManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The program's own table here is tests/shared/fixtures/carried.xml (RCDATA
// 104): ru, en, de; two blocks; a duplicated tag; a repeated language.
class LanguageManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd fails rather than truncating when the path does not fit in m_OldDir, so the setup
    // stops instead of later changing to a wrong directory.
    ASSERT_NE(nullptr, getcwd(m_OldDir, sizeof m_OldDir));
    ASSERT_EQ(0, chdir(m_Dir.path().c_str()));
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir(m_OldDir));
    // Resetting the global releases the manager the test made with new, so no manager carries over
    // into the next test.
    g_pLanguageManager.reset();
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // any manager reads it.
  void WriteFile(const std::string& text) { std::ofstream(m_Dir / "Languages.xml") << text; }

  TempDir m_Dir;
  char m_OldDir[4096];
};

TEST_F(LanguageManager, TheCarriedTableTranslatesTheSelectedBlock) {
  // No Languages.xml exists in the fresh directory, so the manager loads the carried table.
  CLanguageManager* m = new CLanguageManager("Languages.xml", 104);
  EXPECT_EQ(m, g_pLanguageManager.get());
  EXPECT_EQ(L"en", m->GetLanguageTag());
  EXPECT_EQ(L"English", m->GetLanguageName());
  EXPECT_EQ(1252u, m->GetCodepage());

  // The first block is selected until another is.
  EXPECT_EQ(L"first", m->Translate(L"Twice"));  // the first of a duplicated tag
  EXPECT_EQ(L"Exit", m->Translate(L"Exit"));    // not in this block
  ASSERT_TRUE(m->SetTextBlock(L"Screensaver"));
  // Block tags match only with the same case. A failed call keeps the Screensaver block selected.
  EXPECT_FALSE(m->SetTextBlock(L"screensaver"));
  EXPECT_EQ(L"Exit", m->Translate(L"Exit"));

  ASSERT_TRUE(m->SetLanguage(L"de"));
  EXPECT_EQ(L"Beenden", m->Translate(L"Exit"));
  EXPECT_FALSE(m->SetLanguage(L"DE"));
  // A failed SetLanguage keeps the previous language, as the tag check below confirms.
  EXPECT_FALSE(m->SetLanguage(L"fr"));
  EXPECT_EQ(L"de", m->GetLanguageTag());
  // A later String of the same language replaces an earlier one.
  EXPECT_EQ(L"Zeilen\numbruch \"zitiert\"", m->Translate(L"Line\nbreak \"quoted\""));
  // A String without Text gives an empty translation.
  std::wstring out;
  EXPECT_TRUE(m->TryTranslate(L"English only", out));
  EXPECT_EQ(L"", out);
  // The empty text matches the empty tag.
  EXPECT_TRUE(m->TryTranslate(L"", out));
  EXPECT_EQ(L"", out);

  ASSERT_TRUE(m->SetLanguage(L"ru"));
  EXPECT_EQ(L"\u0412\u044B\u0445\u043E\u0434", m->Translate(L"Exit"));
  EXPECT_EQ(1251u, m->GetCodepage());
}

TEST_F(LanguageManager, UnknownTextsStayAsTheyAre) {
  // An empty file name still yields the carried table.
  CLanguageManager* m = new CLanguageManager("", 104);
  m->SetTextBlock(L"Screensaver");
  m->SetLanguage(L"de");
  // Each text differs from "Exit" only by case or spacing, so lookups are exact.
  for (const wchar_t* text : {L"Exit ", L"exit", L"Nothing like it", L" Exit"}) {
    // out starts with other text to show that a failed TryTranslate writes the original text into
    // it.
    std::wstring out = L"garbage";
    EXPECT_FALSE(m->TryTranslate(text, out)) << text;
    EXPECT_EQ(text, out);
    EXPECT_EQ(text, m->Translate(text));
  }
}

// A dialog's texts as plain strings.
class FakeDialog : public CDialogTexts {
 public:
  std::wstring caption;
  std::vector<std::wstring> children;
  std::wstring DialogCaption() override { return caption; }
  void SetDialogCaption(const std::wstring& text) override { caption = text; }
  int ChildCount() override { return static_cast<int>(children.size()); }
  // at() throws on an index outside the vector rather than reading past it.
  std::wstring ChildText(int i) override { return children.at(static_cast<size_t>(i)); }
  void SetChildText(int i, const std::wstring& text) override {
    children.at(static_cast<size_t>(i)) = text;
  }
};

TEST_F(LanguageManager, DialogsGetTheirCaptionAndControlTextsTranslated) {
  CLanguageManager* m = new CLanguageManager("", 104);
  m->SetTextBlock(L"Screensaver");
  m->SetLanguage(L"de");
  FakeDialog dialog;
  dialog.caption = L"Exit";
  dialog.children = {L"Exit", L"Exit ", L"Not in the table", L"English only", L"Exit"};
  m->TranslateDialog(dialog);
  EXPECT_EQ(L"Beenden", dialog.caption);
  // "English only" becomes empty because its German String has no Text. The unmatched texts keep
  // their original wording.
  EXPECT_EQ((std::vector<std::wstring>{L"Beenden", L"Exit ", L"Not in the table", L"", L"Beenden"}),
            dialog.children);
}

TEST_F(LanguageManager, AFileInTheCurrentDirectoryTakesPrecedence) {
  WriteFile(
      "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>"
      "<Language Tag=\"fr\" Codepage=\"1252\" Name=\"Fran\xC3\xA7" "ais\"/></Languages>"
      "<TextBlock Tag=\"Screensaver\"><Var Tag=\"Exit\"><String Lang=\"en\" Text=\"Exit\"/>"
      "<String Lang=\"fr\" Text=\"Quitter\"/></Var></TextBlock></Root>");
  CLanguageManager* m = new CLanguageManager("Languages.xml", 104);
  ASSERT_TRUE(m->SetLanguage(L"fr"));
  EXPECT_EQ(L"Fran\u00E7ais", m->GetLanguageName());
  EXPECT_EQ(L"Quitter", m->Translate(L"Exit"));
  // A readable file replaces the carried table entirely instead of being merged with it.
  EXPECT_FALSE(m->SetLanguage(L"de"));  // the carried table was not loaded
}

TEST_F(LanguageManager, ADamagedFileFallsBackToTheCarriedTable) {
  // The truncated XML cannot be parsed, so loading falls back to resource 104.
  WriteFile("<Root><Languages><Language Tag=\"en\"");
  CLanguageManager* m = new CLanguageManager("Languages.xml", 104);
  ASSERT_TRUE(m->SetLanguage(L"de"));
  m->SetTextBlock(L"Screensaver");
  EXPECT_EQ(L"Beenden", m->Translate(L"Exit"));
}

TEST_F(LanguageManager, TablesWithoutTheirFrameLoadNothing) {
  const char* tables[] = {
      "<Other/>",
      "<Root><TextBlock Tag=\"Screensaver\"/></Root>",
      "<Root><Languages/></Root>",
  };
  for (const char* table : tables) {
    WriteFile(table);
    // No such resource either: nothing at all is loaded.
    CLanguageManager* m = new CLanguageManager("Languages.xml", 999);
    EXPECT_FALSE(m->Load("Languages.xml", 999)) << table;
    EXPECT_FALSE(m->SetLanguage(L"en")) << table;
    EXPECT_EQ(L"", m->GetLanguageTag());
    // With nothing loaded, the tag is empty and the codepage is 0.
    EXPECT_EQ(0u, m->GetCodepage());
    EXPECT_EQ(L"Exit", m->Translate(L"Exit")) << table;
  }
}

TEST_F(LanguageManager, ANewManagerReplacesTheOldOne) {
  CLanguageManager* first = new CLanguageManager("", 104);
  first->SetLanguage(L"de");
  CLanguageManager* second = new CLanguageManager("", 104);
  EXPECT_EQ(second, g_pLanguageManager.get());
  // The replacing manager starts on its default language, not on the de selected in the first one.
  EXPECT_EQ(L"en", g_pLanguageManager->GetLanguageTag());
}

TEST_F(LanguageManager, LookupsMayRunOnSeveralThreads) {
  CLanguageManager* m = new CLanguageManager("", 104);
  m->SetTextBlock(L"Screensaver");
  m->SetLanguage(L"de");
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([m, t, &wrong] {
      for (int i = 0; i < 3000; ++i)
        if (m->Translate(L"Exit") != L"Beenden" || m->Translate(L"Unknown") != L"Unknown") ++wrong[t];
    });
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(0, w);
}

TEST(CodePageHelpers, ConvertBetweenUtf8AndCodePages) {
  // Each two-byte UTF-8 Cyrillic letter becomes a single byte in code page 1251, so 12 bytes
  // become 6.
  EXPECT_EQ("\xCF\xF0\xE8\xE2\xE5\xF2",
            Utf8ToCodepage("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 1251));
  EXPECT_EQ("Gr\xF6\xDF" "e", Utf8ToCodepage("Gr\xC3\xB6\xC3\x9F" "e", 1252));
  EXPECT_EQ("", Utf8ToCodepage("", 1252));
  // A text over the limit is dropped whole rather than cut to fit.
  EXPECT_EQ("", Utf8ToCodepage(std::string(300, 'a').c_str(), 1252));  // beyond its buffer
  EXPECT_EQ("plain", AnsiToUtf8("plain"));
}

}  // namespace
