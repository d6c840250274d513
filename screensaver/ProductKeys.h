// Names that the module shares with the viewer and the installation.
#pragma once

inline constexpr wchar_t kProductName[] = L"Quillmere 3D Screensaver";
inline constexpr wchar_t kSettingsKey[] = L"Software\\Halvenor\\Quillmere 3D Screensaver";
inline constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere 3D Screensaver_is1";
inline constexpr wchar_t kUninstallKeyWithWallpaper[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"Quillmere 3D Screensaver and Animated Wallpaper_is1";
// The viewer's file, installed beside the module.
inline constexpr wchar_t kViewerFileName[] = L"Quillmere 3D Screensaver";
inline constexpr wchar_t kViewerWindowClass[] = L"Direct3D Window";
inline constexpr wchar_t kLiveSettingsMessage[] = L"ChangeWallpaperSettingsQuillmere";
