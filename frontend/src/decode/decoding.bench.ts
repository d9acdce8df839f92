// Benchmarks of the page's per-event and per-load decoding: one telemetry event decoded and
// handed to the store (the engine sends about 125 a second), and a one-hour waveform file parsed.
// Run by `make bench` (vitest bench); figures are reported, never asserted.
import { bench, describe } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import { testTrack } from "../backend/trackFixture";
import { createAppStore } from "../store/createAppStore";
import { decodeTelemetry, defaultTelemetrySnapshot, TELEMETRY_SNAPSHOT_BYTES } from "./telemetry";
import { parseWaveform } from "./waveform";

describe("telemetry event", () => {
  const store = createAppStore({ api: fakeProgram().api, live: { current: defaultTelemetrySnapshot() } });
  store.setState({ loadedTracks: [testTrack({ id: 1 }), testTrack({ id: 2 }), null, null] });
  // The event's payload as the bridge hands it over: a JSON array of 392 numbers, deck A playing.
  const payload = Array.from({ length: TELEMETRY_SNAPSHOT_BYTES }, (_, i) => (i * 37) % 256);
  payload.fill(0, 40 + 76, 40 + 80);
  payload[40 + 76] = 1;
  let sequence = 0;

  bench("decodeTelemetry + updateUiTelemetry", () => {
    payload[0] = sequence++ & 0xff;
    store.getState().updateUiTelemetry(decodeTelemetry(payload));
  });
});

describe("waveform file", () => {
  // One hour at 441 detail bins a second plus 1200 overview bins: about 9.5 MB.
  const detailBins = 3600 * 441;
  const overviewBins = 1200;
  const file = new Uint8Array(64 + 6 * (detailBins + overviewBins));
  const view = new DataView(file.buffer);
  view.setUint32(8, 44100, true);
  view.setUint32(12, detailBins, true);
  view.setBigUint64(16, BigInt(3600 * 44100), true);
  view.setUint32(32, overviewBins, true);
  for (let i = 64; i < file.length; i++) file[i] = (i * 13) % 251;

  bench(`parseWaveform, one hour (${(file.length / 1e6).toFixed(1)} MB)`, () => {
    parseWaveform(file);
  });
});
