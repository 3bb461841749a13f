// The onboarding walked offscreen over the controller's real hub: the
// buttons are clicked, the code is read from the window's pixels, and a
// device pairs with the project's own device-side client.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "Dovel/Theme/BirdImageProvider.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/DecodeQR.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;

class OnboardingWalk : public ControllerFixture {
 protected:
  OnboardingWalk() { lanAddresses = {"127.0.0.1"}; }

  // Shows the onboarding in a window of the main window's content size.
  void show() {
    qtApplication();
    face_ = std::make_unique<AppFaces>(controller());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath("qrc:/qt/qml");
    engine_->addImageProvider(QRImageProvider::providerId, face_->pairing.makeImageProvider());
    engine_->addImageProvider(BirdImageProvider::providerId, new BirdImageProvider);
    QQmlComponent component(engine_.get(), QUrl("qrc:/qt/qml/Dovel/qml/OnboardingView.qml"));
    view_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(view_) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(420, 588);
    view_->setParentItem(window_->contentItem());
    view_->setSize(QSizeF(420, 588));
    window_->show();
    QCoreApplication::processEvents();
  }

  QObject* find(const char* name) { return view_->findChild<QObject*>(name); }
  QString text(const char* name) { return find(name)->property("text").toString(); }
  int step() { return find("onboarding-flow")->property("step").toInt(); }
  bool primaryEnabled() { return find("primary-button")->property("enabled").toBool(); }

  void clickPrimary() {
    auto* button = qobject_cast<QQuickItem*>(find("primary-button"));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
  }

  // Pairs a device with the link the code on screen holds.
  std::unique_ptr<TestDevice> pairFromScreen() {
    // The card fades in with the page's own animation.
    auto* card = find("qr-card");
    EXPECT_TRUE(eventually([&] {
      QCoreApplication::processEvents();
      return card->property("opacity").toDouble() == 1.0;
    }));
    const QImage shot = window_->grabWindow();
    const std::string link = decodedQR(shot, home.path());
    EXPECT_THAT(link, ::testing::StartsWith("https://dovel.xyz/pair/#"));
    auto offer = PairingPayload::fromQRString(link);
    if (!offer) return nullptr;
    EXPECT_EQ(offer->port, controller().core.listeningPorts()->devicePort);
    return std::make_unique<TestDevice>("https://" + offer->host + ":" + std::to_string(offer->port),
                                        offer->certFingerprint, offer->pairingToken, "phone-1");
  }

  // Pairs a device with the hub's current offer, as a scan would.
  std::unique_ptr<TestDevice> pairWithCurrentOffer() {
    auto& hub = controller();
    return std::make_unique<TestDevice>("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                                        hub.core.parts().credential->fingerprint,
                                        hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet-0");
  }

  void TearDown() override {
    view_.reset();
    window_.reset();
    engine_.reset();
    face_.reset();
    ControllerFixture::TearDown();
  }

  std::unique_ptr<AppFaces> face_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> view_;
};

TEST_F(OnboardingWalk, GetStartedServesTheCodeOnScreenAndANewDeviceMovesOnByItself) {
  controller().core.start();  // as showing the main window does; not onboarded, so no hub yet
  show();
  EXPECT_EQ(text("house-title"), "Welcome to Dovel");
  EXPECT_FALSE(controller().core.listeningPorts());

  clickPrimary();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(text("house-title"), "Pair your iPhone or iPad");
  EXPECT_EQ(text("primary-button"), "Continue");
  EXPECT_FALSE(primaryEnabled());
  EXPECT_TRUE(find("website-link")->property("visible").toBool());
  // The loop's next pass makes the code with the port the hub listens on.
  runtime.advance(milliseconds(2000));

  auto device = pairFromScreen();
  ASSERT_TRUE(device && device->paired());
  // The pass that finds it, now rather than at the loop's next turn, so the
  // wait below counts from here.
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return find("onboarding-flow")->property("showPaired").toBool(); }));
  EXPECT_EQ(text("house-title"), "Device paired");
  EXPECT_TRUE(find("onboarding-flow")->property("primaryGreen").toBool());
  EXPECT_TRUE(primaryEnabled());

  runtime.advance(milliseconds(2300));
  EXPECT_EQ(step(), 1) << "still showing success";
  runtime.advance(milliseconds(200));
  EXPECT_EQ(step(), 2) << "on to the tools without a click";
  EXPECT_EQ(text("primary-button"), "Finish");  // the library: nothing to install
}

TEST_F(OnboardingWalk, ADevicePairedBeforehandEnablesContinueAtOnceWithoutSuccess) {
  controller().core.start();
  controller().core.startServer();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
  runtime.advance(milliseconds(2000));
  auto device = pairWithCurrentOffer();
  ASSERT_TRUE(device->paired());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().devices.pairedDevices().value().size() == 1; }));

  show();
  clickPrimary();
  runtime.drain();
  EXPECT_EQ(step(), 1);
  EXPECT_TRUE(primaryEnabled()) << "Continue at once";
  EXPECT_FALSE(find("website-link")->property("visible").toBool());
  runtime.advance(milliseconds(5000));
  EXPECT_EQ(step(), 1) << "no success, so no automatic advance";
  EXPECT_EQ(text("house-title"), "Pair your iPhone or iPad");

  clickPrimary();
  runtime.advance(milliseconds(500));
  EXPECT_EQ(step(), 2);
  EXPECT_FALSE(controller().core.didOnboard().value());
  clickPrimary();
  EXPECT_TRUE(controller().core.didOnboard().value()) << "the last button completes the onboarding";
}

// A device paired in an earlier run that did not finish the onboarding:
// the list of devices fills only once the hub runs, after the pairing page
// has come. That device is not new.
TEST_F(OnboardingWalk, APairingStoredInAnEarlierRunIsNoSuccessWhenTheHubReadsIt) {
  controller().core.start();
  controller().core.startServer();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
  ASSERT_TRUE(pairWithCurrentOffer()->paired());
  relaunch();

  controller().core.start();
  show();
  EXPECT_EQ(controller().devices.pairedDevices().value().size(), 0u) << "not read yet";
  clickPrimary();
  ASSERT_TRUE(runtime.waitUntil(
      [&] { return controller().core.listeningPorts() && controller().devices.pairedDevices().value().size() == 1; }));
  runtime.advance(milliseconds(5000));
  EXPECT_EQ(step(), 1) << "no success, so no automatic advance";
  EXPECT_EQ(text("house-title"), "Pair your iPhone or iPad");
  EXPECT_FALSE(find("onboarding-flow")->property("showPaired").toBool());
  EXPECT_TRUE(primaryEnabled()) << "Continue at once";

  // A device that pairs now is new.
  auto& hub = controller();
  TestDevice device("https://127.0.0.1:" + std::to_string(hub.core.listeningPorts()->devicePort),
                    hub.core.parts().credential->fingerprint,
                    hub.core.parts().pairing->currentPairingToken(runtime.now()), "tablet-1");
  ASSERT_TRUE(device.paired());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return find("onboarding-flow")->property("showPaired").toBool(); }));
  EXPECT_EQ(text("house-title"), "Device paired");
}

}  // namespace
}  // namespace dovel::test
