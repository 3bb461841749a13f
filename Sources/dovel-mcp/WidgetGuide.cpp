/*
 * Builds the widget-authoring guide as one Markdown text that agents read before writing a widget.
 * The guide is assembled in a fixed order: the constant opening (the canvas, layout regions, style
 * kit and the start of the brand-token section), then one generated line per pair that
 * DovelTheme::darkTokens() yields, then the constant closing (the bird tint, OLED rules, data
 * loop, reference widget and checklist). Generating the token lines keeps the colours the guide
 * names in step with the palette rather than copied into the prose. The two raw strings are cut so
 * they fit around the token lines: kOpening ends with a line feed so the first token line starts
 * fresh, and kClosing starts with the line feed that ends the last token line.
 */
#include "dovel-mcp/WidgetGuide.hpp"

#include <string_view>

#include "DovelKit/Theme/DovelPalette.hpp"

namespace dovel {

namespace {

// From the title to the paragraph that opens the brand tokens.
constexpr std::string_view kOpening = R"dovel(# Authoring a Dovel widget

A widget is ONE self-contained HTML document, shown fullscreen on an iPhone or iPad standing on a
stand. It is a pure function of the data pushed to it: it does no network of its own (a strict
content security policy blocks it). The native app injects the layout regions, a style kit, the
brand CSS variables and the viewport, so you write only what is specific to your widget. The
display may be an always-on OLED panel: your content choices decide how the panel ages, so the
OLED rules below are not optional polish.

## The canvas varies — author for a range, not one screen

The same widget renders on a tall phone (about 19.5:9) and on an iPad (about 4:3, a much larger
panel), in either orientation on both. `pair_status` reports the device kind ("iphone" or "ipad"),
but the robust way is to size in vmin, lean on the injected safe-area variables (an iPad has no
notch, only a slim status-bar inset) and reflow per orientation with the `.dovel-landscape` /
`.dovel-portrait` classes. On a 4:3 canvas a lone hero number reads sparse: use the extra room (a
supporting row, a wider dashboard) rather than a phone-shaped stack.

## The path (do these in order)

1. Decide the data shape: the JSON object your widget renders, e.g. { title, value }.
2. Write the HTML with a layout region, the style kit and the brand tokens, sized in vmin.
3. Render live data in `window.DOVEL.onData(cb)` and call `window.DOVEL.ready()` once painted.
4. Optionally declare actions, and call `window.DOVEL.trigger(id, args)` on tap.
5. `publish_widget` (it activates the widget only if nothing is on screen yet; otherwise the widget
   joins the pager and `set_active_widget` brings it forward), then `push_data` to feed it, then
   confirm on the display.

Edit later with `update_widget` (it reloads live if the widget is active) and feed it continuously
with `push_data`.

## Layout contract (the app injects these — use them, don't re-implement)

The web view is full-bleed, and layout is LAYERS: injected region classes, stackable as siblings
(DOM order = z-order). Three fixed full-bleed layers:

• `.dovel-screen` — the ENTIRE screen. Put hero content here so it centers on the device;
  centering inside `.dovel-safe` sits visibly low.
• `.dovel-safe` — the safe area: clears the notch / Dynamic Island (top and balanced sides) and
  BLEEDS to the bottom edge. For edge-anchored content; a background painted on it clips to the
  safe box. On an iPad the top inset is only the status bar, so the safe box is nearly the whole
  screen — no special-casing needed.
• `.dovel-display` — `.dovel-safe` plus a symmetric bottom chin, for notch-safe flow layouts (e.g.
  full-width dashboards) that should read optically centered.

Four fixed strips cover the bands between the display box and the screen edges:

• `.dovel-unsafe-top` — above the display area (the notch band): decoration only, never content.
• `.dovel-unsafe-bottom` — below it (the symmetric chin): treat it the same way.
• `.dovel-unsafe-left` / `.dovel-unsafe-right` — the side bands, about zero width in portrait; in
  landscape the island lies in one of them. Decoration only. Decorate all four and the widget is
  right in both orientations.

Rule of thumb: centered → `.dovel-screen`; edge-anchored → `.dovel-safe`; page background or hue →
painted on <body>, NEVER on `.dovel-screen` (nothing painted may cross the notch line). Regions are
click-transparent while their children are tappable.

Sizing: use vmin units (e.g. `font-size: 5vmin`) so elements keep the same physical size in both
orientations. The variables `--dovel-safe-{top,right,bottom,left}` are available if you need them.

Device curve: `--dovel-screen-radius` is the display's real corner radius in px (0 on square
displays, so no fallback is needed). For a frame inset by N use
`border-radius: max(0px, calc(var(--dovel-screen-radius) - N))`.

Orientation: the viewer sets `.dovel-landscape` / `.dovel-portrait` on <html> and <body>. Style per
orientation in pure CSS; add no resize or orientation-change listeners.

## Background + style kit (injected classes — reuse instead of hand-rolling)

• `dovel-glow` on <body> — the signature wash: a hue rising from the bottom edge and fading into the
  page. Tune it with `--dovel-glow-color`, `--dovel-glow-base` (your page background) and
  `--dovel-glow-intensity` (0–1).
• `dovel-press` — jelly tap feedback on any tappable element.
• `dovel-label` — small uppercase caption; add `is-on` to accent it.
• `dovel-readout` — large tabular live number or timer; set your own font size.
• `dovel-faint` — ambient low-contrast text.
• `dovel-orb` — circular hero button for a single control (toggle, push-to-talk, power); `is-on`
  fills it with the accent and a glow; size it with `--dovel-orb-size`; nest an <svg> glyph inside.

A multi-button media transport (previous / play / next) does not map onto the orb: hand-roll it,
still obeying the tokens and the OLED rules.

## Brand tokens (injected on :root, resolved for the display's dark mode)

Read them with `var(--dovel-…)` and a literal fallback.
Set `--dovel-accent` on <body> to re-tint a whole widget at once.
)dovel";

