/*
 * Holds each text an agent reads as an inline constexpr string_view, so every file that includes
 * it shares one definition. The *Text constants are property descriptions: propertyNotes in
 * ToolTable attaches each one by member name wherever that member appears in a tool's input
 * schema. Each *Description constant goes to one row of buildTools, and toolTable lists them as
 * tools/list shows them. Several texts name other tools or limits that ToolTable's handlers
 * enforce, so a renamed tool or a changed limit leaves stale wording here unless this file is
 * edited too.
 */
#pragma once

// The texts agents read: tool descriptions and the descriptions inside the
// input schemas. Kept verbatim; agents are steered by their exact wording.

#include <string_view>

namespace dovel {

// Said of a property wherever it appears in a tool's arguments.
inline constexpr std::string_view kIconText =
    "Widget icon. kind 'sfSymbol' → value is an SF Symbol name (e.g. \"hifispeaker\", \"cpu\", "
    "\"hand.tap.fill\") — best default, crisp and tint-safe. kind 'emoji' → value is a single emoji. kind 'png' "
    "→ value is base64-encoded PNG bytes of a small (≈256px), TRANSPARENT-background silhouette (≤256 KiB); the "
    "alpha is what shows when tinted, so design it as a one-colour glyph, not a photo. You can author an SVG and "
    "rasterize it to PNG, then base64 it.";

// Attached by propertyNotes to every "capability" member. The type names quoted here are what
// agents will send, so a renamed type needs this text changed too.
inline constexpr std::string_view kCapabilityText =
    "The capability this action runs. Set `type` and its field(s): 'launch-app' → app (a desktop entry id such as "
    "org.gnome.Calculator, an application's name, an executable, or a type such as x-scheme-handler/mailto for "
    "the desktop's default application for it); 'run-script' → path (the absolute path of a script file already "
    "on the computer; invocation args arrive as JSON in $DOVEL_ARGS); "
    "'http-request' → url (+ optional method, default GET); 'raw-command' → command (an arbitrary shell command "
    "— the ADVANCED tier, surfaced to the user with a warning; prefer a specific verb when one fits).";

// Attached to every "actions" member. The PENDING state it describes is the one that
// register_action's answer reports, so a change to approval must be made in both texts.
inline constexpr std::string_view kActionsText =
    "Optional interactive actions (D12): declare capabilities the widget can trigger by tapping (call "
    "window.DOVEL.trigger(actionId, args) in the HTML). Stored PENDING — the user must approve them on the "
    "computer "
    "before any can fire.";

// Shared by "id" and "widgetId", the two members that widgetIdOf reads. The tool wrapper refuses
// an id that fails isValidRecordName, and failure() answers a 404; both add kNameHint, so this
// text, that hint and those checks all tell agents that a name is not an id.
inline constexpr std::string_view kWidgetIdText =
    "The widget's id, exactly as list_widgets gives it (publish_widget returns it too) — not the widget's name.";

// Describes both "data" (push_data) and "body" (store_put). Before the handler runs, the tool
// wrapper calls keepValueTexts with the call's own argument text, which keeps numbers as written
// and members in order.
inline constexpr std::string_view kJSONText =
    "Arbitrary JSON the widget understands — object, array, or scalar. Stored verbatim.";

// One per tool.
inline constexpr std::string_view kPairStatusDescription =
    "Is a display device (iPhone or iPad) paired with this computer, and is it currently connected?";

// Row publish_widget. publishWidget sets source to WidgetSource::mcp, a member propertyNotes hides
// from the schema. It refuses an empty name or HTML, checks the HTML, icon and whole request
// against HubLimits before sending, and its answer repeats the set_active_widget advice given
// here.
inline constexpr std::string_view kPublishWidgetDescription =
    "→ Call get_widget_guide FIRST — it's the full authoring guide (layout contract, style kit, brand tokens, "
    "OLED rules, and a reference widget to copy). Create a new widget from a single self-contained HTML "
    "document. It shows fullscreen on the paired display (iPhone or iPad) immediately only if nothing is on "
    "screen yet; otherwise it joins the display's pager — call set_active_widget to bring it forward. The widget "
    "receives live data via window.DOVEL.onData(cb) — it must do no network itself. Returns the widget id. "
    "Widgets published here appear in the Dovel app under Browse widgets ▸ Custom (labeled as MCP-published), "
    "alongside the user's other custom widgets.\n"
    "\n"
    "LAYOUT CONTRACT (the native app injects these — use them, don't re-implement):\n"
    "• The web view is full-bleed, and layout is LAYERS: three injected region classes, each a fixed full-bleed "
    "layer, stackable as siblings (DOM order = z-order). <div class=\"dovel-screen\"> is the ENTIRE screen — put "
    "hero content here so it centers on the DEVICE (centering inside dovel-safe sits visibly low: its top is "
    "inset for the notch but its bottom bleeds). <div class=\"dovel-safe\"> is the safe area — clears the notch "
    "/ Dynamic Island (top + balanced sides; on an iPad there's no notch, just a slim status-bar inset), BLEEDS "
    "to the bottom edge; edge-anchored content goes here, and a background painted on it clips to the safe box. "
    "<div class=\"dovel-display\"> is the safe area plus a symmetric bottom chin — for notch-safe flow layouts "
    "(full-width dashboards) that should read optically centered. More region classes cover the strips "
    "dovel-display leaves over (fixed edge bands, not full-bleed layers): <div class=\"dovel-unsafe-top\"> is "
    "the strip ABOVE the display area (screen top → the top inset; the notch/island may cover its middle — "
    "ambient decoration only, never content), <div class=\"dovel-unsafe-bottom\"> is the strip BELOW it (the "
    "symmetric bottom chin; hardware-clear, but treat it the same), and <div class=\"dovel-unsafe-left\"> / <div "
    "class=\"dovel-unsafe-right\"> are the SIDE bands (~zero-width in portrait; in LANDSCAPE the island lives in "
    "one of them — same decoration-only rule). RULE OF THUMB: centered → dovel-screen; edge-anchored → "
    "dovel-safe; painted (page bg / hue) → <body> or clipped on dovel-safe, NEVER on dovel-screen (nothing "
    "painted may cross the notch line). Layers are click-transparent while their children are tappable, so an "
    "upper layer doesn't swallow taps aimed at the one below — keep overlay layers sparse (a full-size child "
    "re-blocks). CSS vars --dovel-safe-{top,right,bottom,left} and --dovel-display-bottom are available if you "
    "need them directly. To round a screen-hugging frame to the device's real curve, use --dovel-screen-radius "
    "(the display's corner radius in px; 0 on square displays, so no fallback needed — for a frame inset by N, "
    "use border-radius: max(0px, calc(var(--dovel-screen-radius) - N))).\n"
    "• Orientation: the classes 'dovel-landscape' / 'dovel-portrait' are kept in sync on <html> and <body> "
    "automatically — style per-orientation in pure CSS (e.g. `.dovel-landscape .row { flex-direction: row }`). "
    "Do NOT add your own resize/orientationchange listeners.\n"
    "• Sizing: use vmin-based units (e.g. font-size: 5vmin) so elements stay the SAME physical size in both "
    "orientations. Reflow layout with the orientation classes; keep element sizes in vmin.\n"
    "• Background hue: add class=\"dovel-glow\" to <body> for the signature Dovel wash — a hue rising from the "
    "bottom edge and fading into the page. Tune it with CSS custom properties: --dovel-glow-color (any CSS "
    "color), --dovel-glow-base (the colour it fades into; set to your page bg), and --dovel-glow-intensity (0–1: "
    "0.5 = the standard Dovel hue, 1 = fills the entire safe view). e.g. body { --dovel-glow-color:#1a1530; "
    "--dovel-glow-base:#0a0a0c; --dovel-glow-intensity:.5; }\n"
    "• Style kit: reusable, themeable classes share one visual language — `dovel-press` (jelly tap feedback on "
    "any tappable element), `dovel-label` (small uppercase caption; add `is-on` to accent), `dovel-readout` "
    "(large tabular live number/timer; set your own font-size), `dovel-faint` (ambient low-contrast text), "
    "`dovel-orb` (circular hero button for toggles/push-to-talk/power — add `is-on` to fill with the accent + "
    "glow, size via --dovel-orb-size, nest an <svg> glyph). They read --dovel-accent / --dovel-muted, so set "
    "--dovel-accent on <body> to re-tint a whole widget at once.\n"
    "• Device tint: this device's bird color (its slot in the computer's device strip) is injected as the CSS var "
    "--dovel-bird. Theme with var(--dovel-bird, <fallback>) — e.g. body { --dovel-accent: var(--dovel-bird, "
    "#7c5cff); } — so the widget matches the color the user picked for this device. Always give a fallback "
    "(older versions of the Dovel app don't send it).\n"
    "• window.DOVEL.pulse(detail?) — chirp this device's bird on the computer (each paired device has its own bird in "
    "the hub's device strip; a side-effect-free UI ping; works in release). The optional detail object is "
    "currently unused by the computer.\n"
    "• OLED longevity: the widget may be on screen for hours, mostly static. Keep the background "
    "black/near-black; NEVER paint pure #FFFFFF — use var(--dovel-ink) (warm off-white) for the brightest text; "
    "prefer outlines/strokes over large bright fills; avoid static maximum-brightness hairlines and hard "
    "high-contrast edges that never move. The display auto-sleeps for you (pixel-shift is planned but not active "
    "yet), but content choices decide how the panel ages.\n"
    "\n"
    "ICON: pass `icon` to give the widget a glyph for the display's switcher and the computer's list (generate it "
    "alongside the HTML). Prefer an SF Symbol that fits the widget; use a base64 PNG silhouette only for custom "
    "art.";

// Row update_widget. updateWidget names the new version only when the hub reports one. The count
// of kept versions is written out here, while the note from list_versions reads
// HubLimits::keptVersions, so a change to that limit needs both. The `note` member has no entry in
// propertyNotes, so this text is its only guidance.
inline constexpr std::string_view kUpdateWidgetDescription =
    "Replace a widget's HTML. If it is the active widget, the display reloads it. Optionally also replace its "
    "icon (omit `icon` to keep the current one). Pass a short `note` describing what changed (e.g. \"added "
    "sparkline\") — it annotates this cut in list_versions and the display's version-history drawer, making "
    "rollbacks legible. Each update makes a new version; the hub keeps a widget's newest 20 versions and drops "
    "older ones.";

// Row set_widget_icon. setWidgetIcon runs the same iconRefusal as publish and update, then checks
// the encoded request against HubLimits::maxBodyBytes, so a bad icon fails before any request is
// sent.
inline constexpr std::string_view kSetWidgetIconDescription =
    "Set or replace a widget's icon without re-sending its HTML. Shown on the display's switcher cards and the "
    "computer's widget list.";

// Row list_versions. The optional note comes from listVersions, not from the hub. It appears when
// the lowest version listed is above 1: versions 5 to 24, for example, give "Versions before v5
// are gone".
inline constexpr std::string_view kListVersionsDescription =
    "List a widget's code history (newest first): each entry has a version number, htmlHash, updatedAt, an "
    "optional note, isCurrent (marks the version currently live), and builtInVersion when that cut is a pristine "
    "copy of a shipped built-in template. Every publish + update appends one; the hub keeps the newest 20 and "
    "drops older ones, so an older version cannot be set live again. Pair with set_widget_version.";

// Row set_widget_version. A 404 is reported with CallSubject::version, so the agent hears that
// either the widget or that version may be missing. propertyNotes gives "version" a minimum of 1.
inline constexpr std::string_view kSetWidgetVersionDescription =
    "Set which version of a widget's code is live (from list_versions). Selects that snapshot as live by moving "
    "the current-version pointer — no new snapshot is appended and history is left intact, so you can flip back "
    "and forth freely. If it's the active widget the display reloads it.";

// Row set_active_widget. Both the description and the answer of publish_widget point agents here.
inline constexpr std::string_view kSetActiveWidgetDescription =
    "Choose which widget shows fullscreen on the paired display.";

// Row list_widgets. It takes NoArguments, so any member is refused, and the hub's list comes back
// as compact JSON with unseen characters escaped.
inline constexpr std::string_view kListWidgetsDescription = "List published widgets and which one is active.";

// Row delete_widget. The handler sends one delete. The text of register_action tells agents that
// this also revokes the widget's actions.
inline constexpr std::string_view kDeleteWidgetDescription = "Remove a widget.";

// Row push_data. The handler's own check is the encoded size of `data` against
// HubLimits::maxBodyBytes. The shape of `data` is left to the widget.
inline constexpr std::string_view kPushDataDescription =
    "Set the live JSON feed for a widget. The display receives it immediately and injects it into the running "
    "widget — no code re-runs. `data` is arbitrary JSON the widget understands.";

// Row get_data_endpoint. The answer carries the token itself, written as an Authorization header
// line.
inline constexpr std::string_view kGetDataEndpointDescription =
    "Return the URL + bearer token an external script/cron can POST JSON to, to update a widget's data without "
    "the MCP. The token is the hub's shared write token (not scoped to this one widget) — treat it as a secret.";

// Row store_put. collectionRefusal applies the quoted name rule before any request, through
// isValidRecordName and kRecordNameRule. When a `recordId` is given, a 404 is reported as either a
// missing record or a missing widget.
inline constexpr std::string_view kStorePutDescription =
    "Append a JSON record to a widget's datastore collection (or, with `recordId`, replace that existing "
    "record). `collection` is an author-chosen name ([A-Za-z0-9_-], ≤64). `body` is arbitrary JSON the widget "
    "understands — the hub never interprets it. Returns { id, ts }.";

// Row store_query, the text that leans most on its handler. The cut, more and note members belong
// to RecordsText, the read-on steps come from readOnAdvice, and the empty-collection note comes
// from holdsNoRecords. Its limits are written out, while storeQuery and propertyNotes read
// StoreQuery::defaultLimit and StoreQuery::maxLimit.
inline constexpr std::string_view kStoreQueryDescription =
    "Read records from a widget's datastore collection, newest first. Optional `limit` (default 100, max 1000), "
    "`since` (only ts ≥ this Unix-seconds value), and `order` ('desc' default, or 'asc'). Returns { records: [{ "
    "id, body, ts }] }. When more records match than the answer holds (it holds `limit` of them, or it ended early "
    "at the last whole record within 8 MiB), it begins with \"more\": true, or with \"cut\": true when it ended "
    "early, and a \"note\" that says how to read on, and is NOT the whole collection. Reading on goes oldest "
    "first (order 'asc') from `since` = the last record's ts, so the last records of that ts come again: the note "
    "says how many to skip and which `limit` gets past them. Newest first cannot be continued: read a large "
    "collection oldest first. A collection that holds no records answers { note, records: [] }, the note saying "
    "so: a mistyped collection name reads as an empty collection.";

// Row store_delete. With `recordId`, storeDelete turns a count of 0 into an error. Without it, any
// count, 0 included, is reported as done.
inline constexpr std::string_view kStoreDeleteDescription =
    "Delete a single record from a widget's datastore collection (pass `recordId`) or clear the entire "
    "collection (omit it). Returns { deleted } — the row count removed.";

// Row register_action. The handler's own check is the encoded size of the request. Its answer
// repeats the pending-approval rule and the window.DOVEL.trigger call given here.
inline constexpr std::string_view kRegisterActionDescription =
    "Make a widget interactive (D12): register a named, bounded capability the widget can trigger by tapping. In "
    "the widget HTML call window.DOVEL.trigger(actionId, args) on tap. Registering only PROPOSES the capability "
    "— the user must APPROVE it on the computer before it can fire, and can revoke it any time; deleting the widget "
    "revokes it. The widget can only fire actions registered against its own id. Prefer a specific capability "
    "(launch-app / run-script / http-request); use raw-command only when nothing else fits (the user sees it "
    "flagged as running an arbitrary command). Invocation args arrive as JSON in $DOVEL_ARGS, never interpolated "
    "into a command (no injection).";

// Row get_widget_guide. It takes NoArguments, and getWidgetGuide returns widgetGuide() without any
// hub request, so it answers even when no hub is reachable.
inline constexpr std::string_view kGetWidgetGuideDescription =
    "Call this FIRST, before creating or editing any widget. Returns the full Dovel widget authoring guide: the "
    "build path, the layout contract, the injected style kit, the brand tokens (real values), the OLED-longevity "
    "rules, the live-data + interaction loop, and a complete reference widget to copy. The other widget tools "
    "assume you've followed it — reading it is how widgets come out on-brand and safe for the always-on OLED "
    "instead of drifting (e.g. pure-white burn-in).";

}  // namespace dovel
