// The page's one backend client, made when the page's script starts: over the bridge when the
// program opened the page with a token, else the preview client. Imported by the store and the
// shell; lives on the page's script thread.
import type { BackendApi } from "./backendApi";
import { startBackend } from "./startBackend";

export const backendApi: BackendApi = startBackend(window.location, (url) => new WebSocket(url));
