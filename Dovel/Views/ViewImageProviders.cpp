/*
 * Registers the three image providers on a QML engine, which takes ownership of each. The
 * widget-icon provider's lambda holds the shared store, keeping it alive, and returns no icon when
 * no store was given.
 */
#include "Dovel/Views/ViewImageProviders.hpp"

#include <QQmlEngine>

#include "Dovel/Views/BirdImageProvider.hpp"
#include "Dovel/Views/SymbolImageProvider.hpp"
#include "Dovel/Views/WidgetIconProvider.hpp"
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
