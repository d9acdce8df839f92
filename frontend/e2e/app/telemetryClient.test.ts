// The backend client's telemetry subscription against the real program (`quorvane --headless`,
// address in QUORVANE_URL): decoded snapshots follow the parameters the page writes.
import { expect, test } from "@playwright/test";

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

test("an idle page's script thread is handed a few snapshots a second, not every one the engine sends", async ({ page }) => {
  // The bridge worker acknowledges every frame it reads, so the program sends it one at a time.
  let acknowledgements = 0;
  page.on("websocket", (socket) =>
    socket.on("framesent", (frame) => {
      if (frame.payload === '{"ack":"telemetry"}') acknowledgements++;
    }),
  );
  await page.goto(PROGRAM_URL);
  const counts = await page.evaluate(async () => {
    const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    const client = window.__QUORVANE_BACKEND__!;
    for (let i = 0; i < 600 && !(await client.getInitProgress()).ready; i++) await sleep(100);
    await Promise.all([0, 1, 2, 3].map((deck) => client.setDeckParam(deck, "Play", 0)));

    // A socket of the page's own: what the engine sends.
    let sent = 0;
    const { host, hash } = window.location;
    const socket = new WebSocket(`ws://${host}/bridge?t=${new URLSearchParams(hash.slice(1)).get("t")}`);
    socket.onmessage = (message) => {
      if (String(message.data).startsWith('{"event":"quorvane://telemetry"')) sent++;
    };
    await new Promise((resolve) => (socket.onopen = resolve));
    // Let the stop settle: the last snapshots of a deck coming to rest are news.
    await sleep(500);
    let handed = 0;
    const unsubscribe = await client.subscribeTelemetry(() => handed++);
    sent = 0;
    await sleep(2000);
    unsubscribe();
    socket.close();
    return { sent, handed };
  });
  expect(counts.sent).toBeGreaterThan(50);
  // The engine's load is refreshed at most four times a second; nothing else moves.
  expect(counts.handed).toBeLessThanOrEqual(10);
  expect(acknowledgements).toBeGreaterThan(50);
});
