/*
 * Holds the application's built-in widget table and the lookups over it. makeTable builds the
 * rows, and builtInWidgets keeps them in a function-local static, so every caller shares one
 * vector and pointers into it stay valid for the program's life. builtInWidget finds a row by its
 * slug. builtInActionDefinitions turns a row's declared actions into the ActionDefinition form the
 * hub stores.
 */
#include "Dovel/Widgets/BuiltInWidget.hpp"

namespace dovel {

namespace {

// Builds an action whose capability launches `app` and which takes no argument keys; the trailing
// empty braces leave argKeys empty.
BuiltInAction launch(std::string actionId, std::string app) {
  return {std::move(actionId), WidgetCapability::launchApp(std::move(app)), {}};
}

// builtInCardSubtitle looks up the note keyed by exactly the row's version, so each row's newest
// note sits under its current version (system is at 8 and has a note keyed 8). Rows come out in
// the order the gallery offers them. Only app-launcher declares actions; the other rows leave
// actions empty, so addShowsActionPreview is false for them.
std::vector<BuiltInWidget> makeTable() {
  return {
      {.slug = "tap-demo",
       .version = 8,
       .changelog = {{8,
                      "Landscape support: the bird re-seats to match the launcher and its pulse ring stays on the "
                      "glass when the phone turns."}},
       .name = "Tap demo",
       .subtitle = "Its bird chirps on the computer — on tap and on the app's heartbeat",
       .resource = "interactive-widget",
       .icon = "hand.rays.fill"},
      {.slug = "system",
       .version = 8,
       .changelog = {{7,
                      "The thermal glow now fills the screen and shows pressure by colour alone, and TEMP reads the "
                      "CPU die sensor — matching the system monitor instead of running ~25 °C hot."},
                     {8,
                      "Rotation now rides the app's built-in orientation classes, so the landscape row reflows "
                      "instantly when the phone turns."}},
       .name = "System",
       .subtitle = "CPU · GPU · RAM · temp, with a thermal-pressure glow",
       .resource = "combo-widget",
       .icon = "gauge.with.dots.needle.67percent"},
      {.slug = "tutorial",
       .version = 2,
       .changelog = {{2,
                      "The tour now reads correctly on displays without a notch (iPad) and mentions the landscape "
                      "side bands."}},
       .name = "Tutorial",
       .subtitle = "A guided tour of where a widget can draw — and what it can do",
       .resource = "tutorial-widget",
       .icon = "graduationcap.fill"},
      {.slug = "app-launcher",
       .version = 7,
       .changelog = {{5,
                      "Landscape support: the grid reflows to three tiles across, so everything stays on screen "
                      "when the phone turns."},
                     {6,
                      "Tiles keep their launcher size on the iPad's larger canvas instead of scaling up with the "
                      "panel."},
                     {7,
                      "Each tile opens the desktop's own application for its kind, and a tile with nothing to open "
                      "on this computer is dimmed."}},
       .name = "Apps",
       .subtitle = "Messages · Mail · Stocks · Voice Memos · Reminders · Notes",
       .resource = "apps-widget",
       // Each tile opens the desktop's default application for its kind
       // where the desktop has one (the user's choice in mimeapps.list);
       // the recorder by its desktop entry id, stocks by name. A tile whose
       // application is missing is dimmed (WidgetFeeds tells the widget).
       .actions = {launch("open_messages", "x-scheme-handler/sms"), launch("open_mail", "x-scheme-handler/mailto"),
                   launch("open_stocks", "Stocks"), launch("open_voicememos", "org.gnome.SoundRecorder"),
                   launch("open_reminders", "text/calendar"), launch("open_notes", "text/plain")},
       .icon = "square.grid.2x2.fill"},
  };
}

}  // namespace

// The static is built once, on the first call; initialisation is thread-safe under C++ rules.
// builtInWidget hands out pointers into this vector, and they stay valid because nothing modifies
// it afterwards.
const std::vector<BuiltInWidget>& builtInWidgets() {
  static const std::vector<BuiltInWidget> table = makeTable();
  return table;
}

// Gives one definition per declared action, in the row's order; a row with no actions gives an
// empty vector. Each description is the widget's name rather than a per-action text, so all six of
// app-launcher's definitions read "Apps".
std::vector<ActionDefinition> builtInActionDefinitions(const BuiltInWidget& row) {
  std::vector<ActionDefinition> definitions;
  for (const auto& action : row.actions) {
    definitions.push_back({.actionId = action.actionId,
                           .capability = action.capability,
                           .description = row.name,
                           .argKeys = action.argKeys,
                           .requiresConfirmation = false});
  }
  return definitions;
}

// A linear scan over the table. The first row whose slug matches is returned, so if two rows
// shared a slug only the earlier one could ever be found.
const BuiltInWidget* builtInWidget(std::string_view slug) {
  for (const auto& row : builtInWidgets()) {
    if (row.slug == slug) return &row;
  }
  return nullptr;
}

}  // namespace dovel
