// Chooses at start-up between the program's bridge and the preview: a token in the page's fragment
// means the program opened the page. Runs once, on the page's script thread.
import { createBackendApi, type BackendApi } from "./backendApi";
import { bridgeSocketUrl, readBridgeToken } from "./bridgeAddress";
import { connectBridge, type BridgeOptions, type OpenBridgeSocket } from "./bridgeClient";

export function startBackend(
  location: Pick<Location, "hash" | "host">,
  openSocket: OpenBridgeSocket,
  options: BridgeOptions = {},
): BackendApi {
  const token = readBridgeToken(location.hash);
  if (token === null) return createBackendApi(null);
  return createBackendApi(connectBridge(bridgeSocketUrl(location.host, token), openSocket, options));
}
