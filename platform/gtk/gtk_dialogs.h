// Desktop dialogs: GTK's native file chooser (a portal where the desktop offers one), opened on
// the GTK thread through the event loop while the calling pool thread waits for the answer.
#pragma once

#include "platform/dialogs.h"
#include "platform/event_loop.h"

namespace qv {

class GtkDialogService final : public DialogService {
 public:
  // `loop` is the GTK event loop; it outlives the service.
  GtkDialogService(EventLoop& loop, std::optional<std::filesystem::path> log_path);

 protected:
  DialogAnswer present(const DialogRequest& request) override;

 private:
  EventLoop& loop_;
};

}  // namespace qv
