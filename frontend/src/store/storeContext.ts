// What an action of the store works with: the current state, the update function, the backend
// client and the live telemetry holder. Action groups living in other modules (the autoplay
// session) take this instead of reaching for the page's singletons. Page's script thread.
import type { BackendApi } from "../backend/backendApi";
import type { AppState } from "./appStoreTypes";
import type { LiveTelemetry } from "./liveTelemetry";

export type StateUpdate = Partial<AppState> | ((state: AppState) => Partial<AppState>);

export interface StoreContext {
  get: () => AppState;
  set: (update: StateUpdate) => void;
  api: BackendApi;
  live: LiveTelemetry;
}

/** Sends a command whose answer nobody waits for; its failure is not shown (the control already moved). */
export function sendQuietly(command: Promise<unknown>): void {
  command.catch(() => undefined);
}

/** The text of a rejection: the bridge rejects with the command's error text, code with an Error. */
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const DECK_LETTERS = ["A", "B", "C", "D"] as const;

export function deckLetter(deck: number): string {
  return DECK_LETTERS[deck] ?? String(deck + 1);
}
