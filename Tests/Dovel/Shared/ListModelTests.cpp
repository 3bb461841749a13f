/*
 * Checks the list models handed to the interface and the keyed diff used for them. WidgetListModel
 * exposes manifest fields through named roles, PairedDeviceListModel exposes pairing records with
 * colour and connection roles, and keyedEdits() turns an old and a new key list into row
 * insertions and removals. Setting the same input again emits nothing, and WidgetListModel turns
 * changed rows into single inserts, removes and data changes rather than a reset.
 */
#include <QSignalSpy>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dovel/Devices/PairedDeviceListModel.hpp"
#include "Dovel/Shared/KeyedEdits.hpp"
#include "Dovel/Widgets/WidgetListModel.hpp"

namespace dovel::test {
namespace {

TEST(WidgetListModel, RolesCarryTheManifestFieldsAndCountChangesAreAnnounced) {
  WidgetListModel model;
  // Attached before the first setWidgets, so the change from 0 to 1 row is seen.
  QSignalSpy counted(&model, &WidgetListModel::countChanged);
  WidgetManifest clock{.id = "w1", .name = "Clock", .refreshMs = 1500, .htmlHash = "h", .version = 3};
  clock.icon = WidgetIcon{WidgetIcon::Kind::emoji, "⏰"};
  clock.source = WidgetSource::cli;
  model.setWidgets({clock});
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(counted.count(), 1);

  const auto roles = model.roleNames();
  // Looks each role up by name so the test does not depend on role numbers.
  auto value = [&](const char* role) { return model.data(model.index(0), roles.key(role)); };
  EXPECT_EQ(value("widgetId").toString(), "w1");
  EXPECT_EQ(value("name").toString(), "Clock");
  EXPECT_EQ(value("version").toLongLong(), 3);
  EXPECT_EQ(value("iconKind").toString(), "emoji");
  EXPECT_EQ(value("iconValue").toString(), "⏰");
  EXPECT_EQ(value("source").toString(), "cli");
  // A field the manifest leaves unset gives an invalid QVariant rather than an empty string.
  EXPECT_FALSE(value("builtInSlug").isValid());

  QSignalSpy reset(&model, &WidgetListModel::modelReset);
  model.setWidgets({clock});
  EXPECT_EQ(reset.count(), 0) << "the same rows change nothing";
}

TEST(PairedDeviceListModel, RolesCarryTheRecordButNeverTheSessionToken) {
  PairedDeviceListModel model;
  // The third field holds the session token, which no role may carry.
  model.setDevices({PairingRecord{"d1", "Desk iPad", "secret-session", 10, 20, 2, "ipad"}}, {});
  const auto roles = model.roleNames();
  EXPECT_EQ(model.data(model.index(0), roles.key("deviceName")).toString(), "Desk iPad");
  EXPECT_EQ(model.data(model.index(0), roles.key("birdIndex")).toLongLong(), 2);
  // Checks role names rather than values, so any role whose name mentions a token fails.
  for (const auto& name : roles) EXPECT_EQ(name.toLower().contains("token"), false) << name.toStdString();
}

TEST(PairedDeviceListModel, TintAndConnectionRolesFollowTheRuleAndChangeWithTheListAndTheChannels) {
  std::vector<PairingRecord> devices;
  for (int position = 0; position < 8; ++position) {
    const auto id = "d" + std::to_string(position);
    devices.push_back(PairingRecord{id, id, "token", 0, 0, std::nullopt, std::nullopt});
  }
  devices[0].birdIndex = 3;
  devices[2].birdIndex = 10;
  PairedDeviceListModel model;
  // The second argument lists the ids with an open channel; it drives the connected role.
  model.setDevices(devices, {"d1", "d7"});
  const auto roles = model.roleNames();
  auto value = [&](int row, const char* role) { return model.data(model.index(row), roles.key(role)); };

  // The colour index stays unwrapped for the tint menu; the tint index is the one shown.
  const struct {
    int row;
    qlonglong colorIndex, tintIndex;
    bool connected;
  } rows[] = {{0, 3, 3, false}, {1, 1, 1, true}, {2, 10, 4, false}, {7, 7, 1, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(value(row.row, "colorIndex").toLongLong(), row.colorIndex) << row.row;
    EXPECT_EQ(value(row.row, "tintIndex").toLongLong(), row.tintIndex) << row.row;
    EXPECT_EQ(value(row.row, "connected").toBool(), row.connected) << row.row;
  }

  // Forgetting the first device moves the others up: those without a tint of
  // their own change colour and say so; a channel closing changes its row.
  QSignalSpy changed(&model, &PairedDeviceListModel::dataChanged);
  devices.erase(devices.begin());
  // d1 drops out of the connected set while every device moves up one position.
  model.setDevices(devices, {"d1"});
  EXPECT_EQ(value(0, "colorIndex").toLongLong(), 0) << "d1 is first now";
  EXPECT_EQ(value(6, "tintIndex").toLongLong(), 0) << "d7 at position 6";
  EXPECT_FALSE(value(6, "connected").toBool());
  std::set<int> changedRows;
  for (const auto& signal : changed) changedRows.insert(signal[0].toModelIndex().row());
  // d1's colour goes from 1 to 0, d3 to d6 shift by one, and d7 both changes colour and loses its
  // channel; row 1 holds d2, whose own tint keeps it unchanged.
  EXPECT_EQ(changedRows, (std::set<int>{0, 2, 3, 4, 5, 6})) << "d2 keeps its tint of 10";

  changed.clear();
  model.setDevices(devices, {"d1"});
  // Input equal to what the model holds emits no dataChanged.
  EXPECT_EQ(changed.count(), 0) << "the same devices and channels change nothing";
}

TEST(KeyedEdits, RowsThatComeOrGoAreSingleStepsAndAReorderIsNone) {
  using Kind = RowEdit::Kind;
  // Removals run from the last row to the first so earlier indices stay valid, inserts use indices
  // in the new list, and a change in the order of kept keys gives nullopt instead of edits.
  const struct {
    std::vector<std::string> before, after;
    std::optional<std::vector<RowEdit>> edits;
  } cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, std::vector<RowEdit>{}},
      {{}, {"a", "b"}, std::vector<RowEdit>{{Kind::insert, 0}, {Kind::insert, 1}}},
      {{"a", "b", "c"}, {}, std::vector<RowEdit>{{Kind::remove, 2}, {Kind::remove, 1}, {Kind::remove, 0}}},
      {{"a", "b", "c"},
       {"x", "a", "c", "y"},
       std::vector<RowEdit>{{Kind::remove, 1}, {Kind::insert, 0}, {Kind::insert, 3}}},
      {{"a", "b"}, {"b", "a"}, std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(keyedEdits(each.before, each.after), each.edits);
}

TEST(WidgetListModel, AWidgetThatComesOrGoesIsInsertedOrRemovedAndTheOthersStay) {
  auto widget = [](const char* id) { return WidgetManifest{.id = id, .name = id, .htmlHash = "h", .version = 1}; };
  WidgetListModel model;
  model.setWidgets({widget("a"), widget("b"), widget("c")});
  QSignalSpy reset(&model, &WidgetListModel::modelReset);
  QSignalSpy removed(&model, &WidgetListModel::rowsRemoved);
  QSignalSpy inserted(&model, &WidgetListModel::rowsInserted);
  QSignalSpy changed(&model, &WidgetListModel::dataChanged);
  auto renamed = widget("c");
  renamed.name = "Clock";
  // b goes (removed at row 1), d arrives at row 2, and c's new name becomes a dataChanged on its
  // new row 1.
  model.setWidgets({widget("a"), renamed, widget("d")});
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(removed.count(), 1);
  // rowsRemoved carries parent, first and last, so [1] is the first removed row.
  EXPECT_EQ(removed[0][1].toInt(), 1);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 2);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(model.data(model.index(1), model.roleNames().key("name")).toString(), "Clock");
  EXPECT_EQ(model.data(model.index(2), model.roleNames().key("widgetId")).toString(), "d");
}

}  // namespace
}  // namespace dovel::test
