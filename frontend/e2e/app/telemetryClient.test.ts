// The backend client's telemetry subscription against the real program (`quorvane --headless`,
// address in QUORVANE_URL): decoded snapshots follow the parameters the page writes.
import { expect, test } from "@playwright/test";
import { LOAD_REFRESH_MS } from "../../src/backend/telemetryGate";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("decoded telemetry follows a deck parameter written by the page", async ({ page }) => {
  await page.goto(PROGRAM_URL);
  const outcome = await page.evaluate(async () => {
    const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    const client = window.__QUORVANE_BACKEND__!;
    for (let i = 0; i < 600 && !(await client.getInitProgress()).ready; i++) await sleep(100);

    type Deck = { pitchRatio: number; activeStemMask: number; loopStartFrame: number };
    const seen: { sequence: number; deck3: Deck }[] = [];
    const unsubscribe = await client.subscribeTelemetry((snapshot) => {
      const deck3 = snapshot.decks[3]!;
      seen.push({ sequence: snapshot.sequenceNumber, deck3: { pitchRatio: deck3.pitchRatio, activeStemMask: deck3.activeStemMask, loopStartFrame: deck3.loopStartFrame } });
    });
    const waitFor = async (test: (deck: Deck) => boolean) => {
      for (let i = 0; i < 2000; i++) {
        const last = seen.at(-1);
        if (last && test(last.deck3)) return last.deck3;
        await sleep(10);
      }
      return seen.at(-1)?.deck3 ?? null;
    };

    // Deck D is used by no other test against this program.
    const before = await waitFor(() => true);
    await client.setDeckParam(3, "PitchSlider", 0.5);
    await client.setDeckParam(3, "StemVocalMute", 1);
    const after = await waitFor((deck) => deck.pitchRatio > 1.01 && deck.activeStemMask === 30);
    await client.setDeckParam(3, "PitchSlider", 0);
    await client.setDeckParam(3, "StemVocalMute", 0);
    const restored = await waitFor((deck) => deck.pitchRatio === 1 && deck.activeStemMask === 31);
    unsubscribe();
    const count = seen.length;
    await sleep(100);
    const sequences = seen.map((s) => s.sequence);
    return {
      before,
      after,
      restored,
      neverBackwards: sequences.every((value, i) => i === 0 || value >= sequences[i - 1]!),
      stoppedAfterUnsubscribe: seen.length === count,
    };
  });

  expect(outcome.before).toMatchObject({ pitchRatio: 1, activeStemMask: 31, loopStartFrame: -1 });
  // The ratio is 1 + PitchSlider × PitchRangePct (0.08 by default), sent as a 32-bit float.
  expect(outcome.after!.pitchRatio).toBeCloseTo(1.04, 6);
  expect(outcome.after!.activeStemMask).toBe(30);
  expect(outcome.restored).toMatchObject({ pitchRatio: 1, activeStemMask: 31 });
  // The emitter may send one snapshot twice, never an older one after a newer.
  expect(outcome.neverBackwards).toBe(true);
  expect(outcome.stoppedAfterUnsubscribe).toBe(true);
});

test("an idle page's script thread is handed its load about once a second, not every snapshot the engine sends", async ({ page }) => {
  // The bridge worker acknowledges every frame it reads, so the program sends it one at a time.
  const sockets: { received: number; acknowledged: number }[] = [];
  page.on("websocket", (socket) => {
    const counts = { received: 0, acknowledged: 0 };
    sockets.push(counts);
    socket.on("framereceived", (frame) => {
      if (String(frame.payload).startsWith('{"event":"quorvane://telemetry"')) counts.received++;
    });
    socket.on("framesent", (frame) => {
      if (frame.payload === '{"ack":"telemetry"}') counts.acknowledged++;
    });
  });
  await page.goto(PROGRAM_URL);
  const counts = await page.evaluate(async () => {
    const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    const client = window.__QUORVANE_BACKEND__!;
    for (let i = 0; i < 600 && !(await client.getInitProgress()).ready; i++) await sleep(100);
    await Promise.all([0, 1, 2, 3].map((deck) => client.setDeckParam(deck, "Play", 0)));

    // A socket of the page's own: what the engine sends.
    const snapshots: number[][] = [];
    const { host, hash } = window.location;
    const socket = new WebSocket(`ws://${host}/bridge?t=${new URLSearchParams(hash.slice(1)).get("t")}`);
    socket.onmessage = (message) => {
      const text = String(message.data);
      if (text.startsWith('{"event":"quorvane://telemetry"')) snapshots.push(JSON.parse(text).payload);
    };
    await new Promise((resolve) => (socket.onopen = resolve));
    // At rest once 25 snapshots in a row differ from the one before only in their sequence number
    // (bytes 0 to 7) and the engine's load (28 to 31): the last snapshots of a deck coming to rest
    // are news, and a starved engine takes longer over them.
    const still = (a: number[], b: number[]) => a.every((byte, i) => i < 8 || (i >= 28 && i < 32) || byte === b[i]);
    let quiet = 0;
    for (let seen = 1, i = 0; quiet < 25 && i < 6000; i++) {
      await sleep(10);
      for (; seen < snapshots.length; seen++) quiet = still(snapshots[seen]!, snapshots[seen - 1]!) ? quiet + 1 : 0;
    }
    // Then two seconds of the engine's snapshots, however long the machine takes to send them.
    let handed = 0;
    const unsubscribe = await client.subscribeTelemetry(() => handed++);
    const from = snapshots.length;
    const started = performance.now();
    for (let i = 0; i < 6000 && snapshots.length - from < 250; i++) await sleep(10);
    unsubscribe();
    const elapsedMs = performance.now() - started;
    socket.close();
    return { atRest: quiet >= 25, sent: snapshots.length - from, handed, elapsedMs };
  });
  expect(counts.atRest).toBe(true);
  expect(counts.sent).toBeGreaterThanOrEqual(250);
  // Only the engine's load moves, and it is handed on at most once per LOAD_REFRESH_MS of that time.
  expect(counts.handed).toBeLessThanOrEqual(2 + counts.elapsedMs / LOAD_REFRESH_MS);
  // The worker's socket (the test's own acknowledges nothing), read at one instant: at most the
  // one frame on its way is not yet acknowledged.
  const worker = sockets.find((counts) => counts.acknowledged > 0);
  expect(worker).toBeDefined();
  const { received, acknowledged } = { ...worker! };
  expect(acknowledged).toBeGreaterThanOrEqual(received - 1);
});
