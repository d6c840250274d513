// The tuning-parameter tree: every look and behaviour constant of the scene
// is a named parameter ("Camera.Earth.ObjectRadius") held here, filled from
// "values.txt" and the mode files, read by the components and watched through
// parameter links.
#pragma once

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/function.hpp>

#include <OgreColourValue.h>

// A copy of the text in which every byte that is not an ASCII letter, an
// ASCII digit or '_' becomes '_': turns an object name into one segment.
std::string MakeParameterName(const std::string& text);

class TuningControl {
 public:
  class CNode;
  class CBranch;
  class CLeaf;
  class CParameterValue;
  class CStructLoader;
  class CPathResolver;
  class CChangeHandler;
  class CViewText;

  // Kinds of a parameter.
  enum { KIND_FLOAT = 0, KIND_INT = 1, KIND_BOOL = 2 };

  // The most segments a parameter name may have, counted from the root. The
  // program's own names are at most four deep ("Sun.Rotation.Noise.Speed");
  // 32 leaves ample room for hand-written files while keeping the recursive
  // walks of the tree (line counts, drawing, writing, destruction) a few
  // dozen calls deep. Deeper names are refused where they come in: a file
  // line is rejected, and the operations that must hand out a value give
  // one of a parameter kept outside the tree.
  static constexpr size_t kMaxNameDepth = 32;

  struct CNamedValue {
    std::string m_Label;
    float m_Value = 0.0f;
  };

  // The declared properties of a leaf.
  struct CLeafProperties {
    int m_ScaleExponent = 0;
    int m_PrecisionExponent = -5;
    float m_Max = 0.0f;
    bool m_HasMax = false;
    float m_Min = 0.0f;
    bool m_HasMin = false;
    std::vector<CNamedValue> m_NamedValues;
    int m_Kind = KIND_FLOAT;
    bool m_Vector = false;
    bool m_Commented = false;
  };

  // One value of a leaf.
  class CParameterValue {
   public:
    float m_DeclaredValue = 0.0f;  // the value the record was built with
    float m_Value = 0.0f;          // the current value
    const CLeafProperties* m_pProperties = nullptr;  // the owning leaf's
    bool m_HasLabel = false;
    bool m_LabelsAllowed = true;
    std::string m_Label;

    // Index of the first named value within half a unit of the precision of
    // the current value, or -1.
    int FindNamedValue() const;
    std::string ToString() const;
  };

  // Style of the drawn view of the tree.
  struct CViewStyle {
    float m_Left = 0.0f;
    float m_Top = 0.0f;
    float m_LineHeight = 18.0f;
    float m_Indent = 16.0f;
    float m_TextSize = 1.0f;
    int m_LineWindow = 20;  // lines drawn on each side of the cursor line
    Ogre::ColourValue m_BaseColour = Ogre::ColourValue(0.8f, 0.8f, 0.8f, 1.0f);
    Ogre::ColourValue m_HighlightColour = Ogre::ColourValue(0.2f, 0.2f, 0.0f, 0.0f);
  };

  // Where the view's lines go: the screen text's UTF-8 entry point. Returns
  // the width of the queued text, which places the next piece.
  class CViewText {
   public:
    virtual int AddTextUtf8(float x, float y, const std::string& utf8Text,
                            const Ogre::ColourValue& colour, float size, float, float) = 0;

   protected:
    ~CViewText() = default;
  };

  // State of one drawing pass over the view's lines.
  struct CDrawContext {
    CViewText* m_pText = nullptr;
    const CViewStyle* m_pStyle = nullptr;
    int m_CursorLine = 0;
    int m_Line = 0;  // number of the next line
  };

  // What a view line shows.
  struct CLineInfo {
    CNode* m_pNode = nullptr;
    int m_ValueIndex = 0;
    std::string m_Name;
  };

  // Base of branches and leaves. Nodes live by value in their parent's lists.
  class CNode {
   public:
    bool m_Open = false;
    bool m_Selected = false;

