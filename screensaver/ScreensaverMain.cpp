// The screensaver module's entry point.
#include "shared/LanguageManager.h"

#include <cstdio>

int main(int, char**) {
  new CLanguageManager(std::string(), 11);
  g_pLanguageManager->SetTextBlock(L"Screensaver Settings Dialog");
  std::fputs("Quillmere 3D Screensaver.scr: the settings dialogs are not built yet.\n", stderr);
  return 0;
}
