// The GTK event loop: one idle source drains a FIFO of posted tasks, so tasks keep their order
// whatever GLib does with sources of equal priority.
#include "platform/gtk/gtk_event_loop.h"

#include <gtk/gtk.h>


namespace qv {
namespace {

struct Delayed {
  std::function<void()> task;
};

int run_delayed(void* data) {
  static_cast<Delayed*>(data)->task();
  return G_SOURCE_REMOVE;
}

void free_delayed(void* data) { delete static_cast<Delayed*>(data); }

}  // namespace

GtkEventLoop::~GtkEventLoop() = default;

void GtkEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::drain, this, nullptr);
  }
}

int GtkEventLoop::drain(void* data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

void GtkEventLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<unsigned>(delay.count()), run_delayed,
                     new Delayed{std::move(task)}, free_delayed);
}

int GtkEventLoop::run() {
  gtk_main();
  return exit_code_.load(std::memory_order_relaxed);
}

void GtkEventLoop::quit(int exit_code) {
  exit_code_.store(exit_code, std::memory_order_relaxed);
  post([] { gtk_main_quit(); });
}

}  // namespace qv