// From the line feed that ends the last token line to the last checklist item.
constexpr std::string_view kClosing = R"dovel(
• `--dovel-bird` — this device's tint (its slot in the computer's device strip). Prefer
  `var(--dovel-bird, var(--dovel-green))` so the widget matches the colour the user picked for the
  device, and always give a fallback: older versions of the Dovel app don't send it.

## OLED longevity (REQUIRED — the display runs for hours, mostly static)

iPhones and OLED iPads burn in; LCD iPads don't, but the rules hold everywhere.

• Keep the background black or near-black.
• NEVER pure #FFFFFF: the brightest text and glyphs use `var(--dovel-ink)` (warm off-white). A
  large solid white shape is the textbook burn-in case that even pixel shifting cannot protect.
• Prefer outlines and strokes over large bright fills.
• A control that matters only while active is ghosted (outlined) at rest and filled with the
  accent, not white, when active.
• No static maximum-brightness hairlines or hard high-contrast edges that never move.
• The app auto-sleeps the display (pixel shift is planned but not active yet); neither saves
  bright solids.

## Live data + interaction loop

• In the widget: `window.DOVEL.onData(function(d){ /* render d */ })` — the callback gets the latest
  payload on load and on every push. Call `window.DOVEL.ready()` once painted.
• From the agent: `push_data(id, <json>)` — any JSON (object, array or scalar), stored verbatim
  and delivered immediately. It is push, not polling.
• `get_data_endpoint(id)` gives an HTTP endpoint another process can POST data to. Its
  bearer is the hub's shared write token, not scoped to this widget: treat it as a secret.
• Per-widget datastore, persisted across reloads: `window.DOVEL.db` put / get / update / delete /
  clear in the widget; `store_put` / `store_query` / `store_delete` from the agent.
• `window.DOVEL.pulse(detail?)` chirps this device's bird on the computer: a side-effect-free UI ping
  that works in release builds; `detail` is optional and unused by the computer.
