// The desktop's look read from a settings portal on a private session bus
// (a dbus-daemon the test starts), with the portal played by the test.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include "Dovel/Appearance/PortalAppearanceSource.hpp"
#include "support/Dovel/BusDaemon.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/Eventually.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {

// The settings portal's Read, ReadOne and SettingChanged for one value.
class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // The cases use 1 for dark, 2 for preferring light and 0 for no preference; only 1 makes the
  // source look dark.
  uint colorScheme = 0;
  bool offersReadOne = true;  // portals before version 2 have only Read

 public Q_SLOTS:
  // With offersReadOne false this answers UnknownMethod, so the source learns the look only by
  // falling back to Read, as in the OlderReadDark case.
  QDBusVariant ReadOne(const QString& group, const QString& key) {
    if (!offersReadOne) {
      // After sendErrorReply the bus sends the error, and Qt ignores the empty value returned.
      sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
      return {};
    }
    // Any group or key other than the colour scheme gets the portal's NotFound error instead of a
    // value.
    if (!isColorScheme(group, key)) return notFound();
    return QDBusVariant(QVariant::fromValue(colorScheme));
  }
  // The older form wraps the value in one more variant.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (!isColorScheme(group, key)) return notFound();
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))));
  }

 Q_SIGNALS:
  // Exported through ExportAllSignals, so emitting it in a test broadcasts a change that the
  // application's connection receives.
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  static bool isColorScheme(const QString& group, const QString& key) {
    return group == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme");
  }
  QDBusVariant notFound() {
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("Requested setting not found"));
    return {};
  }
};

namespace {

// A session bus of the test's own, with a connection for the portal's side
// and one for the application's.
class PrivateBus {
 public:
  // folder_ is declared before daemon_, so the folder exists when daemon_'s initializer builds the
  // socket path inside it; each test gets a fresh bus.
  PrivateBus()
      : daemon_("unix:path=" + (folder_.path() / "bus").string(),
                {"--session", "--nofork", "--address=unix:path=" + (folder_.path() / "bus").string()}) {
    qtApplication();
    // A constructor cannot use ASSERT, so the failure is recorded and the test goes on to fail at
    // its own checks.
    if (!daemon_.answers()) ADD_FAILURE() << "the test's own bus never answered; is dbus-daemon installed?";
  }
  // Qt keeps named connections until they are disconnected, and connectToBus with a name already
  // in use returns the old connection; without this, the next test would reach the previous bus.
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("application"));
  }

  QDBusConnection connect(const QString& name) const {
    return QDBusConnection::connectToBus(QString::fromStdString(daemon_.address()), name);
  }
  // Serves `portal` where the desktop's portal lives.
  bool servePortal(FakeSettingsPortal& portal) const {
    // The portal's own named connection: registerObject exports the slots and signal at the
    // desktop portal's path, and registerService claims the well-known name that the source calls.
    auto bus = connect(QStringLiteral("portal"));
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

 private:
  TemporaryFolder folder_;
  test::BusDaemon daemon_;
};

// Runs Qt's events until `done` holds; false when a few seconds pass first.
template <class Condition>
bool eventuallyWithEvents(Condition done) {
  return test::eventually(
      [&] {
        // Replies and signals are handled only while Qt's events run, so each check of the
        // condition follows one pass of events.
        QCoreApplication::processEvents();
        return done();
      },
      std::chrono::seconds(5));
}

// Lets every reply already on its way arrive: a call answered after them.
void settle(QDBusConnection& bus) {
  // A blocking call to the bus daemon; the passes of events that follow let the handlers for
  // earlier replies run before the test checks anything.
  bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

struct ReadCase {
  const char* name;
  bool offersReadOne;
  uint colorScheme;
  bool dark;
};

// Makes gtest print the row's name rather than its raw bytes in failure messages.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class PortalRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PortalRead, TheFirstAnswerSetsTheDesktopsLook) {
  PrivateBus bus;
  FakeSettingsPortal portal;
  portal.offersReadOne = GetParam().offersReadOne;
  portal.colorScheme = GetParam().colorScheme;
  ASSERT_TRUE(bus.servePortal(portal));

  auto application = bus.connect(QStringLiteral("application"));
  PortalAppearanceSource source(application);
  int changes = 0;
  // The source may already have sent its read, but the reply is handled only while events run, so
  // a watcher set here still sees the first change.
  source.watch([&] { ++changes; });
  // A light answer brings no change to wait for, so those cases settle and then check that nothing
  // was reported.
  if (GetParam().dark) {
    EXPECT_TRUE(eventuallyWithEvents([&] { return source.looksDark(); }));
    EXPECT_EQ(changes, 1);
  } else {
    settle(application);
    EXPECT_FALSE(source.looksDark());
    EXPECT_EQ(changes, 0);
  }
}

// The last argument names each instance after its row, as in PortalRead/ReadOneDark.
INSTANTIATE_TEST_SUITE_P(Portals, PortalRead,
                         ::testing::Values(ReadCase{"ReadOneDark", true, 1, true},
                                           ReadCase{"OlderReadDark", false, 1, true},
                                           ReadCase{"PrefersLight", true, 2, false},
                                           ReadCase{"NoPreference", true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortalAppearance, WithoutAPortalTheDesktopIsLightAndTheDarkStyleIsDarkAnyway) {
  PrivateBus bus;
  auto application = bus.connect(QStringLiteral("application"));
  PortalAppearanceSource source(application);
  settle(application);
  EXPECT_FALSE(source.looksDark());
  // apply(dark) makes the look dark even with no portal; automatic goes back to the desktop's
  // look, which is light.
  source.apply(AppearanceStyle::dark);
  EXPECT_TRUE(source.looksDark());
  source.apply(AppearanceStyle::automatic);
  EXPECT_FALSE(source.looksDark());
}

TEST(PortalAppearance, ADesktopChangeIsFollowedAndReported) {
  PrivateBus bus;
  FakeSettingsPortal portal;
  ASSERT_TRUE(bus.servePortal(portal));
  auto application = bus.connect(QStringLiteral("application"));
  PortalAppearanceSource source(application);
  int changes = 0;
  source.watch([&] { ++changes; });
  // Settling first lets the initial read (value 0) answer before any signal is sent, so the dark
  // signal below is the first change counted.
  settle(application);

  const auto group = QStringLiteral("org.freedesktop.appearance");
  // The same key under another group must be ignored.
  Q_EMIT portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                               QDBusVariant(QVariant::fromValue(1u)));
  Q_EMIT portal.SettingChanged(group, QStringLiteral("color-scheme"), QDBusVariant(QVariant::fromValue(1u)));
  ASSERT_TRUE(eventuallyWithEvents([&] { return source.looksDark(); }));
  EXPECT_EQ(changes, 1) << "another group's key is not the look";

  // With the dark style applied, the desktop turning light (2) is still reported (changes becomes
  // 2) and desktopPrefersDark follows it, but looksDark stays true.
  source.apply(AppearanceStyle::dark);
  Q_EMIT portal.SettingChanged(group, QStringLiteral("color-scheme"), QDBusVariant(QVariant::fromValue(2u)));
  ASSERT_TRUE(eventuallyWithEvents([&] { return !source.desktopPrefersDark(); }));
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(source.looksDark()) << "the dark style stays dark";
}

}  // namespace
}  // namespace dovel::test

#include "PortalAppearanceSourceTests.moc"
