// There is no schema version and no migration: every CREATE is IF NOT EXISTS, so running the
// batch on an existing file changes nothing and a file made by an older layout keeps it.
#include "library/library_schema.h"

namespace qv {

// Sets up a connection and creates the tables around tracks, whose rows the cues, crate entries,
// play history and typed values refer to by id. Deleting a track removes those rows by cascade,
// while triggers carry each insert, update and delete of a track into the full-text index.
// Deleting a crate takes its sub-crates and their crate_tracks rows with it but leaves the tracks.
// The batch has to run outside a transaction, where SQLite would refuse the switch to WAL and
// ignore the foreign_keys setting.
const char* const library_schema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA temp_store = MEMORY;
PRAGMA mmap_size = 268435456;
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS tracks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    file_hash_sha256 TEXT NOT NULL,
    file_size_bytes INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '',
    remixer TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '',
    label TEXT NOT NULL DEFAULT '',
    comment TEXT NOT NULL DEFAULT '',
    year INTEGER,
    duration_sec REAL NOT NULL DEFAULT 0.0,
    sample_rate INTEGER NOT NULL DEFAULT 44100,
    channels INTEGER NOT NULL DEFAULT 2,
    bitrate_kbps INTEGER NOT NULL DEFAULT 320,
    bpm REAL NOT NULL DEFAULT 0.0,
    camelot_key TEXT NOT NULL DEFAULT '',
    musical_key TEXT NOT NULL DEFAULT '',
    key_index INTEGER NOT NULL DEFAULT -1,
    energy_level INTEGER NOT NULL DEFAULT 5,
    lufs_integrated REAL NOT NULL DEFAULT -14.0,
    autogain_db REAL NOT NULL DEFAULT 0.0,
    first_beat_frame INTEGER NOT NULL DEFAULT 0,
    grid_anchors_json TEXT NOT NULL DEFAULT '[]',
    phrases_json TEXT NOT NULL DEFAULT '[]',
    waveform_cache_path TEXT NOT NULL DEFAULT '',
    stem_cache_path TEXT NOT NULL DEFAULT '',
    lyrics_lrc_path TEXT NOT NULL DEFAULT '',
    has_video INTEGER NOT NULL DEFAULT 0,
    play_count INTEGER NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0,
    color_hex TEXT NOT NULL DEFAULT '',
    date_added_unix INTEGER NOT NULL,
    last_played_unix INTEGER
);

CREATE INDEX IF NOT EXISTS idx_tracks_bpm ON tracks(bpm);
CREATE INDEX IF NOT EXISTS idx_tracks_camelot ON tracks(camelot_key, bpm);
CREATE INDEX IF NOT EXISTS idx_tracks_artist_title ON tracks(artist, title);

CREATE VIRTUAL TABLE IF NOT EXISTS fts_tracks USING fts5(
    title, artist, album, genre, comment, camelot_key,
    content='tracks',
    content_rowid='id',
    tokenize='unicode61 remove_diacritics 2'
);

CREATE TRIGGER IF NOT EXISTS trg_tracks_ai AFTER INSERT ON tracks BEGIN
    INSERT INTO fts_tracks(rowid, title, artist, album, genre, comment, camelot_key)
    VALUES (new.id, new.title, new.artist, new.album, new.genre, new.comment, new.camelot_key);
END;

CREATE TRIGGER IF NOT EXISTS trg_tracks_au AFTER UPDATE ON tracks BEGIN
    INSERT INTO fts_tracks(fts_tracks, rowid, title, artist, album, genre, comment, camelot_key)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre, old.comment, old.camelot_key);
    INSERT INTO fts_tracks(rowid, title, artist, album, genre, comment, camelot_key)
    VALUES (new.id, new.title, new.artist, new.album, new.genre, new.comment, new.camelot_key);
END;

CREATE TRIGGER IF NOT EXISTS trg_tracks_ad AFTER DELETE ON tracks BEGIN
    INSERT INTO fts_tracks(fts_tracks, rowid, title, artist, album, genre, comment, camelot_key)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre, old.comment, old.camelot_key);
END;

-- A tempo or key the DJ typed: an analysis landing later leaves it as typed. A table of its own
-- rather than columns of tracks, so a library file made before it reads as it did.
CREATE TABLE IF NOT EXISTS typed_tempo_key (
    track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    bpm_typed INTEGER NOT NULL DEFAULT 0,
    key_typed INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS cues_and_loops (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    slot_index INTEGER NOT NULL,
    cue_type TEXT NOT NULL CHECK(cue_type IN ('hotcue', 'loop', 'memory', 'intro', 'outro')),
    start_frame INTEGER NOT NULL,
    end_frame INTEGER NOT NULL DEFAULT 0,
    label TEXT NOT NULL DEFAULT '',
    color_hex TEXT NOT NULL DEFAULT '#00E5FF',
    UNIQUE(track_id, slot_index)
);

CREATE TABLE IF NOT EXISTS crates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_id INTEGER REFERENCES crates(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    color_hex TEXT NOT NULL DEFAULT '#4338CA',
    is_smart_crate INTEGER NOT NULL DEFAULT 0,
    smart_rules_json TEXT NOT NULL DEFAULT '{}'
);

CREATE TABLE IF NOT EXISTS crate_tracks (
    crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (crate_id, track_id)
);

CREATE TABLE IF NOT EXISTS play_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_date TEXT NOT NULL,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    deck_index INTEGER NOT NULL,
    played_at_unix INTEGER NOT NULL,
    played_seconds REAL NOT NULL DEFAULT 0.0
);

CREATE TABLE IF NOT EXISTS session_checkpoint (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    updated_at_unix INTEGER NOT NULL,
    was_clean_exit INTEGER NOT NULL DEFAULT 0,
    payload_json TEXT NOT NULL DEFAULT '{}'
);
)sql";

}  // namespace qv
