#pragma once

#include <QLoggingCategory>
#include <QString>

class QKeyEvent;

namespace dovel {

// What the window hears of the keyboard and what the key rules make of it,
// for tracing a press that went missing; never the text typed into a field.
// Off by default; on with QT_LOGGING_RULES="dovel.keys.debug=true".
Q_DECLARE_LOGGING_CATEGORY(keyLog)

// A key event in a few words: its kind, key, native code, server time,
// Qt's repeat flag, whether the window system sent it (or the program did),
// and which window and item hold the keyboard. A key that types a
// character into a text field is named by its kind and flags alone.
QString describeKey(const QKeyEvent& key);

}  // namespace dovel
