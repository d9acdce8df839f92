// A scripted program behind a fake bridge socket, for unit tests of the store and the autoplay
// driver: it records every command the page sends and answers it from a table of handlers
// (null for a command without one; a thrown text becomes the command's error).
import { createBackendApi, type BackendApi } from "./backendApi";
import { connectBridge } from "./bridgeClient";
import { binaryAnswer, FakeBridgeSocket } from "./fakeBridgeSocket";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface SentCommand {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeProgram {
  api: BackendApi;
  socket: FakeBridgeSocket;
  sent: SentCommand[];
  /** Replaces or adds handlers. */
  answer(handlers: Record<string, CommandHandler>): void;
  /** The sent commands of that name, in order. */
  sentOf(cmd: string): Record<string, unknown>[];
}

export function fakeProgram(handlers: Record<string, CommandHandler> = {}): FakeProgram {
  const table = { ...handlers };
  const sent: SentCommand[] = [];
  let socket!: FakeBridgeSocket;
  const bridge = connectBridge("ws://127.0.0.1:1/bridge?t=test", (url) => {
    socket = new FakeBridgeSocket(url);
    return socket;
  });
  socket.open();
  const send = socket.send.bind(socket);
  socket.send = (data: string) => {
    send(data);
    const message = JSON.parse(data) as { id?: number; cmd?: string; args?: Record<string, unknown> };
    if (message.cmd === undefined || message.id === undefined) return;
    const { id, cmd } = message;
    const args = message.args ?? {};
    sent.push({ cmd, args });
    const handler = table[cmd];
    // Answers arrive after the call returns, as from a real socket.
    void Promise.resolve()
      .then(() => (handler === undefined ? null : handler(args)))
      .then(
        (value) => {
          if (value instanceof Uint8Array) socket.receiveBinary(binaryAnswer(id, [...value]));
          else socket.receiveJson({ id, ok: value === undefined ? null : value });
        },
        (error: unknown) => socket.receiveJson({ id, err: error instanceof Error ? error.message : String(error) }),
      );
  };
  return {
    api: createBackendApi(bridge),
    socket,
    sent,
    answer: (more) => Object.assign(table, more),
    sentOf: (cmd) => sent.filter((command) => command.cmd === cmd).map((command) => command.args),
  };
}
