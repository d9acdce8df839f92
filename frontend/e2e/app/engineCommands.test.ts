// The page of the real program (`quorvane --headless`, address in QUORVANE_URL) steers the engine
// through its backend client and follows it through the quorvane://telemetry events.
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

const program = () => {
  const url = new URL(PROGRAM_URL);
  return { host: url.host, token: new URLSearchParams(url.hash.slice(1)).get("t") ?? "" };
};

test("parameter writes from the page show in the telemetry events that follow", async ({ page }) => {
  await page.goto(PROGRAM_URL);
  const outcome = await page.evaluate(
    async ({ host, token }) => {
      const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
      const client = window.__QUORVANE_BACKEND__!;
      // The engine exists once start-up is online.
      for (let i = 0; i < 600 && !(await client.getInitProgress()).ready; i++) await sleep(100);

      // A second connection of the page's own origin sees every event as sent.
      const events: number[][] = [];
      const socket = new WebSocket(`ws://${host}/bridge?t=${token}`);
      socket.onmessage = (message) => {
        const frame = JSON.parse(String(message.data));
        if (frame.event === "quorvane://telemetry") events.push(frame.payload);
      };
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = () => reject(new Error("the bridge refused the page"));
      });

      // Deck records follow the 40-byte header, 88 bytes each; their flags (u32, little-endian) at 76.
      const flags = (payload: number[], deck: number) => {
        const at = 40 + 88 * deck + 76;
        const byte = (i: number) => payload[at + i] ?? 0;
        return (byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24)) >>> 0;
      };
      const MASTER = 8;
      const KEY_LOCK = 16;
      const showsTheWrites = (payload: number[]) =>
        (flags(payload, 2) & MASTER) !== 0 &&
        [0, 1, 3].every((deck) => (flags(payload, deck) & MASTER) === 0) &&
        (flags(payload, 1) & KEY_LOCK) === 0;

      const answers = [await client.setMasterDeck(2), await client.setDeckParam(1, "KeyLockEnabled", 0)];
      const config = await client.getAudioConfig();
      let shown = false;
      for (let i = 0; i < 2000 && !shown; i++) {
        await sleep(10);
        shown = events.some(showsTheWrites);
      }
      const eventsSeen = events.length;
      const shapes = [...new Set(events.map((payload) => payload.length))];
      const bytesOnly = events.every((payload) => payload.every((b) => Number.isInteger(b) && b >= 0 && b <= 255));

      // Leave the program as the other tests find it: deck 0 master, key lock on.
      await client.setMasterDeck(0);
      await client.setDeckParam(1, "KeyLockEnabled", 1);
      socket.close();
      return { answers, config, shown, eventsSeen, shapes, bytesOnly };
    },
    program(),
  );

  expect(outcome.answers).toEqual([null, null]);
  // No device was chosen; the name is the opened device's, or null on the headless clock.
  expect(outcome.config).toMatchObject({ host_mode: "pulse_shared", device_id: null, buffer_frames: 256 });
  expect(outcome.eventsSeen).toBeGreaterThan(0);
  expect(outcome.shapes).toEqual([392]);
  expect(outcome.bytesOnly).toBe(true);
  expect(outcome.shown).toBe(true);
});
