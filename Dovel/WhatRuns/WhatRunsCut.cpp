/*
 * Fits the spans of a text of what runs into a room of cells and lines. When the whole text fits,
 * every span's piece goes out in order. Otherwise a head of about three quarters of the room and a
 * tail of the rest are kept, with a note piece between them that counts and sorts the characters
 * left out. Cutter holds the text, its characters and its spans by reference for one cut, so all
 * three must outlive it. Head and tail end or start only where a span breaks, and a word too long
 * for its room is cut by character, never between a mark and its base.
 */
#include "Dovel/WhatRuns/WhatRunsCut.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <map>
#include <string>

namespace dovel {

namespace {

using Kind = ShownPiece::Kind;

constexpr int listedEscapes = 8;  // a note names this many kinds of escape

// Running totals of what the kept spans take. A span fits only when both its cells and its lines
// still fit the room.
struct Used {
  long long cells = 0;
  long long lines = 0;
  [[nodiscard]] bool fits(const ShownSpan& span, ShownRoom room) const {
    return cells + span.cells <= room.cells && lines + span.lines <= room.lines;
  }
  void add(const ShownSpan& span) {
    cells += span.cells;
    lines += span.lines;
  }
};

class Cutter {
 public:
  Cutter(std::string_view text, const std::vector<WhatRunsCharacter>& characters, const std::vector<ShownSpan>& spans)
      : text_(text), characters_(characters), spans_(spans) {}

  ShownText cut(ShownRoom room) const {
    Used whole;
    for (const auto& span : spans_) whole.add(span);
    ShownText pieces;
    // Both totals must fit: a text that fits in cells but ends more lines than the room holds is
    // cut as well.
    if (whole.cells <= room.cells && whole.lines <= room.lines) {
      for (const auto& span : spans_) append(pieces, span.piece);
      return pieces;
    }
    // Integer division rounds the head down. A room of 40 cells and 4 lines gives the head 30 and
    // 3 and the tail 10 and 1; a room of 10 cells gives the head 10/4*3 = 6 and the tail 4.
    const ShownRoom headRoom{room.cells / 4 * 3, room.lines / 4 * 3};
    const auto head = fromStart(headRoom);
    const auto tail = fromEnd({room.cells - headRoom.cells, room.lines - headRoom.lines});
    for (const auto& span : head) append(pieces, span.piece);
    // The note covers everything between the head's last character and the tail's first; an empty
    // head or tail stretches it to the text's start or end. It is pushed, not appended, so it
    // never joins a neighbour.
    pieces.push_back(
        {.text = noteOn(head.empty() ? 0 : head.back().last, tail.empty() ? characters_.size() : tail.front().first),
         .kind = Kind::note});
    for (const auto& span : tail) append(pieces, span.piece);
    return pieces;
  }

 private:
  static void append(ShownText& pieces, const ShownPiece& piece) {
    // Pieces of one kind in a row join into one and keep the first piece's flags. Marks never
    // join, so each keeps its own endsLine and endsWord.
    if (!pieces.empty() && piece.kind != Kind::mark && pieces.back().kind == piece.kind) {
      pieces.back().text += piece.text;
    } else {
      pieces.push_back(piece);
    }
  }

  QString bytes(std::size_t first, std::size_t last) const {
    if (first >= last) return {};
    const auto start = characters_[first].offset;
    // A range that reaches the last character ends at the text's end, since no later character
    // gives an offset.
    const auto end = last < characters_.size() ? characters_[last].offset : text_.size();
    return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(end - start));
  }

  // `cells` characters of a span of text from its start or its end, a mark
  // never parted from the character it stands on.
  ShownSpan part(const ShownSpan& span, long long cells, bool fromEnd) const {
    ShownSpan part = span;
    if (fromEnd) {
      // This counts one cell per character, which holds for the written and foreign spans this is
      // called on. Moving first forward past marks keeps the tail from starting with a mark whose
      // base was left out.
      part.first = span.last - static_cast<std::size_t>(cells);
      while (part.first < span.last && characters_[part.first].mark) ++part.first;
    } else {
      // Moving last back over marks hands a base to the left-out part together with its marks.
      // With a span [10, 30) and 5 cells, last is 15; if character 15 is a mark, last becomes 14
      // and the part takes 4 cells.
      part.last = span.first + static_cast<std::size_t>(cells);
      while (part.last > span.first && characters_[part.last].mark) --part.last;
    }
    part.piece.text = bytes(part.first, part.last);
    part.cells = static_cast<int>(part.last - part.first);
    part.lines = 0;
    return part;
  }

