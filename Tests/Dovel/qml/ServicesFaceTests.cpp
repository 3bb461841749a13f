// The services as QML sees them: the pairing code through the image
// provider, the consent request, the built-in rows and the device tints.
#include <QtQml/qqmlextensionplugin.h>
#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelKit/Theme/DovelPalette.hpp"
#include "DovelServer/Catalogue/HubStore.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {
namespace {

using ServicesFace = ControllerFixture;

// The image source stays empty until the pairing host has a LAN address; with one, the QML Image
// loads the provider's picture at its own pixel size with smoothing off, and it loses the source
// again once the addresses are gone.
TEST_F(ServicesFace, ThePairingCodeLoadsThroughTheProviderUnsmoothed) {
  qtApplication();
  AppFaces face(controller());
  QQmlEngine engine;
  engine.addImageProvider(QRImageProvider::providerId, face.pairing.makeImageProvider());
  engine.addImportPath("qrc:/qt/qml");
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Dovel/qml/PairingCode.qml"));
  std::unique_ptr<QObject> code(component.create());
  ASSERT_TRUE(code) << component.errorString().toStdString();
  EXPECT_EQ(face.pairing.qrImageSource(), "");

  // The fixture's lanAddresses are read when the pairing host refreshes; draining the runtime and
  // processing events carries the result to the face and then to the QML Image.
  lanAddresses = {"192.168.1.20"};
  controller().core.start();
  controller().pairingHost.refreshPairingHost();
  runtime.drain();
  QCoreApplication::processEvents();
  EXPECT_EQ(face.pairing.qrImageSource(), "image://dovel/qr?1");
  EXPECT_EQ(code->property("status").toInt(), 1) << "Image.Ready";
  // A sourceSize equal to the QR image's size with smooth false means the code is drawn from its
  // exact pixels, not interpolated.
  EXPECT_EQ(code->property("sourceSize").toSize(), controller().pairingHost.qrImage().value().size());
  EXPECT_FALSE(code->property("smooth").toBool());

  lanAddresses = {};
  controller().pairingHost.refreshPairingHost();
  runtime.drain();
  EXPECT_EQ(face.pairing.qrImageSource(), "");
}

// The consent face turns the pending request and each widget's status into QVariantMaps and lists
// that QML reads directly.
TEST_F(ServicesFace, TheConsentRequestAndStatusesAreMapsOfPlainValues) {
  AppFaces face(controller());
  const auto id = *controller().core.parts().store->publish("Lights", "<p>lights</p>");
  EXPECT_TRUE(controller().core.parts().store->setActions(
      id, {{.actionId = "toggle", .capability = WidgetCapability::rawCommand("lamp")},
           {.actionId = "dim",
            .capability = WidgetCapability::launchApp("Dimmer"),
            .description = "Dim the lamp",
            .argKeys = std::vector<std::string>{"level"}}}));
  // The hub refresh and drain are what bring the newly set actions up as a pending consent
  // request.
  face.hub.refresh();
  runtime.drain();

  const auto request = face.consent.pendingConsent();
  EXPECT_EQ(request["widgetId"].toString().toStdString(), id);
  EXPECT_EQ(request["name"].toString(), "Lights");
  const auto actions = request["actions"].toList();
  ASSERT_EQ(actions.size(), 2);
  // "dim" comes first here, although setActions was given it second.
  const auto dim = actions[0].toMap();
  EXPECT_EQ(dim["actionId"].toString(), "dim");
  EXPECT_EQ(dim["description"].toString(), "Dim the lamp");
  // The summary is built from the launchApp capability, not taken from the description.
  EXPECT_EQ(dim["summary"].toString(), "Launch Dimmer (not on this computer)");
  EXPECT_EQ(dim["argKeys"].toStringList(), QStringList{"level"});
  EXPECT_FALSE(dim["advanced"].toBool());
  // Only the rawCommand action is flagged advanced.
  EXPECT_TRUE(actions[1].toMap()["advanced"].toBool());
  EXPECT_FALSE(face.consent.actionStatus()[QString::fromStdString(id)].toMap()["consented"].toBool());

  // Approving by widget id clears the pending request and sets consented in actionStatus under the
  // same id.
  face.consent.approveConsent(QString::fromStdString(id));
  runtime.drain();
  EXPECT_TRUE(face.consent.pendingConsent().isEmpty());
  EXPECT_TRUE(face.consent.actionStatus()[QString::fromStdString(id)].toMap()["consented"].toBool());
}

TEST_F(ServicesFace, TheBuiltInRowsFollowTheCatalogue) {
  // Each built-in row's resource needs a document before the face is built; the Apps row is then
  // row 3.
  for (const auto& row : builtInWidgets()) documents[row.resource] = "<p>" + row.slug + "</p>";
  AppFaces face(controller());
  auto* rows = face.widgets.builtInWidgets();
  ASSERT_EQ(rows->rowCount(), 4);
  const auto roles = rows->roleNames();
  const auto role = [&](const char* name) { return roles.key(name); };
  const auto apps = rows->index(3);
  EXPECT_EQ(rows->data(apps, role("name")).toString(), "Apps");
  EXPECT_EQ(rows->data(apps, role("actions")).toList().size(), 6);
  EXPECT_FALSE(rows->data(apps, role("installed")).toBool());

  // The unknown slug is passed as well and changes none of the outcomes checked below.
  face.widgets.installBuiltIn("app-launcher");
  face.widgets.installBuiltIn("no-such-slug");
  runtime.drain();
  EXPECT_TRUE(rows->data(apps, role("installed")).toBool());
  EXPECT_EQ(rows->data(apps, role("installedWidgetId")).toString().toStdString(),
            *controller().widgets.activeWidgetId().value());
  EXPECT_FALSE(rows->data(apps, role("hasUpdate")).toBool());
  EXPECT_EQ(face.widgets.updatesAvailableCount(), 0);
}

// tintsShowing maps each shown widget's id to the colours of the devices showing it, using the
// dark or light shade to match the appearance.
TEST_F(ServicesFace, TheDevicesShowingAWidgetComeAsTheirTintsForTheLook) {
  AppFaces face(controller());
  controller().core.start();
  auto& pairing = *controller().core.parts().pairing;
  pairing.pair(PairRequest{pairing.currentPairingToken(runtime.now()), "tablet", "Desk", "ipad"}, runtime.now());
  EXPECT_TRUE(pairing.setBirdIndex("tablet", 3));
  const auto clock = QString::fromStdString(*controller().core.parts().store->publish("Clock", "<p>12</p>"));
  face.hub.refresh();
  runtime.drain();
  // The spy is attached before the open, so it counts the open, the appearance push and the colour
  // change.
  QSignalSpy changes(&face.devices, &DevicesObject::tintsShowingChanged);
  face.devices.openWidgetOnDevice(clock, "tablet");
  // For example, tint(3, false) is the clock's id mapped to one QColor made from the r, g and b of
  // birds[3].light.
  const auto tint = [&](std::size_t index, bool dark) {
    const auto& rgb = dark ? DovelPalette::birds[index].dark : DovelPalette::birds[index].light;
    return QVariantMap{
        {clock, QVariantList{QColor(static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b))}}};
  };
  EXPECT_EQ(face.devices.tintsShowing(), tint(3, false)) << "nothing for the widgets no device shows";

  appearance->dark = true;
  controller().appearance.pushAppearance();
  EXPECT_EQ(face.devices.tintsShowing(), tint(3, true));

  // setBirdColor goes through the runtime, so it is drained before the tint is checked.
  face.devices.setBirdColor("tablet", 1);
  runtime.drain();
  EXPECT_EQ(face.devices.tintsShowing(), tint(1, true));
  EXPECT_EQ(changes.size(), 3) << "one signal per change, none for a refresh that changed nothing";
  // A refresh that changes nothing must emit no signal, which keeps the count at three.
  face.hub.refresh();
  runtime.drain();
  EXPECT_EQ(changes.size(), 3);
}

}  // namespace
}  // namespace dovel::test
