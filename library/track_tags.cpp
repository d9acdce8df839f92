// Tag reading on TagLib. Items are read through each tag's property map, by key: TagLib 1.13
// leaves comments that writers keep in user text frames (ID3v2 TXXX) out of Tag::comment()
// but maps them to COMMENT, and some writers use DESCRIPTION for the same text.
#include "library/track_tags.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>
#include <taglib/xiphcomment.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <memory>
#include <optional>

#include "common/json.h"

namespace qv {
namespace {

std::string lower_ascii_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// The opened file and the items of the tag chosen in it.
struct Opened {
  std::unique_ptr<TagLib::File> file;
  std::optional<TagLib::PropertyMap> items;
};

// Takes the tag when it holds anything. Tag::properties() is not virtual in TagLib 1.x: the
// base form knows only the five classic fields, so it is called on the concrete tag type.
template <class T>
bool take(Opened& out, T* tag) {
  if (tag == nullptr || tag->isEmpty()) return false;
  out.items = tag->properties();
  return true;
}

template <class F>
std::unique_ptr<F> open_as(const std::filesystem::path& path) {
  auto file = std::make_unique<F>(path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file->isValid()) return nullptr;
  return file;
}

Opened open_tagged(const std::filesystem::path& path) {
  const std::string ext = lower_ascii_extension(path);
  Opened out;
  if (ext == "mp3" || ext == "aac") {
    if (auto f = open_as<TagLib::MPEG::File>(path)) {
      (void)(take(out, f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr) ||
             take(out, f->hasAPETag() ? f->APETag() : nullptr) ||
             take(out, f->hasID3v1Tag() ? f->ID3v1Tag() : nullptr));
      out.file = std::move(f);
    }
  } else if (ext == "wav") {
    if (auto f = open_as<TagLib::RIFF::WAV::File>(path)) {
      (void)(take(out, f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr) ||
             take(out, f->hasInfoTag() ? f->InfoTag() : nullptr));
      out.file = std::move(f);
    }
  } else if (ext == "aif" || ext == "aiff") {
    if (auto f = open_as<TagLib::RIFF::AIFF::File>(path)) {
      (void)take(out, f->hasID3v2Tag() ? f->tag() : nullptr);
      out.file = std::move(f);
    }
  } else if (ext == "flac") {
    if (auto f = open_as<TagLib::FLAC::File>(path)) {
      (void)(take(out, f->hasXiphComment() ? f->xiphComment() : nullptr) ||
             take(out, f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr) ||
             take(out, f->hasID3v1Tag() ? f->ID3v1Tag() : nullptr));
      out.file = std::move(f);
    }
  } else if (ext == "ogg") {
    if (auto f = open_as<TagLib::Ogg::Vorbis::File>(path)) {
      (void)take(out, f->tag());
      out.file = std::move(f);
    } else if (auto o = open_as<TagLib::Ogg::Opus::File>(path)) {
      (void)take(out, o->tag());
      out.file = std::move(o);
    }
  } else if (ext == "opus") {
    if (auto f = open_as<TagLib::Ogg::Opus::File>(path)) {
      (void)take(out, f->tag());
      out.file = std::move(f);
    }
  } else if (ext == "m4a") {
    if (auto f = open_as<TagLib::MP4::File>(path)) {
      (void)take(out, f->hasMP4Tag() ? f->tag() : nullptr);
      out.file = std::move(f);
    }
  }
  return out;
}

// A tag text is kept to 4 KiB: a title of megabytes would otherwise travel with every search
// answer that lists the track. The cut falls on a character boundary.
constexpr size_t kTagTextCapBytes = 4096;

std::string capped_utf8(const TagLib::String& value) {
  // Every unit of a TagLib string becomes at least one UTF-8 byte, so the first cap + 1 units
  // hold the whole capped text without converting the rest.
  std::string text = value.substr(0, static_cast<unsigned int>(kTagTextCapBytes + 1)).to8Bit(true);
  if (text.size() <= kTagTextCapBytes) return text;
  size_t cut = kTagTextCapBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // inside a character
  text.resize(cut);
  return text;
}

// The first value of `key`, when the tag has the key at all.
std::optional<std::string> first_item(const TagLib::PropertyMap& items, const char* key) {
  auto it = items.find(key);
  if (it == items.end() || it->second.isEmpty()) return std::nullopt;
  return capped_utf8(it->second.front());
}

}  // namespace

std::string default_track_title(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !json::is_valid_utf8(name)) return "Untitled";
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

TrackTags read_track_tags(const std::filesystem::path& path) {
  TrackTags tags;
  tags.title = default_track_title(path);
  Opened opened = open_tagged(path);
  if (!opened.file) return tags;

  if (opened.items) {
    const TagLib::PropertyMap& items = *opened.items;
    if (auto title = first_item(items, "TITLE"); title && !title->empty()) tags.title = *title;
    if (auto artist = first_item(items, "ARTIST"); artist && !artist->empty()) tags.artist = *artist;
    tags.album = first_item(items, "ALBUM").value_or("");
    tags.genre = first_item(items, "GENRE").value_or("");
    std::optional<std::string> comment = first_item(items, "COMMENT");
    if (!comment) comment = first_item(items, "DESCRIPTION");
    tags.comment = comment.value_or("");
  }

  if (const TagLib::AudioProperties* audio = opened.file->audioProperties()) {
    // The reader computes the length in 32-bit milliseconds from the container's fields; a
    // crafted header (a huge sample count at 1 Hz) wraps it negative. No length is then known.
    const int length_ms = audio->lengthInMilliseconds();
    tags.duration_sec = length_ms > 0 ? static_cast<double>(length_ms) / 1000.0 : 0.0;
    if (audio->bitrate() > 0) tags.bitrate_kbps = static_cast<uint32_t>(audio->bitrate());
    if (audio->sampleRate() > 0) tags.sample_rate = static_cast<uint32_t>(audio->sampleRate());
  }
  return tags;
}

}  // namespace qv
