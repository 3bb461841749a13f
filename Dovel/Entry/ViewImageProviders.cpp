/*
 * Registers with an engine the three image providers the QML views use; the engine takes ownership
 * of each provider.
 */
#include "Dovel/Entry/ViewImageProviders.hpp"

#include <QQmlEngine>

#include "Dovel/Theme/BirdImageProvider.hpp"
#include "Dovel/Theme/SymbolImageProvider.hpp"
#include "Dovel/Widgets/WidgetIconProvider.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

void addViewImageProviders(QQmlEngine& engine, std::shared_ptr<HubStore> store) {
  engine.addImageProvider(BirdImageProvider::providerId, new BirdImageProvider);
  engine.addImageProvider(SymbolImageProvider::providerId, new SymbolImageProvider);
  engine.addImageProvider(WidgetIconProvider::providerId,
                          new WidgetIconProvider([store = std::move(store)](const std::string& widgetId) {
                            return store ? store->iconPNG(widgetId) : std::nullopt;
                          }));
}

}  // namespace dovel
