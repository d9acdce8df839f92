// A loopback proxy in front of the real program, so that a test can drop the page's bridge socket
// within one run, as a network hiccup or a suspended machine would. The page is opened on the
// program's host name with the proxy's port; the program checks that Host and Origin name its own
// host and port, so the proxy writes its port as the program's in what the page sends, until a
// connection has become a WebSocket.
// Playwright worker process.
import net from "node:net";

export interface DropProxy {
  /** The page's address through the proxy (the program's, with the proxy's port). */
  url: string;
  /** Closes every upgraded (WebSocket) connection in both directions; plain requests go on. */
  dropSockets(): number;
  close(): Promise<void>;
}

export function startDropProxy(programUrl: string): Promise<DropProxy> {
  const target = new URL(programUrl);
  const targetPort = Number(target.port);
  const hostname = target.hostname;
  const upgraded = new Set<net.Socket>();
  const all = new Set<net.Socket>();
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, "127.0.0.1");
    all.add(client);
    all.add(upstream);
    let isWebSocket = false;
    const proxyPort = String((server.address() as net.AddressInfo).port);
    client.on("data", (chunk: Buffer) => {
      if (isWebSocket) {
        upstream.write(chunk);
        return;
      }
      const text = chunk.toString("latin1");
      if (/^upgrade:\s*websocket/im.test(text)) {
        isWebSocket = true;
        upgraded.add(client);
      }
      upstream.write(Buffer.from(text.replaceAll(`${hostname}:${proxyPort}`, `${hostname}:${targetPort}`), "latin1"));
    });
    upstream.pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
      upgraded.delete(client);
      all.delete(client);
      all.delete(upstream);
    };
    client.on("close", end);
    upstream.on("close", end);
    client.on("error", end);
    upstream.on("error", end);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const port = (server.address() as net.AddressInfo).port;
      const url = new URL(programUrl);
      url.port = String(port);
      resolve({
        url: url.toString(),
        dropSockets() {
          const count = upgraded.size;
          for (const socket of [...upgraded]) socket.destroy();
          return count;
        },
        close: () =>
          new Promise<void>((done) => {
            for (const socket of all) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}
