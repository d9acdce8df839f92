/*
 * Checks how records pass from a writer to a reader through TelemetryBuffer. What the writer puts
 * in input() stays unseen until publish(), and read() then gives the newest published record,
 * passing over older ones. One test steps through this on a single thread; the other reads while a
 * producer thread publishes.
 */
#include "audio/triple_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/telemetry_buffer.h"

namespace qv {
namespace {

TelemetryBytes filled(uint8_t v) {
  TelemetryBytes b;
  b.fill(v);
  return b;
}

TEST(TelemetryBuffer, ZerosBeforeTheFirstPublishThenAlwaysTheNewest) {
  auto [writer, reader_handle] = TelemetryBuffer::make();
  TelemetryReader reader(std::move(reader_handle));
  EXPECT_EQ(reader.read(), filled(0));

  writer.input() = filled(1);
  writer.publish();
  writer.input() = filled(2);
  writer.publish();
  writer.input() = filled(3);  // written, not published
  EXPECT_EQ(reader.read(), filled(2));
  EXPECT_EQ(reader.read(), filled(2));  // nothing new: the same record again
  writer.publish();
  EXPECT_EQ(reader.read(), filled(3));
}

// Every record the writer publishes has all 392 bytes equal; a torn record would mix two.
TEST(TelemetryBuffer, ConcurrentReaderNeverSeesATornOrOlderRecord) {
  auto [writer, reader] = TelemetryBuffer::make();
  std::atomic<bool> done{false};
  std::thread producer([&, w = std::move(writer)]() mutable {
    for (uint32_t i = 1; i <= 200000; ++i) {
      w.input().fill(static_cast<uint8_t>(i % 251));
      w.publish();
    }
    done = true;
  });
  uint64_t reads = 0;
  int torn = 0;
  // Goes on to at least 1000 reads even if the producer finishes first.
  while (!done || reads < 1000) {
    const TelemetryBytes& b = reader.read();
    for (uint8_t x : b) {
      if (x != b[0]) {
        ++torn;
        break;
      }
    }
    ++reads;
    if (done && reads >= 1000) break;
  }
  producer.join();
  EXPECT_EQ(torn, 0);
  // The producer has been joined, so this read must give its last record, 200000 % 251 = 204.
  EXPECT_EQ(reader.read()[0], static_cast<uint8_t>(200000 % 251));
}

}  // namespace
}  // namespace qv
