// Seeding the tap demo and deleting widgets.
#include "Dovel/Widgets/BuiltInWidget.hpp"
#include "Dovel/Core/HubController.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"

namespace dovel {

void HubController::seedTapDemo(Done done) {
  // Every early end is silent: an agent may have published first, and a
  // build without the document simply has no demo.
  inBackground([store = store_, htmlResource = config_.htmlResource] {
    if (!store->list().widgets.empty()) return false;
    auto html = htmlResource("interactive-widget");
    if (!html) return false;
    const auto* row = builtInWidget("tap-demo");
    store->publish("Tap demo", *html,
                   {.icon = WidgetIcon{WidgetIcon::Kind::sfSymbol, "hand.rays.fill"},
                    .builtInSlug = "tap-demo",
                    .builtInVersion = row ? row->version : 1});
    return true;
  }, [this, done](bool) { refresh(done); });
}

void HubController::deleteWidget(const std::string& widgetId, Done done) {
  inBackground([store = store_, widgetId] {
    store->delete_(widgetId);
    return true;
  }, [this, done](bool) { refresh(done); });
}

}  // namespace dovel
