// What the controllers hold of the audio engine: its parameter block and a sender of engine
// commands. The program links the running engine; tests link a block and a recording sender.
// Used from the event loop (console, port refresh) and from the MIDI callback threads.
#pragma once

#include <memory>

#include "audio/param_block.h"
#include "audio/rezore_command.h"
#include "common/result.h"

namespace qv {

struct AudioRezore;

class EngineCommandSink {
 public:
  virtual ~EngineCommandSink() = default;
  // Queues one command for the render, or answers why not (the ring's full-error text).
  virtual Status send(const RezoreCommand& command) = 0;
};

struct EngineLink {
  std::shared_ptr<ParamBlock> params;
  std::shared_ptr<EngineCommandSink> commands;
};

// The running engine: its block, and its command ring through the engine's producer mutex.
EngineLink engine_link(std::shared_ptr<AudioRezore> engine);

}  // namespace qv
