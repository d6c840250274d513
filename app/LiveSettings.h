// The settings that the screensaver module changes in a running wallpaper:
// the identifiers of the live-settings message and the values each accepts.
#pragma once

#include <optional>

enum LiveSettingId : unsigned {
  kLiveMode = 0,
  kLiveGeoNames = 1,
  kLiveClouds = 2,
  kLiveGrid = 3,
  kLiveCurrents = 4,
  kLivePlanes = 5,
  kLiveObjects3D = 6,
  kLiveLensFlares = 7,
  kLiveWeather = 8,
  kLiveLensFlaresBrightness = 9,
  kLiveFontScaling = 10,
  kLiveUseCelsius = 11,
  kLiveRotationSpeed = 12,
  kLiveHighQualityGraphics = 13,
  kLiveMusicVolume = 14,
  kLiveMusicOn = 15,
  kLiveHighQualityTextures = 16,
  kLiveAnimatedWater = 17,
  kLiveAntialiasing = 18,
  kLiveDayNight = 19,
  kLiveMapType = 20,
  kLiveLastId = 20,
};

// The value that the setting of that id takes from value, or nothing when
// the message must be refused: a mode index outside the mode table or a map
// type that does not exist. Track-bar values are held to 0..100 and the
// anti-aliasing level to 0..16. Ids above the last one pass unchanged (they
// only refresh the buttons).
std::optional<int> CheckLiveSetting(unsigned id, int value);

// An anti-aliasing level as the render windows take it: 0..16, so that a
// negative setting cannot wrap to a huge unsigned level.
unsigned ClampAntialiasing(int level);