    virtual int GetType() const = 0;
    virtual void SetOpen(bool open) = 0;
    virtual bool IsOpen() const = 0;
    virtual int GetLineCount() const = 0;
    virtual CLineInfo FindLine(int line, const std::string& prefix) = 0;
    virtual void Draw(CDrawContext& context, const std::string& name, int depth) const = 0;
    virtual void Write(FILE* file, const std::string& fullName) const = 0;
    virtual void WriteViewState(FILE* file, const std::string& fullName) const = 0;
    virtual bool IsCommented() const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsUsed() const = 0;
    virtual void SetCommented() = 0;
    virtual void SetShown(bool shown) = 0;

   protected:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    ~CNode() = default;
  };

  class CLeaf : public CNode {
   public:
    bool m_Shown = true;
    bool m_Used = false;
    CLeafProperties m_Properties;
    std::vector<CParameterValue> m_Values;
    int m_ViewValueIndex = 0;

    CLeaf() = default;

    int GetType() const override { return 1; }
    void SetOpen(bool open) override { m_Open = open; }
    bool IsOpen() const override { return m_Open; }
    int GetLineCount() const override;
    CLineInfo FindLine(int line, const std::string& prefix) override;
    void Draw(CDrawContext& context, const std::string& name, int depth) const override;
    void Write(FILE* file, const std::string& fullName) const override;
    void WriteViewState(FILE* file, const std::string& fullName) const override;
    bool IsCommented() const override { return m_Properties.m_Commented; }
    bool IsVisible() const override { return !m_Properties.m_Commented && m_Shown; }
    bool IsUsed() const override { return m_Used; }
    void SetCommented() override { m_Properties.m_Commented = true; }
    void SetShown(bool shown) override { m_Shown = shown; }

    // Applies a parsed declaration: copies the properties, adjusts the
    // exponents to the kind and rebuilds the values, unclamped.
    void SetDeclaration(const CLeafProperties& properties, const std::vector<float>& values);

    // The text after the value on the leaf's view line.
    std::string PropertiesText() const;
  };

  class CBranch : public CNode {
   public:
    using BranchList = std::list<std::pair<std::string, CBranch>>;
    using LeafList = std::list<std::pair<std::string, CLeaf>>;

    explicit CBranch(bool root = false) : m_Root(root) {}

    // Number of branches from the root down to this one (0 for the root).
    size_t GetDepth() const { return m_Depth; }

    int GetType() const override { return 0; }
    void SetOpen(bool open) override { m_Open = open; }
    bool IsOpen() const override { return m_Open; }
    int GetLineCount() const override;
    CLineInfo FindLine(int line, const std::string& prefix) override;
    void Draw(CDrawContext& context, const std::string& name, int depth) const override;
    void Write(FILE* file, const std::string& fullName) const override;
    void WriteViewState(FILE* file, const std::string& fullName) const override;
    bool IsCommented() const override;
    bool IsVisible() const override;
    bool IsUsed() const override;
    void SetCommented() override;
    void SetShown(bool shown) override;

    bool IsRoot() const { return m_Root; }
    const BranchList& GetBranches() const { return m_Branches; }
    const LeafList& GetLeaves() const { return m_Leaves; }
    CBranch* FindChildBranch(const std::string& name);
    CLeaf* FindChildLeaf(const std::string& name);

    // A direct child by name, appended with defaults when missing.
    CBranch& GetOrCreateBranch(const std::string& name);
    CLeaf& GetOrCreateLeaf(const std::string& name);
    // Takes or creates a branch for every segment; returns the last one
    // (this branch for no segments).
    CBranch& GetOrCreateBranchPath(const std::vector<std::string>& segments);
    // Takes or creates the branches of all but the last segment and the leaf
    // of the last, and applies the declaration to the leaf.
    CLeaf& CreateLeafPath(const std::vector<std::string>& segments,
                          const CLeafProperties& properties, const std::vector<float>& values);

    // View helpers.
    void OpenPath(const std::vector<std::string>& segments);
    int GetPathLine(const std::vector<std::string>& segments) const;
    void ClearSelection();

   private:
    void OpenPath(const std::vector<std::string>& segments, size_t first);
    int GetPathLine(const std::vector<std::string>& segments, size_t first) const;

