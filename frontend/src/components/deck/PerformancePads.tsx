// The eight performance pads of a full deck panel with their eight modes (hot cues, stems, loops,
// rolls, slicer, pitch play, beat jump, sampler). Reads the store; page script thread.
import { sendQuietly } from "../../store/storeContext";
import { useState, type PointerEvent, type ReactNode } from "react";
import { backendApi } from "../../backend/pageBackend";
import type { TrackRecord } from "../../backend/records";
import { appStore } from "../../store/appStore";
import { applyStemMacro, cueInSlot, jumpToCue, pitchPlay, slice, stampHotCue, toggleStemMute } from "./deckActions";
import { beatCountLabel, JUMP_PAD_BEATS, LOOP_PAD_BEATS, PAD_MODES, PITCH_PAD_SEMITONES, signedLabel, STEMS } from "./deckMath";
import { shownColour } from "../../common/colour";

export interface PerformancePadsProps {
  deckIndex: number;
  accentColor: string;
  track: TrackRecord | null;
  /** The running loop's length in beats, marked among the LOOP pads; null without a loop. */
  loopBeats: number | null;
}

interface PadLook {
  key: string;
  /** The pad's name when its two lines do not read as one ("ROLL" over "1/8"). */
  label?: string;
  top: string;
  bottom?: string;
  colour: string | null; // null: grey
  strong?: boolean;
  /** Background alpha digits over the colour. */
  alpha?: string;
  onDown?: (event: PointerEvent<HTMLButtonElement>) => void;
  onUp?: () => void;
  onLeave?: (event: PointerEvent<HTMLButtonElement>) => void;
}

function Pad({ pad }: { pad: PadLook }) {
  // Lit while the finger is on it, as a hardware pad is: the press is seen before its effect.
  const [held, setHeld] = useState(false);
  const release = () => {
    setHeld(false);
    pad.onUp?.();
  };
  const colour = pad.colour;
  const style = colour
    ? { background: pad.strong ? colour : `${colour}${held ? "80" : (pad.alpha ?? "26")}`, borderColor: held ? "#F8FAFC" : colour, color: pad.strong ? "#080811" : "#F8FAFC" }
    : { background: held ? "#3A3A66" : "#1E1E38", borderColor: held ? "#F8FAFC" : "#2F2F54", color: "#A3AEC2" };
  return (
    <button
      type="button"
      aria-pressed={pad.strong ? true : undefined}
      data-held={held || undefined}
      aria-label={pad.label}
      className="flex h-[30px] min-w-0 flex-col items-center justify-center rounded border px-0 text-center leading-tight"
      style={{ ...style, boxShadow: held ? `0 0 8px ${colour ?? "#94A3B8"}` : undefined }}
      onPointerDown={(event) => {
        setHeld(true);
        pad.onDown?.(event);
      }}
      onPointerUp={release}
      onPointerLeave={(event) => {
        setHeld(false);
        pad.onLeave?.(event);
      }}
      onPointerCancel={release}
    >
      {/* A long word (ACAPELLA, INST ONLY) takes a size smaller so that it shows whole at 1200 px. */}
      <span className={`w-full truncate font-bold ${pad.top.length > 7 ? "text-[9px] tracking-[-0.03em]" : "text-[10px]"}`}>{pad.top}</span>
      {pad.bottom !== undefined && <span className="w-full truncate text-[8px]">{pad.bottom}</span>}
    </button>
  );
}

