// A small HTTP server for browser tests that serves the built page the way the program does (only
// the files of dist/, 404 for anything else) and, when asked, a fake bridge on /bridge of the same
// host. Runs in the Playwright worker process; one server per test.
import { readdirSync, readFileSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { WebSocketServer, type WebSocket } from "ws";

export const DIST_FOLDER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

/** Every built file of `folder`, keyed by its URL path ("/index.html", "/assets/…"). */
export function readBuiltFiles(folder = DIST_FOLDER): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  const walk = (folder: string, prefix: string): void => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full, `${prefix}${entry.name}/`);
      else files.set(`${prefix}${entry.name}`, readFileSync(full));
    }
  };
  try {
    walk(folder, "/");
  } catch {
    throw new Error(`no built page in ${folder}: run "npm run build" first`);
  }
  return files;
}

export interface CommandMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export interface BridgeUpgrade {
  url: string;
  host: string | undefined;
  origin: string | undefined;
}

export interface FakeBridgeOptions {
  token: string;
  /** The run the bridge names first on every connection, as the program does; one run by default. */
  run?: string;
  /** The answer frame for a command: {"ok":…} or {"err":…}, to which the id is added. */
  answer: (command: CommandMessage) => { ok: unknown } | { err: string };
}

export interface FakeBridge {
  /** Upgrades that carried the right token and were accepted. */
  readonly upgrades: BridgeUpgrade[];
  readonly commands: CommandMessage[];
  /** Events the pages emitted, in order; each is relayed to every connected page, as the program does. */
  readonly emits: { event: string; payload: unknown }[];
  /** Sends an event to every connected page. */
  sendEvent(event: string, payload: unknown): void;
}

export const FAKE_RUN = "0123456789abcdef0123456789abcdef";

export interface PageServer {
  /** e.g. "http://127.0.0.1:38411" */
  readonly origin: string;
  readonly requests: string[];
  readonly bridge: FakeBridge | null;
  close(): Promise<void>;
}

/**
 * Serves dist/ unless another build folder is named (the benchmarks' profiling build), on a free
 * port or on `port` (a program started again where the page expects it).
 */
export async function startPageServer(bridgeOptions?: FakeBridgeOptions, folder = DIST_FOLDER, port = 0): Promise<PageServer> {
  const files = readBuiltFiles(folder);
  const requests: string[] = [];
  const server = http.createServer((request, response) => {
    const urlPath = new URL(request.url ?? "/", "http://page").pathname;
    requests.push(urlPath);
    const body = files.get(urlPath);
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": CONTENT_TYPES[path.extname(urlPath)] ?? "application/octet-stream" });
    response.end(body);
  });

  const sockets = new Set<WebSocket>();
  let bridge: FakeBridge | null = null;
  if (bridgeOptions !== undefined) {
    const upgrades: BridgeUpgrade[] = [];
    const commands: CommandMessage[] = [];
    const emits: { event: string; payload: unknown }[] = [];
    const wss = new WebSocketServer({ noServer: true });
    server.on("upgrade", (request, socket, head) => {
      const url = new URL(request.url ?? "/", "http://page");
      if (url.pathname !== "/bridge" || url.searchParams.get("t") !== bridgeOptions.token) {
        socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
        return;
      }
      upgrades.push({ url: request.url ?? "", host: request.headers.host, origin: request.headers.origin });
      wss.handleUpgrade(request, socket, head, (ws) => {
        ws.send(JSON.stringify({ event: "quorvane://run", payload: { run: bridgeOptions.run ?? FAKE_RUN } }));
        sockets.add(ws);
        ws.on("close", () => sockets.delete(ws));
        ws.on("message", (data, isBinary) => {
          if (isBinary) return;
          const message = JSON.parse(data.toString()) as Partial<CommandMessage> & { event?: unknown; payload?: unknown };
          if (typeof message.event === "string") {
            emits.push({ event: message.event, payload: message.payload });
            const frame = JSON.stringify({ event: message.event, payload: message.payload });
            for (const peer of sockets) peer.send(frame);
            return;
          }
          if (typeof message.cmd !== "string" || typeof message.id !== "number") return;
          const command = message as CommandMessage;
          commands.push(command);
          ws.send(JSON.stringify({ id: command.id, ...bridgeOptions.answer(command) }));
        });
      });
    });
    bridge = {
      upgrades,
      commands,
      emits,
      sendEvent(event, payload) {
        for (const ws of sockets) ws.send(JSON.stringify({ event, payload }));
      },
    };
  }

  await new Promise<void>((resolve) => server.listen(port, "127.0.0.1", resolve));
  const bound = (server.address() as AddressInfo).port;
  return {
    origin: `http://127.0.0.1:${bound}`,
    requests,
    bridge,
    close: () =>
      new Promise<void>((resolve) => {
        for (const ws of sockets) ws.terminate();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
