/*
 * Passes the views' style text, converted to an AppearanceStyle, to the service.
 */
#include "Dovel/Appearance/AppearanceObject.hpp"

namespace dovel {

void AppearanceObject::setAppearanceStyle(const QString& style) {
  appearance_.setAppearanceStyle(appearanceStyleFromText(style.toStdString()));
}

}  // namespace dovel
