#pragma once

#include <QFont>
#include <QString>

#include "Dovel/WhatRuns/WhatRunsPieces.hpp"

namespace dovel {

// `sentence` with its "%1" replaced by `name`, wrapped to `width` in
// `font`: whole when it takes `lines` lines at most; else with as much of
// the name's start and end as lets it take `lines` lines, "…" between them,
// so that the sentence's own words always show whole ("Allow “Quarterly
// rep…ly report” to control your computer?"). Names are cut between
// graphemes, never inside a mark; right-to-left letters are held so that
// they turn nothing around them. What follows the name (its closing quote)
// never starts a line: a line break before the name's last grapheme keeps
// them together. Lays out a few hundred characters at most, whatever the
// name's length.
QString sentenceFittingName(const QString& sentence, const ShownText& name, const QFont& font, qreal width, int lines);

}  // namespace dovel
