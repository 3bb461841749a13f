/*
 * The starter HTML is built by joining five fixed pieces around values taken from the widget. The
 * escaped name goes in as the title and as the label. A `dovel data` target goes into a comment in
 * the script, and the slug goes into a JavaScript string literal as the pulse source. The order of
 * the appends matches the order in which the pieces leave their gaps.
 */
#include "dovel-cli/StarterTemplate.hpp"

#include "dovel-cli/ShellWord.hpp"

namespace dovel {
namespace {

// Each piece ends exactly where an inserted value goes, so no piece may gain text after its gap.
constexpr std::string_view piece1 = R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<title>)";

constexpr std::string_view piece2 = R"(</title>
<style>
  /* Paint the page background on <body>: it fills the whole screen, even
     behind the notch. The dovel-glow class adds the signature wash. */
  body {
    margin: 0;
    font-family: -apple-system, system-ui, sans-serif;
    color: #f2f2f7;
    --dovel-glow-color: #6b5cff;  /* hue rising from the bottom edge   */
    --dovel-glow-base: #0a0a0c;   /* the page colour it fades into     */
    --dovel-glow-intensity: .5;   /* 0–1 (0.5 = standard Dovel hue)    */
    background: var(--dovel-glow-base);
  }
  /* .dovel-screen is the ENTIRE screen, so hero content centred in it is
     centred on the device. Centring inside .dovel-safe would sit low: its
     top is inset for the notch while its bottom bleeds. Use .dovel-safe for
     edge-anchored content, and stack both as sibling layers for hybrids.
     Size everything in vmin so it keeps its physical size in both
     orientations; reflow with the orientation classes instead of resizing. */
  .dovel-screen { display: grid; place-items: center; text-align: center; }
  .value { font-size: 16vmin; font-weight: 800; letter-spacing: -0.02em; }
  .label { font-size: 4.5vmin; opacity: .55; margin-top: 1.5vmin; }
  /* Per-orientation styling is pure CSS: the viewer keeps the orientation
     classes current on <html> and <body>, so add no resize listeners. */
  .dovel-landscape .value { font-size: 12vmin; }
</style>
</head>
<body class="dovel-glow">
  <div class="dovel-screen">
    <div>
      <div class="value" id="value">—</div>
      <div class="label">)";

constexpr std::string_view piece3 = R"(</div>
    </div>
  </div>
  <script>
    // A widget is a pure function of injected data: no network (the CSP blocks it).
    // Render incoming JSON through textContent, never as markup.
    (function () {
      var el = document.getElementById('value');
      if (!window.DOVEL) { el.textContent = 'preview'; return; }
      window.DOVEL.onData(function (data) {
        // `data` is whatever you push:  dovel data )";

// This piece starts right after the data target, finishing the example "dovel data <target>
// '{"value":42}'" in the script comment.
constexpr std::string_view piece4 = R"( '{"value":42}'
        el.textContent = (data && data.value != null) ? data.value : 'no data';
      });
      // Optional: a tap chirps this device's bird (its tile) on the computer; works in release builds.
      document.body.addEventListener('click', function () {
        try { window.DOVEL.pulse({ source: ')";

// The slug sits unescaped between the single quotes that piece4 opens and this piece closes. This
// relies on the slug holding only letters, digits and hyphens.
constexpr std::string_view piece5 = R"(' }); } catch (e) {}
      });
      window.DOVEL.ready(); // optional hydration signal for the switcher
    })();
  </script>
</body>
</html>)";

// How the comment in the script names the widget for `dovel data`: the name
// as the shell takes it (a file is UTF-8, whatever the terminal), after "--"
// when it would read as an option, unless it could end the script
// ("</script>"); then the id that publish prints.
std::string dataTarget(std::string_view name) {
  // Any '<' gives the placeholder. For example, "a<b" yields "<id>" and not a quoted name.
  if (name.find('<') != std::string_view::npos) return "<id>";
  const bool option = name.starts_with("--") || name == "-h";
  // "--x" yields "-- --x", and "My Clock" yields 'My Clock'. The word is quoted for a UTF-8
  // terminal whatever the current one is.
  return (option ? "-- " : "") + shellWord(name, TerminalCharset::utf8);
}

// `text` as HTML text or an attribute value: &, <, >, " and ' as references.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// For name "A&B" and slug "a-b", the title and label are "A&amp;B", the comment reads "dovel data
// 'A&B'", and the pulse source is 'a-b'.
std::string starterTemplate(std::string_view name, std::string_view slug) {
  auto title = htmlEscaped(name);
  std::string text;
  text.append(piece1).append(title).append(piece2).append(title).append(piece3);
  text.append(dataTarget(name)).append(piece4).append(slug).append(piece5);
  return text;
}

}  // namespace dovel
