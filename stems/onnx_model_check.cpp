// The protobuf walk of an ONNX file: every field of the model, of its graph and of the graph's
// nodes, inputs and outputs is a well-formed key with a value inside its message. Payloads
// (weights of hundreds of megabytes) are skipped, not read, so the check touches few pages.
#include "stems/onnx_model_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace qv {
namespace {

constexpr const char* kNotAModel = "The downloaded file is not an ONNX model: ";

// ModelProto fields that a loader needs.
constexpr uint64_t kIrVersionField = 1;
constexpr uint64_t kGraphField = 7;
constexpr uint64_t kOpsetImportField = 8;
// IR versions published so far are single digits; anything far beyond is not a version.
constexpr uint64_t kMaxIrVersion = 64;
// GraphProto fields without which there is nothing to run, and the field that makes each of
// them what it is: a node names its operator, a graph input or output names its value.
constexpr uint64_t kGraphNodeField = 1;
constexpr uint64_t kGraphInputField = 11;
constexpr uint64_t kGraphOutputField = 12;
constexpr uint64_t kNodeOpTypeField = 4;
constexpr uint64_t kValueInfoNameField = 1;

enum WireType : uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

struct Field {
  uint64_t number = 0;
  uint64_t wire_type = 0;
  uint64_t varint = 0;                    // the value of a varint field
  std::span<const unsigned char> bytes;   // the payload of a length-delimited field
};

class Reader {
 public:
  explicit Reader(std::span<const unsigned char> data) : data_(data) {}

  bool at_end() const { return at_ == data_.size(); }
  size_t offset() const { return at_; }

  // The next field, or nothing when the bytes there are not one.
  std::optional<Field> next() {
    const std::optional<uint64_t> key = varint();
    if (!key || (*key >> 3) == 0) return std::nullopt;
    Field f{*key >> 3, *key & 7};
    switch (f.wire_type) {
      case kVarint: {
        const std::optional<uint64_t> v = varint();
        if (!v) return std::nullopt;
        f.varint = *v;
        return f;
      }
      case kFixed64:
        return skip(8) ? std::optional(f) : std::nullopt;
      case kFixed32:
        return skip(4) ? std::optional(f) : std::nullopt;
      case kLengthDelimited: {
        const std::optional<uint64_t> length = varint();
        if (!length || *length > data_.size() - at_) return std::nullopt;
        f.bytes = data_.subspan(at_, static_cast<size_t>(*length));
        at_ += static_cast<size_t>(*length);
        return f;
      }
      default:  // groups are not in ONNX, and 6 and 7 are no wire types
        return std::nullopt;
    }
  }

 private:
  std::optional<uint64_t> varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64 && at_ < data_.size(); shift += 7) {
      const unsigned char b = data_[at_++];
      value |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(size_t n) {
    if (n > data_.size() - at_) return false;
    at_ += n;
    return true;
  }

  std::span<const unsigned char> data_;
  size_t at_ = 0;
};

// Whether `message`'s fields fill it exactly and one of them is the non-empty string `number`;
// nothing when they do not fill it.
std::optional<bool> holds_text_field(std::span<const unsigned char> message, uint64_t number) {
  Reader r(message);
  bool found = false;
  while (!r.at_end()) {
    const std::optional<Field> f = r.next();
    if (!f) return std::nullopt;
    if (f->number == number && f->wire_type == kLengthDelimited && !f->bytes.empty()) found = true;
  }
  return found;
}

// A graph's parts that count. A message may come in several pieces, which a loader merges, so
// the counts add up over every graph field of the model.
struct GraphParts {
  size_t nodes = 0;
  size_t inputs = 0;
  size_t outputs = 0;
};

// Adds the graph's named nodes, inputs and outputs to `parts`; false when the graph, or one of
// those messages in it, is malformed. Initializers (the weights) are skipped unread.
bool count_graph_parts(std::span<const unsigned char> graph, GraphParts& parts) {
  Reader r(graph);
  while (!r.at_end()) {
    const std::optional<Field> f = r.next();
    if (!f) return false;
    if (f->wire_type != kLengthDelimited) continue;
    size_t* count = nullptr;
    uint64_t naming_field = 0;
    if (f->number == kGraphNodeField) {
      count = &parts.nodes;
      naming_field = kNodeOpTypeField;
    } else if (f->number == kGraphInputField || f->number == kGraphOutputField) {
      count = f->number == kGraphInputField ? &parts.inputs : &parts.outputs;
      naming_field = kValueInfoNameField;
    } else {
      continue;
    }
    const std::optional<bool> named = holds_text_field(f->bytes, naming_field);
    if (!named) return false;
    if (*named) ++*count;
  }
  return true;
}

Status check_model(std::span<const unsigned char> file) {
  if (file.empty()) return make_error(std::string(kNotAModel) + "it is empty");
  Reader r(file);
  std::optional<uint64_t> ir_version;
  bool graph = false;
  GraphParts parts;
  bool opset = false;
  while (!r.at_end()) {
    const size_t at = r.offset();
    const std::optional<Field> f = r.next();
    if (!f) return make_error(std::string(kNotAModel) + "it is malformed at byte " + std::to_string(at));
    if (f->number == kIrVersionField && f->wire_type == kVarint) ir_version = f->varint;
    if (f->number == kGraphField && f->wire_type == kLengthDelimited) {
      if (f->bytes.empty() || !count_graph_parts(f->bytes, parts)) {
        return make_error(std::string(kNotAModel) + "its graph is malformed");
      }
      graph = true;
    }
    if (f->number == kOpsetImportField && f->wire_type == kLengthDelimited) opset = true;
  }
  if (!ir_version || *ir_version == 0 || *ir_version > kMaxIrVersion) {
    return make_error(std::string(kNotAModel) + "it states no IR version");
  }
  if (!opset) return make_error(std::string(kNotAModel) + "it imports no operator set");
  if (!graph) return make_error(std::string(kNotAModel) + "it holds no graph");
  // An empty graph is well formed, and has nothing to separate a track with.
  if (parts.nodes == 0) return make_error(std::string(kNotAModel) + "its graph has no nodes");
  if (parts.inputs == 0) return make_error(std::string(kNotAModel) + "its graph has no inputs");
  if (parts.outputs == 0) return make_error(std::string(kNotAModel) + "its graph has no outputs");
  return {};
}

}  // namespace

Status check_onnx_model_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return make_error(std::strerror(err));
  }
  const auto size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    return check_model({});
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int map_errno = errno;
  ::close(fd);
  if (mapped == MAP_FAILED) return make_error(std::strerror(map_errno));
  Status checked = check_model({static_cast<const unsigned char*>(mapped), size});
  ::munmap(mapped, size);
  return checked;
}

}  // namespace qv
