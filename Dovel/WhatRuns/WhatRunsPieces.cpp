/*
 * Turns a text of what runs into the pieces a view shows. Each character is first classified by
 * whatRunsCharacters. PieceMaker then walks the characters in runs and records each run as a span
 * with its cells, its lines and whether the text may be cut after it: written or foreign runs
 * become text, blanks and escaped marks become plain spaces or folded marks, and repeated escaped
 * characters become counted escapes. cutToRoom then fits these spans to the room. SheetRoom shares
 * one room among a sheet's texts, sentenceWith sets pieces into a translated sentence, and the
 * last functions turn pieces into plain text or into QML maps and back.
 */
#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>

#include "Dovel/WhatRuns/WhatRunsCut.hpp"
#include "Dovel/WhatRuns/WhatRunsFaces.hpp"

namespace dovel {

namespace {

using Kind = ShownPiece::Kind;

constexpr int foldedEscapes = 3;         // more of one escape in a row than this fold
constexpr int foldedSpaces = 8;          // and more spaces than this
constexpr int foldedRun = 16;            // and a run of several blanks or marks that would take more cells
constexpr qsizetype longestRepeat = 24;  // the longest repeating part a mark shows whole
constexpr qsizetype longestMark = 32;    // a longer mark of a run lists its kinds, then how many more
// The visible space: "␣", which the faces a desktop has by default draw, as "␠" is not.
const QString spaceMark = QStringLiteral("␣");

// A mark and its count: a tab's escape and 5 give "\t×5".
QString counted(const QString& mark, qsizetype count) { return mark + QStringLiteral("×") + QString::number(count); }

// A run of one character: what it shows, how many, whether it is a line
// feed, and whether the shell ends a word at it (a space, a tab).
struct Repeat {
  QString shown;  // the escape, or " " for spaces
  qsizetype count = 0;
  bool lineFeed = false;
  bool endsWord = false;
  // Equality ignores the flags, which follow from shown.
  bool operator==(const Repeat& other) const { return shown == other.shown && count == other.count; }
};

// A repeat inside a mark, where a space shows as "␣".
QString inMark(const Repeat& repeat) {
  // Up to foldedEscapes of one kind show repeated, more as a count: three spaces give "␣␣␣", four
  // give "␣×4".
  const QString one = repeat.shown == QStringLiteral(" ") ? spaceMark : repeat.shown;
  return repeat.count > foldedEscapes ? counted(one, repeat.count) : one.repeated(repeat.count);
}

// PieceMaker owns the characters it classifies. make must run once, since each call appends every
// span again.
class PieceMaker {
 public:
  PieceMaker(std::string_view text, CharacterDrawing& drawing)
      : text_(text), characters_(whatRunsCharacters(text, drawing)) {}

  ShownText make(ShownRoom room) {
    // Each run returns where the next one starts, so every character falls in exactly one span.
    for (std::size_t index = 0; index < characters_.size();) index = addRunAt(index);
    return cutToRoom(text_, characters_, spans_, room);
  }

 private:
  QString bytes(std::size_t first, std::size_t last) const {
    if (first >= last) return {};
    const auto start = characters_[first].offset;
    const auto end = last < characters_.size() ? characters_[last].offset : text_.size();
    return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(end - start));
  }

  void add(ShownPiece piece, std::size_t first, std::size_t last, int cells) {
    // The text may be cut after a piece that ends a line or a word, or that ends with a plain
    // space, as a run of spaces does.
    const bool breaks = piece.endsLine || piece.endsWord || piece.text.endsWith(u' ');
    const int lines = piece.endsLine ? 1 : 0;
    spans_.push_back({.piece = std::move(piece),
                      .first = first,
                      .last = last,
                      .cells = cells,
                      .lines = lines,
                      .breaksAfter = breaks});
  }

  void addMark(const QString& text, std::size_t first, std::size_t last, bool lineFeed, bool endsWord) {
    // A mark takes one cell per UTF-16 unit of its text.
    add({.text = text, .kind = Kind::mark, .endsLine = lineFeed, .endsWord = endsWord}, first, last,
        static_cast<int>(text.size()));
  }

  // Blanks, and marks escaped on one character, run together and fold.
  bool foldsWith(std::size_t index, bool blank) const {
    const auto& character = characters_[index];
    // A blank run goes on through blanks. A run that began on an escaped mark goes on through
    // escaped marks only.
    return blank ? character.blank : character.mark && character.shownAs == ShownAs::escaped;
  }

