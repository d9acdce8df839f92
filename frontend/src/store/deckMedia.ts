// What a deck shows beside its track record: the parsed waveform (the placeholder where the track
// has no waveform file, or its file cannot be read) and the lyrics. Read for every load and when
// the page takes over the tracks the program's decks already hold. Page's script thread.
import type { BackendApi } from "../backend/backendApi";
import type { TrackRecord } from "../backend/records";
import { parseLrc, type LrcLine } from "../decode/lrc";
import { placeholderWaveform, type ParsedWaveform } from "../decode/waveform";

const DEFAULT_PLACEHOLDER_BPM = 128;

export interface DeckMedia {
  waveform: ParsedWaveform;
  lyrics: LrcLine[];
}

/** The BPM a placeholder waveform is drawn at: the track's, or 128 when it has none. */
export function placeholderBpm(track: Pick<TrackRecord, "bpm">): number {
  return Number.isFinite(track.bpm) && track.bpm > 0 ? track.bpm : DEFAULT_PLACEHOLDER_BPM;
}

/**
 * The record's waveform and lyrics. A missing or unreadable side file leaves the track with the
 * placeholder and no lyrics, never with another track's waveform.
 */
export async function readDeckMedia(api: BackendApi, record: TrackRecord): Promise<DeckMedia> {
  const waveform = record.waveform_cache_path
    ? api.getWaveformQvwf(record.waveform_cache_path).catch((error: unknown) => {
        console.warn("[Quorvane] waveform read failed; drawing the placeholder", error);
        return placeholderWaveform(placeholderBpm(record));
      })
    : Promise.resolve(placeholderWaveform(placeholderBpm(record)));
  const lyrics = record.lyrics_lrc_path
    ? api
        .getTrackLyricsLrc(record.lyrics_lrc_path)
        .then(parseLrc)
        .catch((error: unknown) => {
          console.warn("[Quorvane] lyrics read failed", error);
          return [] as LrcLine[];
        })
    : Promise.resolve([] as LrcLine[]);
  return { waveform: await waveform, lyrics: await lyrics };
}