  // The head: the spans that fit `room`, up to the last that breaks; only
  // when none breaks, as much of the first word as fits.
  std::vector<ShownSpan> fromStart(ShownRoom room) const {
    std::vector<ShownSpan> kept;
    Used used;
    // The count of kept spans up to and including the last one that breaks after itself; zero
    // while none has.
    std::size_t lastBreak = 0;
    for (const auto& span : spans_) {
      if (used.fits(span, room)) {
        kept.push_back(span);
        used.add(span);
        if (span.breaksAfter) lastBreak = kept.size();
        continue;
      }
      if (lastBreak > 0) {
        // Drops the spans after the last break, so the head ends where a word ends.
        kept.resize(lastBreak);
      } else if (span.piece.kind != Kind::mark && room.cells > used.cells) {
        kept.push_back(part(span, room.cells - used.cells, false));
      }
      break;
    }
    return kept;
  }

  // The tail: the spans that fit `room` from the end, from the first after
  // a span that breaks; as fromStart, a word longer than the room in part.
  std::vector<ShownSpan> fromEnd(ShownRoom room) const {
    std::vector<ShownSpan> kept;
    Used used;
    std::size_t lastBreak = 0;
    for (auto index = spans_.size(); index-- > 0;) {
      const auto& span = spans_[index];
      if (used.fits(span, room)) {
        kept.push_back(span);
        used.add(span);
        // A tail may start at this span when it is the text's first span or the span before it
        // breaks. lastBreak counts kept spans from the end up to the latest such start.
        if (index == 0 || spans_[index - 1].breaksAfter) lastBreak = kept.size();
        continue;
      }
      if (lastBreak > 0) {
        kept.resize(lastBreak);
      } else if (span.piece.kind != Kind::mark && room.cells > used.cells) {
        kept.push_back(part(span, room.cells - used.cells, true));
      }
      break;
    }
    // The spans were gathered from the end; reversing them restores text order.
    std::reverse(kept.begin(), kept.end());
    return kept;
  }

  // What the characters [first, last) hold, in words.
  QString noteOn(std::size_t first, std::size_t last) const {
    std::size_t foreign = 0;
    std::vector<std::pair<std::string, std::size_t>> escapes;  // in order of first showing
    // Maps each escape's text to its place in escapes, so each kind is counted in one entry, in
    // order of first showing.
    std::map<std::string, std::size_t> escapeAt;
    for (auto index = first; index < last; ++index) {
      const auto& character = characters_[index];
      if (character.shownAs == ShownAs::foreign) ++foreign;
      if (character.shownAs != ShownAs::escaped) continue;
      auto escape = whatRunsEscape(character);
      auto [at, added] = escapeAt.try_emplace(escape, escapes.size());
      if (added) escapes.emplace_back(std::move(escape), 0);
      ++escapes[at->second].second;
    }
    const QLocale locale;
    const auto number = [&](std::size_t count) { return locale.toString(static_cast<qulonglong>(count)); };
    QString note =
        QCoreApplication::translate("WhatRunsText", "%1 more characters not shown").arg(number(last - first));
    QStringList among;
    if (foreign > 0) among.append(QCoreApplication::translate("WhatRunsText", "%1 outside ASCII").arg(number(foreign)));
    // At most listedEscapes kinds are named, each with ×count when it shows more than once. The
    // rest are summed: with ten kinds, the last two together read as "N of 2 other escapes".
    for (std::size_t index = 0; index < escapes.size() && index < listedEscapes; ++index) {
      const auto escape = QString::fromStdString(escapes[index].first);
      among.append(escapes[index].second == 1 ? escape : escape + QStringLiteral("×") + number(escapes[index].second));
    }
    if (escapes.size() > listedEscapes) {
      std::size_t others = 0;
      for (auto index = static_cast<std::size_t>(listedEscapes); index < escapes.size(); ++index)
        others += escapes[index].second;
      among.append(QCoreApplication::translate("WhatRunsText", "%1 of %2 other escapes")
                       .arg(number(others), number(escapes.size() - listedEscapes)));
    }
    if (!among.isEmpty())
      note =
          QCoreApplication::translate("WhatRunsText", "%1, among them %2").arg(note, among.join(QStringLiteral(", ")));
    return QStringLiteral("⋯ ") + note + QStringLiteral(" ⋯");
  }

  std::string_view text_;
  const std::vector<WhatRunsCharacter>& characters_;
  const std::vector<ShownSpan>& spans_;
};

}  // namespace

ShownText cutToRoom(std::string_view text, const std::vector<WhatRunsCharacter>& characters,
                    const std::vector<ShownSpan>& spans, ShownRoom room) {
  return Cutter(text, characters, spans).cut(room);
}

}  // namespace dovel
