#pragma once

#include <functional>

#include "Dovel/Platform/AppearanceStyle.hpp"

namespace dovel {

// The application's look: applies the chosen style and tells whether the
// result looks dark. Called on the controller's thread only.
class AppearanceSource {
 public:
  virtual ~AppearanceSource() = default;
  // Dark for `dark`; following the desktop for `automatic`.
  virtual void apply(AppearanceStyle style) = 0;
  // Whether the application currently looks dark rather than light.
  [[nodiscard]] virtual bool looksDark() const = 0;
  // Calls `onChange` on the controller's thread after each change of the
  // desktop's look, for the life of the source. Replaces an earlier callback.
  virtual void watch(std::function<void()> onChange) = 0;
};

// Looks light, applies nothing and never changes.
class SilentAppearanceSource final : public AppearanceSource {
 public:
  void apply(AppearanceStyle) override {}
  [[nodiscard]] bool looksDark() const override { return false; }
  void watch(std::function<void()>) override {}
};

}  // namespace dovel
