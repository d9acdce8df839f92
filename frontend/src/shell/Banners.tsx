// The banner of a lost or refused bridge, the MIDI-learn banner, the session-restore offer and the
// two toasts. Page script thread.
import { useMemo } from "react";
import type { ConnectionState } from "../backend/bridgeClient";
import { backendApi } from "../backend/pageBackend";
import { sendQuietly } from "../store/storeContext";
import { appStore } from "../store/appStore";
import { isLivePlaying, liveTelemetry } from "../store/liveTelemetry";
import { restoreOfferDetail } from "../store/sessionRestore";
import { recordingStatusText } from "../store/programNoticeText";

export const DISCONNECTED_TEXT = "Disconnected from the Quorvane program — reconnecting…";
export const REFUSED_LINK_TEXT = "This link is not valid: open the address that the program printed";
export const RESTARTED_TEXT = "The Quorvane program was restarted: open the address it printed";
export const STOPPED_TEXT = "The Quorvane program has stopped or restarted: start it if needed and open the address it prints";
export const RESTARTED_DESKTOP_TEXT = "A Quorvane started on the desktop has opened a new window of its own.";

const BANNER_TEXT: Partial<Record<ConnectionState, string>> = {
  lost: DISCONNECTED_TEXT,
  refused: REFUSED_LINK_TEXT,
  restarted: RESTARTED_TEXT,
  stopped: STOPPED_TEXT,
};

/** Whether the page has lost the program (or never reached it with a valid link, or it restarted or stopped). */
export function useDisconnected(): boolean {
  return appStore((s) => BANNER_TEXT[s.bridgeConnection] !== undefined);
}

export function ConnectionBanner() {
  const connection = appStore((s) => s.bridgeConnection);
  const text = BANNER_TEXT[connection];
  if (text === undefined) return null;
  return (
    <div role="alert" className="flex shrink-0 flex-wrap items-center justify-center gap-x-2 border-b border-[#EF4444] bg-[#3B0D12] px-3 py-1.5 text-[12px] font-semibold text-[#FECACA]" data-testid="connection-banner">
      <span data-testid="connection-banner-text">{text}</span>
      {/* Only a run with a window of its own on the desktop is restarted with one. */}
      {connection === "restarted" && backendApi.runHasDesktopWindow() && <span className="font-normal">{RESTARTED_DESKTOP_TEXT}</span>}
    </div>
  );
}

export function MidiLearnBanner() {
  const active = appStore((s) => s.midiLearnActive);
  const target = appStore((s) => s.midiLearnTarget);
  if (!active) return null;
  return (
    <div className="flex shrink-0 items-center justify-between gap-2 border-b border-[#FF2A85] bg-[#FF2A8522] px-3 py-1 text-[11px] text-[#FBCFE8]" data-testid="midi-learn-banner">
      <span className="truncate">
        {target
          ? `MIDI Learn Armed for "${target.label}" — Twist or move any knob/fader on your USB MIDI controller now!`
          : "MIDI Learn Mode ON — Click any dashed knob or fader on the mixer to map it."}
      </span>
      <button type="button" className="shrink-0 rounded border border-[#FF2A85] px-2 text-[10px] font-bold text-[#FF2A85]" onClick={() => appStore.getState().toggleMidiLearn()}>
        Done (Ctrl+M)
      </button>
    </div>
  );
}

export function RestoreBanner() {
  const session = appStore((s) => s.recoverableSession);
  const loadedTracks = appStore((s) => s.loadedTracks);
  const queue = appStore((s) => s.automixQueue);
  // Read from the live snapshot, as the restore itself decides; the store's copy changing (a deck
  // that starts or stops) brings the line up to date.
  const telemetryDecks = appStore((s) => s.uiTelemetry.decks);
  const detail = useMemo(() => {
    if (!session) return "";
    const decks = [0, 1, 2, 3].map((deck) => ({ trackId: loadedTracks[deck]?.id ?? null, playing: isLivePlaying(liveTelemetry, deck) }));
    return restoreOfferDetail(session, { decks, queueIds: queue.map((track) => track.id) });
    // telemetryDecks: the store's copy changes when a deck starts or stops.
  }, [session, loadedTracks, queue, telemetryDecks]);
  if (!session) return null;
  const clean = session.wasCleanExit;
  return (
    <div
      className="flex shrink-0 items-center justify-between gap-2 border-b px-3 py-1 text-[11px]"
      style={clean ? { borderColor: "#262645", background: "#1E1E38", color: "#F8FAFC" } : { borderColor: "#F59E0B", background: "#F59E0B22", color: "#FDE68A" }}
      data-testid="restore-banner"
    >
      <span className="min-w-0">
        {clean
          ? "Previous session available — resume your loaded decks, playheads & Autoplay queue?"
          : "Unexpected shutdown / power-loss detected — restore your live set (decks, playheads & Autoplay queue)?"}{" "}
        <span className="font-semibold whitespace-nowrap" data-testid="restore-detail">
          ({detail})
        </span>
      </span>
      <div className="flex shrink-0 gap-1">
        <button type="button" className="rounded border border-[#22C55E] px-2 text-[10px] font-bold text-[#22C55E]" onClick={() => sendQuietly(appStore.getState().restoreSessionCheckpoint())}>
          Restore Set
        </button>
        <button type="button" className="rounded border border-(--border-subtle) px-2 text-[10px] font-bold text-(--text-secondary)" onClick={() => sendQuietly(appStore.getState().dismissSessionCheckpoint())}>
          Start Fresh
        </button>
      </div>
    </div>
  );
}

/**
 * The two toasts in a strip of their own at the window's foot, shown only while one has something
 * to say: in the flow of the page, they push the screen up rather than lie over its controls (the
 * library's Load buttons sit at the bottom right). Both go by themselves after a few seconds, and
 * at once when clicked; a recording's path is cut to its folder and file, and a long text wraps.
 */
export function Toasts() {
  const recordingToast = appStore((s) => s.recordingToast);
  const recordingProblem = appStore((s) => s.recordingProblem);
  const boothToast = appStore((s) => s.boothToast);
  if (recordingToast === "" && boothToast === "") return null;
  const toast = "max-w-[calc(50%-4px)] min-w-0 rounded border bg-(--bg-card-elevated) px-3 py-1 text-left text-[11px] leading-4 [overflow-wrap:anywhere] text-(--text-primary)";
  return (
    <div className="flex shrink-0 items-start justify-between gap-2 border-t border-(--border-subtle) bg-(--bg-chassis) px-2 py-1" data-testid="toasts">
      {boothToast !== "" ? (
        <button type="button" className={`${toast} border-[#F59E0B]`} title="Click to dismiss" data-testid="booth-toast" onClick={() => appStore.getState().clearBoothToast()}>
          {boothToast}
        </button>
      ) : (
        <span />
      )}
      {recordingToast !== "" && (
        <button
          type="button"
          role={recordingProblem ? "alert" : undefined}
          className={`${toast} ${recordingProblem ? "border-[#EF4444]" : "border-[#22C55E]"}`}
          title={`${recordingToast} (click to dismiss)`}
          data-testid="recording-toast"
          onClick={() => appStore.getState().clearRecordingToast()}
        >
          {recordingStatusText(recordingToast)}
        </button>
      )}
    </div>
  );
}
