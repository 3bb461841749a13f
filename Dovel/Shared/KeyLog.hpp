#pragma once

#include <QLoggingCategory>
#include <QString>

class QKeyEvent;

namespace dovel {

// What the window hears of the keyboard and what the key rules make of it,
// for tracing a press that went missing. Off by default; on with
// QT_LOGGING_RULES="dovel.keys.debug=true".
Q_DECLARE_LOGGING_CATEGORY(keyLog)

// A key event in a few words: its kind, key, native code, server time,
// Qt's repeat flag, whether the window system sent it (or the program did),
// and which window and item hold the keyboard.
QString describeKey(const QKeyEvent& key);

}  // namespace dovel
