// Where the airplanes fly: the airport zones read from "PlaneZones.txt" and
// every flying plane's current leg, a great circle from where the leg began
// to a point in the target zone. The dispatcher chooses a new target when a
// plane starts or arrives and tells a plane how far to turn toward it.
// Main thread only.
#pragma once

#include <OgreVector.h>

#include <map>
#include <string>
#include <vector>

class CPlane;

struct TargetZone {
  // The label of the zone line, cut to the field.
  static constexpr size_t kLabelSize = 64;
  char label[kLabelSize] = {};
  float latitude = 0.0f;
  float longitude = 0.0f;
  float spread = 0.0f;
  std::vector<int> reachable;
};

struct Waypoint {
  int zone = -1;
  Ogre::Vector3 point = Ogre::Vector3::ZERO;
};

class CDispatcher {
 public:
  // Reads "PlaneZones.txt" through the resource system; a missing file
  // raises the resource system's exception.
  void LoadTargetZones();
  // The same from lines already split at TAB characters.
  void ReadTargetZones(const std::vector<std::vector<std::string>>& lines);

  // Up to three zones 20 to 100 degrees away, least turn first; else the
  // reached zone's reachable list, or any zone for a plane of no zone.
  // Empty when there is nothing to choose from.
  std::vector<int> ChooseTarget(const Ogre::Vector3& position, const Ogre::Vector3& forward, int zone) const;
  // A point of the zone's box on the sphere of the position's radius.
  Ogre::Vector3 TargetPoint(int zone, const Ogre::Vector3& position) const;

  void StartRoute(CPlane* plane);
  void UpdateRoute(CPlane* plane);
  float GetTurnAngle(CPlane* plane);
  void EraseRoute(const void* plane) { m_Routes.erase(plane); }

  // The same steps for a plane given by its key, position and forward axis.
  void StartRoute(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward);
  void UpdateRoute(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward);
  float GetTurnAngle(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward) const;

  // Degrees between two vectors.
  static float Angle(const Ogre::Vector3& a, const Ogre::Vector3& b);

  std::vector<TargetZone> m_Zones;
  std::map<const void*, std::vector<Waypoint>> m_Routes;

 private:
  bool IsZone(int zone) const { return zone >= 0 && zone < static_cast<int>(m_Zones.size()); }
};

// Created by the first planes manager and kept for the rest of the run.
extern CDispatcher* g_pDispatcher;
