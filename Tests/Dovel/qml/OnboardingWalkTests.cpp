// The onboarding walked offscreen over the controller's real hub: the
// buttons are clicked, the code is read from the window's pixels, and a
// device pairs with the project's own device-side client.
#include <QAbstractTextDocumentLayout>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "DovelKit/Models/PairingPayload.hpp"
#include "DovelServer/Pairing/PairingService.hpp"
#include "support/Dovel/ControllerFixture.hpp"
#include "support/Dovel/DecodeQR.hpp"
#include "support/Dovel/KeyboardFocus.hpp"
#include "support/Dovel/OnboardingWindow.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Dovel/QtApplication.hpp"
#include "support/Dovel/TestDevice.hpp"
#include "support/Eventually.hpp"
#include "support/StderrRecorder.hpp"

namespace dovel::test {
namespace {

using std::chrono::milliseconds;

class OnboardingWalk : public ControllerFixture {
 protected:
  OnboardingWalk() { lanAddresses = {"127.0.0.1"}; }

  // Shows the onboarding in a window of the main window's content size.
  void show() {
    qtApplication();
    onboarding_.show(controller());
    QCoreApplication::processEvents();
  }

  QObject* find(const char* name) { return onboarding_.view->findChild<QObject*>(name); }
  QString text(const char* name) { return find(name)->property("text").toString(); }
  int step() { return find("onboarding-flow")->property("step").toInt(); }
  bool primaryEnabled() { return find("primary-button")->property("enabled").toBool(); }

  // The labels that show a slot's words: the visible ones, one or two while they cross-fade.
  std::vector<QQuickItem*> labels(const char* slot) {
    QCoreApplication::processEvents();  // a slot may write its words a turn after a change
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->property("font").isValid()) found.push_back(item);
      for (auto* child : item->childItems()) visit(child);
    };
    visit(qobject_cast<QQuickItem*>(find(slot)));
    return found;
  }

  // A slot's words on screen, each with its opacity.
  std::vector<std::pair<QString, double>> slotWords(const char* slot) {
    std::vector<std::pair<QString, double>> words;
    for (auto* label : labels(slot)) words.emplace_back(label->property("text").toString(), label->opacity());
    return words;
  }

  // The last line of the words a slot shows, laid out at their width and font.
  QString lastLine(const char* slot) {
    const auto shown = labels(slot);
    if (shown.empty()) return {};
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(shown.back()->property("font").value<QFont>());
    QString text = shown.back()->property("text").toString();
    // As Qt Quick's styled text does, a raw no-break space reads as a space there; "&nbsp;" holds.
    constexpr int styledText = 4;  // Text.StyledText
    if (shown.back()->property("textFormat").toInt() == styledText) text.replace(QChar(0xA0), ' ');
    document.setHtml(text);
    document.setTextWidth(shown.back()->width());
    (void)document.documentLayout()->documentSize();  // lays the lines out
    const QTextBlock block = document.lastBlock();
    if (block.layout()->lineCount() == 0) return {};
    const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
    return block.text().mid(line.textStart(), line.textLength()).trimmed();
  }

  void clickPrimary() {
    auto* button = qobject_cast<QQuickItem*>(find("primary-button"));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(onboarding_.window.get(), Qt::LeftButton, {}, centre.toPoint());
  }

  // Pairs a device with the link the code on screen holds.
  std::unique_ptr<TestDevice> pairFromScreen() {
    // The card fades in with the page's own animation.
    auto* card = find("qr-card");
    EXPECT_TRUE(eventually([&] {
      QCoreApplication::processEvents();
      return card->property("opacity").toDouble() == 1.0;
    }));
    const QImage shot = onboarding_.window->grabWindow();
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
    onboarding_.reset();
    ControllerFixture::TearDown();
  }

  OnboardingWindow onboarding_;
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
  onboarding_.view->setProperty("keyPauseMs", 3'600'000);
  runtime.advance(milliseconds(200));
  EXPECT_EQ(step(), 2) << "on to the tools without a click";
  EXPECT_EQ(text("primary-button"), "Finish");  // the library: nothing to install

  // The page that came by itself takes no key at first, its page change
  // over or not: a Return meant for "Continue" does not press "Finish".
  runtime.advance(milliseconds(500));
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return}) {
    QTest::keyClick(onboarding_.window.get(), key);
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(settings.didOnboard()) << "no key reached the new page";
  onboarding_.view->setProperty("keyPauseMs", 0);  // its moment has passed
  QTest::keyClick(onboarding_.window.get(), Qt::Key_Return);
  EXPECT_TRUE(settings.didOnboard()) << "afterwards Return is Finish";
}

// A page the person asked for takes keys at once.
TEST_F(OnboardingWalk, ContinuePressedDuringTheSuccessTakesKeysOnTheNextPageAtOnce) {
  controller().core.start();
  show();
  onboarding_.view->setProperty("keyPauseMs", 3'600'000);
  clickPrimary();
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listeningPorts().has_value(); }));
  runtime.advance(milliseconds(500));  // the page change ends
  auto device = pairWithCurrentOffer();
  ASSERT_TRUE(device && device->paired());
  controller().core.refresh();
  ASSERT_TRUE(runtime.waitUntil([&] { return find("onboarding-flow")->property("showPaired").toBool(); }));
  QTest::keyClick(onboarding_.window.get(), Qt::Key_Return);
  EXPECT_EQ(step(), 2);
  runtime.advance(milliseconds(500));
  QTest::keyClick(onboarding_.window.get(), Qt::Key_Return);
  EXPECT_TRUE(settings.didOnboard());
}

