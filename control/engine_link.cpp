// The engine's side of EngineLink: commands go through rezore_send_command. Any control thread.
#include "control/engine_link.h"

#include "audio/rezore.h"

namespace qv {
namespace {

class RezoreSink final : public EngineCommandSink {
 public:
  explicit RezoreSink(std::shared_ptr<AudioRezore> engine) : engine_(std::move(engine)) {}
  Status send(const RezoreCommand& command) override { return rezore_send_command(*engine_, command); }

 private:
  std::shared_ptr<AudioRezore> engine_;
};

}  // namespace

EngineLink engine_link(std::shared_ptr<AudioRezore> engine) {
  std::shared_ptr<ParamBlock> params = engine->params;
  return EngineLink{std::move(params), std::make_shared<RezoreSink>(std::move(engine))};
}

}  // namespace qv
