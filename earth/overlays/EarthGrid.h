// The geographic grid on the globe: meridians, parallels, polar circles,
// tropics, the international date line and the day-night terminator, each a
// grid part, with their captions. The grid owns the parts, the caption text
// that the degree numbers share and the height map of the captions, loads
// the grid scene "grid.SSS" once for the parts' lines, and hands
// visibility, caption visibility, line width and zoom to every part.
#pragma once

#include <list>
#include <string>

#include "Engine/Power/PowerManager.h"
#include "earth/overlays/EarthGridHeightMap.h"
#include "earth/overlays/EarthGridPart.h"

class TextureFont;
class TuningControl;

class CEarthGrid : public CPowerManagerObject {
 public:
  CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font);
  ~CEarthGrid() override;
  CEarthGrid(const CEarthGrid&) = delete;
  CEarthGrid& operator=(const CEarthGrid&) = delete;

  // Reads or computes the height map, loads the grid scene and builds every
  // part; picker may be null.
  void Init(TuningControl* tuning, const std::string& prefix, CObjectPicker* picker);
  // Before Init has ended: appends a part not yet in the list (owned).
  void AddPart(CEarthGridPart* part);
  void SetVisible(bool visible, bool animated);
  void SetCaptionsVisible(bool visible);
  void SetLineWidthScale(float scale);
  void SetScale(float scale);

  bool IsAnimating() override;
  bool IsBusy() override { return false; }

  Ogre::SceneManager* m_pSceneManager;
  TextureFont* m_pFont;
  CStaticText3D* m_pText = nullptr;  // shared captions, owned
  std::list<CEarthGridPart*> m_Parts;
  bool m_Initialised = false;
  bool m_Visible = true;
  CEarthGridHeightMap m_HeightMap;
};
