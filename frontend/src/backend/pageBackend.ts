// The page's one backend client, made when the page's script starts: over the bridge when the
// program opened the page with a token, else the preview client. Imported by the store and the
// shell; lives on the page's script thread. The bridge's socket lives in a worker of its own
// (bridgeWorker.ts); where no worker can be made, on this thread.
import type { BackendApi } from "./backendApi";
import BridgeWorker from "./bridgeWorker?worker&inline";
import { readBridgeToken } from "./bridgeAddress";
import { startBackend } from "./startBackend";
import { openWorkerBridgeSocket } from "./workerBridgeSocket";

function openBridgeSocket(url: string) {
  let worker: Worker;
  try {
    worker = new BridgeWorker();
  } catch (error) {
    console.error("[Quorvane Bridge] no worker for the bridge; its socket stays on the page's thread", error);
    return new WebSocket(url);
  }
  return openWorkerBridgeSocket(url, worker);
}

/** Whether the program that served this page still serves it: its bridge is then refusing the link. */
function pageServerAnswers(): Promise<boolean> {
  return fetch(`${window.location.origin}/index.html`, { cache: "no-store" }).then((response) => response.ok);
}

export const backendApi: BackendApi = startBackend(window.location, openBridgeSocket, { serverAnswers: pageServerAnswers });

// A browser takes a new fragment (the token) into the open page without loading it again: a new
// token loads the page afresh, so that a link that differs only there connects. A restarted
// program's address differs in its host name too, and loads as any new address does.
const pageToken = readBridgeToken(window.location.hash);
window.addEventListener("hashchange", () => {
  if (readBridgeToken(window.location.hash) !== pageToken) window.location.reload();
});