• Interactions: declare them with `register_action` or the `actions` argument of `publish_widget`,
  and fire them with `window.DOVEL.trigger(actionId, args)` on tap. `register_action` merges one
  action into the widget's set; `actions` on publish replaces the whole set. Registering only
  proposes a capability: the user approves it on the computer before it can fire. Prefer a specific
  capability (launch-app, run-script, http-request) over raw-command.

## Reference widget (copy this shape — it obeys every rule above)

```html
<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Reference</title>
<style>
  body {
    --dovel-glow-color: #241a40;
    --dovel-glow-intensity: .6;
    color: var(--dovel-ink, #ECE4D6);
    font: 600 4vmin/1.3 -apple-system, system-ui, sans-serif;
  }
  .dovel-screen {
    display: flex;
    flex-direction: column;
    align-items: center;
    justify-content: center;
    gap: 3vmin;
    height: 100%;
  }
  .value { font-size: 16vmin; }
</style>
</head>
<body class="dovel-glow">
  <div class="dovel-screen">
    <div class="dovel-label" id="label">Loading</div>
    <div class="value dovel-readout" id="value">—</div>
    <button class="dovel-orb dovel-press" id="go" aria-label="Refresh">
      <svg viewBox="0 0 24 24" width="50%" height="50%" fill="none" stroke="currentColor"
           stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
        <path d="M21 12a9 9 0 1 1-3-6.7"/><path d="M21 4v5h-5"/>
      </svg>
    </button>
  </div>
<script>
  const D = window.DOVEL;
  D.onData(function (d) {
    if (!d) return;
    document.getElementById('label').textContent = d.label || '';
    document.getElementById('value').textContent = d.value ?? '—';
  });
  // Once a "refresh" action is registered and approved: D.trigger('refresh', {});
  document.getElementById('go').addEventListener('click', function () { D.pulse({ tap: 1 }); });
  D.ready();
</script>
</body>
</html>
```

## Before you publish — checklist

□ No pure #FFFFFF anywhere; brightest ink is `var(--dovel-ink)`.
□ No large bright solid parked permanently on screen.
□ Background is black / near-black (`dovel-glow` on <body>).
□ Sizes in vmin; hero content centered in `.dovel-screen`.
□ Renders from `window.DOVEL.onData`; calls `window.DOVEL.ready()`.
□ No network calls, no resize/orientation listeners (both are handled for you).
□ An `icon` passed to publish_widget (SF Symbol preferred).)dovel";

}  // namespace

// Returns a new string on each call. It copies kOpening, appends the token lines separated by
// single line feeds, then appends kClosing. Nothing is cached, so a change to the palette shows up
// in the next call.
std::string widgetGuide() {
  std::string guide(kOpening);
  // `first` makes the loop write a line feed only between token lines, never after the last one,
  // because kClosing already begins with that line feed. With tokens (a, x) and (b, y), the middle
  // of the guide reads "  a  →  x\n  b  →  y" and then kClosing's "\n• `--dovel-bird`…" follows.
  // With no tokens, kOpening's final line feed meets kClosing's first one, which leaves a single
  // blank line where the list would be.
  bool first = true;
  // The pairs are written in the order darkTokens() yields them. Each name and colour must be
  // something a std::string can append.
  for (const auto& [name, color] : DovelTheme::darkTokens()) {
    if (!first) guide += '\n';
    first = false;
    // The two-space indent sets each token line apart from the surrounding prose and bullets in
    // the Markdown.
    guide += "  ";
    guide += name;
    // The arrow is written as a universal character name, which keeps the source file ASCII. It
    // sits between two spaces on each side, so a line reads "  name  →  colour".
    guide += "  \u2192  ";
    guide += color;
  }
  // No separator is added here because kClosing's leading line feed ends the last token line.
  // Adding one would leave a blank line between the token list and the bird-tint bullet.
  guide += kClosing;
  // The caller gets the whole guide as one string, and no part of it is shared with the constants.
  return guide;
}

}  // namespace dovel
