// Whether a downloaded file is an ONNX model, as a model loader would take it: a protobuf
// ModelProto with its IR version, an operator set and a graph of at least one node, one input
// and one output, its fields filling the file exactly. The model is never run; this keeps an HTML error page, an empty answer or stray
// bytes from being installed as one. Download thread; reads the file through a read-only map.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace qv {

// Nothing when the file reads as an ONNX model; else why not, in words for the user.
Status check_onnx_model_file(const std::filesystem::path& path);

}  // namespace qv
