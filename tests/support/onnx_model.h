// A small ONNX model file for the download tests: a ModelProto with its IR version, an operator
// set and a graph, padded with a doc string to an exact size, so that a download can serve a body
// that a model loader takes. Any thread; no state.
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

// `size` bytes (at least 40) of a valid model whose doc string is made of `fill`.
inline std::string onnx_model_bytes(size_t size, char fill = 'd') {
  std::string model;
  append_varint(model, (1 << 3) | 0);  // ir_version
  append_varint(model, 8);
  std::string opset;
  append_varint(opset, (2 << 3) | 0);  // version
  append_varint(opset, 17);
  append_bytes_field(model, 8, opset);
  append_bytes_field(model, 2, "quorvane-test");  // producer_name
  std::string graph;
  append_bytes_field(graph, 2, "g");  // name
  append_bytes_field(model, 7, graph);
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