    BranchList m_Branches;
    LeafList m_Leaves;
    bool m_Root;
    size_t m_Depth = 0;
  };

  // The tree's change handler: sees every change before the links and may
  // rewrite the value.
  class CChangeHandler {
   public:
    virtual void OnChange(TuningControl* tree, const std::string& name, float* value) = 0;

   protected:
    ~CChangeHandler() = default;
  };

  // Splits dotted names and walks from the root.
  class CPathResolver {
   public:
    explicit CPathResolver(CBranch* root) : m_pRoot(root) {}
    // Refills the segment vector; true when it holds at least one segment.
    bool Split(const std::string& name);
    const std::vector<std::string>& GetSegments() const { return m_Segments; }
    // The leaf of the name, with every missing branch and the leaf created;
    // a leaf without values gets the default properties and one value 0.
    // A name deeper than kMaxNameDepth is logged and gets a leaf of its own
    // outside the tree instead.
    CLeaf& FindOrCreateLeaf(const std::string& name);
    // The leaf outside the tree that stands for a refused name, made with
    // the default properties and the value once; the same one for the same
    // name afterwards.
    CLeaf& DetachedLeaf(const std::string& name, float value);

   private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Segments;
    std::map<std::string, CLeaf> m_Detached;
  };

  // Links of one to five parameters.
  using Callback1 = boost::function<void(float)>;
  using Callback2 = boost::function<void(float, float)>;
  using Callback3 = boost::function<void(float, float, float)>;
  using Callback4 = boost::function<void(float, float, float, float)>;
  using Callback5 = boost::function<void(float, float, float, float, float)>;
  using Link2 = std::tuple<Callback2, std::string, std::string>;
  using Link3 = std::tuple<Callback3, std::string, std::string, std::string>;
  using Link4 = std::tuple<Callback4, std::string, std::string, std::string, std::string>;
  using Link5 =
      std::tuple<Callback5, std::string, std::string, std::string, std::string, std::string>;
  using LinkTable1 = std::multimap<std::string, Callback1>;
  using LinkTable2 = std::multimap<std::string, Link2>;
  using LinkTable3 = std::multimap<std::string, Link3>;
  using LinkTable4 = std::multimap<std::string, Link4>;
  using LinkTable5 = std::multimap<std::string, Link5>;
  using LinkId1 = LinkTable1::iterator;
  using LinkId2 = std::vector<LinkTable2::iterator>;
  using LinkId3 = std::vector<LinkTable3::iterator>;
  using LinkId4 = std::vector<LinkTable4::iterator>;
  using LinkId5 = std::vector<LinkTable5::iterator>;

  TuningControl();
  ~TuningControl();
  TuningControl(const TuningControl&) = delete;
  TuningControl& operator=(const TuningControl&) = delete;

  // Parameters.
  CParameterValue& GetOrCreateParameter(const std::string& name, float defaultValue);
  bool HasParameter(const std::string& name);
  void SetParameterValue(const std::string& name, float value);
  static CLeaf* FindLeaf(CBranch* start, const std::vector<std::string>& segments);
  CBranch& GetOrCreateBranch(const std::string& path);
  CParameterValue& GetOrCreateParameterIn(float defaultValue, CBranch* branch,
                                          const std::string& name);
  bool HasParameterIn(CBranch* branch, const std::string& name);
  void SetParameterIn(float value, CBranch* branch, const std::string& name);

  CBranch& GetRoot() { return m_Root; }
  CPathResolver& GetPathResolver() { return *m_pPathResolver; }
  CStructLoader& GetLoader() { return *m_pLoader; }

