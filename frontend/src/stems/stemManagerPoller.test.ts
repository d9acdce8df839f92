import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import type { StemDownloadStatus } from "../backend/records";
import { defaultTelemetrySnapshot } from "../decode/telemetry";
import { createAppStore } from "../store/createAppStore";
import { startStemManagerPoller, STEM_MANAGER_POLL_MS } from "./stemManagerPoller";

/** The program's stem reads, with the download status answered from a queue the test controls. */
function stemProgram() {
  const pending: ((status: StemDownloadStatus) => void)[] = [];
  const program = fakeProgram({
    get_stem_capabilities: () => ({
      active_model_id: null,
      built_in_separator_name: "Built-in",
      built_in_quality_note: "",
      ai_model_installed: false,
      directml_supported: false,
      execution_backend: "CPU",
      models_dir: "/models",
    }),
    list_stem_model_catalog: () => [],
    get_stem_model_manifest: () => ({ active_model_id: null, installed: {} }),
    get_stem_download_status: () => new Promise<StemDownloadStatus>((resolve) => pending.push(resolve)),
  });
  const store = createAppStore({ api: program.api, live: { current: defaultTelemetrySnapshot() } });
  const statusReads = () => program.sentOf("get_stem_download_status").length;
  /** Answers the oldest open status read. */
  const answer = async (status: StemDownloadStatus) => {
    pending.shift()!(status);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { store, statusReads, answer, refresh: () => store.getState().refreshStemManager() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

it("skips ticks while a read is in flight and reads nothing once stopped", async () => {
  const { statusReads, answer, refresh } = stemProgram();
  const poller = startStemManagerPoller(refresh);
  await vi.advanceTimersByTimeAsync(0);
  expect(statusReads()).toBe(1);

  // A slow answer: three ticks pass without a second read piling up behind it.
  await vi.advanceTimersByTimeAsync(STEM_MANAGER_POLL_MS * 3);
  expect(statusReads()).toBe(1);
  await answer({ state: "Idle" });
  await vi.advanceTimersByTimeAsync(STEM_MANAGER_POLL_MS);
  expect(statusReads()).toBe(2);

  poller.stop();
  await answer({ state: "Idle" });
  await vi.advanceTimersByTimeAsync(STEM_MANAGER_POLL_MS * 10);
  expect(statusReads()).toBe(2);
});

it("a refresh asked for during a read follows it, so the newer status is the one kept", async () => {
  const { store, statusReads, answer, refresh } = stemProgram();
  const poller = startStemManagerPoller(refresh);
  await vi.advanceTimersByTimeAsync(0);

  // An action (say, activating a model) asks for a refresh while the poll's read is out.
  poller.refreshSoon();
  await vi.advanceTimersByTimeAsync(0);
  expect(statusReads()).toBe(1);
  await answer({ state: "Downloading", model_id: "m", bytes_downloaded: 1, total_bytes: 2, speed_mbps: 1, attempt: 1 });
  expect(statusReads()).toBe(2);
  await answer({ state: "Installed", model_id: "m", sha256: "ab", verified: true });
  expect(store.getState().downloadStatus.state).toBe("Installed");

  poller.stop();
});

it("a failing read keeps the shown values and the next tick tries again", async () => {
  let fail = true;
  const program = fakeProgram({
    get_stem_capabilities: () => {
      if (fail) throw "stems manager not ready";
      return { active_model_id: null, built_in_separator_name: "B", built_in_quality_note: "", ai_model_installed: false, directml_supported: false, execution_backend: "CPU", models_dir: "/m" };
    },
    list_stem_model_catalog: () => [],
    get_stem_model_manifest: () => ({ active_model_id: "htdemucs", installed: {} }),
    get_stem_download_status: () => ({ state: "Idle" }),
  });
  const store = createAppStore({ api: program.api, live: { current: defaultTelemetrySnapshot() } });
  const before = store.getState().stemCapabilities;
  const poller = startStemManagerPoller(() => store.getState().refreshStemManager());
  await vi.advanceTimersByTimeAsync(0);
  expect(store.getState().stemCapabilities).toBe(before);
  expect(store.getState().modelManifest.active_model_id).toBeNull();
  fail = false;
  await vi.advanceTimersByTimeAsync(STEM_MANAGER_POLL_MS);
  expect(store.getState().modelManifest.active_model_id).toBe("htdemucs");
  poller.stop();
});
