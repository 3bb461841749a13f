#include "Dovel/Theme/Theme.hpp"

#include <QQmlEngine>

#include "Dovel/Appearance/AppearanceObject.hpp"
#include "Dovel/Theme/ThemeColors.hpp"

namespace dovel {

Theme::Theme(AppearanceObject& appearance, QObject* parent) : QObject(parent), appearance_(appearance) {
  connect(&appearance_, &AppearanceObject::looksDarkChanged, this, &Theme::lookChanged);
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine*) {
  return new Theme(*AppearanceObject::create(engine, nullptr), engine);
}

bool Theme::dark() const { return appearance_.looksDark(); }
QColor Theme::accent() const { return themeColor(DovelPalette::accent, dark()); }
QColor Theme::bg() const { return themeColor(DovelPalette::bg, dark()); }
QColor Theme::ink() const { return themeColor(DovelPalette::ink, dark()); }
QColor Theme::muted() const { return themeColor(DovelPalette::muted, dark()); }
QColor Theme::grain() const { return themeColor(DovelPalette::grain, dark()); }
QColor Theme::green() const { return themeColor(DovelPalette::green, dark()); }
QColor Theme::material() const { return dark() ? QColor(0, 0, 0, 56) : QColor(255, 255, 255, 115); }
QColor Theme::bgLight() const { return themeColor(DovelPalette::bg, false); }
QColor Theme::bgDark() const { return themeColor(DovelPalette::bg, true); }
QColor Theme::birdColor(int index, bool dark) const { return themeBirdColor(index, dark); }

}  // namespace dovel
