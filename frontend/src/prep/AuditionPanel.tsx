// The prep studio's right column: deck A as an audition player (time, play, waveform), the tag
// editor of the selected track, and eight hot-cue slots that stamp deck A's playhead. Page script
// thread.
import { useEffect, useState, type ComponentProps } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import { cueInSlot, stampHotCue, togglePlay } from "../components/deck/deckActions";
import { DeckFlags } from "../decode/telemetry";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { elapsedOfLength } from "../stems/stemMixing";
import { DeckWaveform } from "../waveform/DeckWaveform";
import { bpmFieldText, bpmToSave, checkBpm, checkKey, TAG_BPM_RANGE } from "./prepLogic";
import { shownColour } from "../common/colour";

const HOT_CUE_SLOTS = 8;
const fieldClass = "h-6 w-full rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)";

interface TagFields {
  title: string;
  artist: string;
  album: string;
  genre: string;
  bpm: string;
  camelot: string;
}

const fieldsOf = (track: TrackRecord): TagFields => ({
  title: track.title,
  artist: track.artist,
  album: track.album,
  genre: track.genre,
  bpm: bpmFieldText(track.bpm),
  camelot: track.camelot_key,
});

function TagEditor({ track, onSaved }: { track: TrackRecord | null; onSaved: (record: TrackRecord) => void }) {
  const [fields, setFields] = useState<TagFields>({ title: "", artist: "", album: "", genre: "", bpm: "128", camelot: "8A" });
  const [saveError, setSaveError] = useState("");
  useEffect(() => {
    if (track) setFields(fieldsOf(track));
    setSaveError("");
  }, [track]);

  if (!track) {
    return <p className="text-[11px] text-(--text-secondary)">Select any song in the list to edit its Title, Artist, BPM, Key, or Hot Cues.</p>;
  }
  // Checked as typed: a save with a field in error is not sent.
  const bpm = checkBpm(fields.bpm, TAG_BPM_RANGE);
  const key = checkKey(fields.camelot);
  const errors: Partial<Record<keyof TagFields, string>> = { bpm: bpm.error, camelot: key.error };
  const save = async () => {
    if (bpm.error !== undefined || key.error !== undefined) return;
    setSaveError("");
    let record: TrackRecord | undefined;
    try {
      record = await appStore.getState().updateTrackMetadata(track.id, {
        title: fields.title,
        artist: fields.artist,
        album: fields.album,
        genre: fields.genre,
        bpm: bpmToSave(fields.bpm, track.bpm),
        camelot_key: key.value,
      });
    } catch (error) {
      setSaveError(`Save failed: ${failureText(error)}`);
      return;
    }
    if (record) onSaved(record);
  };
  const field = (name: keyof TagFields, label: string, extra: ComponentProps<"input"> = {}) => (
    <label className="flex min-w-0 flex-col gap-0.5 text-[10px] font-semibold text-(--text-secondary)">
      {label}
      <input
        className={fieldClass}
        style={errors[name] ? { borderColor: "#EF4444" } : undefined}
        aria-invalid={errors[name] !== undefined}
        value={fields[name]}
        onChange={(event) => {
          const value = event.target.value;
          setFields((f) => ({ ...f, [name]: value }));
        }}
        {...extra}
      />
      {errors[name] && (
        <span className="font-normal text-[#FCA5A5]" role="alert" data-testid={`tag-error-${name}`}>
          {errors[name]}
        </span>
      )}
    </label>
  );
  return (
    <form
      className="flex flex-col gap-1"
      aria-label="Edit Tags, BPM & Key"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="grid grid-cols-2 gap-1">
        {field("title", "Title")}
        {field("artist", "Artist / Band")}
        {field("album", "Album")}
        {field("genre", "Genre")}
        {field("bpm", "BPM", { type: "number", step: 0.1 })}
        {field("camelot", "Camelot (e.g. 8A)")}
      </div>
      {saveError !== "" && <span className="text-[10px] text-[#FCA5A5]" role="alert">{saveError}</span>}
      <button type="submit" disabled={bpm.error !== undefined || key.error !== undefined} className="h-6 rounded bg-[#4338CA] text-[10px] font-bold text-white disabled:opacity-40">
        Save Tags
      </button>
    </form>
  );
}

