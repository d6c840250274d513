// The viewer's entry point.
#include "shared/Format.h"
#include "shared/LanguageManager.h"

#include <cstdio>

int main(int, char**) {
  // The language table: "Languages.xml" in the current directory, else the
  // table the program carries.
  new CLanguageManager("Languages.xml", 104);
  g_pLanguageManager->SetTextBlock(L"Screensaver");
  std::fputs("Quillmere 3D Screensaver: the viewer's window and scene are not built yet.\n", stderr);
  return 0;
}
