/*
 * Hands palette colours to QML. Each getter reads the observed look at call time and maps it
 * through the ThemeColors helpers. lookChanged is emitted by the subscription whenever the
 * observable changes. The constructor applies the application palette at once and again on every
 * lookChanged. accentFill, greenFill, bgLight and bgDark do not depend on the look.
 */
#include "Dovel/Theme/Theme.hpp"

#include <QGuiApplication>

#include "Dovel/Theme/ThemeColors.hpp"

namespace dovel {

Theme::Theme(const Observable<bool>& looksDark, QObject* parent) : QObject(parent), looksDark_(looksDark) {
  // The stock controls read the application's palette: it follows the look.
  connect(this, &Theme::lookChanged, this, [this] { QGuiApplication::setPalette(themePalette(dark())); });
  // Applied once now, because lookChanged fires only on a later change of look.
  QGuiApplication::setPalette(themePalette(dark()));
}

bool Theme::dark() const { return looksDark_.value(); }
QColor Theme::accent() const { return themeColor(DovelPalette::accent, dark()); }
QColor Theme::bg() const { return themeColor(DovelPalette::bg, dark()); }
QColor Theme::ink() const { return themeColor(DovelPalette::ink, dark()); }
QColor Theme::muted() const { return themeColor(DovelPalette::muted, dark()); }
QColor Theme::grain() const { return themeColor(DovelPalette::grain, dark()); }
QColor Theme::green() const { return themeColor(DovelPalette::green, dark()); }
// Fixed translucencies rather than palette tokens: black at alpha 56 in the dark look, white at
// 115 in the light one.
QColor Theme::material() const { return dark() ? QColor(0, 0, 0, 56) : QColor(255, 255, 255, 115); }
QColor Theme::surface() const { return themeSurface(dark()); }
QColor Theme::line() const { return themeLine(dark()); }
QColor Theme::scrim() const { return themeScrim(dark()); }
QColor Theme::accentText() const { return themeAccentText(dark()); }
QColor Theme::accentFill() const { return themeFill(DovelPalette::accent); }
QColor Theme::greenFill() const { return themeFill(DovelPalette::green); }
QColor Theme::bgLight() const { return themeColor(DovelPalette::bg, false); }
QColor Theme::bgDark() const { return themeColor(DovelPalette::bg, true); }
// The `dark` argument is used, not the current look, so a binding passing Theme.dark re-evaluates
// when the look changes.
QColor Theme::birdColor(int index, bool dark) const { return themeBirdColor(index, dark); }

}  // namespace dovel
