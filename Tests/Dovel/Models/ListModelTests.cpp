/*
 * Checks that the widget and paired-device list models expose each record's fields through named
 * roles. Each test fills a model with one row, looks every role up by name in roleNames() and
 * reads data() at row 0. Signal spies on countChanged and modelReset show which updates the widget
 * model announces.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Dovel/Models/PairedDeviceListModel.hpp"
#include "Dovel/Models/WidgetListModel.hpp"

namespace dovel::test {
namespace {

TEST(WidgetListModel, RolesCarryTheManifestFieldsAndCountChangesAreAnnounced) {
  WidgetListModel model;
  QSignalSpy counted(&model, &WidgetListModel::countChanged);
  WidgetManifest clock{.id = "w1", .name = "Clock", .refreshMs = 1500, .htmlHash = "h", .version = 3};
  clock.icon = WidgetIcon{WidgetIcon::Kind::emoji, "⏰"};
  clock.source = WidgetSource::cli;
  model.setWidgets({clock});
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(counted.count(), 1);

  const auto roles = model.roleNames();
  // Finds the role's number from its name, so the checks hold whatever numbers the model assigns
  // to its roles.
  auto value = [&](const char* role) { return model.data(model.index(0), roles.key(role)); };
  EXPECT_EQ(value("widgetId").toString(), "w1");
  EXPECT_EQ(value("name").toString(), "Clock");
  EXPECT_EQ(value("version").toLongLong(), 3);
  EXPECT_EQ(value("iconKind").toString(), "emoji");
  EXPECT_EQ(value("iconValue").toString(), "⏰");
  EXPECT_EQ(value("source").toString(), "cli");
  // This manifest sets no built-in slug, so the role gives an invalid QVariant rather than an
  // empty string.
  EXPECT_FALSE(value("builtInSlug").isValid());

  QSignalSpy reset(&model, &WidgetListModel::modelReset);
  model.setWidgets({clock});
  EXPECT_EQ(reset.count(), 0) << "the same rows change nothing";
}

TEST(PairedDeviceListModel, RolesCarryTheRecordButNeverTheSessionToken) {
  PairedDeviceListModel model;
  model.setDevices({PairingRecord{"d1", "Desk iPad", "secret-session", 10, 20, 2, "ipad"}});
  const auto roles = model.roleNames();
  EXPECT_EQ(model.data(model.index(0), roles.key("deviceName")).toString(), "Desk iPad");
  EXPECT_EQ(model.data(model.index(0), roles.key("birdIndex")).toLongLong(), 2);
  // Every role name is scanned without regard to case, so no role may carry the record's session
  // token.
  for (const auto& name : roles) EXPECT_EQ(name.toLower().contains("token"), false) << name.toStdString();
}

}  // namespace
}  // namespace dovel::test
