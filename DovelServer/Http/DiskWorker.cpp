#include "DovelServer/Http/DiskWorker.hpp"

#include <chrono>

#include "DovelServer/Http/Streaming.hpp"

namespace dovel {

DiskWorker::DiskWorker()
    : thread_([this] {
        while (!queue_.isFinished()) {
          if (auto work = queue_.waitPop(std::chrono::hours(1))) (*work)();
        }
      }) {}

DiskWorker::~DiskWorker() {
  queue_.close();
  thread_.join();
}

void DiskWorker::post(std::function<void()> work) { queue_.push(std::move(work)); }

RouteHandler onDiskWorker(std::shared_ptr<DiskWorker> worker, RouteHandler handler) {
  auto shared = std::make_shared<const RouteHandler>(std::move(handler));
  return [worker = std::move(worker), shared](const HttpRequest& request) {
    auto answer = std::make_shared<DeferredResponse>(DeferredResponse::Work::queued);
    // The request is copied: a stopping server may end the connection first.
    worker->post([shared, request, answer] {
      // A request whose peer left while it was queued costs nothing more.
      if (!answer->begin()) return;
      try {
        answer->resolve((*shared)(request));
      } catch (...) {
        answer->resolve(HttpResponse::status(500));
      }
    });
    return HttpResponse::later(std::move(answer));
  };
}

}  // namespace dovel
