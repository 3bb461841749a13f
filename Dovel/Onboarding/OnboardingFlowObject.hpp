#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <memory>

#include "Dovel/Onboarding/OnboardingFlow.hpp"

namespace dovel {

class DevicesObject;
class HubController;
class LoginService;
class PairingObject;

// What each OnboardingFlow works with, handed in by AppFaces (QmlWiring);
// none of it owned, all of it outliving the flows.
struct OnboardingFlowWiring {
  HubController& core;
  LoginService& login;
  DevicesObject& devices;
  PairingObject& pairing;
};

// The onboarding's steps as the QML type `OnboardingFlow`, over the
// services the program built: the local-network check goes to the login
// service and startServer to the core, the paired devices and the network
// flags come from the devices and the pairing host, and the core's runtime
// times the page changes and the automatic advance. The view
// binds to the properties and forwards the buttons; `finished` asks it
// to finish. Every property notifies through `changed`.
class OnboardingFlowObject : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_NAMED_ELEMENT(OnboardingFlow)

  Q_PROPERTY(int step READ step NOTIFY changed)
  Q_PROPERTY(bool forward READ forward NOTIFY changed)
  Q_PROPERTY(bool transitioning READ transitioning NOTIFY changed)
  Q_PROPERTY(bool netDenied READ netDenied NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(bool showPaired READ showPaired NOTIFY changed)
  Q_PROPERTY(bool steppedByItself READ steppedByItself NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  // The primary button is green (a device just paired), else accent.
  Q_PROPERTY(bool primaryGreen READ primaryGreen NOTIFY changed)
  Q_PROPERTY(bool backAvailable READ backAvailable NOTIFY changed)
  Q_PROPERTY(bool showsWebsiteLink READ showsWebsiteLink NOTIFY changed)
  // The house content's title and text; the text as styled text (bold words).
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool textCaption READ textCaption NOTIFY changed)
  Q_PROPERTY(bool textNarrow READ textNarrow NOTIFY changed)
  // The tools page's chosen tab id; empty when none is chosen.
  Q_PROPERTY(QString toolsSelection READ toolsSelection WRITE setToolsSelection NOTIFY changed)

 public:
  // Made by QML, over the wiring AppFaces holds.
  explicit OnboardingFlowObject(QObject* parent = nullptr);
  ~OnboardingFlowObject() override;

  void classBegin() override {}
  // The paired devices' count as the list holds it now.
  void componentComplete() override;

  [[nodiscard]] int step() const { return static_cast<int>(flow_->step()); }
  [[nodiscard]] bool forward() const { return flow_->forward(); }
  [[nodiscard]] bool transitioning() const { return flow_->transitioning(); }
  [[nodiscard]] bool netDenied() const { return flow_->netDenied(); }
  [[nodiscard]] bool checking() const { return flow_->checking(); }
  [[nodiscard]] bool showPaired() const { return flow_->showPaired(); }
  [[nodiscard]] bool steppedByItself() const { return flow_->steppedByItself(); }
  [[nodiscard]] bool primaryEnabled() const { return flow_->primaryEnabled(); }
  [[nodiscard]] QString primaryLabel() const { return QString::fromStdString(flow_->primaryLabel()); }
  [[nodiscard]] bool primaryGreen() const { return flow_->primaryTint() == OnboardingFlow::Tint::green; }
  [[nodiscard]] bool backAvailable() const { return flow_->backAvailable(); }
  [[nodiscard]] bool showsWebsiteLink() const { return flow_->showsWebsiteLink(); }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString text() const;
  [[nodiscard]] bool textCaption() const;
  [[nodiscard]] bool textNarrow() const;
  [[nodiscard]] QString toolsSelection() const { return toolsSelection_; }
  void setToolsSelection(const QString& selection);

  Q_INVOKABLE void advance() { flow_->advance(); }
  Q_INVOKABLE void goBack() { flow_->goBack(); }

 Q_SIGNALS:
  void changed();
  // The last page's primary button: the view applies the tools and completes.
  void finished();

 private:
  OnboardingFlowObject(const OnboardingFlowWiring& wiring, QObject* parent);
  [[nodiscard]] int pairedCount() const;

  DevicesObject& devices_;  // not owned; outlives this
  PairingObject& pairing_;  // not owned; outlives this
  QString toolsSelection_;
  std::unique_ptr<OnboardingFlow> flow_;
};

}  // namespace dovel