function HotCueSlots({ track }: { track: TrackRecord }) {
  const press = (slot: number) => {
    const cue = cueInSlot(track, slot);
    if (cue) sendQuietly(backendApi.triggerHotCue(0, cue.start_frame, false, true));
    else void stampHotCue(0, track, slot);
  };
  return (
    <div className="flex flex-col gap-1">
      <span className="text-[10px] font-bold text-(--text-secondary)">Hot Cues (Click Empty Slot to Stamp at Playhead)</span>
      <div className="grid grid-cols-2 gap-1">
        {Array.from({ length: HOT_CUE_SLOTS }, (_, slot) => {
          const cue = cueInSlot(track, slot);
          return (
            <button
              key={slot}
              type="button"
              className="h-6 truncate rounded border px-1.5 text-left text-[10px] font-semibold"
              style={cue ? { color: "#F8FAFC", borderColor: shownColour(cue.color_hex, "#00E5FF"), background: `${shownColour(cue.color_hex, "#00E5FF")}33` } : { color: "var(--text-muted)", borderColor: "var(--border-subtle)" }}
              data-testid={`prep-cue-${slot}`}
              onClick={() => press(slot)}
            >
              #{slot + 1} {cue ? cue.label : "Set at Playhead"}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function AuditionPanel({ selectedTrack, onTagsSaved }: { selectedTrack: TrackRecord | null; onTagsSaved: (record: TrackRecord) => void }) {
  const track = appStore((s) => s.loadedTracks[0] ?? null);
  const waveform = appStore((s) => s.waveforms[0] ?? null);
  const snapshot = appStore((s) => s.uiTelemetry.decks[0]);
  const playing = ((snapshot?.flags ?? 0) & DeckFlags.PLAYING) !== 0;
  return (
    <aside className="flex w-[320px] shrink-0 flex-col gap-2 overflow-y-auto rounded-md border border-(--border-subtle) bg-(--bg-deck-panel) p-2" data-testid="audition-panel">
      <span className="text-[11px] font-bold tracking-wide text-(--text-secondary)">Audition &amp; Cue Prep (Deck A)</span>
      <div className="flex items-center gap-2">
        {/* A long title is cut with its whole text as the tooltip; the hint without a track wraps. */}
        <span
          className={`min-w-0 flex-1 text-[12px] font-semibold text-(--text-primary) ${track?.title ? "truncate" : ""}`}
          title={track?.title || undefined}
          data-testid="audition-title"
        >
          {track?.title || "Click Prep on any track"}
        </span>
        <span className="font-num text-[11px] text-(--text-secondary)" data-testid="audition-time">
          {elapsedOfLength(snapshot?.playheadFrame ?? 0, track?.sample_rate, track?.duration_sec, snapshot?.totalFrames ?? 0)}
        </span>
        <button
          type="button"
          disabled={!track}
          className="h-6 rounded border px-2 text-[10px] font-bold disabled:opacity-35"
          style={playing ? { color: "#F59E0B", borderColor: "#F59E0B" } : { color: "#22C55E", borderColor: "#22C55E" }}
          onClick={() => togglePlay(0)}
        >
          {playing ? "PAUSE" : "PLAY"}
        </button>
      </div>
      <DeckWaveform deckIndex={0} accentColor="#00E5FF" track={track} waveform={waveform} />
      <div className="flex flex-col gap-1 rounded border border-(--border-subtle) bg-(--bg-card-elevated) p-2">
        <span className="text-[11px] font-bold text-(--text-primary)">Edit Tags, BPM &amp; Key</span>
        <TagEditor track={selectedTrack} onSaved={onTagsSaved} />
      </div>
      {track && <HotCueSlots track={track} />}
    </aside>
  );
}
