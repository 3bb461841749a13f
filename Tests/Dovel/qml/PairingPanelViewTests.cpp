// The pairing panel while the hub cannot listen: each way a port can fail
// is said for what it is, with the port, never as another program's.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "Dovel/Entry/AppFaces.hpp"
#include "ViewDriver.hpp"
#include "support/Dovel/ControllerFixture.hpp"

namespace dovel::test {
namespace {

class PairingPanelView : public ControllerFixture {};

TEST_F(PairingPanelView, EachBindFailureIsSaidForWhatItIs) {
  AppFaces face(controller());
  struct Case {
    const char* failure;
    const char* reason;
    QString said;
  };
  for (const auto& [failure, reason, said] : std::initializer_list<Case>{
           {"portInUse", "", "Port 8443 is in use by another program"},
           {"notPermitted", "", "This computer doesn't let Dovel use port 8443"},
           {"addressUnavailable", "", "Dovel can't open port 8443 on this computer's network address"},
           {"other", "No such device", "Dovel can't open port 8443 (No such device)"}}) {
    SCOPED_TRACE(failure);
    ViewDriver view(QByteArray("PairingPanel { anchors.fill: parent; online: true; listenProblem: ({failure: \"") +
                        failure + "\", port: 8443, reason: \"" + reason + "\"}) }",
                    QSize(372, 460));
    ASSERT_TRUE(view.ready());
    auto* text = view.find("panel-port-in-use");
    ASSERT_TRUE(text);
    // The words as shown: the last two are joined by a no-break space.
    const auto shown = text->property("text").toString().replace("&nbsp;", " ");
    EXPECT_TRUE(shown.startsWith(said)) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Dovel keeps trying")) << shown.toStdString();
    if (QString(failure) != "portInUse") {
      EXPECT_FALSE(shown.contains("another program"));
    }
    EXPECT_EQ(view.find("panel-instruction"), nullptr) << "nothing to scan";
  }
}

}  // namespace
}  // namespace dovel::test