  // The run that starts at `index`; returns where the next one starts.
  std::size_t addRunAt(std::size_t index) {
    const auto& character = characters_[index];
    auto end = index + 1;
    if (character.blank || foldsWith(index, false)) {
      while (end < characters_.size() && foldsWith(end, character.blank)) ++end;
      addFolded(index, end);
    } else if (character.shownAs != ShownAs::escaped) {
      // A written or foreign run stops at a blank or where the way characters show changes, so a
      // foreign word next to an ASCII one makes two pieces. Its cells are its character count.
      while (end < characters_.size() && !characters_[end].blank && characters_[end].shownAs == character.shownAs)
        ++end;
      const auto kind = character.shownAs == ShownAs::written ? Kind::written : Kind::foreign;
      add({.text = bytes(index, end), .kind = kind}, index, end, static_cast<int>(end - index));
    } else {
      while (end < characters_.size() && sameCharacter(characters_[end], character)) ++end;
      addRepeat(repeatOf(index, end), index, end);
    }
    return end;
  }

  static bool sameCharacter(const WhatRunsCharacter& a, const WhatRunsCharacter& b) {
    return a.code == b.code && a.notUTF8 == b.notUTF8 && a.shownAs == b.shownAs;
  }

  Repeat repeatOf(std::size_t first, std::size_t last) const {
    const auto& character = characters_[first];
    // In a blank run the only written character is the plain space; every other blank is escaped.
    const bool space = character.shownAs == ShownAs::written;
    // A character that is not UTF-8 holds a raw byte in code, so it never counts as a line feed,
    // space or tab.
    const bool ascii = !character.notUTF8;
    return {.shown = space ? QStringLiteral(" ") : QString::fromStdString(whatRunsEscape(character)),
            .count = static_cast<qsizetype>(last - first),
            .lineFeed = ascii && character.code == '\n',
            .endsWord = ascii && (character.code == ' ' || character.code == '\t')};
  }

  // One character's run as it shows among the text: few spaces as written.
  void addRepeat(const Repeat& repeat, std::size_t first, std::size_t last) {
    if (repeat.shown == QStringLiteral(" ")) {
      // Up to foldedSpaces spaces stay as written text. Nine give the mark "␣×9", which still ends
      // a word.
      if (repeat.count <= foldedSpaces) {
        add({.text = QString(repeat.count, u' ')}, first, last, static_cast<int>(repeat.count));
      } else {
        addMark(counted(spaceMark, repeat.count), first, last, false, true);
      }
      return;
    }
    // Three tabs show their escape three times; four show as "\t×4".
    const QString shown =
        repeat.count > foldedEscapes ? counted(repeat.shown, repeat.count) : repeat.shown.repeated(repeat.count);
    addMark(shown, first, last, repeat.lineFeed, repeat.endsWord);
  }

  static qsizetype cellsAmongText(const Repeat& repeat) {
    // The cells a repeat takes when it is shown alone: the spaces themselves, or else its text
    // inside a mark, which is what addRepeat shows for it.
    if (repeat.shown == QStringLiteral(" ") && repeat.count <= foldedSpaces) return repeat.count;
    return inMark(repeat).size();
  }

  // A run of blanks or of escaped marks: each kind as it shows, or one
  // mark when that would take too much room.
  void addFolded(std::size_t first, std::size_t last) {
    std::vector<Repeat> repeats;
    std::vector<std::size_t> starts;
    for (auto index = first; index < last;) {
      auto end = index + 1;
      while (end < last && sameCharacter(characters_[end], characters_[index])) ++end;
      repeats.push_back(repeatOf(index, end));
      starts.push_back(index);
      index = end;
    }
    qsizetype cells = 0;
    bool lineFeed = false;
    bool endsWord = false;
    for (const auto& repeat : repeats) {
      cells += cellsAmongText(repeat);
      lineFeed = lineFeed || repeat.lineFeed;
      endsWord = endsWord || repeat.endsWord;
    }
    // A lone repeat, or a run that takes at most foldedRun cells, shows repeat by repeat, each
    // repeat its own span. A space, a no-break space and a tab take 1 + 6 + 2 = 9 cells and stay
    // separate. Longer mixes become one mark that carries any line end or word end found in the
    // run.
    if (repeats.size() == 1 || cells <= foldedRun) {
      for (std::size_t index = 0; index < repeats.size(); ++index) {
        const auto end = index + 1 < repeats.size() ? starts[index + 1] : last;
        addRepeat(repeats[index], starts[index], end);
      }
      return;
    }
    addMark(foldedMark(repeats), first, last, lineFeed, endsWord);
  }

