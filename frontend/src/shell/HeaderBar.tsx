// The header bar: logo and version, the six layout tabs, booth lock, sandbox, automix, recording,
// stem engine, waveform zoom, master tempo, engine load, health, preview chip, MIDI learn and the
// console and settings buttons. Reads the store; page script thread.
import { sendQuietly } from "../store/storeContext";
import { Activity, Disc3, Settings, SquareTerminal } from "lucide-react";
import type { ReactNode } from "react";
import { appStore } from "../store/appStore";
import type { Layout } from "../store/appStoreTypes";
import { usePopover } from "../components/usePopover";
import { healthWarnings } from "./healthChip";
import { useWindowWidth } from "./useWindowWidth";

export const LAYOUT_TABS: { id: Layout; label: string }[] = [
  { id: "2-deck", label: "2-Deck Pro" },
  { id: "4-deck", label: "4-Deck Club" },
  { id: "autoplay", label: "Autoplay" },
  { id: "stems", label: "Stems 2.0" },
  { id: "video", label: "Video & Karaoke" },
  { id: "prep", label: "Prep Studio" },
];

export const VERSION = "1.0.6";

function HeaderButton({ children, title, colour, lit, pulse, onClick, testId, disabled }: {
  children: ReactNode;
  title?: string;
  colour?: string;
  lit?: boolean;
  pulse?: boolean;
  onClick?: () => void;
  testId?: string;
  disabled?: boolean;
}) {
  const c = colour ?? "#00E5FF";
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      data-testid={testId}
      className={`flex h-6 shrink-0 items-center gap-1 rounded border px-[2px] text-[8.5px] font-bold tracking-[-0.02em] whitespace-nowrap disabled:opacity-35 ${pulse ? "qv-pulse" : ""}`}
      style={lit ? { color: c, borderColor: c, background: `${c}22` } : { color: "#94A3B8", borderColor: "#262645", background: "#0A0A16" }}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** The health chip; a press opens its warnings in full (or what is healthy), read as a list. */
function HealthChip() {
  const gigHealth = appStore((s) => s.gigHealth);
  const globalFlags = appStore((s) => s.uiTelemetry.globalFlags);
  const warnings = healthWarnings(gigHealth.warnings ?? [], globalFlags);
  const { open, setOpen, root } = usePopover(0);
  const ready = warnings.length === 0;
  const readyText = `Gig Ready • AC Power • Audio Healthy • ${gigHealth.connected_controllers} controller(s)`;
  const colour = ready ? "#22C55E" : "#F59E0B";
  return (
    <div ref={root} className="relative shrink-0">
      <button
        // A new set of warnings is a new chip, so it pulses again.
        key={warnings.join("|")}
        type="button"
        aria-expanded={open}
        aria-haspopup="dialog"
        className={`rounded border px-1 py-0.5 text-[9px] font-bold ${ready || open ? "" : "qv-pulse-brief"}`}
        style={{ color: colour, borderColor: colour }}
        title={ready ? readyText : warnings.join(" | ")}
        data-testid="health-chip"
        onClick={() => setOpen(!open)}
      >
        {ready ? "GIG READY" : `${warnings.length} WARN`}
      </button>
      {open && (
        <div role="dialog" aria-label="Gig health" className="absolute top-full right-0 z-40 mt-1 w-[340px] rounded border bg-(--bg-card-elevated) p-2 text-[11px] text-(--text-primary) shadow-lg" style={{ borderColor: colour }} data-testid="health-popover">
          <div className="mb-1 font-bold" style={{ color: colour }}>
            {ready ? "Gig Ready" : `${warnings.length} warning${warnings.length === 1 ? "" : "s"}`}
          </div>
          {ready ? (
            <p className="text-(--text-secondary)">{readyText}</p>
          ) : (
            <ul className="flex list-disc flex-col gap-1 pl-4">
              {warnings.map((warning) => (
                <li key={warning}>{warning}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

export function HeaderBar() {
  const width = useWindowWidth();
  const layout = appStore((s) => s.layout);
  const boothLock = appStore((s) => s.boothLock);
  const sandbox = appStore((s) => s.sandboxMode);
  // Lit while autoplay runs, in this tab or in one this tab follows.
  const automix = appStore((s) => s.automixActive || s.autoplayRunsElsewhere);
  const recording = appStore((s) => s.recordingActive);
  const aiStems = appStore((s) => s.stemCapabilities.ai_model_installed);
  const zoom = appStore((s) => s.waveformZoomSec);
  // The texts shown, not the figures: the engine's load moves in every snapshot, while its one
  // decimal changes far less often, and the header renders again only when a text does.
  const bpm = appStore((s) => s.uiTelemetry.masterClockBpm.toFixed(2));
  const load = appStore((s) => s.uiTelemetry.dspLoadPercent.toFixed(1));
  const sampleRate = appStore((s) => (s.uiTelemetry.sampleRate / 1000).toFixed(1));
  const midiLearn = appStore((s) => s.midiLearnActive);
  const native = appStore((s) => s.isNativeShell);
  const a = appStore.getState();

  return (
    <header className="flex min-h-9 shrink-0 flex-wrap items-center gap-x-[3px] gap-y-0.5 border-b border-(--border-subtle) bg-(--bg-chassis) px-1.5 py-0.5" data-testid="header">
      <div className="flex shrink-0 items-center gap-[3px]">
        <Disc3 size={15} color="#00E5FF" />
        <span className="font-title text-[12px] font-bold text-(--text-primary)">QUORVANE</span>
        <span className="font-num rounded bg-(--bg-card-elevated) px-[3px] text-[8.5px] text-(--text-secondary)" title={`Quorvane Build v${VERSION}`}>
          v{VERSION}
        </span>
      </div>
      <nav className="flex shrink-0 items-center gap-0.5 rounded bg-(--bg-input-well) p-0.5" role="tablist" aria-label="Layouts">
        {LAYOUT_TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={layout === tab.id}
            className="h-5 rounded-sm px-[2px] text-[8.5px] font-semibold tracking-[-0.03em] whitespace-nowrap"
            style={layout === tab.id ? { background: "#4338CA", color: "#F8FAFC" } : { color: "#94A3B8" }}
            onClick={() => a.setLayout(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </nav>
      <HeaderButton
        testId="booth-lock"
        lit={boothLock}
        colour="#22C55E"
        title="Booth Lock: Protects playing decks from accidental track loads, blocks system sleep, and guards accidental window close"
        onClick={() => sendQuietly(a.toggleBoothLock())}
      >
        {boothLock ? "LOCKED" : "BOOTH LOCK"}
      </HeaderButton>
      <HeaderButton testId="sandbox" lit={sandbox} colour="#A855F7" title="Sandbox Mode: Freeze Master audience feed while rehearsing transitions in headphones" onClick={() => a.toggleSandboxMode()}>
        SANDBOX {sandbox ? "ON" : "OFF"}
      </HeaderButton>
      <HeaderButton lit={automix} colour="#22C55E" onClick={() => sendQuietly(a.toggleAutomix())}>
        AUTOMIX
      </HeaderButton>
      <HeaderButton testId="record" lit={recording} colour="#EF4444" pulse={recording} onClick={() => sendQuietly(a.toggleRecording())}>
        {recording ? "REC LIVE" : "REC WAV"}
      </HeaderButton>
      <HeaderButton title="Manage Stems 2.0 Rezore (Built-In Algorithmic vs Optional HTDemucs ONNX AI)" onClick={() => a.setActiveModal("stems-manager")}>
        {aiStems ? "HTDemucs AI" : "Basic Stems"}
      </HeaderButton>
      <div className="flex shrink-0 items-center gap-0.5 text-[8.5px] text-(--text-secondary)" title="Waveform Zoom window in seconds (1s = close-up beats, 32s = wide overview)">
        <span className="font-bold whitespace-nowrap">WF Zoom</span>
        <button type="button" className="h-5 w-3.5 rounded-sm border border-(--border-subtle) font-bold disabled:opacity-35" title="Zoom Out (show more seconds)" disabled={zoom >= 32} onClick={() => a.setWaveformZoomSec(Math.min(32, zoom * 2))}>
          -
        </button>
        <span className="font-num w-[18px] text-center text-(--text-primary)" data-testid="zoom">{zoom}s</span>
        <button type="button" className="h-5 w-3.5 rounded-sm border border-(--border-subtle) font-bold disabled:opacity-35" title="Zoom In (close-up waveform detail)" disabled={zoom <= 1} onClick={() => a.setWaveformZoomSec(Math.max(1, zoom / 2))}>
          +
        </button>
      </div>
      <div className="font-num flex shrink-0 items-baseline gap-0.5 text-[9px] text-(--text-secondary)">
        <span className="font-bold">MST</span>
        <span className="text-[11px] font-bold text-(--text-primary)">{bpm}</span>
        <span>BPM</span>
      </div>
      {width >= 1280 && (
        <div className="font-num flex shrink-0 items-center gap-1 text-[9px] text-(--text-secondary)">
          <Activity size={11} />
          <span>{load}%</span>
          <span>{sampleRate}kHz</span>
        </div>
      )}
      <div className="ml-auto flex shrink-0 items-center gap-[3px]">
        {width >= 1024 && <HealthChip />}
        {!native && width >= 1536 && (
          <span className="rounded border border-(--border-subtle) px-1.5 py-0.5 text-[9px] text-(--text-muted)" title="The user interface runs as a preview, without the native shell: no audio engine, library or controllers">
            UI Preview
          </span>
        )}
        <HeaderButton testId="midi-learn" lit={midiLearn} colour="#FF2A85" pulse={midiLearn} title="Visual MIDI Learn (Ctrl+M): Click any knob or fader on screen, then move a hardware control" onClick={() => a.toggleMidiLearn()}>
          MIDI LEARN
        </HeaderButton>
        <HeaderButton title="QuorScript Console & Pad Macros" onClick={() => a.setActiveModal("quorscript")}>
          <SquareTerminal size={12} />
        </HeaderButton>
        <HeaderButton title="Audio (PulseAudio) & MIDI/HID Controller Settings" onClick={() => a.setActiveModal("settings")}>
          <Settings size={12} />
        </HeaderButton>
      </div>
    </header>
  );
}
