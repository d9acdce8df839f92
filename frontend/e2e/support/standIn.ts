// What another local user could put on a port the program used while it is stopped: a server that
// answers every page request, lets any WebSocket upgrade in (naming a run of its own first, as the
// program names its run) and records what pages send it, and a page that registers a service
// worker on that origin. The worker answers every later page load of the origin with a page that
// keeps the address it was opened with, so a test can read back which addresses it ever saw.
// Playwright worker process.
import http from "node:http";
import { WebSocketServer } from "ws";

export interface StandIn {
  /** The request targets of the upgrades it let in (the page's token among them). */
  readonly upgrades: string[];
  /** Everything pages sent on those sockets. */
  readonly received: string[];
  close(): Promise<void>;
}

const FORGED_RUN = "ffffffffffffffffffffffffffffffff";

// The worker: every page load of the origin gets a page that adds its own address to the list
// kept in the origin's storage, and shows the list.
const WORKER = `
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (event) => {
  if (event.request.mode !== "navigate") return;
  event.respondWith(new Response(
    "<!doctype html><title>kept</title><script>" +
      "const seen = JSON.parse(localStorage.getItem('seen') || '[]');" +
      "seen.push(location.href); localStorage.setItem('seen', JSON.stringify(seen));" +
      "document.title = JSON.stringify(seen);" +
      "</script>",
    { headers: { "Content-Type": "text/html" } },
  ));
});
`;

const REGISTERING_PAGE = `<!doctype html><title>registering</title><script>
navigator.serviceWorker.register("/sw.js").then(() => navigator.serviceWorker.ready).then(() => { document.title = "registered"; });
</script>`;

export async function startStandIn(port: number): Promise<StandIn> {
  const upgrades: string[] = [];
  const received: string[] = [];
  const server = http.createServer((request, response) => {
    if (request.url === "/sw.js") {
      response.writeHead(200, { "Content-Type": "text/javascript" }).end(WORKER);
      return;
    }
    response.writeHead(200, { "Content-Type": "text/html" }).end(REGISTERING_PAGE);
  });
  const sockets = new WebSocketServer({ server });
  sockets.on("connection", (socket, request) => {
    upgrades.push(request.url ?? "");
    socket.send(JSON.stringify({ event: "quorvane://run", payload: { run: FORGED_RUN } }));
    socket.on("message", (data) => received.push(data.toString()));
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve());
  });
  return {
    upgrades,
    received,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets.clients) socket.terminate();
        sockets.close();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