export function PerformancePads({ deckIndex, accentColor, track, loopBeats }: PerformancePadsProps) {
  const controls = appStore((s) => s.deckControls[deckIndex]);
  const setDeckControl = appStore((s) => s.setDeckControl);
  const mode = controls?.padMode ?? "hotcue";
  const mutes = controls?.stemMutes ?? [false, false, false, false, false];
  const deck = deckIndex;

  let pads: PadLook[];
  switch (mode) {
    case "stems":
      pads = [
        ...STEMS.map((stem, i) => ({
          key: stem.name,
          top: stem.name,
          bottom: mutes[i] ? "MUTED" : "ACTIVE",
          colour: mutes[i] ? null : stem.colour,
          alpha: "30",
          onDown: () => toggleStemMute(deck, i),
        })),
        ...(["ACAPELLA", "INST ONLY", "ALL ON"] as const).map((macro) => ({ key: macro, top: macro, colour: "#94A3B8", onDown: () => applyStemMacro(deck, macro) })),
      ];
      break;
    case "autoloop":
      pads = LOOP_PAD_BEATS.map((beats) => ({
        key: String(beats),
        top: `${beatCountLabel(beats)}B`,
        colour: "#06B6D4",
        strong: loopBeats === beats,
        onDown: () => sendQuietly(backendApi.deckAutoLoop(deck, beats)),
      }));
      break;
    case "looproll":
      pads = LOOP_PAD_BEATS.map((beats) => {
        const end = () => sendQuietly(backendApi.deckLoopRoll(deck, beats, false));
        return {
          key: String(beats),
          // Two lines, "ROLL" over the beats, as no pad is wide enough for both at 1200 px.
          label: `ROLL ${beatCountLabel(beats)}`,
          top: "ROLL",
          bottom: beatCountLabel(beats),
          colour: "#F43F5E",
          onDown: (event: PointerEvent<HTMLButtonElement>) => {
            // Released outside the pad, the up event would go elsewhere: leave ends the roll.
            event.currentTarget.releasePointerCapture?.(event.pointerId);
            sendQuietly(backendApi.deckLoopRoll(deck, beats, true));
          },
          onUp: end,
          onLeave: (event: PointerEvent<HTMLButtonElement>) => {
            if (event.buttons & 1) end();
          },
        };
      });
      break;
    case "slicer":
      pads = Array.from({ length: 8 }, (_, i) => ({ key: String(i), top: `SLICE ${i + 1}`, colour: "#F59E0B", onDown: () => slice(deck, i, track) }));
      break;
    case "pitchplay":
      pads = PITCH_PAD_SEMITONES.map((st) => ({
        key: String(st),
        top: `${signedLabel(st)} st`,
        colour: (controls?.keyShift ?? 0) === st ? "#A855F7" : "#475569",
        strong: (controls?.keyShift ?? 0) === st,
        onDown: () => pitchPlay(deck, st, track),
      }));
      break;
    case "beatjump":
      pads = JUMP_PAD_BEATS.map((beats) => ({ key: String(beats), top: `${signedLabel(beats)}B`, colour: "#3B82F6", onDown: () => sendQuietly(backendApi.deckBeatJump(deck, beats)) }));
      break;
    case "sampler":
      pads = Array.from({ length: 8 }, (_, i) => ({ key: String(i), top: `SMP ${i + 1}`, colour: "#22C55E", onDown: () => sendQuietly(backendApi.triggerSamplerPad(i, 1, false)) }));
      break;
    default:
      pads = Array.from({ length: 8 }, (_, slot) => {
        const cue = cueInSlot(track, slot);
        return {
          key: String(slot),
          top: String(slot + 1),
          bottom: cue ? cue.label : "SET CUE",
          colour: cue ? shownColour(cue.color_hex, accentColor) : null,
          onDown: () => {
            if (cue) jumpToCue(deck, cue);
            else if (track) void stampHotCue(deck, track, slot);
          },
        };
      });
  }

  const tabs: ReactNode = (
    <div className="grid grid-cols-4 gap-[2px] @[390px]:grid-cols-8">
      {PAD_MODES.map((m) => (
        <button
          key={m.id}
          type="button"
          className="truncate rounded-sm px-0 py-[2px] text-[8.5px] font-bold"
          style={m.id === mode ? { background: "#4338CA", color: "#F8FAFC" } : { background: "#0A0A16", color: "#94A3B8" }}
          onClick={() => setDeckControl(deck, "padMode", m.id)}
        >
          {m.label}
        </button>
      ))}
    </div>
  );

  return (
    <div className="@container flex min-w-0 flex-col gap-1" data-testid={`pads-${deck}`}>
      {tabs}
      <div className="grid grid-cols-4 gap-1">
        {pads.map((pad) => (
          <Pad key={`${mode}-${pad.key}`} pad={pad} />
        ))}
      </div>
    </div>
  );
}
