// Where the page finds the program: the per-run token that the program puts in the page's
// fragment (#t=…) and the bridge's WebSocket address on the page's own host.
// Read once at start-up on the page's script thread.

/** The token of the page's fragment, or null when there is none: the page then runs as a preview. */
export function readBridgeToken(fragment: string): string | null {
  const params = new URLSearchParams(fragment.startsWith("#") ? fragment.slice(1) : fragment);
  const token = params.get("t");
  return token === null || token === "" ? null : token;
}

/** The bridge endpoint on the host that served the page (host includes the port). */
export function bridgeSocketUrl(host: string, token: string): string {
  return `ws://${host}/bridge?t=${encodeURIComponent(token)}`;
}
