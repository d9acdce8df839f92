// The real program started by a test itself, beside the one the runner started (whose presence
// says the program is built): `quorvane --headless` on a data folder and port of the test's
// choosing, its printed address, and its end by a signal. Also a bridge client of the test's own,
// for what a page cannot arrange. Playwright worker process.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect } from "@playwright/test";
import WebSocket from "ws";

export const PROGRAM = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../build/app/quorvane");

/** Whether a program to start is built and the runner started one. */
export const programBuilt = () => Boolean(process.env.QUORVANE_URL) && existsSync(PROGRAM);

export interface Running {
  child: ChildProcess;
  url: string;
}

/** A page address as the program prints it, read whole: its origin, host name, port and token. */
export interface PageAddress {
  origin: string;
  /** "host:port", as the page's requests carry it in Host. */
  host: string;
  hostname: string;
  port: number;
  token: string;
}

/** Reads `http://HOST:PORT/index.html#t=TOKEN` (any host: the program names its own), or throws. */
export function readPageAddress(url: string): PageAddress {
  const parsed = new URL(url);
  const token = new URLSearchParams(parsed.hash.slice(1)).get("t") ?? "";
  if (parsed.protocol !== "http:" || parsed.port === "" || parsed.pathname !== "/index.html" || !/^[0-9a-f]{32}$/.test(token)) {
    throw new Error(`not a page address of the program: ${url}`);
  }
  return { origin: parsed.origin, host: parsed.host, hostname: parsed.hostname, port: Number(parsed.port), token };
}

/** Starts the program on `dataFolder` (and `port`, 0 for any) and answers it with the address it printed. */
export function startProgram(dataFolder: string, port = 0): Promise<Running> {
  const child = spawn(PROGRAM, ["--headless"], {
    env: { ...process.env, LOCALAPPDATA: dataFolder, QUORVANE_PORT: String(port) },
    stdio: ["ignore", "pipe", "ignore"],
  });
  return printedAddress(child);
}

/** The program started as `child` (its standard output piped), once it has printed its address. */
export function printedAddress(child: ChildProcess): Promise<Running> {
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (!text.includes("\n")) return;
      const url = text.split("\n")[0]!;
      try {
        readPageAddress(url);
        resolve({ child, url });
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
    child.on("exit", (code) => reject(new Error(`quorvane exited (${code}) before printing its address`)));
  });
}

/** Ends the program by `signal` (a stop the user asks for) and waits until it has gone. */
export function stopProgram(running: Running, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
  return new Promise((resolve) => {
    if (running.child.exitCode !== null || running.child.signalCode !== null) return resolve();
    running.child.once("exit", () => resolve());
    running.child.kill(signal);
  });
}

/** A port no one listens on now. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

/**
 * What a controller, a script or another page does: a command of the test's own client, whose
 * answer must be no error; its value.
 */
export async function commandElsewhere(pageUrl: string, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await invokeProgram(pageUrl, cmd, args);
  expect(answer.err, `${cmd} ${JSON.stringify(args)}`).toBeUndefined();
  return answer.ok;
}

/**
 * Sends one command to the program at `pageUrl` as its page would, and answers its answer frame.
 * Browsers resolve every *.localhost name to the loopback address themselves; this process's
 * resolver may not, so the socket goes to 127.0.0.1 with the page's Host and Origin.
 */
export function invokeProgram(pageUrl: string, cmd: string, args: Record<string, unknown> = {}): Promise<{ ok?: unknown; err?: string }> {
  const address = readPageAddress(pageUrl);
  const socket = new WebSocket(`ws://127.0.0.1:${address.port}/bridge?t=${address.token}`, {
    origin: address.origin,
    headers: { Host: address.host },
  });
  return new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.once("open", () => socket.send(JSON.stringify({ id: 1, cmd, args })));
    socket.on("message", (data, binary) => {
      if (binary) return;
      const frame = JSON.parse(data.toString()) as { id?: number; ok?: unknown; err?: string };
      if (frame.id !== 1) return;
      socket.close();
      resolve(frame);
    });
  });
}