// Back from the pairing page by keys alone: Tab rings the back button and
// Space presses it; Alt+Left and Backspace go back from anywhere, but a
// text field keeps its own Backspace.
TEST_F(OnboardingWalk, TheKeysGoBackByTheRingedBackButtonAltLeftOrBackspace) {
  controller().core.start();
  show();
  KeyboardFocus keys(*onboarding_.window);
  const auto toPairing = [&] {
    clickPrimary();
    ASSERT_TRUE(runtime.waitUntil([&] { return step() == 1; }));
    runtime.advance(milliseconds(500));  // the slide
  };
  const auto wentBack = [&] {
    runtime.advance(milliseconds(500));
    return step() == 0;
  };
  toPairing();
  EXPECT_EQ(keys.tabs(onboarding_.view.get(), 1), "back-button") << "next after the button just clicked";
  keys.press(Qt::Key_Space);
  EXPECT_TRUE(wentBack());

  toPairing();
  keys.press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_TRUE(wentBack());

  toPairing();
  keys.press(Qt::Key_Backspace);
  EXPECT_TRUE(wentBack());

  toPairing();
  QQmlComponent component(onboarding_.engine.get());
  component.setData("import QtQuick.Controls\nTextField { text: \"ab\" }", QUrl());
  std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(field) << component.errorString().toStdString();
  field->setParentItem(onboarding_.window->contentItem());
  field->forceActiveFocus();
  field->setProperty("cursorPosition", 2);
  keys.press(Qt::Key_Backspace);
  EXPECT_EQ(field->property("text").toString(), "a");
  EXPECT_FALSE(wentBack()) << "the field's Backspace";
}

// A code would lead a device to the program that holds the hub's port.
TEST_F(OnboardingWalk, GetStartedWhileAnotherProgramHoldsThePortShowsNoCodeButWhyUntilTheHubListens) {
  std::optional<OccupiedPort> taken(std::in_place);
  devicePort = taken->port();
  StderrRecorder log;
  controller().core.start();
  show();
  clickPrimary();
  ASSERT_TRUE(runtime.waitUntil([&] { return log.count("(attempt 1)") > 0; }));
  EXPECT_EQ(step(), 1);
  const auto says = [&](const std::string& words) {
    for (const auto& [text, opacity] : slotWords("house-text")) {
      if (text.toStdString().find(words) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(says("Port " + std::to_string(devicePort) + " is in use by another program"));
  EXPECT_FALSE(find("qr-card")->property("visible").toBool()) << "no code to scan";

  taken.reset();
  runtime.advance(milliseconds(1000));
  ASSERT_TRUE(runtime.waitUntil([&] { return controller().core.listening().value(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(find("qr-card")->property("visible").toBool());
  EXPECT_FALSE(says("is in use"));
}

TEST_F(OnboardingWalk, ThePageWordsCrossFadeAndNoTextEndsOnALoneWord) {
  controller().core.start();
  show();
  const QString welcome = "Welcome to Dovel";
  EXPECT_EQ(slotWords("house-title"), (std::vector<std::pair<QString, double>>{{welcome, 1.0}}));
  const auto welcomeText = slotWords("house-text");
  ASSERT_EQ(welcomeText.size(), 1u);
  const auto endsOnWords = [&] {
    const QString last = lastLine("house-text");
    return last.contains(' ') || last.contains(QChar(0xA0))
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << "a lone last word: " << last.toStdString();
  };
  EXPECT_TRUE(endsOnWords());

  clickPrimary();
  ASSERT_TRUE(runtime.waitUntil([&] { return step() == 1; }));
  // The old words leave over the new ones coming in, in both slots.
  const auto title = slotWords("house-title");
  ASSERT_EQ(title.size(), 2u) << "the welcome stays a moment over the new title";
  EXPECT_EQ(title[0].first, welcome);
  EXPECT_EQ(title[1].first, "Pair your iPhone or iPad");
  EXPECT_GT(title[0].second, title[1].second) << "the old title is still the clearer one";
  const auto text = slotWords("house-text");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].first, welcomeText[0].first);
  EXPECT_TRUE(eventually([&] {
    return slotWords("house-title").size() == 1 && slotWords("house-title")[0].second == 1;
  })) << "the fade ends on the new title alone";

  // The pairing page's hints change in place as the network flags do.
  for (const auto& [addresses, hint] :
       {std::pair{std::vector<std::string>{}, "Wi-Fi or Ethernet"}, {{"192.168.1.20"}, "scan."}}) {
    lanAddresses = addresses;
    controller().pairingHost.refreshPairingHost();
    runtime.drain();
    const auto words = slotWords("house-text");
    ASSERT_EQ(words.size(), 1u) << hint;
    EXPECT_TRUE(words[0].first.contains(QString::fromUtf8(hint))) << words[0].first.toStdString();
    EXPECT_TRUE(endsOnWords());
  }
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
