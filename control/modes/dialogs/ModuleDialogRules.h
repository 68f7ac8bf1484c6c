#pragma once
// The rules of the epi module choice dialog and of the branch initial
// position dialog: which layers and buttons show, where they go, what the
// buttons name and what a choice turns into. Plain arithmetic, so that the
// tests check it without a window.
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

namespace modes {

// ------------------------------------------------------------ module choice

// The layer code from the illuminator list: 0 none, 1 upper only, 2 lower only, 3 both.
bool UpperLayerShown(int layerCode);
bool LowerLayerShown(int layerCode);
// OK may confirm a choice: it differs from the stored one and names a module.
bool ModuleChoiceOkEnabled(int selected, int initial);
// Picture of layer 1 (upper) or 2 (lower); the stand decides which drawing.
QString MosaLayerPicture(int layer, bool inverted);
// The leader lines start on the drawing's near side: the upper layer of an
// upright stand and the lower layer of an inverted one.
bool MosaLayerSideFlag(int layer, bool inverted);
// Where module position m (0..2) of a layer sits on its picture, in picture
// pixels times k; `pictureWidth` is the width of the picture as loaded.
QPointF MosaLeaderPoint(int m, bool sideFlag, int pictureWidth, double k);
// Caption of a module button on small screens.
QString PhoneModuleCaption(int m, const QString& name);

// One shown layer's row in the content widget.
struct ModuleRow {
  int layer = 1;  // 1 upper, 2 lower
  QRect row;
  QRect title;
  QRect picture;       // empty on small screens
  QRect pictureImage;  // where the drawing goes inside the picture label
  double k = 0.0;      // picture scale
  QRect buttons[3];    // module positions 1..3 of the layer
};
struct ModuleArrangement {
  QList<ModuleRow> rows;
  int contentHeight = 0;
};
// Tablet arrangement: rows 250 x s, a picture scaled to the row height and
// the buttons to its right; `picture` is the size of the first layer picture.
ModuleArrangement ArrangeModulesTablet(int layerCode, int contentWidth, double s, QSize picture);
// Small-screen arrangement: a title column and three stacked buttons per row.
ModuleArrangement ArrangeModulesPhone(int layerCode, int contentWidth, double s);

// --------------------------------------------------- branch initial position

// The value a button stands for: "button3" 1, "button2" 2, any other 3.
int MosaInitValueOfButton(int code);
// The button that shows a value pressed, 0 for a value outside 1..3.
int MosaInitButtonOfValue(int value);
// The branch module each button names ("button1".."button3" at index 0..2).
struct MosaInitModules {
  int module[3] = {3, 2, 1};
};
MosaInitModules MosaInitButtonModules(bool mirrored, bool subBranch);
// Which picture (1 Upper, 2 Right, 3 Left) shows the branch's light path now.
int MosaInitPictureChoice(int branchField, bool subBranch, int subBranchField);
// Margin by screen layout.
QSize MosaInitMargin(int layoutType, double s);

struct MosaInitGeometry {
  QSize box;            // the box the pictures are scaled into
  QSize picture;        // the scaled Upper picture, W x H
  QRect content;        // the content rectangle after narrowing
  QPoint origin;        // where the picture is drawn
  QRect buttons[3];     // "button1".."button3"
};
// `content` is the frame's content rectangle before enlarging; `upper` the
// loaded Upper picture's size.
MosaInitGeometry ArrangeMosaInit(QRect content, int layoutType, double s, QSize upper, bool mirrored);

// The settings form's side: the value a branch item shows, and what a
// confirmed value writes into the dedicated fields.
int MosaInitCurrentValue(int branchInitial, bool subOnBranch, int subInitial);
struct MosaInitWrite {
  int branchInitial = 0;
  bool subWritten = false;
  int subInitial = 0;
};
MosaInitWrite MosaInitApplyValue(int value, bool subOnBranch);

}  // namespace modes