  // Several kinds of blanks as one mark: "(␣×8\u00a0)×60" when a part
  // repeats, else each repeat in order, else each kind with its count.
  static QString foldedMark(const std::vector<Repeat>& repeats) {
    const auto joined = [&](std::size_t count) {
      QString text;
      for (std::size_t index = 0; index < count; ++index) text += inMark(repeats[index]);
      return text;
    };
    for (std::size_t period = 1; period <= repeats.size() / 2; ++period) {
      if (repeats.size() % period != 0) continue;
      bool repeating = true;
      for (auto index = period; index < repeats.size() && repeating; ++index)
        repeating = repeats[index] == repeats[index - period];
      if (!repeating) continue;
      const auto part = joined(period);
      if (part.size() > longestRepeat) break;
      return QStringLiteral("(") + part + QStringLiteral(")×") + QString::number(repeats.size() / period);
    }
    // With no short period, the repeats show in order when they fit within longestMark.
    if (auto whole = joined(repeats.size()); whole.size() <= longestMark) return whole;
    // Each kind with its count, in order of first showing.
    std::vector<Repeat> kinds;
    for (const auto& repeat : repeats) {
      auto found =
          std::find_if(kinds.begin(), kinds.end(), [&](const Repeat& kind) { return kind.shown == repeat.shown; });
      if (found == kinds.end()) {
        kinds.push_back(repeat);
      } else {
        found->count += repeat.count;
      }
    }
    QStringList listed;
    // The length starts at 2 for the braces, and each entry adds one for its comma. The first
    // entry is always listed, and the number of kinds left out follows as "…+N".
    qsizetype length = 2;
    std::size_t shown = 0;
    for (; shown < kinds.size(); ++shown) {
      auto entry =
          counted(kinds[shown].shown == QStringLiteral(" ") ? spaceMark : kinds[shown].shown, kinds[shown].count);
      if (shown > 0 && length + entry.size() + 1 > longestMark) break;
      length += entry.size() + 1;
      listed.append(entry);
    }
    if (shown < kinds.size()) listed.append(QStringLiteral("…+") + QString::number(kinds.size() - shown));
    return QStringLiteral("{") + listed.join(u',') + QStringLiteral("}");
  }

  std::string_view text_;
  std::vector<WhatRunsCharacter> characters_;
  std::vector<ShownSpan> spans_;
};
}  // namespace

ShownText whatRunsPieces(std::string_view text, ShownRoom room, CharacterDrawing& drawing) {
  return PieceMaker(text, drawing).make(room);
}

ShownText whatRunsPieces(std::string_view text, ShownRoom room) {
  // Each call gets a fresh budget of measuresPerSheet and measures in the command face.
  MeasuresLeft left;
  SheetDrawing drawing(sheetDrawnCharacters(SheetFace::command), left);
  return whatRunsPieces(text, room, drawing);
}

ShownRoom SheetRoom::next() const {
  // Each text gets what is left of the room, but never less than fewRoom.
  return {std::max(left_.cells, fewRoom.cells), std::max(left_.lines, fewRoom.lines)};
}

void SheetRoom::spend(const ShownText& shown) {
  for (const auto& piece : shown) {
    // Cells go down by each piece's UTF-16 length and lines by one for each piece that ends a
    // line; neither goes below zero.
    left_.cells = std::max<qsizetype>(0, left_.cells - piece.text.size());
    left_.lines = std::max(0, left_.lines - (piece.endsLine ? 1 : 0));
  }
}

ShownText sentenceWith(const QString& sentence, const std::vector<ShownText>& parts) {
  // A placeholder is a single digit, so "%10" reads as "%1" followed by "0".
  static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
  ShownText pieces;
  qsizetype start = 0;
  const auto addWords = [&](const QString& words) {
    // The words between placeholders become pieces that set only their text.
    if (!words.isEmpty()) pieces.push_back({.text = words});
  };
  for (auto match = placeholder.globalMatch(sentence); match.hasNext();) {
    const auto found = match.next();
    const auto number = found.captured(1).toInt();
    // A placeholder that names no part is skipped. It stays in the words, since start does not
    // move past it.
    if (number < 1 || static_cast<std::size_t>(number) > parts.size()) continue;
    addWords(sentence.mid(start, found.capturedStart() - start));
    const auto& part = parts[static_cast<std::size_t>(number - 1)];
    pieces.insert(pieces.end(), part.begin(), part.end());
    start = found.capturedEnd();
  }
  addWords(sentence.mid(start));
  return pieces;
}

QString plainText(const ShownText& pieces) {
  QString text;
  for (const auto& piece : pieces) text += piece.text;
  return text;
}

QVariantList toQml(const ShownText& pieces) {
  QVariantList list;
  for (const auto& piece : pieces) {
    list.append(QVariantMap{{"text", piece.text},
                            {"kind", static_cast<int>(piece.kind)},
                            {"endsLine", piece.endsLine},
                            {"endsWord", piece.endsWord}});
  }
  return list;
}

ShownText shownTextFromQml(const QVariantList& pieces) {
  ShownText text;
  for (const auto& value : pieces) {
    const auto map = value.toMap();
    // A kind from QML outside 0 to Kind::note is clamped into that range. Missing keys give empty
    // text, kind 0 and false flags.
    const auto kind = std::clamp(map.value("kind").toInt(), 0, static_cast<int>(Kind::note));
    text.push_back({.text = map.value("text").toString(),
                    .kind = static_cast<Kind>(kind),
                    .endsLine = map.value("endsLine").toBool(),
                    .endsWord = map.value("endsWord").toBool()});
  }
  return text;
}

}  // namespace dovel
