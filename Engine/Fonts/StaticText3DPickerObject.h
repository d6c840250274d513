// Makes one item of a CStaticText3D clickable: a cheap box test against the
// pick ray, an exact test against a strip of triangles that follows the
// caption along its path and covers the height of the text, and the
// caption's anchor as its position. The owner names it, to recognise its
// captions among the picks.
#pragma once

#include <string>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/Picker/ObjectPicker.h"

class CStaticText3DPickerObject : public CObjectPicker::CObject {
 public:
  // The text object must have been built and must outlive the pick object.
  CStaticText3DPickerObject(CStaticText3D* text, const TextID& id, const std::string& name,
                            int objectId);
  ~CStaticText3DPickerObject() override;

  bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
  Ogre::Vector3 GetPosition() override;
  void SetHeightReduction(float earthRadius, float factor) override;
  int GetKind() override;
  virtual const std::string& GetName();

  // Makes the strip again from the item's current path, text and placement
  // and the text object's current text scale.
  void PreparePoints();
  // A strip point in world space, height-reduced.
  Ogre::Vector3 TransformPoint(const Ogre::Vector3& point);

  CStaticText3D* m_pText;
  TextID m_ID;
  std::string m_Name;
  Ogre::Vector3 m_Anchor = Ogre::Vector3::ZERO;
  std::vector<Ogre::Vector3> m_Points;  // in the space of the text's parent node
  float m_GlobeRadius = 0;
  float m_HeightFactor = 1;
  float m_PreparedScale = 1;
};
