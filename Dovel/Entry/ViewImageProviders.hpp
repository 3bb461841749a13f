#pragma once

#include <memory>

class QQmlEngine;

namespace dovel {

class HubStore;

// Gives `engine` the pictures the views draw: the bird, the icon set and the
// widgets' PNG icons read from `store`, which the engine shares.
void addViewImageProviders(QQmlEngine& engine, std::shared_ptr<HubStore> store);

}  // namespace dovel
