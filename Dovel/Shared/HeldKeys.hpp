#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace dovel {

// The one owner of which key events come from a finger and which from the
// desktop's auto-repeat, for every window of the application. X11 repeats a
// held key as pairs of a release and a press, and Qt flags a pair as
// repeated only when it happens to read both at once: an unflagged pair
// looks like the key let go and pressed anew. At each unflagged release
// HeldKeys asks the X server whether the key is still down; when it is, the
// release and the press that comes with it go on flagged as repeats, so a
// held key gives one press and one release to whatever holds the keys.
// The server may hold the key again for a finger that pressed it anew while
// the release waited to be read: then any key event but that pair's press
// shows the release was the finger's, and it goes on unflagged before that
// event, so keys taken in turn keep their order; so does the keyboard
// leaving the window, before the control that holds the keys lets them go.
// No shortcut hears a repeat. Where the flags are sound already (Wayland,
// offscreen) it only keeps shortcuts from repeating. A press is a repeat
// only as the second half of a pair that came here, stamped with its
// release and right behind it, with no other key's event between: Qt's
// flag stays on a key let go in another program's window, for its next
// press here, however soon the keyboard came back. An event stamped
// 0 (sent with no time, as XSendEvent with CurrentTime sends it) has no
// time to judge by, and its press is always a new one.
class HeldKeys : public QObject {
 public:
  // Watches every key event of the application from now on; once.
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A release sent on as a repeat's whose press is still to come.
  struct RepeatedRelease {
    std::unique_ptr<QKeyEvent> key;
    QPointer<QObject> window;
    QString described;  // for the trace, as the keyboard was held when it came
  };

  // A release sent on as the finger's: its native key code and time.
  struct LetGo {
    quint32 code;
    quint64 timestamp;
  };

  explicit HeldKeys(QObject* parent);

  // Whether a window's key event is the server's repeat; notes a release that
  // is.
  bool isRepeat(const QKeyEvent& key, QObject* window);
  // Whether a press (or its shortcut override) is the second half of the
  // noted release's pair.
  bool completesRepeat(const QKeyEvent& press) const;
  // Whether a press (or its shortcut override) is the server's repeat: the
  // second half of a pair whose release came here, or stamped with `letGo`,
  // the finger's release right before it; off X11, as flagged.
  bool repeats(const QKeyEvent& press, const std::optional<LetGo>& letGo) const;
  // The noted release was the finger's: sends it on unflagged, and forgets it.
  void releaseByFinger();
  // Sends the key's event as `type`, flagged `repeated`; whether it was
  // accepted.
  static bool sendAs(QObject* receiver, const QKeyEvent& key, QEvent::Type type, bool repeated);

  // At most one: the next key event is either its press or shows it was the
  // finger's.
  std::optional<RepeatedRelease> repeatedRelease_;
  // The finger's release, when it was the last key event: a press right
  // behind it may be the second half of a repeat sent as the finger let go.
  std::optional<LetGo> letGo_;
};

}  // namespace dovel
