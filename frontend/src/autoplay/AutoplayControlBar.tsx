// The autoplay screen's control bar: start/stop, fade now, loop, the fade-before-end settings,
// smart trim, the running fade, the output device and the master volume with its level bar.
// Page's script thread.
import { useEffect, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import type { AudioConfig, AudioDevice } from "../backend/records";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { FADE_SLIDER_MAX_SEC, loopHoldingAutoplay, parseFadeSeconds } from "./autoplayScreenLogic";
import { AUTOPLAY_ELSEWHERE, autoplayLockReason } from "./autoplaySession";

const FADE_PRESETS = [5, 10, 15, 20] as const;

const barButton =
  "h-7 shrink-0 rounded border px-2.5 text-[11px] font-bold whitespace-nowrap disabled:cursor-not-allowed disabled:opacity-40";

export function AutoplayControlBar({ onStatus, onStart }: { onStatus: (text: string) => void; onStart: () => void }) {
  const active = appStore((s) => s.automixActive);
  const elsewhere = appStore((s) => s.autoplayRunsElsewhere);
  const read = appStore((s) => s.autoplayStateRead);
  const locked = appStore(autoplayLockReason);
  const queueLength = appStore((s) => s.automixQueue.length);
  const deckA = appStore((s) => s.loadedTracks[0] ?? null);
  const deckB = appStore((s) => s.loadedTracks[1] ?? null);
  const loop = appStore((s) => s.autoplayLoopPlaylist);
  const smartTrim = appStore((s) => s.autoplaySmartTrim);
  const fadeSec = appStore((s) => s.autoplayFadeOutBeforeEndSec);
  const transitionPct = appStore((s) => s.autoplayTransitionPct);
  const loopHolds = appStore(loopHoldingAutoplay);
  const masterVolume = appStore((s) => s.masterVolume);
  const peak = appStore((s) => Math.max(s.uiTelemetry.masterVuPeakL, s.uiTelemetry.masterVuPeakR));
  const [fadeText, setFadeText] = useState(String(fadeSec));
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [config, setConfig] = useState<AudioConfig | null>(null);

  // The box shows what the store kept (75 typed reads back as 60).
  useEffect(() => setFadeText(String(fadeSec)), [fadeSec]);

  useEffect(() => {
    if (!backendApi.isNativeShell) return;
    Promise.all([backendApi.listAudioDevices(), backendApi.getAudioConfig()]).then(
      ([list, current]) => {
        setDevices(list);
        setConfig(current);
      },
      () => undefined,
    );
  }, []);

  const switchDevice = async (id: string) => {
    onStatus("Switching audio output device...");
    try {
      const answer = await backendApi.setAudioDevice(id);
      setConfig(answer);
      onStatus(`Audio Output: ${answer.device_name ?? id}`);
    } catch (error) {
      onStatus(`Cannot open audio device (in use or unavailable): ${failureText(error)}`);
    }
  };

  const state = appStore.getState;
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b border-(--border-subtle) bg-(--bg-chassis) px-3 py-1.5" data-testid="autoplay-control-bar">
      {/* Start and stop wait until the page knows what the program plays: a start offered a moment
          early would begin a second autoplay under the one running. */}
      {!read ? (
        <button type="button" className={`${barButton} border-(--border-subtle) bg-(--bg-card-elevated) text-(--text-secondary)`} disabled title={locked ?? undefined}>
          AUTOPLAY…
        </button>
      ) : active || elsewhere ? (
        <button
          type="button"
          className={`${barButton} border-[#EF4444] bg-[#EF4444] text-white`}
          title={elsewhere ? "Stops autoplay in the tab that drives it" : undefined}
          onClick={() => sendQuietly(state().toggleAutomix())}
        >
          STOP AUTOPLAY
        </button>
      ) : (
        <button
          type="button"
          className={`${barButton} border-[#22C55E] bg-[#22C55E] text-[#080811]`}
          disabled={queueLength === 0 && deckA === null}
          onClick={onStart}
        >
          START AUTOPLAY
        </button>
      )}
      {/* No second autoplay from here: this tab shows the one another tab drives, and takes it up if that tab goes. */}
      {elsewhere && (
        <span
          className="shrink-0 rounded border border-[#F59E0B] px-2 py-0.5 text-[10.5px] font-bold whitespace-nowrap text-[#FCD34D]"
          title="This tab shows the queue and the decks; if that tab is closed, this one takes autoplay up."
          data-testid="autoplay-elsewhere"
        >
          {AUTOPLAY_ELSEWHERE.toUpperCase()}
        </span>
      )}
      <button
        type="button"
        className={`${barButton} border-(--border-subtle) bg-(--bg-card-elevated) text-(--text-primary)`}
        title="Start crossfading to the standby deck right now"
        disabled={!active || !read || (deckA === null && deckB === null)}
        onClick={() => state().triggerAutoplayFadeNow()}
      >
        Fade Next Now
      </button>
      <button
        type="button"
        className={`${barButton} border-(--border-subtle) bg-(--bg-card-elevated)`}
        style={{ color: loop ? "#22C55E" : "#94A3B8" }}
        title={
          loop
            ? "Loop Playlist ON: after the last song finishes, Autoplay wraps back to track #1 and keeps playing."
            : "Loop Playlist OFF: Autoplay plays through to the last song and stops advancing at the end of the playlist."
        }
        onClick={() => state().toggleAutoplayLoopPlaylist()}
      >
        Loop Playlist: {loop ? "ON" : "OFF"}
      </button>
      {/* Two lines, so the presets fit beside the rest of the bar in a 1200 px window. */}
      <div className="flex min-w-0 flex-col gap-0.5 rounded border border-(--border-subtle) px-2 py-0.5" data-testid="fade-settings">
        <div className="flex items-center gap-1.5">
          <span className="text-[10.5px] font-bold whitespace-nowrap text-(--text-primary)">Start Fade Before Song End</span>
          <input
            type="range"
            min={1}
            max={FADE_SLIDER_MAX_SEC}
            step={1}
            value={Math.min(FADE_SLIDER_MAX_SEC, fadeSec)}
            aria-label="Seconds from end to start fade"
            className="w-[90px]"
            onChange={(event) => state().setAutoplayFadeOutBeforeEndSec(Number(event.target.value))}
          />
          <input
            type="number"
            min={1}
            max={60}
            aria-label="Fade seconds"
            className="h-5 w-[46px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-1 font-num text-[11px] text-(--text-primary)"
            value={fadeText}
            onChange={(event) => {
              setFadeText(event.target.value);
              const seconds = parseFadeSeconds(event.target.value);
              if (seconds !== null) state().setAutoplayFadeOutBeforeEndSec(seconds);
            }}
          />
          <span className="text-[10px] text-(--text-muted)">sec</span>
        </div>
        <div className="flex items-center gap-1.5">
          <span className="text-[9.5px] whitespace-nowrap text-(--text-muted)" data-testid="fade-line">
            Fades out current song &amp; fades in next deck for {fadeSec}s
          </span>
          <span className="ml-auto flex gap-0.5">
            {FADE_PRESETS.map((preset) => (
              <button
                key={preset}
                type="button"
                aria-pressed={preset === fadeSec}
                className="h-4 rounded border border-(--border-subtle) px-1 text-[10px] leading-none font-bold"
                style={preset === fadeSec ? { background: "#4338CA", color: "#fff" } : { color: "#94A3B8" }}
                onClick={() => state().setAutoplayFadeOutBeforeEndSec(preset)}
              >
                {preset}s
              </button>
            ))}
          </span>
        </div>
      </div>
      <button
        type="button"
        className={`${barButton} border-(--border-subtle) bg-(--bg-card-elevated)`}
        style={{ color: smartTrim ? "#22C55E" : "#94A3B8" }}
        title="Smart Intro/Outro Auto-Trim: automatically skips silent intros and fades out before quiet outro tails"
        onClick={() => state().toggleAutoplaySmartTrim()}
      >
        Smart Trim {smartTrim ? "ON" : "OFF"}
      </button>
      {transitionPct !== null && (
        <span className="rounded bg-[#A855F7]/25 px-2 py-0.5 text-[10.5px] font-bold text-[#C084FC]">FADING {Math.round(transitionPct)}%</span>
      )}
      {loopHolds !== null && (
        <span
          className="rounded bg-[#06B6D4]/20 px-2 py-0.5 text-[10.5px] font-bold whitespace-nowrap text-[#67E8F9]"
          title="Autoplay moves on once the loop is left, or at Fade Next Now"
          data-testid="autoplay-loop-holds"
        >
          LOOP HOLDS DECK {loopHolds + 1}
        </span>
      )}
      <div className="ml-auto flex items-center gap-2">
        {devices.length > 0 && (
          <select
            className="h-6 max-w-[170px] rounded border border-(--border-subtle) bg-(--bg-input-well) text-[10.5px] text-(--text-primary)"
            title="Select Speakers / Monitor Audio Output"
            value={config?.device_id ?? ""}
            onChange={(event) => void switchDevice(event.target.value)}
          >
            {devices.map((device, i) => (
              <option key={device.id} value={device.id}>
                Out #{i + 1}: {device.name}
              </option>
            ))}
          </select>
        )}
        <input
          type="range"
          min={0}
          max={1.25}
          step={0.01}
          value={masterVolume}
          aria-label="Master Output Volume"
          className="w-[80px]"
          onChange={(event) => state().setMasterVolume(Number(event.target.value))}
        />
        <span className="w-[36px] font-num text-[10.5px] text-(--text-secondary)">{Math.round(masterVolume * 100)}%</span>
        <div className="h-2 w-[50px] overflow-hidden rounded border border-(--border-subtle) bg-(--bg-input-well)" title="Master Audio Signal Level">
          <div className="h-full bg-[#22C55E]" style={{ width: `${Math.min(100, peak * 100)}%` }} />
        </div>
      </div>
    </div>
  );
}
