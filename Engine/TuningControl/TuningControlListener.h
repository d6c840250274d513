// Base class of every tunable component: reads parameters from one tuning
// tree, links callbacks to them and removes every link it made when it is
// cleared, rebound or destroyed.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "Engine/TuningControl/TuningControl.h"

class CTuningControlListener {
 public:
  // Unbound until SetTuningControl: GetParameter returns its default, and every AddParameterLink
  // logs and returns an empty id.
  CTuningControlListener();
  // The tree is not owned and must outlive the listener, whose destructor removes its links from
  // it.
  explicit CTuningControlListener(TuningControl* tree);
  virtual ~CTuningControlListener();
  CTuningControlListener(const CTuningControlListener&) = delete;
  CTuningControlListener& operator=(const CTuningControlListener&) = delete;

  void ClearAllParameterLinks();
  void SetTuningControl(TuningControl* tree);
  TuningControl* GetTuningControl() const { return m_pTuning; }

  float GetParameter(const std::string& name, float defaultValue) const;

  // The returned id refers into this listener's list. It is valid until that link is cleared, all
  // links are cleared or the tree is rebound; copy it to keep it longer.
  const TuningControl::LinkId1& AddParameterLink(const std::string& name,
                                                 const std::function<void(float)>& callback);
  const TuningControl::LinkId2& AddParameterLink(const std::string& name1,
                                                 const std::string& name2,
                                                 const std::function<void(float, float)>& callback);
  const TuningControl::LinkId3& AddParameterLink(
      const std::string& name1, const std::string& name2, const std::string& name3,
      const std::function<void(float, float, float)>& callback);
  const TuningControl::LinkId4& AddParameterLink(
      const std::string& name1, const std::string& name2, const std::string& name3,
      const std::string& name4, const std::function<void(float, float, float, float)>& callback);
  const TuningControl::LinkId5& AddParameterLink(
      const std::string& name1, const std::string& name2, const std::string& name3,
      const std::string& name4, const std::string& name5,
      const std::function<void(float, float, float, float, float)>& callback);

  // Each overload takes the id out of this listener's list before removing the link from the tree;
  // an unknown id is only logged.
  void ClearParameterLink(const TuningControl::LinkId1& id);
  void ClearParameterLink(const TuningControl::LinkId2& ids);
  void ClearParameterLink(const TuningControl::LinkId3& ids);
  void ClearParameterLink(const TuningControl::LinkId4& ids);

 private:
  // Not owned; nullptr while unbound.
  TuningControl* m_pTuning;
  // There is one list per arity. std::list keeps the references handed out by AddParameterLink
  // valid across later additions and removals.
  std::list<TuningControl::LinkId1> m_Links1;
  std::list<TuningControl::LinkId2> m_Links2;
  std::list<TuningControl::LinkId3> m_Links3;
  std::list<TuningControl::LinkId4> m_Links4;
  std::list<TuningControl::LinkId5> m_Links5;
};
