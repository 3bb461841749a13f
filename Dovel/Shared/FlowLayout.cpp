/*
 * Feeds the visible children's implicit sizes to the flow geometry and writes positions and sizes
 * back. Every change that can move a child only calls polish(), so the work is batched into one
 * updatePolish pass. Those changes are a style property, a child coming or going, a child's
 * implicit size or visibility, and the item's width.
 */
#include "Dovel/Shared/FlowLayout.hpp"

namespace dovel {

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::restyle(FlowStyle style) {
  // An unchanged style emits nothing and schedules no layout.
  if (style.hSpacing == style_.hSpacing && style.vSpacing == style_.vSpacing && style.centered == style_.centered) {
    return;
  }
  style_ = style;
  Q_EMIT styleChanged();
  polish();
}

void FlowLayout::setHSpacing(qreal spacing) { restyle({spacing, style_.vSpacing, style_.centered}); }
void FlowLayout::setVSpacing(qreal spacing) { restyle({style_.hSpacing, spacing, style_.centered}); }
void FlowLayout::setCentered(bool centered) { restyle({style_.hSpacing, style_.vSpacing, centered}); }

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange) {
    auto relayout = [this] { polish(); };
    connect(data.item, &QQuickItem::implicitWidthChanged, this, relayout);
    connect(data.item, &QQuickItem::implicitHeightChanged, this, relayout);
    connect(data.item, &QQuickItem::visibleChanged, this, relayout);
    polish();
  } else if (change == ItemChildRemovedChange) {
    // Drops every connection from the removed child to this item, including the three made when it
    // was added.
    disconnect(data.item, nullptr, this, nullptr);
    polish();
  }
  QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height changes are ignored, since the rows depend only on width.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

std::vector<QQuickItem*> FlowLayout::flowChildren() const {
  std::vector<QQuickItem*> children;
  for (auto* child : childItems()) {
    if (child->isVisible() && !child->inherits("QQuickRepeater")) children.push_back(child);
  }
  return children;
}

void FlowLayout::updatePolish() {
  const auto children = flowChildren();
  std::vector<FlowSize> sizes;
  sizes.reserve(children.size());
  for (auto* child : children) sizes.push_back({child->implicitWidth(), child->implicitHeight()});

  // Implicit width comes from an unconstrained one-row measure, while implicit height uses the
  // current width, so narrowing the item adds rows and height.
  setImplicitWidth(measureFlow(sizes, std::nullopt, style_).width);
  setImplicitHeight(measureFlow(sizes, width(), style_).height);
  const auto placed = placeFlow(sizes, width(), style_);
  for (std::size_t i = 0; i < children.size(); ++i) {
    children[i]->setPosition({placed[i].x, placed[i].y});
    // Each child is set to its implicit size, so a size given to it elsewhere is overwritten at
    // the next polish.
    children[i]->setSize({sizes[i].width, sizes[i].height});
  }
}

}  // namespace dovel