  // Links.
  LinkId1 AddLink(const std::string& name, const Callback1& callback);
  LinkId2 AddLink(const std::string& name1, const std::string& name2, const Callback2& callback);
  LinkId3 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                  const Callback3& callback);
  LinkId4 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                  const std::string& name4, const Callback4& callback);
  LinkId5 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                  const std::string& name4, const std::string& name5, const Callback5& callback);
  void RemoveLink(const LinkId1& id);
  void RemoveLinks(const LinkId2& ids);
  void RemoveLinks(const LinkId3& ids);
  void RemoveLinks(const LinkId4& ids);
  void RemoveLinks(const LinkId5& ids);
  void NotifyLinks(const std::string& name, float value);
  void ApplyChangeHandler(const std::string& name);
  const LinkTable1& GetLinks1() const { return m_Links1; }
  const LinkTable2& GetLinks2() const { return m_Links2; }
  const LinkTable3& GetLinks3() const { return m_Links3; }
  const LinkTable4& GetLinks4() const { return m_Links4; }
  const LinkTable5& GetLinks5() const { return m_Links5; }

  // Files.
  bool LoadFromFile(const std::string& fileName);
  bool ReloadFromFile(const std::string& fileName, const std::vector<std::string>& patterns);

  // View state.
  void SelectViewPath(const std::vector<std::string>& segments);
  void UpdateViewCursor();
  void SetCursorLine(int line) { m_CursorLine = line; }
  int GetCursorLine() const { return m_CursorLine; }
  CNode* GetViewNode() const { return m_pViewNode; }
  int GetViewValueIndex() const { return m_ViewValueIndex; }
  const std::string& GetViewName() const { return m_ViewName; }

  // Stores a value into the leaf's first record through the limits and the
  // bool kind.
  static float ClampValue(const CLeafProperties& properties, float value);

 private:
  static void Mark(CLeaf& leaf);
  static void StoreValue(CLeaf& leaf, float value);
  float ReadLinkedValue(const std::string& name);
  void CallLinks2to5(const std::string& name);

  std::unique_ptr<CStructLoader> m_pLoader;
  std::unique_ptr<CPathResolver> m_pPathResolver;
  CBranch m_Root;
  // Branches handed out for paths deeper than kMaxNameDepth, outside the tree.
  std::map<std::string, CBranch> m_DetachedBranches;

 public:
  CChangeHandler* m_pChangeHandler = nullptr;  // not owned

 private:
  CNode* m_pViewNode = nullptr;
  int m_ViewValueIndex = -1;
  std::string m_ViewName;
  int m_CursorLine = 0;
  LinkTable1 m_Links1;
  LinkTable2 m_Links2;
  LinkTable3 m_Links3;
  LinkTable4 m_Links4;
  LinkTable5 m_Links5;
};

// The line parser of the tuning files: parses one line and applies it to the
// tree it was made for.
class TuningControl::CStructLoader {
 public:
  // What the last line that was read turned out to be.
  enum LineKind { LINE_NONE, LINE_EMPTY, LINE_DECLARATION, LINE_OPEN_MARKER, LINE_CURSOR, LINE_COMMENT };

  explicit CStructLoader(CBranch* root);
  ~CStructLoader();
  CStructLoader(const CStructLoader&) = delete;
  CStructLoader& operator=(const CStructLoader&) = delete;

  // True when the line rule matched from the line's first character.
  bool ParseLine(const std::string& line);

  const std::vector<std::string>& GetCursorPath() const { return m_CursorPath; }
  LineKind GetLastLineKind() const { return m_LastLineKind; }
  // Full dotted name of the last declaration applied, from its segments.
  const std::string& GetLastDeclaredName() const { return m_LastDeclaredName; }

 private:
  struct Grammar;
  friend struct Grammar;

  void ResetPending();
  void ApplyDeclaration();
  void ApplyOpenMarker();
  void AddValue(double value);
  void SetScale(double factor);
  // The number as a float; a number a float cannot hold refuses the line.
  float ToFloat(double value);
  // True when the pending names are too deep: the line is refused.
  bool RefuseDeepName();
  void SetKindWord(const std::string& word);

  CBranch* m_pRoot;
  CLeafProperties m_PendingProperties;
  std::vector<float> m_PendingValues;
  std::vector<std::string> m_PendingSegments;
  std::string m_PendingLabel;
  std::vector<std::string> m_CursorPath;
  LineKind m_LastLineKind = LINE_NONE;
  std::string m_LastDeclaredName;
  bool m_Refused = false;  // the line matched but must not be applied
  std::unique_ptr<Grammar> m_pGrammar;
};
