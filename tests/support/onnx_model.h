// Small ONNX model files for the download tests: a ModelProto with its IR version, an operator
// set and a graph of one Identity node from input "x" to output "y", padded with a doc string to
// an exact size, so that a download can serve a body that a model loader takes; and the pieces
// to build graphs that lack a part. Any thread; no state.
#pragma once

#include <cstdint>
#include <string>

namespace qv::test {

inline void append_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

inline void append_bytes_field(std::string& out, uint64_t field, const std::string& bytes) {
  append_varint(out, (field << 3) | 2);
  append_varint(out, bytes.size());
  out += bytes;
}

// A NodeProto from value "x" to value "y" running `op_type` ("" leaves the operator out).
inline std::string onnx_node(const std::string& op_type) {
  std::string node;
  append_bytes_field(node, 1, "x");  // input
  append_bytes_field(node, 2, "y");  // output
  if (!op_type.empty()) append_bytes_field(node, 4, op_type);
  return node;
}

// A ValueInfoProto naming `name`.
inline std::string onnx_value_info(const std::string& name) {
  std::string value;
  append_bytes_field(value, 1, name);
  return value;
}

// GraphProto fields, to build a graph from.
inline constexpr uint64_t kOnnxGraphNode = 1;
inline constexpr uint64_t kOnnxGraphInput = 11;
inline constexpr uint64_t kOnnxGraphOutput = 12;

inline std::string onnx_identity_graph() {
  std::string graph;
  append_bytes_field(graph, kOnnxGraphNode, onnx_node("Identity"));
  append_bytes_field(graph, 2, "g");  // name
  append_bytes_field(graph, kOnnxGraphInput, onnx_value_info("x"));
  append_bytes_field(graph, kOnnxGraphOutput, onnx_value_info("y"));
  return graph;
}

// A model with an IR version and an operator set around `graph`.
inline std::string onnx_model_around(const std::string& graph) {
  std::string model;
  append_varint(model, (1 << 3) | 0);  // ir_version
  append_varint(model, 8);
  std::string opset;
  append_varint(opset, (2 << 3) | 0);  // version
  append_varint(opset, 17);
  append_bytes_field(model, 8, opset);
  append_bytes_field(model, 2, "quorvane-test");  // producer_name
  append_bytes_field(model, 7, graph);
  return model;
}

// `size` bytes (at least 64) of a valid model whose doc string is made of `fill`.
inline std::string onnx_model_bytes(size_t size, char fill = 'd') {
  std::string model = onnx_model_around(onnx_identity_graph());
  // The doc string's key is one byte; its length prefix takes as many as its length needs.
  for (size_t prefix = 1; prefix <= 10; ++prefix) {
    if (size < model.size() + 1 + prefix) break;
    const size_t doc = size - model.size() - 1 - prefix;
    std::string length;
    append_varint(length, doc);
    if (length.size() != prefix) continue;
    append_bytes_field(model, 6, std::string(doc, fill));
    return model;
  }
  return model;
}

}  // namespace qv::test
